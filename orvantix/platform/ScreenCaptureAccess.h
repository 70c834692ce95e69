#pragma once

#include <memory>

namespace orvantix::platform {

// Whether this program may capture the screen.
class ScreenCaptureAccess {
public:
    enum class Status {
        granted,       // captures work without asking anyone
        notGranted,    // request() asks the system for the permission
        throughPortal, // the desktop's portal asks the user at each capture
    };

    static ScreenCaptureAccess& instance();
    // nullptr: back to the platform's implementation.
    static void setInstance(std::unique_ptr<ScreenCaptureAccess> replacement);

    virtual ~ScreenCaptureAccess();

    // The current status; never asks the user.
    virtual Status preflight() const = 0;
    // Asks the system for the permission. The system decides whether and how
    // it asks the user; nothing is reported back.
    virtual void request() = 0;
};

// On X11 any client may read the screen, so capturing needs no permission. A
// Wayland session lets programs capture only through the desktop portal, which
// asks the user itself; there is nothing to grant beforehand.
class LinuxScreenCaptureAccess final : public ScreenCaptureAccess {
public:
    // A Wayland session: WAYLAND_DISPLAY is set or XDG_SESSION_TYPE is
    // "wayland" (a program may run on X11 through XWayland inside one).
    static bool isWaylandSession();

    Status preflight() const override;
    void request() override;
};

} // namespace orvantix::platform
