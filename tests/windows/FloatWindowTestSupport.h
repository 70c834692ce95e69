#pragma once

// Shared by the result window tests: a recording owner, captures of a given
// size, the window's geometry in bottom-left coordinates, geometry printed
// readably in failure messages, and a fixture for the window's commands.

#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "fakes/FakeCalendarStore.h"
#include "fakes/FakeDesktopOpener.h"
#include "fakes/FakeWindowDesktops.h"
#include "platform/session/ScreenCoordinates.h"
#include "support/AnimationClock.h"
#include "support/ScopedEnv.h"
#include "support/TestSettings.h"
#include "todo/editor/TODOEventView.h"
#include "windows/CaptureImageView.h"
#include "windows/FloatDelegate.h"
#include "windows/FloatWindow.h"
#include "windows/ToastLabel.h"
#include "windows/ToolbarView.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include <ostream>
#include <vector>

inline void PrintTo(const QRectF& r, std::ostream* out)
{
    *out << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
inline void PrintTo(const QRect& r, std::ostream* out)
{
    PrintTo(QRectF(r), out);
}
inline void PrintTo(const QSizeF& s, std::ostream* out)
{
    *out << s.width() << " x " << s.height();
}

namespace orvantix::test {

// An owner of result windows that records the windows asked to close.
class RecordingDelegate : public QObject, public FloatDelegate {
public:
    std::vector<FloatWindow*> closed;
    void closeFloatWindow(FloatWindow* window) override { closed.push_back(window); }
};

inline QImage capture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// A region of the given size centred on (x, y), in bottom-left coordinates.
inline QRectF regionAround(double x, double y, double width = 200, double height = 100)
{
    return {x - width / 2, y - height / 2, width, height};
}

// The window's frame in bottom-left coordinates.
inline QRectF bottomLeftFrame(const QWidget& window)
{
    return platform::ScreenCoordinates::bottomLeftFromQt(QRectF(window.frameGeometry()),
                                                         platform::ScreenCoordinates::primaryScreenGeometry());
}

// Sends a left-button mouse event of `type` at the global point `global`
// to `target`.
inline void sendMouse(QWidget* target, QEvent::Type type, QPoint global, Qt::MouseButtons buttons)
{
    const QPointF local = target->mapFromGlobal(QPointF(global));
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, local, QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Drags with the left button from `start` (a point of `target`) by `delta`.
inline void drag(QWidget* target, QPoint start, QPoint delta)
{
    const QPoint global = target->mapToGlobal(start);
    sendMouse(target, QEvent::MouseButtonPress, global, Qt::LeftButton);
    sendMouse(target, QEvent::MouseMove, global + delta / 2, Qt::LeftButton);
    sendMouse(target, QEvent::MouseMove, global + delta, Qt::LeftButton);
    sendMouse(target, QEvent::MouseButtonRelease, global + delta, Qt::NoButton);
}

// Fills a TODO window's editor with a reminder "Call the bank" in the list
// "todo", which `store` offers as its only and default reminder list.
inline void fillTodoEditor(FloatWindow& window, FakeCalendarStore& store)
{
    store.setCalendars(platform::CalendarEntity::reminder, {{"todo", "Todo", "Local", {}, true}});
    store.setDefault(platform::CalendarEntity::reminder, "todo");
    EventResponse item;
    item.title = "Call the bank";
    item.startDate = QDateTime(QDate(2025, 3, 14), QTime(9, 30));
    item.saveReason = SaveReason::reminder;
    item.todoStoreID = "todo";
    window.todoEventView()->configureEvent({{{"todo", "Local - Todo", "#FF0000", true}}, TodoType::reminder}, item);
}

// Right-clicks the window's image through the window system, as the
// user does, and returns the menu that opened; none when none did.
inline QMenu* openContextMenu(FloatWindow& window)
{
    QWidget* image = window.imageView();
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, image->mapTo(&window, image->rect().center()));
    QMenu* menu = window.contextMenu();
    return QTest::qWaitFor([&] { return menu->isVisible(); }, 2000) ? menu : nullptr;
}

// The item of `menu` titled `title`; none when there is none.
inline QAction* menuItem(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// Clicks the item `title` of the open `menu` with the mouse.
inline bool clickMenuItem(QMenu& menu, const QString& title)
{
    QAction* item = menuItem(menu, title);
    if (!item || !menu.isVisible())
        return false;
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(item).center());
    return true;
}

// Opens the window's right-click menu and chooses `title` in it.
inline bool chooseFromContextMenu(FloatWindow& window, const QString& title)
{
    QMenu* menu = openContextMenu(window);
    return menu && clickMenuItem(*menu, title);
}

// A capture whose pixels differ from place to place, so that a copy that
// lost or scaled them shows.
inline QImage patternCapture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    }
    return image;
}

// Result windows with the desktop faked (desktops, opener), fresh settings
// with the registered defaults, a private runtime folder and a test clock
// for the animations.
class FloatWindowFixture : public ::testing::Test {
protected:
    FloatWindowFixture() { settings::registerDefaults(); }

    // An active window for `scene`, its opening fade done.
    std::unique_ptr<FloatWindow> makeWindow(ViewCEvent scene, const QImage& image = capture(1200, 800),
                                            const QRectF& region = regionAround(400, 300))
    {
        auto window = std::make_unique<FloatWindow>(region, image, scene);
        window->setFloatDelegate(&owner);
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        clock.advanceBy(250);
        return window;
    }

    static QString toastText(const FloatWindow& window) { return window.toolbarView()->popUpLabel()->text(); }
    static bool toastRunning(const FloatWindow& window)
    {
        return window.toolbarView()->popUpLabel()->isToastRunning();
    }

    QTemporaryDir runtime;
    ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData()};
    TestSettings testSettings;
    AnimationClock clock;
    FakeWindowDesktops::Guard desktops = FakeWindowDesktops::install();
    FakeDesktopOpener::Guard opener = FakeDesktopOpener::install();
    RecordingDelegate owner;
};

} // namespace orvantix::test
