#pragma once

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace orvantix::platform {

// One on-screen window as the window list reports it. Any entry may be
// missing, as the window system does not always know it.
struct WindowRecord {
    // Top-left coordinates of the primary screen, logical pixels, including
    // the window manager's frame.
    std::optional<QRectF> bounds;
    // The application that owns the window.
    std::optional<QString> ownerName;
    // The window's title; may be empty.
    std::optional<QString> windowName;

    friend bool operator==(const WindowRecord&, const WindowRecord&) = default;
};

// The on-screen top-level windows of the desktop, front to back, without
// desktop elements (the desktop itself, panels and docks).
class WindowList {
public:
    virtual ~WindowList() = default;

    // Empty when the window system gives no list.
    virtual std::vector<WindowRecord> onScreenWindows() = 0;

    // The X11 window list where the program sees the whole X11 desktop;
    // elsewhere (a Wayland session, which lets no program list the windows
    // of others) an empty list.
    static WindowList& instance();
    // Installs another implementation (a test's fake); nullptr: back to the
    // platform's.
    static void setInstance(std::unique_ptr<WindowList> replacement);
};

// A window list that never has a window, and says so once in the log.
std::unique_ptr<WindowList> makeEmptyWindowList();

// The X11 window list of the given display (the DISPLAY variable when empty).
// With an EWMH window manager it follows the manager's stacking list; without
// one, the root window's stacking order.
std::unique_ptr<WindowList> makeX11WindowList(const QByteArray& displayName = {});

} // namespace orvantix::platform
