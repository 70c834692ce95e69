// What captures need is prepared when one is coming and released once the
// program has been idle for the delay: the countdown runs only while nothing
// (the region tool, the result process while busy) holds the readiness.
#include "FakeIdleTimer.h"

#include "app/CaptureReadiness.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "support/TaskRunner.h"
#include "support/TestSettings.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <thread>

using namespace orvantix;
using namespace orvantix::test;

namespace {

struct Counts {
    int prepared = 0;
    int released = 0;
};

// A readiness whose preparation counts and whose timer the test fires.
struct Readiness {
    std::shared_ptr<FakeIdleTimer::State> timer = std::make_shared<FakeIdleTimer::State>();
    std::shared_ptr<Counts> counts = std::make_shared<Counts>();
    CaptureReadiness readiness{{[c = counts] { ++c->prepared; }, [c = counts] { ++c->released; }},
                               std::make_unique<FakeIdleTimer>(timer)};

    // The delay has passed: fires the timer if it runs.
    void delayPassed()
    {
        if (!timer->running)
            return;
        timer->running.reset();
        timer->fire();
    }
};

TEST(CaptureReadiness, ReleasesWhatAComingCapturePreparedOnlyOnceNothingHoldsItForTheDelay)
{
    TestSettings settings;
    sharedDefaults().setValue(SettingsKey::captureIdleReleaseDelay, 30);
    Readiness r;
    QSignalSpy released(&r.readiness, &CaptureReadiness::released);
    EXPECT_FALSE(r.readiness.isPrepared());
    EXPECT_FALSE(r.timer->running) << "nothing counts down before a capture";

    // The region tool runs, then a window opens and its task runs; each
    // hands over to the next before it ends.
    std::shared_ptr<void> tool = r.readiness.hold();
    r.readiness.prepare();
    EXPECT_EQ(r.counts->prepared, 1);
    EXPECT_TRUE(r.readiness.isPrepared());
    std::shared_ptr<void> window = r.readiness.hold();
    std::shared_ptr<void> task = r.readiness.hold();
    tool.reset();
    window.reset();
    EXPECT_FALSE(r.timer->running) << "the task still runs";
    EXPECT_EQ(r.readiness.holds(), 1);

    // The last one ends: the countdown of the setting's delay starts.
    task.reset();
    ASSERT_EQ(r.timer->running, std::chrono::milliseconds(30'000));
    EXPECT_EQ(r.counts->released, 0);
    r.delayPassed();
    EXPECT_EQ(r.counts->released, 1);
    EXPECT_EQ(released.count(), 1);
    EXPECT_FALSE(r.readiness.isPrepared());

    // Released, the next capture prepares again; without a capture, a later
    // countdown releases nothing more.
    std::shared_ptr<void> again = r.readiness.hold();
    r.readiness.prepare();
    EXPECT_EQ(r.counts->prepared, 2);
    again.reset();
    r.delayPassed();
    EXPECT_EQ(r.counts->released, 2);
    std::shared_ptr<void> regeneration = r.readiness.hold();
    regeneration.reset();
    r.delayPassed();
    EXPECT_EQ(r.counts->released, 2);
}

TEST(CaptureReadiness, AHoldTakenDuringTheCountdownKeepsWhatWasPrepared)
{
    TestSettings settings;
    Readiness r;
    r.readiness.prepare();
    r.readiness.hold().reset();
    ASSERT_EQ(r.timer->running, std::chrono::minutes(3)) << "the default delay";

    // A capture starts as the delay ends: the countdown stops, and a timer
    // that fires all the same releases nothing while the capture holds.
    std::shared_ptr<void> capture = r.readiness.hold();
    EXPECT_FALSE(r.timer->running);
    r.timer->fire();
    EXPECT_EQ(r.counts->released, 0);
    EXPECT_TRUE(r.readiness.isPrepared());

    // Once it ends, the countdown starts anew.
    capture.reset();
    r.delayPassed();
    EXPECT_EQ(r.counts->released, 1);
}

TEST(CaptureReadiness, AHoldDroppedOnAnotherThreadEndsOnTheReadinesssThread)
{
    TestSettings settings;
    Readiness r;
    r.readiness.prepare();
    std::shared_ptr<void> held = r.readiness.hold();
    std::thread([held = std::move(held)]() mutable { held.reset(); }).join();
    EXPECT_FALSE(r.timer->running) << "not from the other thread";
    ASSERT_TRUE(processEventsUntil([&] { return r.timer->running.has_value(); }));
    EXPECT_EQ(r.readiness.holds(), 0);
    r.delayPassed();
    EXPECT_EQ(r.counts->released, 1);
}

} // namespace
