/*
 * Checks AppDelegate's start-up, hand-over between instances and URL handling against the
 * recording objects that ShellFixture exposes (updater, singleInstance, crashReporter, statusItem,
 * shortcuts, launcher), and against factories in AppComponents that count what they build. Each
 * test builds a delegate from components() and usually calls applicationDidFinishLaunching before
 * driving it with URLs, messages from another instance, openPreferences or showOnboardingWindow.
 * Work queued during launch runs only once QCoreApplication::processEvents is called, so tests
 * check the state both before and after that call. The last test uses the shipped
 * defaultAppComponents instead, to check the capture relay and the result process it starts.
 */
#include "ShellFixture.h"
#include "app/AppComponents.h"
#include "app/AppDelegate.h"
#include "app/MenuManager.h"
#include "app/CaptureRelay.h"
#include "app/PageWindow.h"
#include "app/ResultProcess.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "fakes/FakeWorkspace.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>

#include <csignal>

using namespace orvantix;

namespace {

// Host that asks for the settings window; it serves both as the message handed to another instance
// and as a URL opened by the delegate.
const QString showPreferences = QStringLiteral("orvantix://showPreferences");

class AppDelegateTest : public test::ShellFixture {
protected:
    // Factories that count their calls, so a test can see how many capture controllers and
    // settings pages the delegate builds; the onboarding page is not counted.
    AppComponents components()
    {
        AppComponents c;
        // Ownership of the controller passes to the delegate through the unique_ptr;
        // controllerAlive only records its address for comparison with captureController() and is
        // not valid after the delegate is gone.
        c.makeCaptureController = [this] {
            ++controllersMade;
            auto controller = std::make_unique<QObject>();
            controllerAlive = controller.get();
            return controller;
        };
        c.makeSettingsPage = [this] {
            ++settingsPagesMade;
            return new QLabel(QStringLiteral("settings page"));
        };
        c.makeOnboardingPage = [] { return new QLabel(QStringLiteral("onboarding page")); };
        return c;
    }

    // Launches a delegate of a returning user (no onboarding window).
    std::unique_ptr<AppDelegate> launched()
    {
        // With this flag already set, the launch queues no onboarding window; without it, the
        // first processEvents would show one.
        sharedDefaults().setValue(SettingsKey::hasShownOnboarding, true);
        auto delegate = std::make_unique<AppDelegate>(components());
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(delegate->applicationDidFinishLaunching());
        return delegate;
    }

    // How often the settings window is presented while `action` runs.
    int presentationsDuring(AppDelegate& delegate, const std::function<void()>& action)
    {
        // Opening first makes settingsWindow() non-null so the spy can attach to it; hiding it
        // puts each call back in the state of a window the user has closed.
        delegate.openPreferences(); // the window exists from here on
        delegate.settingsWindow()->hide();
        QSignalSpy presented(delegate.settingsWindow(), &PageWindow::presented);
        action();
        // QSignalSpy::count returns a qsizetype, so it is narrowed to int for the comparisons.
        return static_cast<int>(presented.count());
    }

    // Centred on the main screen's visible area, give or take the frame the
    // platform may add around it.
    static bool centredOnPrimaryScreen(const QWidget& window)
    {
        // Compares the two centres: an offset of (2, 2) or (0, 4) still passes, while (3, 2)
        // fails.
        const QPoint offset = window.geometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
        return offset.manhattanLength() <= 4;
    }

    int controllersMade = 0;
    int settingsPagesMade = 0;
    QObject* controllerAlive = nullptr;
};

// Construction alone, with no launch: the updater is started, the default movingOpacity of 0.7 is
// registered, exactly one controller is built, and neither window exists yet.
TEST_F(AppDelegateTest, CreationStartsTheUpdaterRegistersTheDefaultAndMakesOneCaptureController)
{
    AppDelegate delegate(components());

    EXPECT_EQ(updater->startCount, 1);
    EXPECT_DOUBLE_EQ(sharedDefaults().number(SettingsKey::movingOpacity), 0.7);
    EXPECT_EQ(controllersMade, 1);
    EXPECT_EQ(delegate.captureController(), controllerAlive);
    EXPECT_EQ(delegate.settingsWindow(), nullptr);
    EXPECT_EQ(delegate.onboardingWindow(), nullptr);
}

TEST_F(AppDelegateTest, TheLaunchTakesTheLockStartsReportingBuildsTheMenuAndRegistersShortcuts)
{
    // The crash reporter takes its address from this setting, so the setting must be written
    // before the launch reads it.
    sharedDefaults().setValue(platform::CrashReporter::addressSettingsKey, QStringLiteral("https://k@r.example.org/1"));
    const auto delegate = launched();

    EXPECT_EQ(singleInstance->acquiredFor, AppDelegate::bundleIdentifier);
    ASSERT_TRUE(crashReporter->startedWith.has_value());
    EXPECT_EQ(crashReporter->startedWith->address, QStringLiteral("https://k@r.example.org/1"));
    EXPECT_FALSE(crashReporter->startedWith->debug);
    // One inclusive range of HTTP statuses, 400 through 599, is reported as failed requests.
    EXPECT_EQ(crashReporter->startedWith->failedRequestStatusCodes, (std::vector<std::pair<int, int>>{{400, 599}}));
    EXPECT_EQ(statusItem->showCount, 1);
    EXPECT_EQ(statusItem->menu, MenuManager::shared().menu());

    // Each of the seven shortcut names posts its own name on release.
    for (const QString& name : hotKeyNames()) {
        // Every name gets the same key combination; release must report that it handled the
        // shortcut.
        shortcuts->setShortcut(name, platform::Shortcut{0x7A, platform::CarbonModifier::control}); // Ctrl+F1
        EXPECT_TRUE(shortcuts->release(name)) << name.toStdString();
    }
    // The posted names must match hotKeyNames in content and order, so each release posts exactly
    // once.
    EXPECT_EQ(posted, hotKeyNames());
}

TEST_F(AppDelegateTest, ASecondInstanceHandsOverShowPreferencesAndStops)
{
    // Makes the lock fail. The launch then returns false, sends the default showPreferences
    // message, and skips the crash reporter and the status item.
    singleInstance->anotherInstanceRuns = true;
    AppDelegate delegate(components());

    EXPECT_FALSE(delegate.applicationDidFinishLaunching());
    EXPECT_TRUE(infos.contains(QStringLiteral("There is a runnning instance")));
    EXPECT_EQ(singleInstance->sent, QStringList{showPreferences});
    EXPECT_FALSE(crashReporter->startedWith.has_value());
    EXPECT_EQ(statusItem->showCount, 0);
    // Runs queued work to show that no onboarding window was queued either.
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.onboardingWindow(), nullptr);
}

TEST_F(AppDelegateTest, ASecondInstanceStartedWithURLsHandsThoseOver)
{
    singleInstance->anotherInstanceRuns = true;
    AppDelegate delegate(components());
    const QStringList urls{QStringLiteral("orvantix://SHOWPREFERENCES"), QStringLiteral("orvantix://other")};

    // URLs given at launch are sent in place of the default and are passed on unchanged, upper
    // case included.
    EXPECT_FALSE(delegate.applicationDidFinishLaunching(urls));
    EXPECT_EQ(singleInstance->sent, urls);
}

TEST_F(AppDelegateTest, TheFirstInstanceOpensTheURLsItWasStartedWith)
{
    sharedDefaults().setValue(SettingsKey::hasShownOnboarding, true);
    AppDelegate delegate(components());
    ASSERT_TRUE(delegate.applicationDidFinishLaunching({showPreferences}));
    // URLs passed to the launch are opened only once the event loop runs.
    EXPECT_EQ(delegate.settingsWindow(), nullptr) << "handled once launching has finished";

    QCoreApplication::processEvents();
    ASSERT_NE(delegate.settingsWindow(), nullptr);
    EXPECT_TRUE(delegate.settingsWindow()->isVisible());
}

TEST_F(AppDelegateTest, AMessageFromAnotherInstanceIsHandledAsAURL)
{
    const auto delegate = launched();
    // A message is handled at once, without processEvents; a host other than showPreferences
    // leaves the window unbuilt.
    singleInstance->receive(QStringLiteral("orvantix://other"));
    EXPECT_EQ(delegate->settingsWindow(), nullptr);

    singleInstance->receive(showPreferences);
    ASSERT_NE(delegate->settingsWindow(), nullptr);
    EXPECT_TRUE(delegate->settingsWindow()->isVisible());
}

TEST_F(AppDelegateTest, TheURLListOpensPreferencesUntilTheFirstOtherURL)
{
    struct Case {
        QStringList urls;
        int presentations;
    };
    // The host is compared without regard to case, and the path, query and scheme are ignored. The
    // list is walked in order and stops at the first other host, so {show, other, show} gives 1
    // and {other, show} gives 0. "orvantix:showPreferences" has no host, so the walk stops at
    // once.
    const Case cases[] = {
        {{showPreferences}, 1},
        {{QStringLiteral("orvantix://SHOWPREFERENCES")}, 1},
        {{QStringLiteral("orvantix://ShowPreferences/anything?x=1")}, 1},
        {{QStringLiteral("https://showpreferences")}, 1}, // the scheme is not examined
        {{showPreferences, QStringLiteral("orvantix://other"), showPreferences}, 1},
        {{showPreferences, showPreferences}, 2},
        {{QStringLiteral("orvantix://other"), showPreferences}, 0},
        {{QStringLiteral("orvantix:showPreferences"), showPreferences}, 0}, // no host
        {{QStringLiteral("orvantix://")}, 0},
    };
    // One delegate serves all cases; presentationsDuring re-hides the window before each one, so
    // every count covers only its own case.
    const auto delegate = launched();
    for (const Case& c : cases) {
        QList<QUrl> urls;
        for (const QString& text : c.urls)
            urls << QUrl(text);
        EXPECT_EQ(presentationsDuring(*delegate, [&] { delegate->openURLs(urls); }), c.presentations)
            << c.urls.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(AppDelegateTest, AHandedOverURLOpensPreferencesOnlyForThatHost)
{
    struct Case {
        const char* text;
        int presentations;
    };
    // A single string is parsed as a URL: a bare "showPreferences", a host containing a space, and
    // the empty string all fail to match.
    const Case cases[] = {
        {"orvantix://showPreferences", 1}, {"ORVANTIX://SHOWPREFERENCES", 1}, {"http://ShowPreferences/", 1},
        {"orvantix://other", 0},           {"orvantix:", 0},                  {"showPreferences", 0},
        {"orvantix://show preferences", 0}, {"", 0},
    };
    const auto delegate = launched();
    for (const Case& c : cases) {
        EXPECT_EQ(presentationsDuring(*delegate, [&] { delegate->handleURLEvent(QString::fromUtf8(c.text)); }),
                  c.presentations)
            << c.text;
    }
}

TEST_F(AppDelegateTest, TheSettingsWindowIsCreatedOnceCentredAndKept)
{
    const auto delegate = launched();
    delegate->openPreferences();
    PageWindow* window = delegate->settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Preferences"));
    // The window opens at a fixed 600×400, titled Preferences, with no minimise button.
    EXPECT_EQ(window->size(), QSize(600, 400));
    EXPECT_TRUE(centredOnPrimaryScreen(*window)) << window->geometry().x() << "," << window->geometry().y();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QWidget* page = window->page();

    // Moved, closed and asked for again: the same window and page, centred.
    window->move(window->pos() + QPoint(120, 80));
    window->close();
    EXPECT_FALSE(window->isVisible());
    delegate->openPreferences();
    EXPECT_EQ(delegate->settingsWindow(), window);
    EXPECT_EQ(window->page(), page);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(centredOnPrimaryScreen(*window)) << window->geometry().x() << "," << window->geometry().y();
    // The page factory ran once, so reopening reuses the page instead of rebuilding it.
    EXPECT_EQ(settingsPagesMade, 1);
}

TEST_F(AppDelegateTest, TheFirstLaunchShowsOnboardingOnceLaunchingHasFinished)
{
    // Lets the app_version extra be checked; it is reset at the end because QCoreApplication state
    // outlives the test.
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    AppDelegate delegate(components());
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    EXPECT_EQ(delegate.onboardingWindow(), nullptr) << "queued until launching has finished";
    EXPECT_EQ(statusItem->showCount, 1);

    QCoreApplication::processEvents();
    PageWindow* window = delegate.onboardingWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(800, 600));
    EXPECT_TRUE(centredOnPrimaryScreen(*window));
    EXPECT_TRUE(window->windowTitle().isEmpty());
    // The flag is written when onboarding is shown, which is what keeps the next launch from
    // showing it again.
    EXPECT_TRUE(sharedDefaults().boolean(SettingsKey::hasShownOnboarding));

    ASSERT_EQ(crashReporter->events.size(), 1u);
    const platform::ReportEvent& event = crashReporter->events[0];
    EXPECT_EQ(event.level, platform::ReportEvent::Level::info);
    EXPECT_EQ(event.message, QStringLiteral("First launch"));
    EXPECT_EQ(event.extras.keys(), (QStringList{QStringLiteral("app_version"), QStringLiteral("event_type"),
                                                QStringLiteral("language"), QStringLiteral("os_version"),
                                                QStringLiteral("region")}));
    EXPECT_EQ(event.extras.value(QStringLiteral("event_type")), QStringLiteral("first_launch"));
    EXPECT_EQ(event.extras.value(QStringLiteral("app_version")), QStringLiteral("0.1.0"));
    for (const QString& value : event.extras)
        EXPECT_FALSE(value.isEmpty());

    // Shown again (closed and reopened): the same window, no second event.
    window->close();
    // Reopening reuses the same window and sends no event, so the report belongs to the first
    // launch, not to each showing.
    delegate.showOnboardingWindow();
    EXPECT_EQ(delegate.onboardingWindow(), window);
    EXPECT_EQ(crashReporter->events.size(), 1u);
    QCoreApplication::setApplicationVersion(QString());
}

TEST_F(AppDelegateTest, TheNextLaunchShowsNoOnboarding)
{
    {
        // The first delegate is destroyed at the end of this scope. sharedDefaults keeps
        // hasShownOnboarding for the next delegate, and the fixture's crashReporter keeps its one
        // event.
        AppDelegate first(components());
        ASSERT_TRUE(first.applicationDidFinishLaunching());
        QCoreApplication::processEvents();
        ASSERT_NE(first.onboardingWindow(), nullptr);
    }
    AppDelegate next(components());
    ASSERT_TRUE(next.applicationDidFinishLaunching());
    QCoreApplication::processEvents();
    EXPECT_EQ(next.onboardingWindow(), nullptr);
    EXPECT_EQ(crashReporter->events.size(), 1u);
}

TEST_F(AppDelegateTest, CheckForUpdatesLogsAndAsksTheUpdater)
{
    const auto delegate = launched();
    delegate->checkForUpdates();
    EXPECT_EQ(updater->userChecks, 1);
    EXPECT_TRUE(infos.contains(QStringLiteral("check update by user from menu")));
}

TEST_F(AppDelegateTest, TheShippedCaptureRelayRunsTheToolAndStartsTheResultProcessAtTheFirstCapture)
{
    // Installed for the whole test and kept until its end.
    auto workspace = test::FakeWorkspace::install();
    qint64 resultProcess = 0;
    {
        // The shipped factory must produce a CaptureRelay, and that relay is started as soon as it
        // is made.
        const std::unique_ptr<QObject> made = defaultAppComponents().makeCaptureController();
        auto* relay = qobject_cast<CaptureRelay*>(made.get());
        ASSERT_NE(relay, nullptr);
        // Started: it observes the seven capture names beside this fixture's
        // own observer; the regenerations are the result process's.
        for (ViewCEvent event : captureEvents())
            EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(rawValue(event)), 2);
        for (ViewCEvent event : reCaptureEvents())
            EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(rawValue(event)), 1);
        // Its captures are carried on by the result process (the one built
        // beside this test), which nothing has started yet.
        auto* results = dynamic_cast<ResultProcess*>(&relay->resultSide());
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(results->processId(), 0);
        // Each capture name runs the region tool (one at a time: each is
        // cancelled before the next); the first starts the result process,
        // and the others find it running.
        for (ViewCEvent event : captureEvents()) {
            // Remembers the count of starts so each post can be shown to add exactly one.
            const size_t index = launcher->starts.size();
            NotificationCenter::defaultCenter().post(rawValue(event));
            ASSERT_EQ(launcher->starts.size(), index + 1) << rawValue(event).toStdString();
            // The first capture records the result process's id; later captures must find that
            // same process.
            if (resultProcess == 0)
                resultProcess = results->processId();
            EXPECT_NE(results->processId(), 0);
            EXPECT_EQ(results->processId(), resultProcess);
            // Ends that tool run through the launcher helper, so the next capture name starts with
            // no tool running.
            test::FakeChildProcessLauncher::finish(*launcher, index, 1, {});
        }
    }
    // The program's end is the result process's.
    ASSERT_NE(resultProcess, 0);
    // Signal 0 only tests whether the process exists; -1 after the relay's scope has ended shows
    // that destroying the relay also ended the result process.
    EXPECT_EQ(::kill(pid_t(resultProcess), 0), -1);
}

} // namespace
