// The application in front under the test session's window manager: what it
// reports as active, and activating a window through it, as another
// application (a pager) would.
#include "platform/windowing/Workspace.h"
#include "support/TaskRunner.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace orvantix;
using platform::RunningApplication;

namespace {

class X11WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs the X display";
        // setInstance(nullptr) runs before every test in this fixture.
        platform::Workspace::setInstance(nullptr);
    }

    static void showWindow(QWidget& window, int x)
    {
        window.setGeometry(x, 100, 200, 150);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    static bool becomesFrontmost(const QWidget& window)
    {
        // A frontmost application is identified here by its window id, so two windows of this one
        // process count as different applications.
        const RunningApplication expected{window.winId()};
        // Activation goes through the window manager and takes effect asynchronously, so the
        // result is polled for up to ten seconds.
        return test::processEventsUntil(
            [&] { return platform::Workspace::instance().frontmostApplication() == expected; },
            std::chrono::seconds(10));
    }
};

TEST_F(X11WorkspaceTest, ReportsTheActiveWindowAndActivatesAnotherOne)
{
    QWidget first;
    QWidget second;
    showWindow(first, 100);
    first.activateWindow();
    ASSERT_TRUE(becomesFrontmost(first));
    showWindow(second, 400);
    second.activateWindow();
    ASSERT_TRUE(becomesFrontmost(second));

    // Activation is requested through the workspace, the way another program would ask, rather
    // than through Qt.
    platform::Workspace::instance().activate(RunningApplication{first.winId()});
    EXPECT_TRUE(becomesFrontmost(first));
    // Qt must also see the window become active, not only the workspace query.
    EXPECT_TRUE(test::processEventsUntil([&] { return first.isActiveWindow(); }, std::chrono::seconds(10)));
}

TEST_F(X11WorkspaceTest, AnApplicationThatHasGoneIsNotActivated)
{
    QWidget staying;
    showWindow(staying, 100);
    staying.activateWindow();
    ASSERT_TRUE(becomesFrontmost(staying));
    RunningApplication gone;
    {
        QWidget closed;
        showWindow(closed, 400);
        // The id is taken while the window exists; it refers to nothing once the block ends.
        gone.window = closed.winId();
    }
    staying.activateWindow();
    ASSERT_TRUE(becomesFrontmost(staying));

    platform::Workspace::instance().activate(gone);
    // The predicate is never true, so this always waits the full 300 ms, giving an activation time
    // to happen if it were going to.
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(platform::Workspace::instance().frontmostApplication(), RunningApplication{staying.winId()});
}

} // namespace
