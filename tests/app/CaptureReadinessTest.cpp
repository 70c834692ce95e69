// What captures need is prepared when one is coming and released once the
// program has been idle for the delay: the countdown runs only while nothing
// (region tool, result window, capture task) holds the readiness.
#include "CaptureTestSupport.h"

#include "app/CaptureReadiness.h"
#include "app/ScreenshotManager.h"
#include "core/SettingsKeys.h"

#include <QSignalSpy>

#include <thread>

using namespace orvantix;
using namespace orvantix::test;

namespace {

// An idle timer the test fires by hand.
class FakeIdleTimer final : public CaptureReadiness::IdleTimer {
public:
    struct State {
        // The delay it runs for; none while stopped.
        std::optional<std::chrono::milliseconds> running;
        // What the last start asked to call, kept after a stop: a timer
        // firing just as it is stopped calls it all the same.
        std::function<void()> fire;
    };

    explicit FakeIdleTimer(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        m_state->running = delay;
        m_state->fire = std::move(fire);
    }
    void stop() override { m_state->running.reset(); }

private:
    std::shared_ptr<State> m_state;
};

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

class CaptureControllerReadiness : public CaptureFixture {
protected:
    void SetUp() override
    {
        CaptureFixture::SetUp();
        controller->setCaptureReadiness(&r.readiness);
    }
    void TearDown() override
    {
        controller->setCaptureReadiness(nullptr);
        CaptureFixture::TearDown();
    }

    // Ends the `index`th region tool: with a region of the known screenshot
    // when `status` is 0, else cancelled. The fake launcher keeps each exit
    // handler; it is dropped here as the real one drops it.
    void endTool(size_t index, int status)
    {
        QByteArray output;
        if (status == 0) {
            QString path;
            {
                QMutexLocker lock(&launcher->mutex);
                path = launcher->starts.at(index).arguments.last();
            }
            QImage image(300, 200, QImage::Format_RGB32);
            image.fill(Qt::white);
            ASSERT_TRUE(image.save(path, "PNG"));
            output = "captureRect = (100, 50, 300, 200)\n";
        }
        FakeChildProcessLauncher::finish(*launcher, index, status, output);
        QMutexLocker lock(&launcher->mutex);
        launcher->starts.at(index).onExit = nullptr;
    }

    Readiness r;
};

TEST_F(CaptureControllerReadiness, ACaptureIsPreparedAsItsToolStartsAndReleasedOnlyAfterItsWindowClosed)
{
    // Started and cancelled: prepared with the tool, counted down after it.
    NotificationCenter::defaultCenter().post(QStringLiteral("Capture Summary"));
    EXPECT_EQ(r.counts->prepared, 1);
    EXPECT_EQ(r.readiness.holds(), 1) << "the tool runs";
    endTool(0, 1);
    ASSERT_TRUE(processEventsUntil([&] { return r.timer->running.has_value(); }));
    r.delayPassed();
    EXPECT_EQ(r.counts->released, 1);

    // A region: its window holds after the tool has ended, and its task too.
    controller->answers.push_back(ScriptedController::whole(QStringLiteral("Done.")));
    controller->holdRequests = true;
    NotificationCenter::defaultCenter().post(QStringLiteral("Capture Summary"));
    EXPECT_EQ(r.counts->prepared, 2);
    endTool(1, 0);
    ASSERT_TRUE(processEventsUntil([&] { return controller->windowControllers().size() == 1; }));
    ++tasksStarted;
    FloatWindow* window = controller->windowControllers().front();
    processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(r.readiness.holds(), 2) << "the window and its task";
    EXPECT_FALSE(r.timer->running);

    // The answer has come; the window still open keeps everything.
    controller->holdRequests = false;
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(r.readiness.holds(), 1);
    EXPECT_FALSE(r.timer->running);
    r.timer->fire();
    EXPECT_EQ(r.counts->released, 1);

    // Closed: the countdown starts once it has gone, and releases.
    const QPointer<FloatWindow> alive(window);
    controller->closeFloatWindow(window);
    ASSERT_TRUE(processEventsUntil([&] { return alive.isNull(); }));
    ASSERT_TRUE(r.timer->running);
    r.delayPassed();
    EXPECT_EQ(r.counts->released, 2);
}

} // namespace
