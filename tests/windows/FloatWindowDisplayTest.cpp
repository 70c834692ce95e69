// Result windows on the real X display (Xvfb with openbox, 1920 x 1080):
// where the placed window ends up in Qt's coordinates and on the X server,
// dragging it through the window manager, and the keyboard focus.
#include "FloatWindowTestSupport.h"
#include "fakes/FakeWindowDesktops.h"
#include "support/TaskRunner.h"
#include "windows/CaptureImageView.h"
#include "windows/FloatView.h"
#include "windows/ToolbarView.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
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
            [&] { return window.pos() == position && serverPosition(window) == position; }, std::chrono::seconds(5));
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
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup-debian.sh --tests installs it)";
    auto window = open(regionAround(800, 500), ViewCEvent::captureTODO);
    ASSERT_TRUE(settles(*window, QPoint(1300, 20)));
    const QPoint grab = window->imageView()->mapToGlobal(QPoint(100, 100));

    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(grab.x()), QString::number(grab.y())}));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    QTest::qWait(100);
    // The window manager took the move over.
    EXPECT_FALSE(window->contentView()->isMovingWindowItself());
    for (int step = 1; step <= 4; ++step) {
        xdotool({"mousemove", "--sync", QString::number(grab.x() - 50 * step), QString::number(grab.y() + 25 * step)});
        QTest::qWait(50);
    }
    ASSERT_TRUE(xdotool({"mouseup", "1"}));

    EXPECT_TRUE(settles(*window, QPoint(1100, 120))) << "Qt: " << window->pos().x() << ", " << window->pos().y();
    EXPECT_EQ(window->size(), QSize(600, 548));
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
