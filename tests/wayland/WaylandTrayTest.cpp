// The tray's menu on the private Wayland session, opened as swaybar opens it:
// the panel (tests/wayland/sni_watcher.py) asks the tray item to activate and
// shows no menu of its own, so the program shows its menu itself. It must
// show as a menu at the pointer, not as a window that sway tiles over the
// screen, and every click on one of its items must start that capture.
#include "WaylandSession.h"
#include "app/AppDelegate.h"
#include "app/MenuManager.h"
#include "core/NotificationCenter.h"
#include "core/ViewCEvent.h"
#include "platform/tray/StatusItem.h"
#include "support/TestSettings.h"

#include <QAction>
#include <QApplication>
#include <QDBusInterface>
#include <QDBusPendingReply>
#include <QMenu>
#include <gtest/gtest.h>

using namespace orvantix;
using namespace orvantix::test;
using namespace orvantix::test::wayland;

namespace {

const QString explain = QStringLiteral("Capture Explain");

// The visible menu that offers `title`, wherever it shows.
QMenu* shownMenuWith(const QString& title)
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (!menu || !menu->isVisible())
            continue;
        for (QAction* action : menu->actions()) {
            if (action->text() == title)
                return menu;
        }
    }
    return nullptr;
}

QAction* actionTitled(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

class WaylandTray : public TrayItemTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"))
            << "run under scripts/wayland-test-session.sh";
        TrayItemTest::SetUp();
    }
};

TEST_F(WaylandTray, TheMenuOpensAtThePointerAndEachOfTwentyChoicesStartsItsCapture)
{
    const QPoint clickedAt(1400, 300);
    for (int choice = 1; choice <= 20; ++choice) {
        SCOPED_TRACE(testing::Message() << "choice " << choice);
        ASSERT_TRUE(pointer.move(clickedAt));
        ASSERT_TRUE(processEventsUntil([&] { return activateTrayItem(clickedAt); }, std::chrono::seconds(30)))
            << "the panel found no tray item";
        QMenu* shown = nullptr;
        ASSERT_TRUE(processEventsUntil([&] { return (shown = shownMenuWith(explain)) != nullptr; },
                                       std::chrono::seconds(30)));
        QAction* item = actionTitled(*shown, explain);
        const QPoint target = shown->mapToGlobal(shown->actionGeometry(item).center());
        if (choice == 1) {
            // Nothing of the program is tiled: the menu is no window of its
            // own that sway lays over the workspace.
            processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
            for (const SwayWindow& window : swayWindows())
                EXPECT_TRUE(window.floating) << describeWindows().toStdString();
            // It opens where the pointer is.
            EXPECT_EQ(shown->mapToGlobal(QPoint(0, 0)), clickedAt);
        }

        // The user moves to the item and clicks it.
        ASSERT_TRUE(pointer.move((clickedAt + target) / 2));
        ASSERT_TRUE(pointer.move(target));
        ASSERT_TRUE(pointer.click(target));
        EXPECT_TRUE(processEventsUntil([&] { return captures == choice; }, std::chrono::seconds(10)))
            << captures << " captures started";
        EXPECT_TRUE(processEventsUntil([&] { return !shownMenuWith(explain); }, std::chrono::seconds(10)));
        captures = choice;
    }
}

} // namespace

TEST_F(WaylandTray, AClickBesideTheMenuOrEscapeClosesItAndStartsNothing)
{
    const QPoint clickedAt(600, 500);
    ASSERT_TRUE(pointer.move(clickedAt));
    ASSERT_TRUE(processEventsUntil([&] { return activateTrayItem(clickedAt); }, std::chrono::seconds(30)));
    ASSERT_TRUE(processEventsUntil([&] { return tray.shownMenu() != nullptr; }, std::chrono::seconds(30)));
    // The key comes while the program reads its events (the virtual
    // keyboard's keymap first). One that comes before the window has the
    // keyboard goes elsewhere: Escape until the menu goes.
    EXPECT_TRUE(processEventsUntil(
        [&] {
            QProcess wtype;
            wtype.start(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("300"), QStringLiteral("-k"),
                                                  QStringLiteral("Escape")});
            processEventsUntil([&] { return wtype.state() == QProcess::NotRunning; }, std::chrono::seconds(10));
            return processEventsUntil([&] { return tray.shownMenu() == nullptr; }, std::chrono::seconds(1));
        },
        std::chrono::seconds(30)));

    ASSERT_TRUE(processEventsUntil([&] { return activateTrayItem(clickedAt); }, std::chrono::seconds(30)));
    ASSERT_TRUE(processEventsUntil([&] { return tray.shownMenu() != nullptr; }, std::chrono::seconds(30)));
    ASSERT_TRUE(pointer.click(clickedAt - QPoint(200, 200)));
    EXPECT_TRUE(processEventsUntil([&] { return tray.shownMenu() == nullptr; }, std::chrono::seconds(10)));

    // Nothing of the program is left on the screen, and no capture started.
    EXPECT_TRUE(processEventsUntil([] { return swayWindows().isEmpty(); }, std::chrono::seconds(10)))
        << describeWindows().toStdString();
    EXPECT_EQ(captures, 0);
}
