// Desktops of a window under X11 (EWMH). The window manager owns the desktop
// of a mapped window, so a mapped window asks it through client messages to
// the root window; an unmapped one carries the properties the manager reads
// when it maps the window. Some managers honour only _NET_WM_DESKTOP =
// 0xFFFFFFFF for "every desktop", others only the sticky state: both are
// set.
#include "platform/ServiceHolder.h"
#include "platform/windowing/WindowDesktops.h"

#include "platform/session/DesktopSession.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace orvantix::platform {

namespace {

constexpr uint32_t allDesktopsValue = 0xFFFFFFFF;
// _NET_WM_STATE actions and the source indication of a normal application.
constexpr uint32_t stateRemove = 0;
constexpr uint32_t stateAdd = 1;
constexpr uint32_t sourceApplication = 1;

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::optional<uint32_t> cardinalProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property)
{
    const auto cookie = xcb_get_property(c, 0, window, property, XCB_ATOM_CARDINAL, 0, 1);
    std::unique_ptr<xcb_get_property_reply_t, FreeDeleter> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

bool isMapped(xcb_connection_t* c, xcb_window_t window)
{
    const auto cookie = xcb_get_window_attributes(c, window);
    std::unique_ptr<xcb_get_window_attributes_reply_t, FreeDeleter> reply(
        xcb_get_window_attributes_reply(c, cookie, nullptr));
    return reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window)
{
    const auto cookie = xcb_get_geometry(c, window);
    std::unique_ptr<xcb_get_geometry_reply_t, FreeDeleter> reply(xcb_get_geometry_reply(c, cookie, nullptr));
    return reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
}

void sendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                const std::array<uint32_t, 5>& data)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (size_t i = 0; i < data.size(); ++i)
        event.data.data32[i] = data[i];
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

class X11WindowDesktops final : public WindowDesktops {
public:
    void setOnAllDesktops(QWindow* window, bool allDesktops) override
    {
        const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!window || !x11 || !x11->connection())
            return;
        xcb_connection_t* c = x11->connection();
        const auto id = static_cast<xcb_window_t>(window->winId());
        const xcb_window_t root = rootOf(c, id);
        const xcb_atom_t wmDesktop = internAtom(c, "_NET_WM_DESKTOP");
        const xcb_atom_t currentDesktop = internAtom(c, "_NET_CURRENT_DESKTOP");
        const xcb_atom_t wmState = internAtom(c, "_NET_WM_STATE");
        const xcb_atom_t sticky = internAtom(c, "_NET_WM_STATE_STICKY");
        if (root == XCB_WINDOW_NONE || wmDesktop == XCB_ATOM_NONE)
            return;

        const uint32_t desktop
            = allDesktops ? allDesktopsValue : cardinalProperty(c, root, currentDesktop).value_or(0);
        if (isMapped(c, id)) {
            sendToRoot(c, root, id, wmDesktop, {desktop, sourceApplication, 0, 0, 0});
            sendToRoot(c, root, id, wmState,
                       {allDesktops ? stateAdd : stateRemove, sticky, XCB_ATOM_NONE, sourceApplication, 0});
        } else {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, wmDesktop, XCB_ATOM_CARDINAL, 32, 1, &desktop);
            // Qt writes _NET_WM_STATE itself when it maps the window, so the
            // sticky state of an unmapped window is left to the desktop number.
        }
        xcb_flush(c);
    }

    bool isAvailable() const override
    {
        const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        return x11 && x11->connection() && !DesktopSession::isWayland();
    }
};

ServiceHolder<WindowDesktops>& holder()
{
    static ServiceHolder<WindowDesktops> instance([] { return makeX11WindowDesktops(); });
    return instance;
}

} // namespace

std::unique_ptr<WindowDesktops> makeX11WindowDesktops()
{
    return std::make_unique<X11WindowDesktops>();
}

WindowDesktops& WindowDesktops::instance()
{
    return holder().get();
}

void WindowDesktops::setInstance(std::unique_ptr<WindowDesktops> replacement)
{
    holder().set(std::move(replacement));
}

} // namespace orvantix::platform
