#pragma once

#include <memory>

class QWindow;

namespace orvantix::platform {

// Which virtual desktops (workspaces) a top-level window shows on: only the
// one it is on, or every desktop, following the user as they switch.
class WindowDesktops {
public:
    virtual ~WindowDesktops() = default;

    // Shows `window` on every desktop (`allDesktops`) or on the current one
    // only. Works before and after the window is shown; does nothing where
    // the window system has no desktops.
    virtual void setOnAllDesktops(QWindow* window, bool allDesktops) = 0;
    // Whether the window system lets a program choose the desktops of its
    // windows: on X11 it does; on Wayland no protocol offers it.
    virtual bool isAvailable() const = 0;

    static WindowDesktops& instance();
    // Installs another implementation (a test's fake); nullptr: back to X11.
    static void setInstance(std::unique_ptr<WindowDesktops> replacement);
};

// The X11 implementation over the application's own display connection: it
// sets _NET_WM_DESKTOP (0xFFFFFFFF for every desktop) and the sticky state,
// as a property before the window is mapped and as requests to the window
// manager after. Without an X11 display, or where the X11 display is a
// Wayland desktop's (XWayland), whose compositor does not read the
// properties, it is not available and does nothing.
std::unique_ptr<WindowDesktops> makeX11WindowDesktops();

} // namespace orvantix::platform
