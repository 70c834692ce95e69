#include "StatusItem.h"

#include "TrayMenuWindow.h"
#include "core/AppLog.h"
#include "platform/ServiceHolder.h"
#include "platform/session/DesktopSession.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace orvantix::platform {

namespace {

std::unique_ptr<StatusItem> makeDefault()
{
    return std::make_unique<TrayStatusItem>();
}

ServiceHolder<StatusItem>& holder()
{
    static ServiceHolder<StatusItem> h(&makeDefault);
    return h;
}

} // namespace

StatusItem& StatusItem::instance()
{
    return holder().get();
}

void StatusItem::setInstance(std::unique_ptr<StatusItem> replacement)
{
    holder().set(std::move(replacement));
}

StatusItem::~StatusItem() = default;

TrayStatusItem::TrayStatusItem()
    : m_tray(new QSystemTrayIcon(this))
{
    m_tray->setToolTip(QStringLiteral("Orvantix"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // In a Wayland session the tray host asks through D-Bus, for its
        // context menu too where it shows none itself (swaybar); under X11
        // the tray icon opens its context menu itself.
        const bool wayland = DesktopSession::isWayland();
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick
            || (wayland && reason == QSystemTrayIcon::Context))
            popUpMenu();
    });
}

void TrayStatusItem::popUpMenu()
{
    if (!m_menu)
        return;
    if (!DesktopSession::isWayland()) {
        m_menu->popup(QCursor::pos());
        return;
    }
    // A popup needs a click of the program's own to anchor it, and the
    // tray host had the click: the menu shows in a window of its own. So
    // it does for an X11 program under XWayland, which knows where the
    // pointer is only while it is over one of its windows and whose popup
    // would open where the pointer last was.
    if (!m_waylandMenu)
        m_waylandMenu = std::make_unique<TrayMenuWindow>(m_menu);
    m_waylandMenu->popUp();
}

QMenu* TrayStatusItem::shownMenu() const
{
    if (m_waylandMenu && m_waylandMenu->menu()->isVisible())
        return m_waylandMenu->menu();
    return m_menu && m_menu->isVisible() ? m_menu : nullptr;
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::setImage(const QIcon& image)
{
    m_tray->setIcon(image);
}

void TrayStatusItem::setMenu(QMenu* menu)
{
    m_menu = menu;
    m_tray->setContextMenu(menu);
}

void TrayStatusItem::show()
{
    if (!isTrayAvailable()) {
        appLog().info(QStringLiteral(
            "No system tray is available: Orvantix runs without its tray icon and still answers its shortcuts "
            "and orvantix:// links"));
    }
    m_tray->show();
}

bool TrayStatusItem::isTrayAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace orvantix::platform
