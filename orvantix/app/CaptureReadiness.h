#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace orvantix {

class ReadinessHold;

// Keeps what captures need ready (the recognition engines, the next result
// window's answer page) only while captures are being made, so that the
// program idles light.
//
// A capture gives notice: the region tool starts, and the user takes a second
// or more to drag out a region. `prepare` starts preparing then, in parallel
// with the drag. Whatever uses the prepared things holds the readiness: the region tool while it runs, each result window while it is
// open, each capture task while it runs. Once nothing has held it for the idle
// release delay (the setting "capture.idleReleaseDelay"), what was prepared
// is released and the freed heap is handed back to the system. A hold taken
// meanwhile stops the countdown; a capture coming after a release prepares
// again. Main thread, except that a hold may be dropped on any thread.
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

// What the program prepares for a capture: an engine of the text recognizer
// and the next window's answer page (with, once per process, the web engine's
// drawing); and releases: the recognizer's engines not in use, the prepared
// page with its render process, the answer pages' profile, and the freed heap
// (malloc_trim).
CaptureReadiness::Preparation capturePreparation();

} // namespace orvantix
