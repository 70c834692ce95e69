// The process of the result windows as the tray program runs it: started when
// a capture is coming, handed its regions (queued while it starts), ended
// only once idle for the delay, replaced after a crash, and ended with the
// program. The first tests run stand-ins that do what the test says; the
// last ones the real orvantix-results, with real text recognition and the
// mock model service.
#include "FakeIdleTimer.h"
#include "FakeResultPrograms.h"

#include "app/ResultProcess.h"
#include "core/AppLog.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "fakes/FakeCrashReporter.h"
#include "support/MockAIServer.h"
#include "support/TaskRunner.h"
#include "support/TestSettings.h"
#include "support/TextImage.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace orvantix;
using namespace orvantix::test;
using platform::RunningApplication;

namespace {

bool processGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

class ResultProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sharedDefaults().setValue(SettingsKey::captureIdleReleaseDelay, 30);
        appLog().setSink([this](AppLog::Level level, const QString& message) {
            (level == AppLog::Level::error ? errors : infos) << message;
        });
    }
    void TearDown() override { appLog().setSink({}); }

    std::unique_ptr<ResultProcess> makeProcess(double startDelay = 0)
    {
        auto process = std::make_unique<ResultProcess>(fakes.launch(startDelay), std::make_unique<FakeIdleTimer>(timer));
        QObject::connect(process.get(), &ResultProcess::processEnded,
                         [this](qint64 pid, bool told) { ended.push_back({pid, told}); });
        return process;
    }

    // A capture as the region tool runs it: the tool's hold, then the notice.
    static std::shared_ptr<void> captureComing(ResultProcess& process)
    {
        std::shared_ptr<void> tool = process.holdForCapture();
        process.prepareForCapture();
        return tool;
    }

    static CaptureHandover region(const QString& name, ViewCEvent event = ViewCEvent::captureSummary)
    {
        return {QUrl::fromLocalFile(QStringLiteral("/run/orvantix-test/") + name), QRectF(10, 20, 300, 200), event,
                QPointF(400, 300)};
    }

    // The idle delay has passed: fires the timer if it runs.
    void delayPassed()
    {
        if (!timer->running)
            return;
        timer->running.reset();
        timer->fire();
    }

    bool endedWith(qint64 pid, bool told)
    {
        return processEventsUntil(
            [&] { return std::find(ended.begin(), ended.end(), std::pair{pid, told}) != ended.end(); },
            std::chrono::seconds(30));
    }

    TestSettings settings;
    FakeCrashReporter::Guard crashReporter = FakeCrashReporter::install();
    std::shared_ptr<FakeIdleTimer::State> timer = std::make_shared<FakeIdleTimer::State>();
    FakeResultPrograms fakes;
    std::vector<std::pair<qint64, bool>> ended;
    QStringList errors, infos;
};

TEST_F(ResultProcessTest, StartsWhenACaptureIsComingAndKeepsARegionHandedOverWhileItStarts)
{
    // Half a second to start: the region comes before the process reads.
    const auto results = makeProcess(0.5);
    results->setFrontApplication(RunningApplication{0x2a00007});
    EXPECT_EQ(results->processId(), 0) << "nothing runs before a capture";

    std::shared_ptr<void> tool = captureComing(*results);
    const qint64 pid = results->processId();
    EXPECT_NE(pid, 0);
    results->handOver(region(QStringLiteral("first.png")));
    tool.reset();
    EXPECT_EQ(fakes.started(), 0u) << "the region was to be handed over while the process starts";

    FakeResultPrograms::Program* program = fakes.program(0);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->pid, pid);
    const qsizetype front = program->arguments.indexOf(QStringLiteral("--front-application"));
    ASSERT_GE(front, 0) << program->arguments.join(' ').toStdString();
    EXPECT_EQ(program->arguments.value(front + 1), QString::number(0x2a00007));
    ASSERT_TRUE(FakeResultPrograms::waitForMessages(*program, 2));
    EXPECT_EQ(program->kinds(), (QStringList{QStringLiteral("prepare"), QStringLiteral("capture")}));
    EXPECT_EQ(ResultChannel::readCapture(program->got[1]), region(QStringLiteral("first.png")));

    // The next capture finds it running, and asks it to prepare again.
    tool = captureComing(*results);
    EXPECT_EQ(results->processId(), pid);
    ASSERT_TRUE(FakeResultPrograms::waitForMessages(*program, 3));
    EXPECT_EQ(program->kinds().last(), QStringLiteral("prepare"));
    EXPECT_EQ(fakes.started(), 1u);

    // What it reports for the crash reporter is reported by this program's.
    FakeResultPrograms::send(*program, {{QStringLiteral("send"),
                                         QJsonObject{{QStringLiteral("kind"), QStringLiteral("report")},
                                                     {QStringLiteral("report"),
                                                      QJsonObject{{QStringLiteral("httpResponse"),
                                                                   QJsonObject{{QStringLiteral("method"), "POST"},
                                                                               {QStringLiteral("url"), "https://api.example.org/v1"},
                                                                               {QStringLiteral("status"), 503}}}}}}}});
    ASSERT_TRUE(processEventsUntil([&] { return !crashReporter->httpResponses.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(crashReporter->httpResponses.front().status, 503);
    EXPECT_EQ(crashReporter->httpResponses.front().url, QUrl(QStringLiteral("https://api.example.org/v1")));
}

TEST_F(ResultProcessTest, EndsOnlyOnceIdleForTheDelayWithEveryRegionTakenIn)
{
    const auto results = makeProcess();
    std::shared_ptr<void> tool = captureComing(*results);
    results->handOver(region(QStringLiteral("one.png")));
    tool.reset();
    FakeResultPrograms::Program* program = fakes.program(0);
    ASSERT_TRUE(program);
    const qint64 pid = program->pid;
    EXPECT_FALSE(timer->running) << "its region is not taken in yet";

    // Each report of the process, and whether the countdown runs after it.
    struct Step {
        const char* what;
        qint64 received;
        int windows, tasks;
        bool countingDown;
    };
    const Step steps[] = {
        {"its window opens and its task runs", 1, 1, 1, false},
        {"the answer is in, the window still open", 1, 1, 0, false},
        {"a regeneration runs in it", 1, 1, 1, false},
        {"the window has gone", 1, 0, 0, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        FakeResultPrograms::reportActivity(*program, step.received, step.windows, step.tasks);
        ASSERT_TRUE(processEventsUntil([&] {
            return results->activity() == ResultActivity{step.received, step.windows, step.tasks};
        }));
        EXPECT_EQ(timer->running.has_value(), step.countingDown);
        if (!step.countingDown && timer->fire) {
            // A timer that fires all the same ends nothing that is busy.
            timer->fire();
            EXPECT_EQ(results->processId(), pid);
        }
    }
    ASSERT_EQ(timer->running, std::chrono::milliseconds(30'000)) << "the setting's delay";

    // Another region during the countdown stops it; an idle report written
    // before the process took it in does not start it again.
    tool = captureComing(*results);
    results->handOver(region(QStringLiteral("two.png")));
    tool.reset();
    EXPECT_FALSE(timer->running);
    FakeResultPrograms::reportActivity(*program, 1, 0, 0);
    processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(timer->running);
    FakeResultPrograms::reportActivity(*program, 2, 0, 0);
    ASSERT_TRUE(processEventsUntil([&] { return timer->running.has_value(); }));

    // The delay passes: told to quit, it ends, and nothing runs.
    delayPassed();
    EXPECT_EQ(results->processId(), 0);
    ASSERT_TRUE(endedWith(pid, true));
    EXPECT_EQ(program->kinds().last(), QStringLiteral("quit"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(ResultProcessTest, ACaptureComingAsTheIdleProcessIsToldToQuitGoesToANewOne)
{
    const auto results = makeProcess();
    captureComing(*results).reset();
    FakeResultPrograms::Program* first = fakes.program(0);
    ASSERT_TRUE(first);
    FakeResultPrograms::reportActivity(*first, 0, 0, 0);
    ASSERT_TRUE(processEventsUntil([&] { return timer->running.has_value(); }));

    // The delay passes and, in the same turn, the user starts a capture.
    delayPassed();
    std::shared_ptr<void> tool = captureComing(*results);
    results->handOver(region(QStringLiteral("late.png"), ViewCEvent::captureTranslate));
    tool.reset();

    FakeResultPrograms::Program* second = fakes.program(1);
    ASSERT_TRUE(second);
    EXPECT_NE(second->pid, first->pid);
    EXPECT_EQ(results->processId(), second->pid);
    ASSERT_TRUE(FakeResultPrograms::waitForMessages(*second, 2));
    EXPECT_EQ(second->kinds(), (QStringList{QStringLiteral("prepare"), QStringLiteral("capture")}));
    EXPECT_EQ(ResultChannel::readCapture(second->got[1])->event, ViewCEvent::captureTranslate);
    // The old one got nothing after its quit, and ended.
    ASSERT_TRUE(endedWith(first->pid, true));
    EXPECT_EQ(first->kinds(), (QStringList{QStringLiteral("prepare"), QStringLiteral("quit")}));
    // The new one is busy with the region: no countdown.
    EXPECT_FALSE(timer->running);
}

TEST_F(ResultProcessTest, ACrashIsLoggedWithWhatWasLostAndTheNextCaptureStartsAnotherProcess)
{
    const auto results = makeProcess();
    std::shared_ptr<void> tool = captureComing(*results);
    results->handOver(region(QStringLiteral("a.png")));
    results->handOver(region(QStringLiteral("b.png")));
    tool.reset();
    FakeResultPrograms::Program* first = fakes.program(0);
    ASSERT_TRUE(first);
    FakeResultPrograms::reportActivity(*first, 1, 1, 1);
    ASSERT_TRUE(processEventsUntil([&] { return results->activity().windows == 1; }));

    FakeResultPrograms::send(*first, {{QStringLiteral("crash"), true}});
    ASSERT_TRUE(endedWith(first->pid, false));
    EXPECT_EQ(results->processId(), 0);
    ASSERT_EQ(errors.size(), 1) << errors.join("; ").toStdString();
    EXPECT_EQ(errors.front(), QStringLiteral("The result windows ended unexpectedly (signal %1); lost: 1 result window, "
                                             "1 running capture task and 1 region not yet shown")
                                  .arg(SIGABRT));
    ASSERT_EQ(crashReporter->events.size(), 1u);
    EXPECT_EQ(crashReporter->events.front().level, platform::ReportEvent::Level::fatal);
    EXPECT_EQ(crashReporter->events.front().message, QStringLiteral("The result windows ended with signal %1").arg(SIGABRT));

    // Nothing is held for the crashed process; a countdown ends nothing.
    ASSERT_TRUE(timer->running);
    delayPassed();

    // The next capture starts a new process and goes to it.
    tool = captureComing(*results);
    results->handOver(region(QStringLiteral("c.png")));
    tool.reset();
    FakeResultPrograms::Program* second = fakes.program(1);
    ASSERT_TRUE(second);
    ASSERT_TRUE(FakeResultPrograms::waitForMessages(*second, 2));
    EXPECT_EQ(ResultChannel::readCapture(second->got[1]), region(QStringLiteral("c.png")));

    // A region that comes when none runs (it crashed during the drag) starts
    // one as well.
    FakeResultPrograms::send(*second, {{QStringLiteral("crash"), true}});
    ASSERT_TRUE(endedWith(second->pid, false));
    results->handOver(region(QStringLiteral("d.png")));
    FakeResultPrograms::Program* third = fakes.program(2);
    ASSERT_TRUE(third);
    ASSERT_TRUE(FakeResultPrograms::waitForMessages(*third, 1));
    EXPECT_EQ(third->kinds(), QStringList{QStringLiteral("capture")});
}

TEST_F(ResultProcessTest, AProgramThatCannotStartIsLoggedWithTheRegionsLost)
{
    ResultProcess results({QStringLiteral("/nonexistent/orvantix-results")}, std::make_unique<FakeIdleTimer>(timer));
    std::shared_ptr<void> tool = captureComing(results);
    results.handOver(region(QStringLiteral("lost.png")));
    tool.reset();
    ASSERT_TRUE(processEventsUntil([&] { return !errors.isEmpty(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(errors.front().contains(QStringLiteral("could not start"))) << errors.join("; ").toStdString();
    EXPECT_TRUE(errors.join(' ').contains(QStringLiteral("lost"))) << errors.join("; ").toStdString();
    EXPECT_EQ(results.processId(), 0);
}

TEST_F(ResultProcessTest, TheProgramsEndEndsEveryProcessItStarted)
{
    auto results = makeProcess();
    // One told to quit that stays on, and a busy one started after it.
    captureComing(*results).reset();
    FakeResultPrograms::Program* staying = fakes.program(0);
    ASSERT_TRUE(staying);
    FakeResultPrograms::send(*staying, {{QStringLiteral("ignoreQuit"), true}});
    FakeResultPrograms::reportActivity(*staying, 0, 0, 0);
    ASSERT_TRUE(processEventsUntil([&] { return timer->running.has_value(); }));
    delayPassed();
    ASSERT_TRUE(FakeResultPrograms::waitForMessages(*staying, 2));
    EXPECT_EQ(results->endingProcesses(), 1);

    std::shared_ptr<void> tool = captureComing(*results);
    results->handOver(region(QStringLiteral("open.png")));
    tool.reset();
    FakeResultPrograms::Program* busy = fakes.program(1);
    ASSERT_TRUE(busy);
    FakeResultPrograms::reportActivity(*busy, 1, 1, 0);
    ASSERT_TRUE(processEventsUntil([&] { return results->activity().windows == 1; }));

    // Quit: the busy one is told and ends; the one that stays is stopped.
    results.reset();
    EXPECT_TRUE(processGone(busy->pid));
    EXPECT_TRUE(processGone(staying->pid));
    ASSERT_TRUE(FakeResultPrograms::waitForMessages(*busy, 3));
    EXPECT_EQ(busy->kinds().last(), QStringLiteral("quit"));
}

// The real result process, in an account of its own (the test's offscreen
// platform), asking the mock model service.
class RealResultProcess : public ResultProcessTest {
protected:
    void SetUp() override
    {
        ResultProcessTest::SetUp();
        QDir().mkpath(home.filePath(QStringLiteral("config/orvantix")));
        QSettings file(home.filePath(QStringLiteral("config/orvantix/orvantix.conf")), QSettings::IniFormat);
        // A model whose key may be empty: nothing needs the keyring.
        file.setValue(QStringLiteral("model.name"), QStringLiteral("mixtral-8x7b-32768"));
        file.setValue(QStringLiteral("gatewayHost"), mock.hostSetting());
        file.setValue(QStringLiteral("gatewayAccountId"), QStringLiteral("0123456789abcdef0123456789abcdef"));
    }

    std::unique_ptr<ResultProcess> makeRealProcess()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QGuiApplication::platformName());
        auto process = std::make_unique<ResultProcess>(
            ResultProcess::Launch{QStringLiteral(ORVANTIX_BINARY_DIR "/bin/orvantix-results"), {}, environment},
            std::make_unique<FakeIdleTimer>(timer));
        QObject::connect(process.get(), &ResultProcess::processEnded,
                         [this](qint64 pid, bool told) { ended.push_back({pid, told}); });
        return process;
    }

    // A screenshot of known text in the private folder.
    CaptureHandover textRegion(const QString& name)
    {
        const QImage image = renderFittedTextImage({QStringLiteral("Invoice 2024"), QStringLiteral("Total due: 42 EUR")});
        const QString path = home.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return {QUrl::fromLocalFile(path), QRectF(100, 100, image.width(), image.height()),
                ViewCEvent::captureSummary, QPointF(400, 300)};
    }

    // Waits for the `count`th request and whether it carries the text.
    bool requestCarriesTheText(qsizetype count)
    {
        // Recognition alone may take a minute on a busy machine.
        if (!processEventsUntil([&] { return mock.requests().size() >= count; }, std::chrono::seconds(180)))
            return false;
        return mock.requests().at(count - 1).body.contains("Invoice 2024");
    }

    static QList<MockResponse> answers(int count)
    {
        QList<MockResponse> list;
        for (int i = 0; i < count; ++i)
            list << MockResponse::json(200, wire::chatCompletion(QStringLiteral("**Total:** 42 EUR")));
        return list;
    }

    MockAIServer mock;
    QTemporaryDir home;
};

TEST_F(RealResultProcess, ARegionHandedOverWhileItStartsCompletesWithItsTextAndQuitClosesItsWindow)
{
    mock.script(answers(1));
    auto results = makeRealProcess();
    QSignalSpy reports(results.get(), &ResultProcess::activityChanged);
    const CaptureHandover capture = textRegion(QStringLiteral("capture.png"));
    std::shared_ptr<void> tool = captureComing(*results);
    results->handOver(capture);
    tool.reset();
    const qint64 pid = results->processId();
    ASSERT_NE(pid, 0);
    EXPECT_EQ(reports.count(), 0) << "the region was to be handed over before the process had said anything";

    ASSERT_TRUE(requestCarriesTheText(1)) << errors.join("; ").toStdString();
    // Its window is open, its task done, its file deleted.
    ASSERT_TRUE(processEventsUntil([&] { return results->activity() == ResultActivity{1, 1, 0}; },
                                   std::chrono::seconds(60)));
    EXPECT_FALSE(QFile::exists(capture.file.toLocalFile()));
    EXPECT_FALSE(timer->running) << "a window is open";

    // Quit with the window open: the process ends with this program.
    results.reset();
    EXPECT_TRUE(processGone(pid));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(RealResultProcess, ACrashedProcessIsReplacedAtTheNextCaptureWhichCompletes)
{
    mock.script(answers(2));
    auto results = makeRealProcess();
    std::shared_ptr<void> tool = captureComing(*results);
    results->handOver(textRegion(QStringLiteral("first.png")));
    tool.reset();
    const qint64 first = results->processId();
    ASSERT_TRUE(requestCarriesTheText(1));
    ASSERT_TRUE(processEventsUntil([&] { return results->activity() == ResultActivity{1, 1, 0}; },
                                   std::chrono::seconds(60)));

    ::kill(pid_t(first), SIGKILL);
    ASSERT_TRUE(endedWith(first, false));
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.front().endsWith(QStringLiteral("lost: 1 result window"))) << errors.front().toStdString();

    tool = captureComing(*results);
    results->handOver(textRegion(QStringLiteral("second.png")));
    tool.reset();
    EXPECT_NE(results->processId(), 0);
    EXPECT_NE(results->processId(), first);
    EXPECT_TRUE(requestCarriesTheText(2));
}

TEST_F(RealResultProcess, ACaptureComingWhileTheIdleProcessIsToldToQuitCompletes)
{
    mock.script(answers(1));
    auto results = makeRealProcess();
    // A capture whose file is no image ends without a window: idle again.
    QFile broken(home.filePath(QStringLiteral("broken.png")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    std::shared_ptr<void> tool = captureComing(*results);
    results->handOver({QUrl::fromLocalFile(broken.fileName()), std::nullopt, ViewCEvent::captureSummary,
                       QPointF(400, 300)});
    tool.reset();
    const qint64 first = results->processId();
    ASSERT_TRUE(processEventsUntil([&] { return timer->running.has_value(); }, std::chrono::seconds(60)));

    delayPassed();
    tool = captureComing(*results);
    results->handOver(textRegion(QStringLiteral("capture.png")));
    tool.reset();
    EXPECT_NE(results->processId(), first);
    EXPECT_TRUE(requestCarriesTheText(1)) << errors.join("; ").toStdString();
    EXPECT_TRUE(endedWith(first, true));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

} // namespace
