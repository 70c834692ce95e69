#pragma once

#include <QIcon>
#include <QObject>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace orvantix::platform {

// The program's item in the system tray: an image with a menu.
class StatusItem : public QObject {
    Q_OBJECT
public:
    static StatusItem& instance();
    // nullptr: back to the platform's implementation.
    static void setInstance(std::unique_ptr<StatusItem> replacement);

    ~StatusItem() override;

    virtual void setImage(const QIcon& image) = 0;
    virtual void setMenu(QMenu* menu) = 0;
    // Puts the item in the tray. Without a tray the program goes on without
    // it (and says so in the log).
    virtual void show() = 0;
    virtual bool isTrayAvailable() const = 0;
};

class TrayMenuWindow;

// A QSystemTrayIcon. A click opens the menu, as the context click does.
// Under Wayland the program shows the menu in a window of its own where the
// tray host asks it to (see TrayMenuWindow).
class TrayStatusItem final : public StatusItem {
    Q_OBJECT
public:
    TrayStatusItem();
    ~TrayStatusItem() override;

    void setImage(const QIcon& image) override;
    void setMenu(QMenu* menu) override;
    void show() override;
    bool isTrayAvailable() const override;

    QSystemTrayIcon* trayIcon() const { return m_tray; }
    // Opens the menu as a click on the icon does.
    void popUpMenu();
    // The menu on screen now; none while it is closed.
    QMenu* shownMenu() const;

private:
    QSystemTrayIcon* m_tray;
    QMenu* m_menu = nullptr;
    std::unique_ptr<TrayMenuWindow> m_waylandMenu;
};

} // namespace orvantix::platform
