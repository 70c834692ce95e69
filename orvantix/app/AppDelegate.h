#pragma once

#include "AppComponents.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <memory>

class QAction;

namespace orvantix {

class PageWindow;

// The application delegate: one per process. Created at start-up, it starts
// the updater, registers the settings defaults and creates the capture
// controller; the launch sequence then makes this the only running instance,
// starts crash reporting, builds the tray menu, registers the global
// shortcuts and, on the first launch, shows the onboarding window. Afterwards
// it answers orvantix:// URLs and the menu commands, and keeps the settings
// and onboarding windows once they exist.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // Names the instance lock and socket.
    static inline const QString bundleIdentifier = QStringLiteral("ai.kavreth.orvantix");
    static inline const QString showPreferencesURL = QStringLiteral("orvantix://showPreferences");

    explicit AppDelegate(AppComponents components, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence. `launchURLs` are the URLs the program was started
    // with. Returns false when another instance runs: the URLs (or
    // "orvantix://showPreferences") were handed to it and this process must
    // end. Otherwise the launch URLs are handled once launching has finished.
    bool applicationDidFinishLaunching(const QStringList& launchURLs = {});
    // Nothing is saved at exit.
    void applicationWillTerminate() {}

    // URLs the program was asked to open, in order: each one whose host is
    // "showpreferences" (in any case) opens the settings window; the first URL
    // without a host or with another host ends the handling.
    void openURLs(const QList<QUrl>& urls);
    // One URL handed over by another process, as text: opens the settings
    // window when its host is "showpreferences" (in any case); anything else
    // is ignored.
    void handleURLEvent(const QString& text);

    QObject* captureController() const { return m_captureController.get(); }
    PageWindow* settingsWindow() const { return m_settingsWindow.get(); }
    PageWindow* onboardingWindow() const { return m_onboardingWindow.get(); }

    // Posts the capture event whose tag (0 to 6) the menu item carries; any
    // other tag posts nothing.
    void handleEvent(const QAction* sender);
    // One key-release handler per global-shortcut name.
    void registerHotKeys();
    static void postHotKeyNotification(const QString& name);

public slots:
    void openPreferences();
    void showOnboardingWindow();
    void checkForUpdates();
    void quit();

private:
    AppComponents m_components;
    std::unique_ptr<QObject> m_captureController;
    std::unique_ptr<PageWindow> m_settingsWindow;
    std::unique_ptr<PageWindow> m_onboardingWindow;
};

} // namespace orvantix
