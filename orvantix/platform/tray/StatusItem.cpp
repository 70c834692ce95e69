#include "StatusItem.h"

#include "core/AppLog.h"
#include "platform/ServiceHolder.h"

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
        if (m_menu && (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick))
            m_menu->popup(QCursor::pos());
    });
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
