/*
 * A tray icon that only remembers the icon and menu it is given and counts show calls.
 */
#pragma once

#include "platform/tray/StatusItem.h"

#include <QMenu>
#include <QPointer>

namespace orvantix::test {

class FakeStatusItem final : public platform::StatusItem {
public:
    bool trayAvailable = true;
    QIcon image;
    // QPointer turns null once the menu is destroyed, so a test never reads a deleted menu.
    QPointer<QMenu> menu;
    int showCount = 0;

    void setImage(const QIcon& icon) override { image = icon; }
    void setMenu(QMenu* m) override { menu = m; }
    void show() override { ++showCount; }
    bool isTrayAvailable() const override { return trayAvailable; }
};

} // namespace orvantix::test
