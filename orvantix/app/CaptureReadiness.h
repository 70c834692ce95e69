#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace orvantix {

class ReadinessHold;

// Keeps what captures need ready only while captures are being made, so that
// the program idles light: in the tray program, the process of the result
// windows (ResultProcess).
//
// A capture gives notice: the region tool starts, and the user takes a second
// or more to drag out a region. `prepare` starts preparing then, in parallel
// with the drag. Whatever needs the prepared things holds the readiness: the
// region tool while it runs, the result process while it has windows open or
// work under way. Once nothing has held it for the idle release delay (the
// setting "capture.idleReleaseDelay"), what was prepared is released. A hold
// taken meanwhile stops the countdown; a capture coming after a release
// prepares again. Main thread, except that a hold may be dropped on any
// thread.
class CaptureReadiness : public QObject {
    Q_OBJECT
public:
    struct Preparation {
        // Starts preparing and returns at once. Called for every capture
        // coming: it prepares only what is missing.
        std::function<void()> prepare;
        // Releases what was prepared (never what is in use).
        std::function<void()> release;
    };

    // The one-shot timer of the idle release; tests put in one they fire.
    class IdleTimer {
    public:
        virtual ~IdleTimer() = default;
        // Calls `fire` once after `delay`, unless stopped or started again.
        virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
        virtual void stop() = 0;
    };

    // Without a timer, a Qt timer is used.
    explicit CaptureReadiness(Preparation preparation, std::unique_ptr<IdleTimer> timer = {},
                              QObject* parent = nullptr);
    ~CaptureReadiness() override;

    // A capture is coming: prepares what is missing (returns at once).
    void prepare();
    // Holds the readiness for as long as the returned hold (or a copy of it)
    // lives. Dropped on another thread, it ends on this object's thread.
    std::shared_ptr<void> hold();

    // Prepared and not released since.
    bool isPrepared() const { return m_prepared; }
    // Holds alive now.
    int holds() const { return m_holds; }

signals:
    // What was prepared has been released.
    void released();

private:
    friend class ReadinessHold;
    void holdEnded();
    void idleTimeReached();

    Preparation m_preparation;
    std::unique_ptr<IdleTimer> m_timer;
    int m_holds = 0;
    bool m_prepared = false;
};

} // namespace orvantix
