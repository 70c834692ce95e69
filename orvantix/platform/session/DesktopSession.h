#pragma once

namespace orvantix::platform::DesktopSession {

// A Wayland session: WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE is
// "wayland". The program may still run on X11 inside one, through XWayland.
bool isWayland();

// Whether the program sees the whole desktop through X11: it runs on Qt's xcb
// platform outside a Wayland session. Only there do the window list, the
// pointer's position and key grabs reach every window; under XWayland they
// reach X11 windows alone.
bool hasWholeX11Desktop();

// Whether the program's windows are Wayland surfaces (Qt's wayland
// platform). The compositor then places them, and a program can neither
// position them nor set their opacity.
bool hasWaylandWindows();

} // namespace orvantix::platform::DesktopSession
