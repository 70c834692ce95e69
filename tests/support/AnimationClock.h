#pragma once

// A clock for Qt's animations that only moves when the test moves it, so
// fades and other animations can be checked at exact points in time without
// waiting. Install one for the length of a test:
//
//     test::AnimationClock clock;
//     widget.startSomeFade();
//     clock.advanceBy(250);   // the animation is now 250 ms in
//
// Like Qt's own driver, its elapsed time counts from its latest start: Qt
// starts the driver when the first animation starts and stops it when the
// last one ends.

#include <QAbstractAnimation>
#include <QCoreApplication>

namespace orvantix::test {

class AnimationClock : public QAnimationDriver {
public:
    AnimationClock() { install(); }
    ~AnimationClock() override { uninstall(); }
    AnimationClock(const AnimationClock&) = delete;
    AnimationClock& operator=(const AnimationClock&) = delete;

    // Moves the animations' time forward by `ms` milliseconds, in steps of
    // at most one frame, after letting animations that were just started
    // register themselves.
    void advanceBy(qint64 ms)
    {
        QCoreApplication::processEvents();
        while (ms > 0) {
            const qint64 step = ms < frame ? ms : frame;
            m_elapsed += step;
            ms -= step;
            advance();
            QCoreApplication::processEvents();
        }
    }

    qint64 elapsed() const override { return m_elapsed - m_startedAt; }

protected:
    void start() override
    {
        m_startedAt = m_elapsed;
        QAnimationDriver::start();
    }

private:
    static constexpr qint64 frame = 16;
    qint64 m_elapsed = 0;
    qint64 m_startedAt = 0;
};

} // namespace orvantix::test
