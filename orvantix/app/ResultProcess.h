#pragma once

#include "CaptureReadiness.h"
#include "ResultSide.h"
#include "core/ResultChannel.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QLocalSocket;
class QProcess;

namespace orvantix {

// The process of the result windows (orvantix-results, installed beside this
// program), as the tray program runs it: started when a capture is coming,
// so that its engines and answer page are prepared while the user drags,
// handed each region, and ended once it has been idle (no result window open,
// no capture task running, every region taken in) for the idle release delay
// (the setting "capture.idleReleaseDelay"). An idle program is then the tray
// program alone.
//
// The two talk over a private channel, a socket pair whose other end only
// the process inherits (ResultChannel). What is written before the process
// reads is queued on the channel: a region handed over while the process
// starts waits there. A process is told to quit only while idle, and is
// forgotten at once: a capture coming afterwards starts a new process,
// whatever the old one still does on its way out. The process ends with this
// program: it is told to quit when this object goes (Quit), and gets SIGTERM
// should this program die. A process that ends without being told is logged
// with what the user lost, reported to the crash reporter, and replaced at
// the next capture. Main thread.
class ResultProcess : public QObject, public ResultSide {
    Q_OBJECT
public:
    // How a process is started; empty fields take their defaults: the
    // program beside this one, no arguments before its own, and this
    // process's environment with its Qt platform.
    struct Launch {
        QString program;
        QStringList arguments;
        std::optional<QProcessEnvironment> environment;
    };

    explicit ResultProcess(Launch launch = {}, std::unique_ptr<CaptureReadiness::IdleTimer> timer = {},
                           QObject* parent = nullptr);
    // Tells every process it started to quit and waits a moment for each.
    ~ResultProcess() override;

    static QString programPath();
    // How long a process told to quit has before it is killed.
    static constexpr std::chrono::seconds quitTimeout{10};

    void setFrontApplication(std::optional<platform::RunningApplication> application) override;
    std::shared_ptr<void> holdForCapture() override;
    void prepareForCapture() override;
    void handOver(const CaptureHandover& capture) override;

    CaptureReadiness& readiness() { return m_readiness; }
    // The running process, 0 while none runs (one told to quit no longer
    // counts).
    qint64 processId() const;
    // Its activity as it last reported it, and the regions handed to it.
    ResultActivity activity() const;
    qint64 handedOver() const;
    // Processes told to quit that have not ended yet.
    int endingProcesses() const { return int(m_ending.size()); }

signals:
    void processStarted(qint64 pid);
    // A process has ended; `told` whether it had been told to quit.
    void processEnded(qint64 pid, bool told);
    // The running process reported a new activity.
    void activityChanged();

private:
    struct Child;

    Child* ensureRunning();
    Child* launch();
    void send(Child& child, const QByteArray& message);
    void readMessages(Child& child);
    void endRunning();
    void childEnded(Child* child, const QString& how, bool crashed);
    void updateHold();

    Launch m_launch;
    std::optional<platform::RunningApplication> m_front;
    CaptureReadiness m_readiness;
    Child* m_running = nullptr;
    std::vector<Child*> m_ending;
    // Held while the running process has something under way.
    std::shared_ptr<void> m_busy;
};

// What the user lost when the result process ended with `activity` and
// `handedOver` regions sent to it, in words ("2 result windows, 1 running
// capture task and 1 region not yet shown"; "nothing" when nothing).
QString describeLoss(const ResultActivity& activity, qint64 handedOver);

} // namespace orvantix
