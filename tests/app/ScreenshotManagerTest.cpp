/*
 * Tests ScreenshotManager without a real region tool: a fake child-process launcher records each
 * start (program, arguments, environment) and lets the test end it with an exit status and the
 * text the tool printed on standard error. The static helpers parseCaptureRect, namedGroupNumber
 * and captureFilePath are checked on their own, then the manager's mapping of exit status to a
 * delivery, a failure report or silence, and its rule of one capture at a time, also against the
 * onboarding page's permission request. The handler's calls are queued to the main thread, so
 * tests call settle() after finish() before reading what was recorded.
 */
#include "app/ScreenshotManager.h"
#include "core/AppLog.h"
#include "core/SettingsStore.h"
#include "fakes/FakeChildProcessLauncher.h"
#include "fakes/FakeScreenCaptureAccess.h"
#include "platform/capture/screencapture/CaptureGeometry.h"
#include "platform/files/PrivateFiles.h"
#include "settings/OnboardingView.h"
#include "settings/PermissionRow.h"
#include "support/FakePortal.h"
#include "support/ScopedEnv.h"
#include "support/TaskRunner.h"
#include "support/TestSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace orvantix;
using test::FakeChildProcessLauncher;
using Status = platform::ScreenCaptureAccess::Status;

namespace {

// One recorded call of the event handler, plus whether it ran on the application's main thread,
// which the successful-exit test requires.
struct Delivery {
    QUrl file;
    std::optional<QRectF> rect;
    ViewCEvent event;
    bool onMainThread;
};

// A manager of its own with a recording handler, over the fake launcher, in a
// private runtime folder.
class ScreenshotManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before any capture, so the tool's output file lands in runtime/orvantix, as the
        // launch test checks through privateRuntimeDir().
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // The fake is built over the same shared State as `launcher`, so the test sees every start
        // the manager makes and can steer failToStart from outside.
        platform::ChildProcessLauncher::setInstance(std::make_unique<FakeChildProcessLauncher>(launcher));
        manager.setEventHandler([this](const QUrl& file, std::optional<QRectF> rect, ViewCEvent event) {
            // Compared on each call, because the manager must hand results over to the main thread
            // rather than call from the thread that saw the exit.
            deliveries.push_back({file, rect, event, QThread::currentThread() == qApp->thread()});
        });
    }
    // The launcher instance is global: removing the fake keeps it from reaching tests that run
    // later.
    void TearDown() override { platform::ChildProcessLauncher::setInstance(nullptr); }

    // Ends the start at `index` in launcher->starts (counted from 0 over the whole test, whichever
    // manager made it) with this exit status and standard-error bytes; the manager reads the
    // rectangle and the portal's answer from that text.
    void finish(size_t index, int status, const QByteArray& standardError)
    {
        FakeChildProcessLauncher::finish(*launcher, index, status, standardError);
    }

    // Lets queued deliveries run.
    void settle()
    {
        // Five event-loop passes of up to 10 ms each, enough for the queued delivery or failure
        // report that finish() causes.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Declared first, so it is destroyed after the manager and the fake launcher state.
    QTemporaryDir runtime;
    // `starts` lists the launches in order; a launch tried while `failToStart` is set is not added
    // to it, as the final count in the one-at-a-time test shows.
    std::shared_ptr<FakeChildProcessLauncher::State> launcher = std::make_shared<FakeChildProcessLauncher::State>();
    ScreenshotManager manager;
    std::vector<Delivery> deliveries;
};

} // namespace

// The line must read exactly "captureRect = (x, y, w, h)" with this spacing, the first such line
// wins, each number is rounded half away from zero, width and height take no minus sign, and a
// number beyond 64 bits or beyond single precision gives nullopt; for example (12.5, -3.4, 100.49,
// 50.5) becomes 13, -3, 100, 51, and ".5" reads as 0.5 and rounds to 1.
TEST(ParseCaptureRect, Cases)
{
    struct Case {
        const char* name;
        QString text;
        std::optional<QRectF> expected;
    };
    const QList<Case> cases = {
        {"among other lines, rounded halves away from zero",
         "2024-05-01 warning: something\ncaptureRect = (12.5, -3.4, 100.49, 50.5)\ndone\n",
         QRectF(13, -3, 100, 51)},
        {"the first of two matching lines counts",
         "captureRect = (1, 2, 3, 4)\ncaptureRect = (5, 6, 7, 8)\n", QRectF(1, 2, 3, 4)},
        {"negative halves round away from zero", "captureRect = (-2.5, -0.5, 0.5, 1.5)", QRectF(-3, -1, 1, 2)},
        {"tiny negative rounds to zero", "captureRect = (-0.4, 0, 0, 0)", QRectF(0, 0, 0, 0)},
        {"a width admits no minus sign", "captureRect = (1, 2, -3, 4)", std::nullopt},
        {"no such line", "cancelled by the user\n", std::nullopt},
        {"empty text", "", std::nullopt},
        {"three numbers", "captureRect = (1, 2, 3)", std::nullopt},
        {"spacing differs", "captureRect=(1, 2, 3, 4)", std::nullopt},
        {"two decimal points", "captureRect = (1.2.3, 2, 3, 4)", std::nullopt},
        {"a lone point", "captureRect = (., 2, 3, 4)", std::nullopt},
        {"leading and trailing points", "captureRect = (.5, 2., 3, 4)", QRectF(1, 2, 3, 4)},
        {"beyond 64 bits", "captureRect = (99999999999999999999, 0, 1, 1)", std::nullopt},
        {"beyond single precision", "captureRect = (0, 0, 1" + QString(40, '0') + ", 1)", std::nullopt},
        {"large but representable", "captureRect = (16777216, 0, 1, 1)", QRectF(16777216, 0, 1, 1)},
        {"replacement characters around", "\ufffd\ufffdcaptureRect = (7, 8, 9, 10)\ufffd", QRectF(7, 8, 9, 10)},
    };
    // Each case runs under its own trace, so a failure names the case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenshotManager::parseCaptureRect(c.text), c.expected);
    }
}

TEST(ParseCaptureRect, ReadsWhatTheRegionToolPrints)
{
    for (const QRectF rect : {QRectF(100, 100, 200, 150), QRectF(-1920, -40, 1, 1), QRectF(0, 0, 2560, 1440)})
        EXPECT_EQ(ScreenshotManager::parseCaptureRect(screencapture::captureRectLine(rect) + "\n"), rect);
    // Fractions the tool prints on scaled screens are rounded.
    EXPECT_EQ(ScreenshotManager::parseCaptureRect(screencapture::captureRectLine({10.5, 20.25, 99.5, 0.75})),
              QRectF(11, 20, 100, 1));
}

// The pattern has two alternatives, so "42" leaves the word group unmatched (missingGroup) while
// "abc" fills it with letters that are no number (notANumber); a matched number is rounded half
// away from zero, -41.5 giving -42.
TEST(NamedGroupNumber, ReadsTheGroupOrNamesTheMissingOne)
{
    const QRegularExpression pattern("(?<number>-?[\\d.]+)|(?<word>[a-z]+)");
    // Returns the RegexError that namedGroupNumber threw, or nullopt when it returned normally.
    const auto failure = [&](const QString& name, const QString& text) -> std::optional<RegexError> {
        try {
            ScreenshotManager::namedGroupNumber(name, pattern.match(text), text);
        } catch (const RegexError& error) {
            return error;
        }
        return std::nullopt;
    };
    EXPECT_EQ(ScreenshotManager::namedGroupNumber("number", pattern.match("-41.5"), "-41.5"), -42);

    const auto missing = failure("word", "42");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind, RegexError::Case::missingGroup);
    EXPECT_EQ(missing->name, "word");

    const auto notANumber = failure("word", "abc");
    ASSERT_TRUE(notANumber);
    EXPECT_EQ(notANumber->kind, RegexError::Case::notANumber);
}

// The name carries seconds since the epoch rounded to the nearest second: .2 and .4 both give
// ...600 and .7 gives ...601, so two captures within one rounded second share a path.
TEST(CaptureFilePath, WholeSecondsSoCapturesInOneSecondShareAName)
{
    EXPECT_EQ(ScreenshotManager::captureFilePath("/run/user/1000/orvantix", 1714557600.0),
              "/run/user/1000/orvantix/orvantix-temp-screenshot-1714557600.png");
    EXPECT_EQ(ScreenshotManager::captureFilePath("/f", 1714557600.2), ScreenshotManager::captureFilePath("/f", 1714557600.4));
    EXPECT_EQ(ScreenshotManager::captureFilePath("/f", 1714557600.7), "/f/orvantix-temp-screenshot-1714557601.png");
}

// The tool lives beside this program's executable and gets "-x -i -o FILE"; its environment is
// built from a fixed set of variables in a fixed order, so OPENAI_API_KEY, set here, must not
// reach it, and ORVANTIX_CAPTURE_PARENT carries this process's pid.
TEST_F(ScreenshotManagerTest, StartsTheToolBesideTheProgramWithExactlyItsArgumentsAndEnvironment)
{
    using test::ScopedEnv;
    // With no session type set, the expected environment has no XDG_SESSION_TYPE entry and no
    // platform override.
    const ScopedEnv sessionType("XDG_SESSION_TYPE", nullptr);
    qputenv("DISPLAY", ":7");
    qputenv("XAUTHORITY", "/home/someone/.Xauthority");
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("OPENAI_API_KEY", "sk-not-for-children");
    // Saved because qputenv is not undone at scope end the way ScopedEnv is; put back at the end
    // of the test.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    manager.runCaptureTool(ViewCEvent::captureExplain);
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    ASSERT_EQ(launcher->starts.size(), 1u);
    const auto& start = launcher->starts.front();
    EXPECT_EQ(start.program, QCoreApplication::applicationDirPath() + "/orvantix-screencapture");
    ASSERT_EQ(start.arguments.size(), 4);
    EXPECT_EQ(start.arguments.mid(0, 3), QStringList({"-x", "-i", "-o"}));
    const QFileInfo file(start.arguments[3]);
    EXPECT_EQ(file.absolutePath(), platform::privateRuntimeDir());
    EXPECT_EQ(platform::privateRuntimeDir(), runtime.path() + "/orvantix");
    const auto name = QRegularExpression("^orvantix-temp-screenshot-(\\d+)\\.png$").match(file.fileName());
    ASSERT_TRUE(name.hasMatch()) << file.fileName().toStdString();
    EXPECT_GE(name.captured(1).toLongLong(), before);
    // The +1 allows for the timestamp in the name rounding up to the next second.
    EXPECT_LE(name.captured(1).toLongLong(), after + 1);

    EXPECT_EQ(start.environment, QStringList({"OS_ACTIVITY_DT_MODE=YES", "DISPLAY=:7",
                                              "XAUTHORITY=/home/someone/.Xauthority",
                                              "XDG_RUNTIME_DIR=" + runtime.path(),
                                              "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
                                              "ORVANTIX_CAPTURE_PARENT="
                                                  + QString::number(QCoreApplication::applicationPid())}));

    // Removes the key and restores the bus address by hand, since both were set with qputenv.
    qunsetenv("OPENAI_API_KEY");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}

// The cases show the rules: WAYLAND_DISPLAY or a session type of "wayland" adds
// QT_QPA_PLATFORM=wayland;xcb, any set session type is passed on, and an x11 session gets no
// platform override.
TEST_F(ScreenshotManagerTest, InAWaylandSessionTheToolRunsOnWaylandWhateverPlatformThisProgramUses)
{
    // XWayland shows an X11 client nothing of the screen but black: in a
    // Wayland session the tool goes to the compositor (falling back to X11
    // only where Qt has no Wayland plugin) and learns the session's type,
    // so that it asks the desktop portal for the screen.
    using test::ScopedEnv;
    const ScopedEnv display("DISPLAY", ":0");
    const ScopedEnv authority("XAUTHORITY", nullptr);
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");
    struct Case {
        const char* name;
        const char* waylandDisplay;
        const char* sessionType;
        QStringList expected; // after DISPLAY and XDG_RUNTIME_DIR
    };
    const QString runtimeDir = "XDG_RUNTIME_DIR=" + runtime.path();
    const Case cases[] = {
        {"the compositor's socket", "wayland-0", nullptr,
         {"WAYLAND_DISPLAY=wayland-0", runtimeDir, "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
          "QT_QPA_PLATFORM=wayland;xcb"}},
        {"the session's type alone", nullptr, "wayland",
         {runtimeDir, "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", "XDG_SESSION_TYPE=wayland",
          "QT_QPA_PLATFORM=wayland;xcb"}},
        {"both", "wayland-1", "wayland",
         {"WAYLAND_DISPLAY=wayland-1", runtimeDir, "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
          "XDG_SESSION_TYPE=wayland", "QT_QPA_PLATFORM=wayland;xcb"}},
        {"an X11 session says so", nullptr, "x11",
         {runtimeDir, "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", "XDG_SESSION_TYPE=x11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv wayland("WAYLAND_DISPLAY", c.waylandDisplay);
        const ScopedEnv sessionType("XDG_SESSION_TYPE", c.sessionType);
        // Starts accumulate across the cases, so each case looks at the entry just added.
        const size_t index = launcher->starts.size();
        manager.runCaptureTool(ViewCEvent::captureExplain);
        ASSERT_EQ(launcher->starts.size(), index + 1);
        // This program runs on Qt's offscreen platform here, which the tool
        // never copies.
        EXPECT_EQ(launcher->starts[index].environment,
                  QStringList({"OS_ACTIVITY_DT_MODE=YES", "DISPLAY=:0"}) + c.expected
                      + QStringList({"ORVANTIX_CAPTURE_PARENT=" + QString::number(QCoreApplication::applicationPid())}));
        // Status 1 is a cancel, which ends the capture so the next case may start a tool.
        finish(index, 1, {});
        settle();
    }
}

// Only the Qt variables that decide screen placement and scaling are copied, in a fixed order and
// only when set; the platform theme and GDK_SCALE are left out.
TEST_F(ScreenshotManagerTest, HandsTheToolThisProgramsScalingSoBothCountInTheSamePoints)
{
    using test::ScopedEnv;
    const ScopedEnv display("DISPLAY", ":7");
    const ScopedEnv authority("XAUTHORITY", nullptr);
    const ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    const ScopedEnv enable("QT_ENABLE_HIGHDPI_SCALING", "1");
    const ScopedEnv factor("QT_SCALE_FACTOR", "1.5");
    const ScopedEnv screens("QT_SCREEN_SCALE_FACTORS", "DP-1=2;HDMI-1=1.25");
    const ScopedEnv rounding("QT_SCALE_FACTOR_ROUNDING_POLICY", "PassThrough");
    const ScopedEnv physical("QT_USE_PHYSICAL_DPI", nullptr);
    const ScopedEnv fontDpi("QT_FONT_DPI", "144");
    const ScopedEnv noRandr("QT_XCB_NO_XRANDR", nullptr);
    // Not what decides where the screens are or how they scale.
    const ScopedEnv theme("QT_QPA_PLATFORMTHEME", "gtk3");
    const ScopedEnv gdk("GDK_SCALE", "2");

    manager.runCaptureTool(ViewCEvent::captureExplain);
    ASSERT_EQ(launcher->starts.size(), 1u);
    EXPECT_EQ(launcher->starts.front().environment,
              QStringList({"OS_ACTIVITY_DT_MODE=YES", "DISPLAY=:7", "XDG_RUNTIME_DIR=" + runtime.path(),
                           "QT_ENABLE_HIGHDPI_SCALING=1", "QT_SCALE_FACTOR=1.5",
                           "QT_SCREEN_SCALE_FACTORS=DP-1=2;HDMI-1=1.25",
                           "QT_SCALE_FACTOR_ROUNDING_POLICY=PassThrough", "QT_FONT_DPI=144",
                           "ORVANTIX_CAPTURE_PARENT=" + QString::number(QCoreApplication::applicationPid())}));
}

// Status 0: the file is the tool's last argument, the rectangle is rounded, the event is the one
// asked for, and nothing arrives until the event loop runs.
TEST_F(ScreenshotManagerTest, SuccessfulExitDeliversFileRectangleAndEventOnTheMainThread)
{
    manager.runCaptureTool(ViewCEvent::captureSummary);
    ASSERT_EQ(launcher->starts.size(), 1u);
    const QString path = launcher->starts[0].arguments.last();

    finish(0, 0, "qt.qpa: some warning\ncaptureRect = (12.5, -3.4, 100.49, 50.5)\n");
    EXPECT_TRUE(deliveries.empty()); // queued, not called from the exit thread
    settle();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].file, QUrl::fromLocalFile(path));
    EXPECT_EQ(deliveries[0].rect, QRectF(13, -3, 100, 51));
    EXPECT_EQ(deliveries[0].event, ViewCEvent::captureSummary);
    EXPECT_TRUE(deliveries[0].onMainThread);
}

// Exit 0 still delivers when standard error has no rectangle line and is not valid UTF-8; the
// rectangle is then nullopt.
TEST_F(ScreenshotManagerTest, ExitWithoutARectangleLineStillDelivers)
{
    manager.runCaptureTool(ViewCEvent::capturePrompt);
    finish(0, 0, QByteArray("\xff\xfe not utf-8 and no rectangle\n"));
    settle();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].rect, std::nullopt);
    EXPECT_EQ(deliveries[0].event, ViewCEvent::capturePrompt);
}

// Statuses 1 and 2 give no delivery, no failure report and no log line, even when a rectangle was
// printed.
TEST_F(ScreenshotManagerTest, ACancelledCaptureEndsSilently)
{
    std::vector<QString> logged;
    appLog().setSink([&](AppLog::Level, const QString& message) { logged.push_back(message); });
    std::vector<QString> failures;
    manager.setFailureHandler([&](const QString& message) { failures.push_back(message); });
    manager.runCaptureTool(ViewCEvent::captureChat);
    finish(0, 1, "captureRect = (1, 2, 3, 4)\n"); // cancelled, whatever it printed
    settle();
    manager.runCaptureTool(ViewCEvent::captureChat);
    finish(1, 2, "usage: orvantix-screencapture [-x] -i [-o] FILE\n");
    settle();
    appLog().setSink({});
    EXPECT_TRUE(deliveries.empty());
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(logged.empty());
}

// Status 3 is a failure: the text after "orvantix-screencapture: " is shown to the user on the
// main thread and logged as an error, a generic message stands in when no such line is printed,
// and a "screenshotPortal = " line is recorded with the access object whatever the status,
// including on success.
TEST_F(ScreenshotManagerTest, ACaptureThatFailedTellsTheUserWhyAndNotesThePortalsAnswer)
{
    auto access = std::make_unique<test::FakeScreenCaptureAccess>();
    test::FakeScreenCaptureAccess* fake = access.get();
    platform::ScreenCaptureAccess::setInstance(std::move(access));
    std::vector<std::pair<AppLog::Level, QString>> logged;
    appLog().setSink([&](AppLog::Level level, const QString& message) { logged.emplace_back(level, message); });
    std::vector<std::pair<QString, bool>> failures;
    manager.setFailureHandler([&](const QString& message) {
        failures.emplace_back(message, QThread::currentThread() == qApp->thread());
    });

    manager.runCaptureTool(ViewCEvent::captureExplain);
    finish(0, 3,
           "qt.qpa: a warning\nscreenshotPortal = refused\n"
           "orvantix-screencapture: The desktop refused the screenshot.\n");
    settle();
    manager.runCaptureTool(ViewCEvent::captureExplain);
    finish(1, 3, "something unexpected\n");
    settle();
    manager.runCaptureTool(ViewCEvent::captureExplain);
    finish(2, 0, "screenshotPortal = granted\ncaptureRect = (1, 2, 3, 4)\n");
    settle();
    appLog().setSink({});
    // Copied while the fake is still installed, before setInstance(nullptr) replaces it.
    const std::vector<platform::PortalAnswer> answers = fake->answers;
    platform::ScreenCaptureAccess::setInstance(nullptr);

    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].first, "The desktop refused the screenshot.");
    EXPECT_TRUE(failures[0].second);
    EXPECT_EQ(failures[1].first, "The screen-region tool could not capture the screen.");
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(answers, std::vector({platform::PortalAnswer::refused, platform::PortalAnswer::granted}));
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], std::pair(AppLog::Level::error,
                                   QStringLiteral("Screen capture failed: The desktop refused the screenshot.")));
}

// While a capture runs, further requests start no tool and are logged at info level by the event's
// display name; after the capture ends with any status, or after a tool that failed to start, the
// next request starts one.
TEST_F(ScreenshotManagerTest, OneCaptureAtATimeTheRequestsMeanwhileAreLoggedAndDropped)
{
    QStringList logged;
    appLog().setSink([&](AppLog::Level level, const QString& message) {
        logged << (level == AppLog::Level::info ? "info: " : "error: ") + message;
    });
    manager.runCaptureTool(ViewCEvent::captureTranslate);
    // The user asks again while the region tool (or the desktop) is still
    // busy with the first: no second tool.
    manager.runCaptureTool(ViewCEvent::captureRephrase);
    manager.runCaptureTool(ViewCEvent::captureTODO);
    EXPECT_EQ(launcher->starts.size(), 1u);
    EXPECT_EQ(logged, QStringList({"info: A capture is already under way; Capture Rephrase is not started",
                                   "info: A capture is already under way; Capture TODO is not started"}));

    finish(0, 0, "captureRect = (1, 2, 3, 4)");
    settle();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].event, ViewCEvent::captureTranslate);

    // Once it has ended, whichever way, the next one starts.
    for (const int status : {0, 1, 2, 3}) {
        SCOPED_TRACE(status);
        const size_t index = launcher->starts.size();
        manager.runCaptureTool(ViewCEvent::captureRephrase);
        ASSERT_EQ(launcher->starts.size(), index + 1);
        finish(index, status, "captureRect = (5, 6, 7, 8)");
        settle();
    }
    // So does one after a tool that could not start at all.
    launcher->failToStart = true;
    manager.runCaptureTool(ViewCEvent::captureChat);
    launcher->failToStart = false;
    manager.runCaptureTool(ViewCEvent::captureChat);
    // One first start, four in the loop, and the start after the failed one: the failed launch is
    // not counted.
    EXPECT_EQ(launcher->starts.size(), 6u);
    appLog().setSink({});
}

// The onboarding page's "Allow" asks the desktop for a screenshot as a
// capture does: the two take turns, so that the desktop (the portal, which
// may put its question to the user) is never asked twice at once.
TEST_F(ScreenshotManagerTest, TheOnboardingsAllowAndCapturesAskTheDesktopOneAtATime)
{
    // Test settings keep the stored portal answer, which is removed below, out of the user's real
    // defaults.
    test::TestSettings settings;
    QTemporaryDir pictures;
    QImage desktop(64, 48, QImage::Format_RGB32);
    desktop.fill(Qt::darkCyan);
    ASSERT_TRUE(desktop.save(pictures.filePath("desktop.png")));
    // Starts in the "silent" mode; answerPending() further down shows one Screenshot request held
    // until the mode changes.
    test::FakePortal portal({}, QStringLiteral("silent"));
    ASSERT_TRUE(portal.ready());
    // The real access object, asking over the session bus at the fake portal's name.
    auto installed = std::make_unique<platform::LinuxScreenCaptureAccess>(true, QDBusConnection::sessionBus(),
                                                                          portal.name());
    platform::LinuxScreenCaptureAccess* access = installed.get();
    platform::ScreenCaptureAccess::setInstance(std::move(installed));
    QStringList logged;
    appLog().setSink([&](AppLog::Level, const QString& message) { logged << message; });
    OnboardingView page;
    page.show();
    QPushButton* allow = page.permissionRow()->allowButton();
    const auto screenshotsAsked = [&] {
        portal.sync();
        return portal.callNames().count(QStringLiteral("Screenshot"));
    };

    // A capture asks the desktop: "Allow" asks nothing more, and the row
    // follows the answer the capture brings back.
    manager.runCaptureTool(ViewCEvent::captureExplain);
    ASSERT_EQ(launcher->starts.size(), 1u);
    // A capture is under way, so Allow asks the desktop nothing and logs why once.
    allow->click();
    EXPECT_EQ(screenshotsAsked(), 0);
    EXPECT_EQ(logged.filter(QStringLiteral("Screen capture permission: not asked while a capture asks the desktop")).size(), 1)
        << logged.join("; ").toStdString();
    // A cancelled capture still reports the portal's answer, which makes preflight() granted and
    // turns the row to allowed.
    finish(0, 1, "screenshotPortal = granted\n");
    ASSERT_TRUE(test::processEventsUntil([&] { return access->preflight() == Status::granted; }));
    EXPECT_EQ(page.permissionRow()->state(), PermissionRow::State::allowed);

    // "Allow" asks the desktop (asked again, it waits for the same answer):
    // a capture meanwhile starts no tool.
    sharedDefaults().remove(platform::portalAnswerKey);
    // With the stored answer removed and the permissions checked again, Allow is live; two clicks
    // make only one Screenshot request.
    page.checkPermissions();
    allow->click();
    allow->click();
    ASSERT_TRUE(test::processEventsUntil([&] { return screenshotsAsked() == 1; }));
    // While Allow's request is pending, a capture starts no tool and is logged with the event's
    // name.
    manager.runCaptureTool(ViewCEvent::captureSummary);
    EXPECT_EQ(launcher->starts.size(), 1u);
    EXPECT_EQ(logged.filter(QStringLiteral(
                  "The request for the screen capture permission is already under way; Capture Summary is not started"))
                  .size(),
              1)
        << logged.join("; ").toStdString();

    // Once the desktop has answered, the capture starts.
    portal.setScreenshotMode(QStringLiteral("grant:") + pictures.filePath("desktop.png"));
    // Once the held request is answered, preflight() turns granted, and the next capture starts
    // without asking the desktop again.
    ASSERT_EQ(portal.answerPending(), 1u);
    ASSERT_TRUE(test::processEventsUntil([&] { return access->preflight() == Status::granted; }));
    manager.runCaptureTool(ViewCEvent::captureSummary);
    EXPECT_EQ(launcher->starts.size(), 2u);
    EXPECT_EQ(screenshotsAsked(), 1);
    appLog().setSink({});
    platform::ScreenCaptureAccess::setInstance(nullptr);
}

// A launch failure is logged once as an error naming the tool, and the event handler is not
// called.
TEST_F(ScreenshotManagerTest, ToolThatCannotStartIsLoggedWithoutACallback)
{
    std::vector<std::pair<AppLog::Level, QString>> logged;
    appLog().setSink([&](AppLog::Level level, const QString& message) { logged.emplace_back(level, message); });
    launcher->failToStart = true;
    manager.runCaptureTool(ViewCEvent::captureExplain);
    settle();
    appLog().setSink({});
    EXPECT_TRUE(deliveries.empty());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, AppLog::Level::error);
    EXPECT_TRUE(logged[0].second.startsWith("Could not start the screen-region tool: "));
    EXPECT_TRUE(logged[0].second.contains("orvantix-screencapture"));
}

// The fixture's manager made no start, so index 0 and 1 below are the starts of `other`.
TEST_F(ScreenshotManagerTest, WithoutAHandlerOrAManagerNothingHappens)
{
    auto other = std::make_unique<ScreenshotManager>();
    other->runCaptureTool(ViewCEvent::captureExplain); // no handler set
    // Exit 0 with no handler set passes without a call.
    finish(0, 0, "captureRect = (1, 2, 3, 4)");
    settle();

    bool called = false;
    other->setEventHandler([&](const QUrl&, std::optional<QRectF>, ViewCEvent) { called = true; });
    other->runCaptureTool(ViewCEvent::captureExplain);
    finish(1, 0, "captureRect = (1, 2, 3, 4)");
    // Destroyed with its delivery still queued: the handler must not run afterwards, and the
    // fixture's handler sees nothing.
    other.reset(); // gone before its delivery runs
    settle();
    EXPECT_FALSE(called);
    EXPECT_TRUE(deliveries.empty());
}
