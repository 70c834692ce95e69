/*
 * Checks how the Linux screen capture access decides from the environment. Without a Wayland
 * display or a Wayland session, capture needs no permission. A Wayland display or a Wayland
 * session type sends it through the portal.
 */
#include "support/ScopedEnv.h"
#include "platform/ScreenCaptureAccess.h"

#include <gtest/gtest.h>

using namespace orvantix;
using platform::LinuxScreenCaptureAccess;
using Status = platform::ScreenCaptureAccess::Status;

namespace {

TEST(ScreenCaptureAccess, X11NeedsNoPermissionAndWaylandGoesThroughThePortal)
{
    struct Case {
        const char* waylandDisplay;
        const char* sessionType;
        Status status;
    };
    // An empty WAYLAND_DISPLAY counts as no display, and a session type other than wayland, or
    // none at all, is granted.
    const Case cases[] = {
        {nullptr, "x11", Status::granted},
        {nullptr, nullptr, Status::granted},
        {nullptr, "tty", Status::granted},
        {"", "x11", Status::granted},
        {"wayland-0", nullptr, Status::throughPortal},
        {nullptr, "wayland", Status::throughPortal}, // an X11 program inside a Wayland session
        {"wayland-1", "wayland", Status::throughPortal},
    };
    LinuxScreenCaptureAccess access;
    for (const Case& c : cases) {
        test::ScopedEnv display("WAYLAND_DISPLAY", c.waylandDisplay);
        test::ScopedEnv session("XDG_SESSION_TYPE", c.sessionType);
        // The streamed text names a failing case, with - standing for an unset variable.
        EXPECT_EQ(access.preflight(), c.status)
            << (c.waylandDisplay ? c.waylandDisplay : "-") << " " << (c.sessionType ? c.sessionType : "-");
        access.request(); // has nothing to ask, and asks nothing
        // Asking must not change the answer, so preflight after request matches the first call.
        EXPECT_EQ(access.preflight(), c.status);
    }
}

} // namespace
