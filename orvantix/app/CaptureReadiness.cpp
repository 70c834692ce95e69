/*
 * Counts holds on the readiness and runs the idle release through a replaceable one-shot timer.
 * hold() raises the count and stops the countdown; each hold is one shared ReadinessHold whose
 * destructor, when its last copy goes, calls holdEnded on the readiness's thread. The count
 * reaching zero starts the countdown, and when it fires with no hold taken and something prepared,
 * release runs and released() is emitted.
 */
#include "CaptureReadiness.h"

#include "core/SettingsKeys.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

namespace orvantix {

namespace {

class QtIdleTimer final : public CaptureReadiness::IdleTimer {
public:
    QtIdleTimer() { m_timer.setSingleShot(true); }

    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        // Drops the callback of an earlier start, so only the latest one fires; QTimer::start
        // restarts a timer that is already running.
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, std::move(fire));
        m_timer.start(delay);
    }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

} // namespace

// Ends its hold when the last copy goes, on the readiness's thread.
class ReadinessHold {
public:
    explicit ReadinessHold(CaptureReadiness* readiness)
        : m_readiness(readiness)
    {
    }
    ~ReadinessHold()
    {
        CaptureReadiness* readiness = m_readiness.data();
        if (!readiness)
            return;
        // Queued to the owner's thread when dropped elsewhere, so the count is only changed there.
        if (QThread::currentThread() == readiness->thread())
            readiness->holdEnded();
        else
            QMetaObject::invokeMethod(readiness, &CaptureReadiness::holdEnded, Qt::QueuedConnection);
    }
    ReadinessHold(const ReadinessHold&) = delete;
    ReadinessHold& operator=(const ReadinessHold&) = delete;

private:
    QPointer<CaptureReadiness> m_readiness;
};

CaptureReadiness::CaptureReadiness(Preparation preparation, std::unique_ptr<IdleTimer> timer, QObject* parent)
    : QObject(parent)
    , m_preparation(std::move(preparation))
    , m_timer(timer ? std::move(timer) : std::make_unique<QtIdleTimer>())
{
}

CaptureReadiness::~CaptureReadiness() = default;

void CaptureReadiness::prepare()
{
    m_prepared = true;
    if (m_preparation.prepare)
        m_preparation.prepare();
}

std::shared_ptr<void> CaptureReadiness::hold()
{
    ++m_holds;
    m_timer->stop();
    return std::make_shared<ReadinessHold>(this);
}

void CaptureReadiness::holdEnded()
{
    // Two holds: the first end leaves one and returns; the second reaches zero and starts the
    // countdown.
    if (--m_holds > 0)
        return;
    m_holds = 0;
    const QPointer<CaptureReadiness> self(this);
    m_timer->start(settings::idleReleaseDelay(), [self] {
        if (self)
            self->idleTimeReached();
    });
}

void CaptureReadiness::idleTimeReached()
{
    // A hold taken since has stopped the timer; a timer that fires anyway
    // releases nothing in use.
    if (m_holds > 0 || !m_prepared)
        return;
    m_prepared = false;
    if (m_preparation.release)
        m_preparation.release();
    emit released();
}

} // namespace orvantix
