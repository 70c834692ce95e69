// Desktops of a window under the test session's window manager: the
// desktop number the manager keeps on the window, read back over a
// connection of the test's own.
#include "platform/windowing/WindowDesktops.h"
#include "support/TaskRunner.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

using namespace orvantix;

namespace {

// In the EWMH convention, a _NET_WM_DESKTOP value of 0xFFFFFFFF means the window is on all
// desktops.
constexpr uint32_t everyDesktop = 0xFFFFFFFF;

class X11WindowDesktopsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs the X display";
        // A null display name connects to the display in DISPLAY, the same one Qt uses, but on a
        // separate connection. This reads the property as the window manager left it.
        m_c = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(m_c), 0);
        const char name[] = "_NET_WM_DESKTOP";
        // xcb allocates replies with malloc, so they are released with std::free.
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, std::strlen(name), name), nullptr), &std::free);
        ASSERT_TRUE(atom);
        m_wmDesktop = atom->atom;
        platform::WindowDesktops::setInstance(nullptr);
    }
    void TearDown() override
    {
        if (m_c)
            xcb_disconnect(m_c);
    }

    // _NET_WM_DESKTOP of the window; none while unset.
    std::optional<uint32_t> desktopOf(QWidget& window)
    {
        // One 32-bit CARDINAL item is requested. The reply's format and length are checked before
        // the value is read, so a missing or odd property yields none instead of a bad read.
        const auto cookie = xcb_get_property(m_c, 0, static_cast<xcb_window_t>(window.winId()), m_wmDesktop,
                                             XCB_ATOM_CARDINAL, 0, 1);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(m_c, cookie, nullptr), &std::free);
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            return std::nullopt;
        return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    }

    bool desktopBecomes(QWidget& window, uint32_t desktop)
    {
        // The window manager sets the property on its own schedule, so events are processed and
        // the property is polled for up to five seconds.
        return test::processEventsUntil([&] { return desktopOf(window) == desktop; }, std::chrono::seconds(5));
    }

    xcb_connection_t* m_c = nullptr;
    xcb_atom_t m_wmDesktop = XCB_ATOM_NONE;
};

} // namespace

TEST_F(X11WindowDesktopsTest, ShownWindowMovesToEveryDesktopAndBack)
{
    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Once mapped, the window must first be on desktop 0; the later change to every desktop is
    // measured from there.
    ASSERT_TRUE(desktopBecomes(window, 0));

    platform::WindowDesktops::instance().setOnAllDesktops(window.windowHandle(), true);
    EXPECT_TRUE(desktopBecomes(window, everyDesktop)) << desktopOf(window).value_or(0);
    platform::WindowDesktops::instance().setOnAllDesktops(window.windowHandle(), false);
    EXPECT_TRUE(desktopBecomes(window, 0)) << desktopOf(window).value_or(0);
}

TEST_F(X11WindowDesktopsTest, WindowAskedBeforeItIsShownOpensOnEveryDesktop)
{
    QWidget window;
    window.resize(200, 100);
    // winId creates the native window, so windowHandle is non-null and the request can be made
    // before the window is mapped.
    window.winId();
    platform::WindowDesktops::instance().setOnAllDesktops(window.windowHandle(), true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(desktopBecomes(window, everyDesktop)) << desktopOf(window).value_or(0);
}
