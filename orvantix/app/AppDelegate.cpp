/*
 * Runs the application's start-up, windows and commands around one delegate object. The
 * constructor starts the updater, registers setting defaults and creates the capture controller.
 * applicationDidFinishLaunching either hands the launch URLs to a running instance and stops, or
 * sets up crash reporting, the menu and global shortcuts and queues onboarding and URL handling
 * for the event loop. The two page windows are made on first request and then reused. Menu actions
 * and hotkeys reach the rest of the program as notifications posted to the default center.
 */
#include "AppDelegate.h"

#include "MenuManager.h"
#include "PageWindow.h"
#include "core/AppLog.h"
#include "core/NotificationCenter.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "core/ViewCEvent.h"
#include "platform/lifecycle/SingleInstance.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "telemetry/CrashReporter.h"
#include "updates/Updater.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QSysInfo>

namespace orvantix {

namespace {

// A missing factory, or one that returns null, still yields an empty page, so a page window always
// gets a widget.
QWidget* makePage(const std::function<QWidget*()>& factory)
{
    if (factory) {
        if (QWidget* page = factory())
            return page;
    }
    return new QWidget;
}

} // namespace

AppDelegate::AppDelegate(AppComponents components, QObject* parent)
    : QObject(parent)
    , m_components(std::move(components))
{
    platform::Updater::instance().start();
    settings::registerDefaults();
    if (m_components.makeCaptureController)
        m_captureController = m_components.makeCaptureController();
}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::applicationDidFinishLaunching(const QStringList& launchURLs)
{
    // One instance per user: the instance lock is taken atomically, so of two
    // processes started together exactly one goes on.
    platform::SingleInstance& single = platform::SingleInstance::instance();
    // When another instance holds the lock, this one forwards its URLs (or showPreferencesURL when
    // it got none) and returns false.
    if (!single.acquire(bundleIdentifier)) {
        appLog().info(QStringLiteral("There is a runnning instance"));
        single.sendToRunningInstance(bundleIdentifier,
                                     launchURLs.isEmpty() ? QStringList{showPreferencesURL} : launchURLs);
        return false;
    }
    // This is connected only once the lock is held, so URLs from later launches arrive through
    // handleURLEvent.
    connect(&single, &platform::SingleInstance::messageReceived, this, &AppDelegate::handleURLEvent);

    platform::CrashReporterOptions options;
    options.address = sharedDefaults().string(platform::CrashReporter::addressSettingsKey).value_or(QString());
    options.debug = false;
    // One range of HTTP statuses, 400 to 599, is passed to the crash reporter.
    options.failedRequestStatusCodes = {{400, 599}};
    platform::CrashReporter::instance().start(options);

    MenuManager::shared().setupMenu(*this);
    registerHotKeys();

    if (!sharedDefaults().boolean(SettingsKey::hasShownOnboarding))
        QMetaObject::invokeMethod(this, &AppDelegate::showOnboardingWindow, Qt::QueuedConnection);
    if (!launchURLs.isEmpty()) {
        QList<QUrl> urls;
        for (const QString& text : launchURLs)
            urls << QUrl(text);
        // The URLs are copied into the lambda because launchURLs does not outlive this call.
        QMetaObject::invokeMethod(this, [this, urls] { openURLs(urls); }, Qt::QueuedConnection);
    }
    return true;
}

void AppDelegate::openURLs(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        // The loop ends at the first URL whose host is empty or different, so URLs after it are
        // not looked at.
        if (url.host().isEmpty())
            return;
        if (url.host().toLower() != QLatin1String("showpreferences"))
            return;
        openPreferences();
    }
}

void AppDelegate::handleURLEvent(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && url.host().toLower() == QLatin1String("showpreferences"))
        openPreferences();
}

void AppDelegate::openPreferences()
{
    // The window is built once with its page and kept; later calls only present it again.
    if (!m_settingsWindow) {
        PageWindow::Style style;
        style.contentSize = QSize(600, 400);
        style.title = tr("Preferences", "Window title for preferences");
        m_settingsWindow = std::make_unique<PageWindow>(style, makePage(m_components.makeSettingsPage));
    }
    m_settingsWindow->present();
}

void AppDelegate::showOnboardingWindow()
{
    if (!m_onboardingWindow) {
        PageWindow::Style style;
        style.contentSize = QSize(800, 600);
        style.movableByBackground = true;
        m_onboardingWindow = std::make_unique<PageWindow>(style, makePage(m_components.makeOnboardingPage));
        // The flag is set when the window is first made, so the next launch skips onboarding even
        // if this one ends early.
        sharedDefaults().setValue(SettingsKey::hasShownOnboarding, true);

        const QString version = QCoreApplication::applicationVersion();
        const QLocale locale = QLocale::system();
        const QStringList languages = locale.uiLanguages();
        platform::ReportEvent event;
        event.level = platform::ReportEvent::Level::info;
        event.message = QStringLiteral("First launch");
        event.extras = {
            {QStringLiteral("event_type"), QStringLiteral("first_launch")},
            {QStringLiteral("app_version"), version.isEmpty() ? QStringLiteral("Unknown") : version},
            {QStringLiteral("os_version"), QSysInfo::prettyProductName()},
            {QStringLiteral("region"), locale.territory() == QLocale::AnyTerritory
                                           ? QStringLiteral("Unknown")
                                           : QLocale::territoryToCode(locale.territory())},
            {QStringLiteral("language"), languages.isEmpty() ? QStringLiteral("Unknown") : languages.first()},
        };
        platform::CrashReporter::instance().capture(event);
    }
    m_onboardingWindow->present();
}

void AppDelegate::checkForUpdates()
{
    appLog().info(QStringLiteral("check update by user from menu"));
    platform::Updater::instance().checkForUpdates();
}

void AppDelegate::quit()
{
    QCoreApplication::quit();
}

void AppDelegate::handleEvent(const QAction* sender)
{
    if (!sender)
        return;
    bool ok = false;
    const int tag = sender->data().toInt(&ok);
    // The action's data must be an integer index into captureEvents(). For example, tag 2 posts
    // the raw value of the third capture event, while a missing or out-of-range tag posts nothing.
    if (!ok || tag < 0 || tag >= static_cast<int>(captureEvents().size()))
        return;
    NotificationCenter::defaultCenter().post(rawValue(captureEvents()[static_cast<size_t>(tag)]));
}

void AppDelegate::registerHotKeys()
{
    platform::GlobalShortcuts& shortcuts = platform::GlobalShortcuts::instance();
    for (const QString& name : hotKeyNames())
        shortcuts.onKeyUp(name, this, [name] { postHotKeyNotification(name); });
}

void AppDelegate::postHotKeyNotification(const QString& name)
{
    NotificationCenter::defaultCenter().post(name);
}

} // namespace orvantix
