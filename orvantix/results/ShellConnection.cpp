/*
 * Relays the tray program's messages on a local socket to the view controller and reports the
 * controller's activity back. Incoming bytes go through the line reader, and each line is parsed
 * and dispatched by its kind. Outgoing messages are written only while the socket is connected.
 * The m_ended flag is shared by the disconnect handler, the "quit" message and the read loop, so
 * ended() is emitted at most once and nothing is handled after it.
 */
#include "ShellConnection.h"

#include "ViewController.h"
#include "core/AppLog.h"
#include "recognition/TextRecognizer.h"
#include "windows/ResultView.h"

#include <QLocalSocket>

namespace orvantix {

ShellConnection::ShellConnection(QLocalSocket& channel, ViewController& controller, std::function<void()> prepare,
                                 QObject* parent)
    : QObject(parent)
    , m_channel(channel)
    , m_controller(controller)
    , m_prepare(std::move(prepare))
{
    connect(&m_channel, &QLocalSocket::readyRead, this, &ShellConnection::readMessages);
    connect(&m_channel, &QLocalSocket::disconnected, this, [this] {
        // The exchange stops a second ended() when a "quit" has already set the flag.
        if (!std::exchange(m_ended, true))
            emit ended();
    });
    connect(&m_controller, &ViewController::activityChanged, this, &ShellConnection::reportActivity);
    // The first report always differs from the empty m_reported, so the starting state goes out
    // once.
    reportActivity();
    // What arrived before this connection was made (the tray program writes
    // as soon as the process starts) is read with the first turn of the
    // event loop.
    if (m_channel.bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &ShellConnection::readMessages, Qt::QueuedConnection);
}

ResultActivity ShellConnection::activity() const
{
    // The activity is made of the regions counted so far, the open result windows and the running
    // tasks.
    return {m_received, int(m_controller.windowControllers().size()), m_controller.runningTasks()};
}

void ShellConnection::sendReport(const QJsonObject& report)
{
    send(ResultChannel::reportMessage(report));
}

void ShellConnection::readMessages()
{
    for (const QByteArray& line : m_reader.append(m_channel.readAll())) {
        // Checked for each line, so the lines after a "quit" in the same batch are dropped.
        if (m_ended)
            return;
        if (const std::optional<ResultChannel::Message> message = ResultChannel::parse(line))
            handle(*message);
        else
            appLog().error(QStringLiteral("The result process got a message it does not know: ")
                           + QString::fromUtf8(line.left(200)));
    }
}

void ShellConnection::handle(const ResultChannel::Message& message)
{
    switch (message.kind) {
    case ResultChannel::Kind::prepare:
        if (m_prepare)
            m_prepare();
        return;
    case ResultChannel::Kind::capture: {
        // Counted whatever it holds: the tray program waits for every region
        // it sent to be taken in before it lets this process end.
        ++m_received;
        if (const std::optional<CaptureHandover> capture = ResultChannel::readCapture(message.body))
            m_controller.handleCaptureResult(capture->file, capture->rect, capture->event, capture->mouse);
        else
            appLog().error(QStringLiteral("The result process got a region it cannot read"));
        // This runs even for an unreadable region, because m_received has still gone up.
        reportActivity();
        return;
    }
    case ResultChannel::Kind::quit:
        m_ended = true;
        emit ended();
        return;
    // Activity and report messages only go out from this process; one that arrives here is
    // ignored.
    case ResultChannel::Kind::activity:
    case ResultChannel::Kind::report:
        return;
    }
}

void ShellConnection::reportActivity()
{
    const ResultActivity now = activity();
    // Unchanged activity is not sent again.
    if (m_reported == now)
        return;
    m_reported = now;
    send(ResultChannel::activityMessage(now));
}

void ShellConnection::send(const QByteArray& message)
{
    // A message written to a closed channel is dropped rather than queued.
    if (m_channel.state() != QLocalSocket::ConnectedState)
        return;
    m_channel.write(message);
    // The flush pushes the message out now instead of on a later turn of the event loop.
    m_channel.flush();
}

void prepareForCapture()
{
    platform::TextRecognizer::instance().warmUp();
    ResultView::prepareNext();
}

} // namespace orvantix
