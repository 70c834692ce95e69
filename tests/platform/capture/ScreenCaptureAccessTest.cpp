/*
 * Checks what LinuxScreenCaptureAccess reports before asking for screen capture. Built with no
 * argument, it follows Qt's platform. Built with true, it uses the portal and reads the last
 * stored answer from shared settings under portalAnswerKey. Built with false, it reports granted.
 */
#include "core/SettingsStore.h"
#include "platform/capture/ScreenCaptureAccess.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

using namespace orvantix;
using platform::LinuxScreenCaptureAccess;
using Status = platform::ScreenCaptureAccess::Status;

namespace {

TEST(ScreenCaptureAccess, X11NeedsNoPermissionAndWaylandShowsThePortalsLastAnswer)
{
    test::TestSettings settings;
    // Qt's platform decides (here offscreen): no portal, nothing to ask.
    LinuxScreenCaptureAccess platformDefault;
    EXPECT_FALSE(platformDefault.throughPortal());
    EXPECT_EQ(platformDefault.preflight(), Status::granted);

    struct Case {
        const char* stored; // nullptr: unset
        Status status;
    };
    // Only the three known words map to their statuses; an unset key and unknown text both read as
    // notYetAsked.
    const Case cases[] = {
        {nullptr, Status::notYetAsked}, {"granted", Status::granted},        {"refused", Status::refused},
        {"unavailable", Status::unavailable}, {"garbage", Status::notYetAsked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "unset");
        if (c.stored)
            sharedDefaults().setValue(platform::portalAnswerKey, QString::fromUtf8(c.stored));
        else
            sharedDefaults().remove(platform::portalAnswerKey);
        // A new instance each time, so the value just written is what it reads; the non-portal
        // instance ignores the setting.
        EXPECT_EQ(LinuxScreenCaptureAccess(true).preflight(), c.status);
        EXPECT_EQ(LinuxScreenCaptureAccess(false).preflight(), Status::granted);
    }
}

} // namespace
