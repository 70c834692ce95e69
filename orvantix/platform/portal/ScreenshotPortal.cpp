/*
 * Takes one screenshot through the portal's Screenshot method and turns the outcome into a Result
 * with a text for the user. take() starts a single-shot deadline and a PortalRequest owned by this
 * object. The request's response or failure, or the deadline running out, ends in finish(), which
 * emits finished. cancel() withdraws the request instead, and then no finished signal follows.
 * takeAndWait() runs take() inside a local event loop. takeImageFile reads the portal's file and
 * then deletes it.
 */
#include "ScreenshotPortal.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QUrl>

namespace orvantix::platform {

namespace {

const QString screenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");

} // namespace

ScreenshotPortal::ScreenshotPortal(QDBusConnection bus, QString service, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_service(std::move(service))
{
    m_deadline.setSingleShot(true);
    // cancel() clears m_request before finish() runs, so finish() does not delete the request a
    // second time. Its closing call is not waited for.
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        cancel();
        finish({PortalAnswer::failed, {}, describe(PortalAnswer::failed, 0, tr("it did not answer in time"))});
    });
}

// Granted gives an empty text. Refused has its own wording for response 1 (cancelled). Unavailable
// appends a non-empty detail in parentheses, so detail "x" ends the text with " (x)". Failed puts
// the detail after the colon.
QString ScreenshotPortal::describe(PortalAnswer answer, uint response, const QString& detail)
{
    switch (answer) {
    case PortalAnswer::granted:
        return {};
    case PortalAnswer::refused:
        return response == PortalRequest::cancelled
            ? tr("The desktop refused the screenshot (it was cancelled or not allowed). Allow Orvantix to take "
                 "screenshots in your desktop's settings and try again.")
            : tr("The desktop refused the screenshot or could not take it. Allow Orvantix to take screenshots in "
                 "your desktop's settings and try again.");
    case PortalAnswer::unavailable:
        return tr("No desktop portal offers screenshots in this Wayland session. Install xdg-desktop-portal with "
                  "the portal of your desktop (for example xdg-desktop-portal-gnome, -kde or -wlr).")
            + (detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail));
    case PortalAnswer::failed:
        return tr("The desktop portal could not take the screenshot: %1").arg(detail);
    }
    // Reached only for a value outside the enum.
    return {};
}

void ScreenshotPortal::take(int timeoutMs)
{
    // An earlier request is withdrawn first, so at most one is outstanding, and the old one emits
    // nothing more.
    cancel();
    // The deadline starts before the request, so a failure emitted inside start() still stops it
    // through finish().
    m_deadline.start(timeoutMs);
    m_request = new PortalRequest(m_bus, m_service, this);
    connect(m_request, &PortalRequest::responded, this, &ScreenshotPortal::onResponse);
    connect(m_request, &PortalRequest::failed, this, [this](bool noPortal, const QString& message) {
        const PortalAnswer answer = noPortal ? PortalAnswer::unavailable : PortalAnswer::failed;
        finish({answer, {}, describe(answer, 0, message)});
    });
    // "interactive" false skips the portal's own dialog; "modal" false keeps any question from
    // being modal.
    const QVariantMap options{{QStringLiteral("interactive"), false},
                              {QStringLiteral("modal"), false}};
    // The empty first string fills the portal's parent-window argument.
    m_request->start(screenshotInterface, QStringLiteral("Screenshot"), {QString(), options});
}

void ScreenshotPortal::onResponse(uint response, const QVariantMap& results)
{
    // Any response other than success counts as refused; describe() picks the text for cancelled.
    if (response != PortalRequest::success) {
        finish({PortalAnswer::refused, {}, describe(PortalAnswer::refused, response)});
        return;
    }
    QString error;
    // A result without "uri" gives an empty text, which is not a local file, so takeImageFile
    // reports it as failed.
    QImage image = takeImageFile(results.value(QStringLiteral("uri")).toString(), &error);
    if (image.isNull()) {
        finish({PortalAnswer::failed, {}, describe(PortalAnswer::failed, 0, error)});
        return;
    }
    finish({PortalAnswer::granted, std::move(image), {}});
}

void ScreenshotPortal::finish(Result result)
{
    m_deadline.stop();
    if (m_request) {
        // Deletion is deferred because finish() can run inside the request's own signal.
        m_request->deleteLater();
        m_request = nullptr;
    }
    emit finished(result);
}

QDBusPendingCall ScreenshotPortal::cancel()
{
    m_deadline.stop();
    if (!m_request)
        return QDBusPendingCall::fromCompletedCall(QDBusMessage()); // already finished
    // m_request is cleared first, so finish(), the deadline and a second cancel() all find no
    // request.
    PortalRequest* request = std::exchange(m_request, nullptr);
    const QDBusPendingCall closing = request->close();
    request->deleteLater();
    return closing;
}

ScreenshotPortal::Result ScreenshotPortal::takeAndWait(int timeoutMs)
{
    QEventLoop loop;
    Result outcome;
    bool done = false;
    // The lambda captures locals by reference; the connection is removed before they go out of
    // scope.
    const auto connection = connect(this, &ScreenshotPortal::finished, &loop, [&](const Result& result) {
        outcome = result;
        done = true;
        loop.quit();
    });
    take(timeoutMs);
    // The done flag covers a finished signal emitted during take() itself, for example when there
    // is no bus. Without it, exec() would wait for a signal that has already gone.
    if (!done)
        loop.exec();
    disconnect(connection);
    return outcome;
}

QImage takeImageFile(const QString& uri, QString* error)
{
    // Only a file URL is read. Any other scheme, or an empty text, leaves the image null with
    // `error` set.
    const QUrl url(uri);
    if (!url.isLocalFile()) {
        *error = QCoreApplication::translate("ScreenshotPortal", "its picture is not a local file (%1)").arg(uri);
        return {};
    }
    const QString path = url.toLocalFile();
    QImageReader reader(path);
    QImage image = reader.read();
    // The picture was taken for us alone: nothing should keep it.
    QFile::remove(path);
    if (image.isNull()) {
        *error = QCoreApplication::translate("ScreenshotPortal", "could not read its picture %1: %2")
                     .arg(path, reader.errorString());
    }
    return image;
}

} // namespace orvantix::platform
