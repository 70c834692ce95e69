/*
 * Runs the result windows as a child program, orvantix-results beside this executable unless told
 * otherwise, joined by a socket pair whose child end is passed by descriptor number. A
 * CaptureReadiness drives the child's life: prepare starts it via ensureRunning and the idle
 * release ends it via endRunning. m_running is the live child; children told to quit wait in
 * m_ending until they end. Messages from the child are read as lines: activity updates decide
 * whether a busy hold is kept, and crash reports are replayed into this process's reporter.
 */
#include "ResultProcess.h"

#include "core/AppLog.h"
#include "telemetry/CrashReporter.h"
#include "telemetry/ForwardedReports.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvantix {

namespace {

const QString programName = QStringLiteral("orvantix-results");

// How long this program waits for each process at its own end before it
// kills it.
constexpr std::chrono::seconds quitWait(3);

} // namespace

// One process and its end of the channel.
struct ResultProcess::Child {
    QProcess* process = nullptr;
    QLocalSocket* channel = nullptr;
    qint64 pid = 0;
    ResultActivity activity;
    // Captures sent to this child; those beyond activity.received are not yet shown.
    qint64 handedOver = 0;
    // Set once this side has sent quit, so it is not sent twice.
    bool told = false;
    bool ended = false;
    // Keeps a partial line until the rest arrives.
    ResultChannel::LineReader reader;
};

// Example: 1 window, 2 tasks, 5 handed over and 3 received give "1 result window, 2 running
// capture tasks and 2 regions not yet shown"; all zero gives "nothing".
QString describeLoss(const ResultActivity& activity, qint64 handedOver)
{
    QStringList parts;
    if (activity.windows > 0)
        parts << QStringLiteral("%1 result window%2").arg(activity.windows).arg(activity.windows == 1 ? "" : "s");
    if (activity.tasks > 0)
        parts << QStringLiteral("%1 running capture task%2").arg(activity.tasks).arg(activity.tasks == 1 ? "" : "s");
    if (const qint64 waiting = handedOver - activity.received; waiting > 0)
        parts << QStringLiteral("%1 region%2 not yet shown").arg(waiting).arg(waiting == 1 ? "" : "s");
    if (parts.isEmpty())
        return QStringLiteral("nothing");
    const QString last = parts.takeLast();
    return parts.isEmpty() ? last : parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// The readiness's prepare starts the child and its release ends it; an empty program means
// programPath().
ResultProcess::ResultProcess(Launch launch, std::unique_ptr<CaptureReadiness::IdleTimer> timer, QObject* parent)
    : QObject(parent)
    , m_launch(std::move(launch))
    , m_readiness({[this] { ensureRunning(); }, [this] { endRunning(); }}, std::move(timer))
{
    if (m_launch.program.isEmpty())
        m_launch.program = programPath();
}

ResultProcess::~ResultProcess()
{
    std::vector<Child*> children = std::exchange(m_ending, {});
    if (Child* running = std::exchange(m_running, nullptr))
        children.push_back(running);
    for (Child* child : children) {
        // Disconnected first, so a child ending during the waits below does not reach childEnded
        // while being deleted.
        child->process->disconnect(this);
        if (!child->told)
            send(*child, ResultChannel::quitMessage());
    }
    for (Child* child : children) {
        // Each child gets quitWait, then is killed and given one more second; the waits run one
        // after another.
        if (!child->process->waitForFinished(int(std::chrono::milliseconds(quitWait).count()))) {
            child->process->kill();
            child->process->waitForFinished(1000);
        }
        delete child->process;
        delete child;
    }
}

QString ResultProcess::programPath()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + programName;
}

void ResultProcess::setFrontApplication(std::optional<platform::RunningApplication> application)
{
    m_front = application;
}

std::shared_ptr<void> ResultProcess::holdForCapture()
{
    return m_readiness.hold();
}

void ResultProcess::prepareForCapture()
{
    // Starts the process when none runs, and asks it to prepare what is
    // missing when one does.
    m_readiness.prepare();
    if (m_running)
        send(*m_running, ResultChannel::prepareMessage());
}

void ResultProcess::handOver(const CaptureHandover& capture)
{
    // May launch a child when the idle release has ended the last one.
    Child* child = ensureRunning();
    if (!child) {
        appLog().error(QStringLiteral("The result windows could not be started: a region of ")
                       + rawValue(capture.event) + QStringLiteral(" was lost"));
        return;
    }
    // Counted before updateHold, so the region not yet received keeps the busy hold until the
    // child reports it.
    ++child->handedOver;
    updateHold();
    send(*child, ResultChannel::captureMessage(capture));
}

qint64 ResultProcess::processId() const
{
    return m_running ? m_running->pid : 0;
}

ResultActivity ResultProcess::activity() const
{
    return m_running ? m_running->activity : ResultActivity{};
}

qint64 ResultProcess::handedOver() const
{
    return m_running ? m_running->handedOver : 0;
}

ResultProcess::Child* ResultProcess::ensureRunning()
{
    if (!m_running)
        m_running = launch();
    return m_running;
}

ResultProcess::Child* ResultProcess::launch()
{
    // Both ends are closed on exec; the process's end is kept open across its
    // exec by the process itself, below.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        appLog().error(QStringLiteral("The result windows could not be started: ")
                       + QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    // The parent keeps ends[0]; ends[1] is passed by number and, inherited across exec, has the
    // same number in the child.
    const int theirs = ends[1];

    auto* child = new Child;
    child->process = new QProcess(this);
    QProcess& process = *child->process;
    process.setProgram(m_launch.program);
    QStringList arguments = m_launch.arguments;
    arguments << QStringLiteral("--channel-descriptor") << QString::number(theirs);
    if (m_front)
        arguments << QStringLiteral("--front-application") << QString::number(m_front->window);
    process.setArguments(arguments);
    // A given environment is used as is; otherwise the system one gets the platform name added.
    QProcessEnvironment environment = m_launch.environment.value_or(QProcessEnvironment::systemEnvironment());
    // The result windows show on the platform this program runs on, so that
    // both count screens and the mouse alike.
    if (!m_launch.environment && !QGuiApplication::platformName().isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QGuiApplication::platformName());
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    // Its log lines, and what it prints, go where this program's go.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // Runs in the child between fork and exec: clears close-on-exec on its end and asks the kernel
    // for SIGTERM when its parent ends.
    process.setChildProcessModifier([theirs] {
        ::fcntl(theirs, F_SETFD, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });

    connect(&process, &QProcess::finished, this, [this, child](int code, QProcess::ExitStatus status) {
        // A signal counts as a crash; a normal exit counts as one only when its status is not
        // zero.
        if (status == QProcess::CrashExit)
            childEnded(child, QStringLiteral("signal %1").arg(code), true);
        else
            childEnded(child, QStringLiteral("exit status %1").arg(code), code != 0);
    });
    connect(&process, &QProcess::errorOccurred, this, [this, child](QProcess::ProcessError error) {
        // Only a failure to start ends the child here, without counting as a crash.
        if (error == QProcess::FailedToStart)
            childEnded(child, QStringLiteral("could not start: ") + child->process->errorString(), false);
    });

    // Parented to the process, so it goes with it.
    child->channel = new QLocalSocket(&process);
    process.start();
    ::close(theirs);
    // When the socket refuses the descriptor, the channel stays unconnected and send() drops every
    // message.
    if (!child->channel->setSocketDescriptor(ends[0]))
        ::close(ends[0]);
    connect(child->channel, &QLocalSocket::readyRead, this, [this, child] { readMessages(*child); });
    // A program that could not start may say so at once (the child is
    // released later) or with a later turn of the event loop.
    if (child->ended)
        return nullptr;
    child->pid = process.processId();
    emit processStarted(child->pid);
    return child;
}

void ResultProcess::send(Child& child, const QByteArray& message)
{
    // Messages to an ended or unconnected child are dropped silently.
    if (child.ended || child.channel->state() != QLocalSocket::ConnectedState)
        return;
    child.channel->write(message);
    child.channel->flush();
}

void ResultProcess::readMessages(Child& child)
{
    // Each line the reader yields is parsed; lines that do not parse are skipped, and messages of
    // other kinds are ignored.
    for (const QByteArray& line : child.reader.append(child.channel->readAll())) {
        const std::optional<ResultChannel::Message> message = ResultChannel::parse(line);
        if (!message)
            continue;
        if (message->kind == ResultChannel::Kind::report) {
            platform::replayForwardedReport(ResultChannel::readReport(message->body),
                                            platform::CrashReporter::instance());
        } else if (message->kind == ResultChannel::Kind::activity) {
            if (const std::optional<ResultActivity> activity = ResultChannel::readActivity(message->body)) {
                child.activity = *activity;
                // An ending child's activity is stored but changes no hold and emits no signal.
                if (&child == m_running) {
                    updateHold();
                    emit activityChanged();
                }
            }
        }
    }
}

void ResultProcess::endRunning()
{
    // Drops any busy hold, marks the child told before sending quit, and moves it to m_ending; the
    // weak pointer covers a process deleted by childEnded before the kill timer fires.
    Child* child = std::exchange(m_running, nullptr);
    m_busy.reset();
    if (!child)
        return;
    child->told = true;
    send(*child, ResultChannel::quitMessage());
    m_ending.push_back(child);
    const QPointer<QProcess> process(child->process);
    QTimer::singleShot(quitTimeout, this, [process] {
        if (process && process->state() != QProcess::NotRunning) {
            appLog().error(QStringLiteral("The result windows did not end when told; they are stopped"));
            process->kill();
        }
    });
}

void ResultProcess::childEnded(Child* child, const QString& how, bool crashed)
{
    // What it said last (a report, its final activity) still counts.
    readMessages(*child);
    // Stops further sends; the disconnects keep a second signal from ending the child again.
    child->ended = true;
    child->process->disconnect(this);
    child->channel->disconnect(this);
    // Three cases: the running child ended unexpectedly and its loss is logged; a child told to
    // quit is logged only on a crash; otherwise it ended while launching.
    if (child == m_running) {
        m_running = nullptr;
        m_busy.reset();
        appLog().error(QStringLiteral("The result windows ended unexpectedly (") + how + QStringLiteral("); lost: ")
                       + describeLoss(child->activity, child->handedOver));
    } else if (std::erase(m_ending, child) > 0) {
        if (crashed)
            appLog().error(QStringLiteral("The result windows ended with ") + how + QStringLiteral(" when told to quit"));
    } else {
        // Still being launched.
        appLog().error(QStringLiteral("The result windows ") + how);
    }
    if (crashed) {
        platform::ReportEvent report;
        report.level = platform::ReportEvent::Level::fatal;
        report.message = QStringLiteral("The result windows ended with ") + how;
        platform::CrashReporter::instance().capture(report);
    }
    const qint64 pid = child->pid;
    const bool told = child->told;
    // Deleted later, since this runs inside the process's own signal.
    child->process->deleteLater();
    // What is still queued for it is dropped with it.
    QTimer::singleShot(0, this, [child] { delete child; });
    emit processEnded(pid, told);
}

void ResultProcess::updateHold()
{
    // Example: 2 handed over and 1 received means busy even with no window open; at most one hold
    // is kept in m_busy, and dropping it may start the idle countdown.
    const bool busy = m_running
        && (m_running->activity.busy() || m_running->activity.received < m_running->handedOver);
    if (busy && !m_busy)
        m_busy = m_readiness.hold();
    else if (!busy)
        m_busy.reset();
}

} // namespace orvantix
