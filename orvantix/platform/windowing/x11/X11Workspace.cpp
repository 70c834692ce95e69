// The application in front under X11 (EWMH): the window manager publishes the
// active window in _NET_ACTIVE_WINDOW on the root window and activates another
// one when asked through a client message of that name. The request says it
// comes from a pager (source indication 2), as a user's own choice: managers
// that keep applications from stealing the focus honour those.
#include "platform/ServiceHolder.h"
#include "platform/windowing/Workspace.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace orvantix::platform {

namespace {

// The source indication goes in the first data item of the request; 1 would mark an ordinary
// application.
constexpr uint32_t sourcePager = 2;

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_connection_t* connection()
{
    // Only the application's own Qt connection is used. Where Qt runs on no X11 platform, the
    // native interface is null and both methods do nothing.
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c)
{
    // The root of the first screen the server lists; None when it lists no screen.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : xcb_window_t(XCB_WINDOW_NONE);
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool windowExists(xcb_connection_t* c, xcb_window_t window)
{
    // The error for a window that has gone is taken here and freed, so it does not reach the
    // application's event handling.
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error));
    std::free(error);
    return reply != nullptr;
}

class X11Workspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override
    {
        xcb_connection_t* c = connection();
        if (!c)
            return std::nullopt;
        const xcb_atom_t active = internAtom(c, "_NET_ACTIVE_WINDOW");
        if (active == XCB_ATOM_NONE)
            return std::nullopt;
        // Asks for one 32-bit item of type WINDOW. A manager that has not set the property, or
        // that set another type, leaves no usable value.
        const auto cookie = xcb_get_property(c, 0, rootWindow(c), active, XCB_ATOM_WINDOW, 0, 1);
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            return std::nullopt;
        const xcb_window_t window = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
        // The manager writes None when no window is active.
        if (window == XCB_WINDOW_NONE)
            return std::nullopt;
        return RunningApplication{window};
    }

    void activate(const RunningApplication& application) override
    {
        xcb_connection_t* c = connection();
        const auto window = static_cast<xcb_window_t>(application.window);
        // A window that has gone is dropped here, before any request for it is sent.
        if (!c || window == XCB_WINDOW_NONE || !windowExists(c, window))
            return;
        const xcb_atom_t active = internAtom(c, "_NET_ACTIVE_WINDOW");
        if (active == XCB_ATOM_NONE)
            return;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = active;
        event.data.data32[0] = sourcePager;
        // The second item is the request's timestamp; the third, the requester's active window,
        // stays 0.
        event.data.data32[1] = XCB_CURRENT_TIME;
        // Sent to the root window with the substructure masks, the message reaches the window
        // manager, which listens there.
        xcb_send_event(c, 0, rootWindow(c),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        // Flushed at once, as no later request may follow to push the message out.
        xcb_flush(c);
    }
};

ServiceHolder<Workspace>& holder()
{
    static ServiceHolder<Workspace> instance([] { return makeX11Workspace(); });
    return instance;
}

} // namespace

std::unique_ptr<Workspace> makeX11Workspace()
{
    return std::make_unique<X11Workspace>();
}

Workspace& Workspace::instance()
{
    return holder().get();
}

void Workspace::setInstance(std::unique_ptr<Workspace> replacement)
{
    holder().set(std::move(replacement));
}

} // namespace orvantix::platform
