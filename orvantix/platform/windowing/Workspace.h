#pragma once

#include <QtGlobal>

#include <memory>
#include <optional>

namespace orvantix::platform {

// An application of the desktop as the workspace sees it: under X11, one of
// its top-level windows, which activating brings forward.
struct RunningApplication {
    quint64 window = 0;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// The desktop's notion of the application in front.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The application whose window has the keyboard now; none when the window
    // system does not say.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // Brings `application` to the front with the keyboard. Nothing happens
    // when it has gone meanwhile.
    virtual void activate(const RunningApplication& application) = 0;

    static Workspace& instance();
    // Installs another implementation (a test's fake); nullptr: back to X11.
    static void setInstance(std::unique_ptr<Workspace> replacement);
};

// The X11 implementation over the application's own display connection: the
// window manager's _NET_ACTIVE_WINDOW, read from and requested of the root
// window. Without an X11 display there is no frontmost application.
std::unique_ptr<Workspace> makeX11Workspace();

} // namespace orvantix::platform
