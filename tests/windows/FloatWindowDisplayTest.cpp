// Result windows on the real X display (Xvfb with openbox, 1920 x 1080):
// where the placed window ends up in Qt's coordinates and on the X server,
// dragging it through the window manager (translucent while held), the
// keyboard focus and the key commands pressed on the X server's keyboard, and
// the desktops the space button puts it on, read back from the X server with
// xprop.
#include "FloatWindowTestSupport.h"
#include "core/SettingsKeys.h"
#include "fakes/FakeCalendarStore.h"
#include "fakes/FakeWindowDesktops.h"
#include "support/VisibleWindows.h"
#include "support/TaskRunner.h"
#include "todo/editor/TODOEventView.h"
#include "windows/CaptureImageView.h"
#include "windows/FloatView.h"
#include "windows/ResultView.h"
#include "windows/ToolbarView.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace orvantix;
using test::capture;
using test::regionAround;

namespace {

// Where the X server has the window's top left corner, in root coordinates.
QPoint serverPosition(const QWidget& window)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const auto cookie = xcb_translate_coordinates(c, static_cast<xcb_window_t>(window.winId()), screen->root, 0, 0);
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> reply(
        xcb_translate_coordinates_reply(c, cookie, nullptr), &std::free);
    const QPoint position = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
    xcb_disconnect(c);
    return position;
}

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// A CARDINAL property of the window as xprop reads it from the X server;
// none while the window does not have it.
std::optional<quint64> xpropCardinal(const QWidget& window, const char* property)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window.winId()), QString::fromLatin1(property)});
    if (!xprop.waitForFinished(5000) || xprop.exitCode() != 0)
        return std::nullopt;
    // "_NET_WM_DESKTOP(CARDINAL) = 4294967295"
    const QString output = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const qsizetype equals = output.indexOf(QLatin1String(" = "));
    bool ok = false;
    const quint64 value = equals < 0 ? 0 : output.mid(equals + 3).toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

// The window's opacity on the X server (1 without the property).
double serverOpacity(const QWidget& window)
{
    const auto value = xpropCardinal(window, "_NET_WM_WINDOW_OPACITY");
    return value ? double(*value) / 0xFFFFFFFFu : 1.0;
}

// Sees, on a connection of its own, the window manager take the pointer
// from a window for a move: the X server then sends the window a LeaveNotify
// in grab mode. Qt ignores such events, and trying a grab of our own to find
// out would take the pointer from the window manager.
class WindowManagerGrabWatch {
public:
    explicit WindowManagerGrabWatch(const QWidget& window)
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        const uint32_t mask = XCB_EVENT_MASK_LEAVE_WINDOW;
        xcb_change_window_attributes(m_connection, static_cast<xcb_window_t>(window.winId()), XCB_CW_EVENT_MASK,
                                     &mask);
        // A round trip: the mask is in place once the reply arrives.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    ~WindowManagerGrabWatch() { xcb_disconnect(m_connection); }
    WindowManagerGrabWatch(const WindowManagerGrabWatch&) = delete;
    WindowManagerGrabWatch& operator=(const WindowManagerGrabWatch&) = delete;

    bool waitForGrab(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return test::processEventsUntil(
            [this] {
                while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                    if ((event->response_type & 0x7f) == XCB_LEAVE_NOTIFY
                        && reinterpret_cast<xcb_leave_notify_event_t*>(event)->mode == XCB_NOTIFY_MODE_GRAB)
                        m_grabbed = true;
                    std::free(event);
                }
                return m_grabbed;
            },
            timeout);
    }

private:
    xcb_connection_t* m_connection;
    bool m_grabbed = false;
};

// Where the pointer is and the window under it, as xdotool reports them:
// for the message of a test that found the pointer elsewhere.
QString pointerReport()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getmouse"), QStringLiteral("getwindowname")});
    xdotool.waitForFinished(5000);
    return QString::fromUtf8(xdotool.readAllStandardOutput() + xdotool.readAllStandardError()).trimmed();
}

bool hasTool(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

class FloatWindowDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs the X display";
        if (FloatWindow::visibleFrame() != QRectF(0, 0, 1920, 1080))
            GTEST_SKIP() << "needs the test session's 1920 x 1080 display without panels";
    }

    std::unique_ptr<FloatWindow> open(const QRectF& region, ViewCEvent scene)
    {
        auto window = std::make_unique<FloatWindow>(region, capture(1200, 800), scene);
        window->setFloatDelegate(&owner);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    // Waits until Qt and the X server agree on the window's position.
    bool settles(const FloatWindow& window, QPoint position)
    {
        return test::processEventsUntil(
            [&] { return window.pos() == position && serverPosition(window) == position; }, std::chrono::seconds(20));
    }

    test::FakeWindowDesktops::Guard desktops = test::FakeWindowDesktops::install();
    test::RecordingDelegate owner;
};

} // namespace

TEST_F(FloatWindowDisplayTest, WindowEndsUpWherePlacedAfterTheOneConversion)
{
    // A 1200 x 800 capture gives a 600 x 548 window. Regions in bottom-left
    // coordinates; the expected geometry in Qt's (top-left origin): Qt's y is
    // 1080 - y - 548.
    const struct {
        const char* name;
        ViewCEvent scene;
        QRectF region;
        QRect expected;
    } cases[] = {
        {"centred on (800, 500)", ViewCEvent::captureExplain, regionAround(800, 500), {500, 306, 600, 548}},
        {"TODO at the top right", ViewCEvent::captureTODO, regionAround(800, 500), {1300, 20, 600, 548}},
        {"clamped at the left", ViewCEvent::captureSummary, regionAround(100, 500), {0, 306, 600, 548}},
        {"clamped at the right", ViewCEvent::captureRephrase, regionAround(1900, 500), {1320, 306, 600, 548}},
        {"clamped at the bottom", ViewCEvent::captureTranslate, regionAround(800, 50), {500, 532, 600, 548}},
        {"clamped at the top", ViewCEvent::captureChat, regionAround(800, 1070), {500, 0, 600, 548}},
        {"region larger than the screen", ViewCEvent::capturePrompt, {-500, -500, 3000, 2000}, {700, 306, 600, 548}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = open(c.region, c.scene);
        EXPECT_TRUE(settles(*window, c.expected.topLeft())) << "Qt: " << window->pos().x() << ", "
                                                            << window->pos().y();
        EXPECT_EQ(window->geometry(), c.expected);
        EXPECT_EQ(window->frameGeometry(), c.expected);
        EXPECT_EQ(QRectF(c.expected),
                  platform::ScreenCoordinates::qtFromBottomLeft(window->originalRect(),
                                                                platform::ScreenCoordinates::primaryScreenGeometry()));
    }
}

TEST_F(FloatWindowDisplayTest, DraggingTheImageMovesTheWindowThroughTheWindowManager)
{
    if (!hasTool("xdotool"))
        GTEST_SKIP() << "xdotool is not installed (scripts/setup-debian.sh --tests installs it)";
    auto window = open(regionAround(800, 500), ViewCEvent::captureTODO);
    ASSERT_TRUE(settles(*window, QPoint(1300, 20)));
    const QPoint grab = window->imageView()->mapToGlobal(QPoint(100, 100));

    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(grab.x()), QString::number(grab.y())}));
    WindowManagerGrabWatch watch(*window);
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    // Once the mouse moves, the window manager takes the move over; the
    // window follows the mouse from there.
    const QPoint start = grab + QPoint(1, 0);
    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(start.x()), QString::number(start.y())}));
    ASSERT_TRUE(watch.waitForGrab());
    EXPECT_FALSE(window->contentView()->isMovingWindowItself());
    for (int step = 1; step <= 4; ++step) {
        xdotool({"mousemove", "--sync", QString::number(start.x() - 50 * step), QString::number(start.y() + 25 * step)});
        // The window manager moved the window with the pointer (Qt hears
        // of it only when the move ends).
        const QPoint expected(1300 - 50 * step, 20 + 25 * step);
        EXPECT_TRUE(test::processEventsUntil([&] { return serverPosition(*window) == expected; }, std::chrono::seconds(10)))
            << "step " << step << ": " << serverPosition(*window).x() << ", " << serverPosition(*window).y();
    }
    ASSERT_TRUE(xdotool({"mouseup", "1"}));

    EXPECT_TRUE(settles(*window, QPoint(1100, 120))) << "Qt: " << window->pos().x() << ", " << window->pos().y();
    EXPECT_EQ(window->size(), QSize(600, 548));
}

TEST_F(FloatWindowDisplayTest, WindowIsTranslucentWhileTheWindowManagerDragsItAndOpaqueAfter)
{
    if (!hasTool("xdotool") || !hasTool("xprop"))
        GTEST_SKIP() << "xdotool and xprop are needed (scripts/setup-debian.sh --tests installs them)";
    test::TestSettings settings;
    sharedDefaults().setValue(SettingsKey::movingOpacity, 0.6);
    auto window = open(regionAround(800, 500), ViewCEvent::captureExplain);
    ASSERT_TRUE(settles(*window, QPoint(500, 306)));
    // The opening fade has ended, on the server too.
    ASSERT_TRUE(test::processEventsUntil([&] { return window->alpha() == 1.0 && serverOpacity(*window) > 0.99; },
                                         std::chrono::seconds(10)))
        << window->alpha() << " " << serverOpacity(*window);
    const QPoint grab = window->imageView()->mapToGlobal(QPoint(80, 80));

    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(grab.x()), QString::number(grab.y())}));
    // The pointer is over the window as Qt sees it before the button goes down.
    ASSERT_TRUE(test::processEventsUntil([&] { return window->imageView()->underMouse(); }, std::chrono::seconds(10)))
        << "pointer: " << pointerReport().toStdString() << "; window 0x" << std::hex << window->winId() << "; "
        << test::visibleWindowsReport().toStdString();
    WindowManagerGrabWatch watch(*window);
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    EXPECT_TRUE(test::processEventsUntil([&] { return std::abs(serverOpacity(*window) - 0.6) < 0.01; },
                                         std::chrono::seconds(10)))
        << serverOpacity(*window);
    const QPoint start = grab + QPoint(1, 0);
    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(start.x()), QString::number(start.y())}));
    ASSERT_TRUE(watch.waitForGrab());
    xdotool({"mousemove", "--sync", QString::number(start.x() + 60), QString::number(start.y() + 40)});
    // Still translucent once the window has moved with the pointer.
    EXPECT_TRUE(
        test::processEventsUntil([&] { return serverPosition(*window) == QPoint(560, 346); }, std::chrono::seconds(10)))
        << serverPosition(*window).x() << ", " << serverPosition(*window).y();
    EXPECT_NEAR(serverOpacity(*window), 0.6, 0.01);
    ASSERT_TRUE(xdotool({"mouseup", "1"}));

    // The release reaches the window although the window manager moved it.
    EXPECT_TRUE(test::processEventsUntil([&] { return serverOpacity(*window) > 0.99; }, std::chrono::seconds(10)))
        << serverOpacity(*window);
    EXPECT_EQ(window->alpha(), 1.0);
    EXPECT_TRUE(settles(*window, QPoint(560, 346)));
}

TEST_F(FloatWindowDisplayTest, SpaceButtonPutsTheWindowOnEveryDesktopAndBackOnTheServer)
{
    if (!hasTool("xprop"))
        GTEST_SKIP() << "xprop is not installed (scripts/setup-debian.sh --tests installs it)";
    platform::WindowDesktops::setInstance(nullptr); // the X11 implementation
    auto window = open(regionAround(800, 500), ViewCEvent::captureExplain);
    const auto desktopBecomes = [&](quint64 desktop) {
        return test::processEventsUntil([&] { return xpropCardinal(*window, "_NET_WM_DESKTOP") == desktop; },
                                        std::chrono::seconds(5));
    };
    ASSERT_TRUE(desktopBecomes(0));
    ASSERT_NE(window->spaceButton(), nullptr);

    window->spaceButton()->click();
    EXPECT_EQ(window->spaceMode(), SpaceMode::all);
    EXPECT_TRUE(desktopBecomes(0xFFFFFFFFu)) << xpropCardinal(*window, "_NET_WM_DESKTOP").value_or(0);
    window->spaceButton()->click();
    EXPECT_EQ(window->spaceMode(), SpaceMode::current);
    EXPECT_TRUE(desktopBecomes(0)) << xpropCardinal(*window, "_NET_WM_DESKTOP").value_or(0);
}

TEST_F(FloatWindowDisplayTest, ActionButtonGetsTheKeyboardFocus)
{
    auto window = open(regionAround(800, 500), ViewCEvent::captureTODO);
    auto other = std::make_unique<QWidget>();
    other->resize(200, 100);
    other->show();
    other->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other.get()));

    window->focusActionButton();
    EXPECT_TRUE(test::processEventsUntil([&] { return QApplication::activeWindow() == window.get(); }));
    EXPECT_EQ(QApplication::focusWidget(), window->toolbarView()->actionButton());
}

TEST_F(FloatWindowDisplayTest, ALongErrorToastIsWholeOnTheScreenAtTheLeastWidth)
{
    // A capture narrower than tall gives the window its least width.
    auto window = std::make_unique<FloatWindow>(regionAround(800, 500), capture(100, 800), ViewCEvent::captureExplain);
    window->setFloatDelegate(&owner);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_LE(window->width(), 330);
    ToastLabel* label = window->toolbarView()->popUpLabel();
    window->showToast(QStringLiteral("Follow the instructions at https://platform.openai.com/account/api-keys to "
                                     "get an API key."),
                      FloatWindow::errorToastDuration, FloatWindow::errorToastHold);
    ASSERT_TRUE(test::processEventsUntil([&] { return label->opacity() == 1.0; }, std::chrono::seconds(20)));

    // What the screen shows where the label is: dark text on the label's
    // white, over several lines.
    const QRect area(label->mapToGlobal(QPoint(0, 0)), label->size());
    QImage shot;
    int textRows = 0;
    int firstRow = -1;
    int lastRow = -1;
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                       .toImage();
            textRows = 0;
            firstRow = lastRow = -1;
            for (int y = 0; y < shot.height(); ++y) {
                bool dark = false;
                for (int x = 0; x < shot.width() && !dark; ++x)
                    dark = qGray(shot.pixel(x, y)) < 60;
                if (dark) {
                    ++textRows;
                    lastRow = y;
                    if (firstRow < 0)
                        firstRow = y;
                }
            }
            return lastRow - firstRow > 3 * QFontMetrics(label->font()).height();
        },
        std::chrono::seconds(10)))
        << "text rows " << firstRow << " to " << lastRow << " in " << area.width() << " x " << area.height();
    EXPECT_GE(area.width(), ToastLabel::minimumReadableWidth);
    // The corners are the label's white, not the page or the buttons.
    EXPECT_GT(qGray(shot.pixel(area.width() / 2, 1)), 230);
    EXPECT_GT(qGray(shot.pixel(2, area.height() / 2)), 230);
}

TEST_F(FloatWindowDisplayTest, AZoomNearEachEdgeOfTheScreenKeepsTheWindowOnIt)
{
    // Windows placed against each edge and corner (600 x 548, the screen
    // 1920 x 1080). A step in grows the window by an eighth of its size on
    // every side, which would push it past the edge it stands at.
    const QRect screen(0, 0, 1920, 1080);
    const struct {
        const char* name;
        QRectF region;
    } cases[] = {
        {"top", regionAround(800, 1070)},         {"bottom", regionAround(800, 10)},
        {"left", regionAround(10, 500)},          {"right", regionAround(1910, 500)},
        {"top left", regionAround(10, 1070)},     {"bottom right", regionAround(1910, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = open(c.region, ViewCEvent::captureExplain);
        const QRect placed = window->geometry();
        ASSERT_TRUE(screen.contains(placed));
        // The zoom keys are the active window's: the window manager
        // activates the window a moment after it shows.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

        QTest::keyClick(window.get(), Qt::Key_Equal, Qt::ControlModifier);
        EXPECT_EQ(window->windowScale(), 1.25);
        EXPECT_EQ(window->size(), QSize(750, 685));
        EXPECT_TRUE(screen.contains(window->geometry()))
            << "at " << window->x() << ", " << window->y() << " " << window->width() << " x " << window->height();
        EXPECT_TRUE(settles(*window, window->geometry().topLeft()));

        // Larger than the screen (250 %: 1500 x 1370): its top left corner,
        // with the close button and the top of the picture, stays on it.
        for (int step = 0; step < 5; ++step)
            QTest::keyClick(window.get(), Qt::Key_Equal, Qt::ControlModifier);
        EXPECT_EQ(window->windowScale(), 2.5);
        EXPECT_TRUE(screen.contains(window->geometry().topLeft()));
        EXPECT_GE(window->x(), 0);
        EXPECT_GE(window->y(), 0);
        EXPECT_LE(window->geometry().right(), screen.right());

        // And back to 100 %: where it was placed.
        QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier);
        EXPECT_EQ(window->geometry(), placed);
    }
}

namespace {

// An owner that closes a window as the capture controller does: it fades the
// window out and drops it once the fade has ended.
class FadingOwner : public QObject, public FloatDelegate {
public:
    int requests = 0;
    bool gone = false;
    void closeFloatWindow(FloatWindow* window) override
    {
        ++requests;
        window->fadeWindow(false, [this] { gone = true; });
    }
};

// Presses `keys` (xdotool's names, "ctrl+equal") on the X server, as the
// keyboard does, and lets the window's answer arrive.
void press(const QString& keys)
{
    ASSERT_TRUE(xdotool({QStringLiteral("key"), keys})) << keys.toStdString();
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(150));
}

} // namespace

// Ctrl+W sent again and again (a script, a key that repeats fast) closes the
// window as soon as its fade ends; a close asked for while the window is
// already fading out does not start the fade afresh.
TEST_F(FloatWindowDisplayTest, CtrlWPressedAgainAndAgainClosesTheWindowWhileThePressesGoOn)
{
    if (!hasTool("xdotool"))
        GTEST_SKIP() << "xdotool is not installed (scripts/setup-debian.sh --tests installs it)";
    FadingOwner fading;
    auto window = open(regionAround(800, 500), ViewCEvent::captureSummary);
    window->setFloatDelegate(&fading);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // 40 presses, one every 40 ms: 1.6 s of presses, eight times the fade.
    QProcess presses;
    presses.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--repeat"), QStringLiteral("40"),
                                              QStringLiteral("--repeat-delay"), QStringLiteral("40"),
                                              QStringLiteral("ctrl+w")});
    ASSERT_TRUE(presses.waitForStarted());
    test::processEventsUntil([&] { return fading.gone || presses.state() == QProcess::NotRunning; },
                             std::chrono::seconds(30));
    const bool pressing = presses.state() == QProcess::Running;
    presses.waitForFinished(30000);
    EXPECT_TRUE(fading.gone) << fading.requests << " close requests";
    EXPECT_TRUE(pressing) << "the window went only once the presses had stopped (" << fading.requests
                          << " close requests)";
    EXPECT_GT(fading.requests, 1);
    EXPECT_FALSE(window->isVisible());
}

// The key commands arrive with real key presses wherever the keyboard focus
// is in the window: on the answer page the user clicked, after a click on the
// image (which drags the window only when the mouse moves: a window manager
// asked for a move by a click that is over already keeps the keys), or on
// the action button the window gives the focus to once the answer is whole.
TEST_F(FloatWindowDisplayTest, KeyCommandsReachTheWindowWhereverItsFocusIs)
{
    if (!hasTool("xdotool"))
        GTEST_SKIP() << "xdotool is not installed (scripts/setup-debian.sh --tests installs it)";
    const struct {
        const char* name;
        std::function<void(FloatWindow&)> focus;
        std::function<bool(FloatWindow&)> focused;
    } cases[] = {
        {"the answer page, clicked",
         [](FloatWindow& window) {
             const QPoint at = window.resultView()->mapToGlobal(window.resultView()->rect().center());
             xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
         },
         [](FloatWindow& window) { return window.resultView()->isAncestorOf(QApplication::focusWidget()); }},
        {"the image, clicked",
         [](FloatWindow& window) {
             const QPoint at = window.imageView()->mapToGlobal(window.imageView()->rect().center());
             xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
         },
         [](FloatWindow& window) { return QApplication::activeWindow() == &window; }},
        {"the action button",
         [](FloatWindow& window) { window.focusActionButton(); },
         [](FloatWindow& window) { return QApplication::focusWidget() == window.toolbarView()->actionButton(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner.closed.clear();
        auto window = open(regionAround(800, 500), ViewCEvent::captureExplain);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_TRUE(settles(*window, QPoint(500, 306)));
        c.focus(*window);
        ASSERT_TRUE(test::processEventsUntil([&] { return c.focused(*window); }, std::chrono::seconds(10)))
            << QApplication::focusWidget();
        const QRect placed = window->geometry();

        press(QStringLiteral("ctrl+equal"));
        EXPECT_EQ(window->windowScale(), 1.25);
        EXPECT_EQ(window->toolbarView()->popUpLabel()->text(), QStringLiteral("125%"));
        press(QStringLiteral("ctrl+minus"));
        press(QStringLiteral("ctrl+minus"));
        EXPECT_EQ(window->windowScale(), 0.75);
        press(QStringLiteral("ctrl+r"));
        EXPECT_EQ(window->windowScale(), 1.0);
        EXPECT_EQ(window->geometry(), placed);
        press(QStringLiteral("ctrl+equal"));
        ASSERT_EQ(window->windowScale(), 1.25);
        press(QStringLiteral("ctrl+0"));
        EXPECT_EQ(window->windowScale(), 1.0);
        EXPECT_EQ(window->geometry(), placed);
        EXPECT_TRUE(owner.closed.empty());
        press(QStringLiteral("ctrl+w"));
        EXPECT_EQ(owner.closed, std::vector<FloatWindow*>{window.get()});
    }
}

// In a TODO window, Shift+Return saves the item and closes from the title
// field the user typed in; Return and Escape there are the field's own.
TEST_F(FloatWindowDisplayTest, ShiftReturnInTheTodoEditorSavesAndClosesWithRealKeys)
{
    if (!hasTool("xdotool"))
        GTEST_SKIP() << "xdotool is not installed (scripts/setup-debian.sh --tests installs it)";
    test::FakeCalendarStore& store = test::FakeCalendarStore::install();
    auto window = open(regionAround(800, 500), ViewCEvent::captureTODO);
    test::fillTodoEditor(*window, store);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The user has typed in the title field.
    QLineEdit* title = window->todoEventView()->titleLabel();
    title->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(test::processEventsUntil([&] { return QApplication::focusWidget() == title; }, std::chrono::seconds(10)));

    press(QStringLiteral("End"));
    press(QStringLiteral("space"));
    press(QStringLiteral("a"));
    press(QStringLiteral("Return"));
    press(QStringLiteral("Escape"));
    EXPECT_TRUE(store.savedReminders().isEmpty());
    EXPECT_TRUE(owner.closed.empty());
    EXPECT_TRUE(window->isVisible());

    press(QStringLiteral("shift+Return"));
    ASSERT_TRUE(test::processEventsUntil([&] { return !owner.closed.empty(); }, std::chrono::seconds(10)));
    ASSERT_EQ(store.savedReminders().size(), 1);
    EXPECT_EQ(store.savedReminders().front().title, QStringLiteral("Call the bank a"));
    test::FakeCalendarStore::uninstall();
}
