#pragma once

#include <QIcon>
#include <QObject>
#include <memory>

class QMenu;

namespace orvantix {

namespace platform {
class GlobalShortcuts;
class StatusItem;
} // namespace platform

class AppDelegate;

// The tray item and its menu: Preferences, the seven capture commands (tags 0
// to 6 in scene order, each showing its global shortcut as it changes), Check
// Update and Quit. Every action goes to the application delegate.
class MenuManager : public QObject {
    Q_OBJECT
public:
    // The process-wide one, on the process-wide tray item and shortcuts.
    static MenuManager& shared();

    // Null arguments stand for the process-wide services, looked up when used.
    explicit MenuManager(platform::StatusItem* statusItem = nullptr, platform::GlobalShortcuts* shortcuts = nullptr);
    ~MenuManager() override;

    // Sets the tray image, builds the menu and shows the item.
    void setupMenu(AppDelegate& delegate);

    QMenu* menu() const { return m_menu.get(); }
    platform::StatusItem& statusItem() const;

    // The application image "abouticon"; null when the resource is missing.
    static QIcon buttonImage();
    // A freedesktop icon by name, or its symbolic form where the theme has
    // only that.
    static QIcon themeIcon(const QString& name);

protected:
    // Key equivalents of the open menu (its popup holds the keyboard).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    platform::GlobalShortcuts& shortcuts() const;

    platform::StatusItem* m_statusItem;
    platform::GlobalShortcuts* m_shortcuts;
    std::unique_ptr<QMenu> m_menu;
};

} // namespace orvantix
