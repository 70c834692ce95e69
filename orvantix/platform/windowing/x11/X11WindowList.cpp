// The window list over X11 (xcb). With an EWMH window manager the clients
// come from its _NET_CLIENT_LIST_STACKING; without one from the root window's
// children, which X keeps in stacking order. Bounds are those of the
// top-level window that holds the client (its frame, decorations included).
#include "platform/ServiceHolder.h"
#include "platform/session/DesktopSession.h"
#include "platform/session/ScreenCoordinates.h"
#include "platform/windowing/WindowList.h"

#include "core/AppLog.h"

#include <QFile>
#include <QSysInfo>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <cstdlib>

namespace orvantix::platform {

namespace {

// Every xcb reply is one block allocated with malloc by libxcb, so the smart pointers here free it
// with std::free rather than delete.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Takes a reply, dropping its error: a window that vanished meanwhile simply
// gives no reply.
template <typename T, typename Cookie>
Reply<T> takeReply(T* (*replyFunction)(xcb_connection_t*, Cookie, xcb_generic_error_t**), xcb_connection_t* c,
                   Cookie cookie)
{
    // Passing an error pointer makes xcb hand a failed request's error to this caller instead of
    // the event queue. It is freed unread, so a bad window only yields a null reply.
    xcb_generic_error_t* error = nullptr;
    Reply<T> reply(replyFunction(c, cookie, &error));
    std::free(error);
    return reply;
}

using PropertyReply = Reply<xcb_get_property_reply_t>;

// Asks for up to 65536 32-bit units of any type, enough for a whole title or client list. values32
// and bytes then check the reply's format.
xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property)
{
    return xcb_get_property(c, 0, window, property, XCB_ATOM_ANY, 0, 1 << 16);
}

PropertyReply takeProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie)
{
    PropertyReply reply = takeReply(xcb_get_property_reply, c, cookie);
    // A reply of type None means the window lacks the property. Turning it into null lets callers
    // test for presence with the pointer alone, as hasWmState and nameOf do.
    if (reply && reply->type == XCB_ATOM_NONE)
        reply.reset(); // the property is not set
    return reply;
}

template <typename T>
std::vector<T> values32(const PropertyReply& reply)
{
    // Only format 32 holds 32-bit items. The value length is in bytes, so a 12-byte value gives
    // three items; any other format, or no reply, gives an empty list.
    if (!reply || reply->format != 32)
        return {};
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<T>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

QByteArray bytes(const PropertyReply& reply)
{
    // Only 8-bit data is read as text; a 32-bit value given here yields an empty array.
    if (!reply || reply->format != 8)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// A connection of its own, opened for one listing and closed with it. It is usable only when the
// root window, the EWMH atoms and the WM_STATE atom were all found.
class Connection {
public:
    explicit Connection(const QByteArray& displayName)
    {
        int screenNumber = 0;
        // An empty name leaves the choice to xcb, which reads DISPLAY; screenNumber receives that
        // display's screen, for example 1 for ":0.1".
        m_c = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
        // On failure xcb_connect returns a connection in an error state rather than null, so the
        // destructor still disconnects it. Returning here leaves m_root at None, which makes
        // usable() false.
        if (xcb_connection_has_error(m_c))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        // Steps to the display's screen. A number past the last screen ends with rem at 0, and the
        // connection stays unusable.
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem)
            return;
        m_root = screens.data->root;

        // The EWMH atoms and WM_STATE are all requested before any reply is awaited, so both
        // lookups share one round trip.
        xcb_intern_atom_cookie_t* ewmhCookies = xcb_ewmh_init_atoms(m_c, &m_ewmh);
        const auto wmStateCookie = xcb_intern_atom(m_c, 0, 8, "WM_STATE");
        // Only when these replies succeed does the destructor wipe m_ewmh.
        m_ewmhReady = xcb_ewmh_init_atoms_replies(&m_ewmh, ewmhCookies, nullptr);
        if (auto reply = takeReply(xcb_intern_atom_reply, m_c, wmStateCookie))
            m_wmState = reply->atom;
    }
    ~Connection()
    {
        if (m_ewmhReady)
            xcb_ewmh_connection_wipe(&m_ewmh);
        xcb_disconnect(m_c);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool usable() const { return m_root != XCB_WINDOW_NONE && m_ewmhReady && m_wmState != XCB_ATOM_NONE; }
    xcb_connection_t* c() const { return m_c; }
    xcb_window_t root() const { return m_root; }
    const xcb_ewmh_connection_t& ewmh() const { return m_ewmh; }
    xcb_atom_t wmState() const { return m_wmState; }

private:
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_ewmh_connection_t m_ewmh{};
    bool m_ewmhReady = false;
    xcb_atom_t m_wmState = XCB_ATOM_NONE;
};

// The first window named by a 32-bit property; none when the property is unset or empty.
std::optional<xcb_window_t> windowProperty(const Connection& x, xcb_window_t window, xcb_atom_t property)
{
    const auto windows = values32<xcb_window_t>(takeProperty(x.c(), askProperty(x.c(), window, property)));
    if (windows.empty())
        return std::nullopt;
    return windows.front();
}

// A window manager that follows EWMH names a check window of its own on the
// root window, and that window names itself. A manager that has exited leaves
// the root property behind but no longer the window.
bool hasEwmhWindowManager(const Connection& x)
{
    const auto check = windowProperty(x, x.root(), x.ewmh()._NET_SUPPORTING_WM_CHECK);
    // A stale root property names a window that no longer exists, so reading its property fails.
    // The comparison is then false, and the root window's children are used instead.
    return check && windowProperty(x, *check, x.ewmh()._NET_SUPPORTING_WM_CHECK) == check;
}

std::vector<xcb_window_t> children(const Connection& x, xcb_window_t window)
{
    // A window that has gone gives no tree and so no children. X lists the children bottom to top.
    auto tree = takeReply(xcb_query_tree_reply, x.c(), xcb_query_tree(x.c(), window));
    if (!tree)
        return {};
    const xcb_window_t* list = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(list, list + xcb_query_tree_children_length(tree.get()));
}

bool hasWmState(const Connection& x, xcb_window_t window)
{
    // A length of 0 asks only whether the property exists. The reply still carries its type, which
    // takeProperty turns into null when it is None.
    return bool(takeProperty(x.c(), xcb_get_property(x.c(), 0, window, x.wmState(), XCB_ATOM_ANY, 0, 0)));
}

// The client inside a top-level window: the window itself when nothing
// manages it or it carries WM_STATE, else the first descendant that does
// (inside a frame of a manager without EWMH).
xcb_window_t clientOf(const Connection& x, xcb_window_t topLevel, int depth = 0)
{
    if (hasWmState(x, topLevel))
        return topLevel;
    // Depth first over the children, bottom to top, at most three levels down. A deeper branch
    // without WM_STATE returns None, so the search goes on to its siblings.
    if (depth < 3) {
        for (xcb_window_t child : children(x, topLevel)) {
            const xcb_window_t client = clientOf(x, child, depth + 1);
            if (client != XCB_WINDOW_NONE)
                return client;
        }
    }
    // Example: frame F holds wrapper W, which holds client C with WM_STATE. F and W fail, and C is
    // passed back up to F. When nothing below F has WM_STATE, F stands for itself.
    return depth == 0 ? topLevel : xcb_window_t(XCB_WINDOW_NONE);
}

// Front to back: the stacking lists are bottom to top.
std::vector<xcb_window_t> clientsFrontToBack(const Connection& x)
{
    std::vector<xcb_window_t> clients;
    // _NET_CLIENT_LIST_STACKING is used only when a live manager confirms its check window. An
    // empty list from it also falls back to the root window's children.
    if (hasEwmhWindowManager(x))
        clients = values32<xcb_window_t>(
            takeProperty(x.c(), askProperty(x.c(), x.root(), x.ewmh()._NET_CLIENT_LIST_STACKING)));
    if (clients.empty()) {
        for (xcb_window_t topLevel : children(x, x.root())) {
            auto attributes = takeReply(xcb_get_window_attributes_reply, x.c(),
                                        xcb_get_window_attributes(x.c(), topLevel));
            // Menus and tooltips bypass the window manager; they are no
            // application windows.
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect)
                clients.push_back(clientOf(x, topLevel));
        }
    }
    std::reverse(clients.begin(), clients.end());
    return clients;
}

// The ancestor of a window that is a child of the root window.
xcb_window_t topLevelOf(const Connection& x, xcb_window_t window)
{
    // Walks up at most eight parents; a window nested deeper gives its eighth ancestor. A failed
    // query (the window has gone) returns the window reached so far.
    for (int depth = 0; depth < 8; ++depth) {
        auto tree = takeReply(xcb_query_tree_reply, x.c(), xcb_query_tree(x.c(), window));
        if (!tree || tree->parent == x.root() || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
    return window;
}

std::optional<QRectF> boundsOf(const Connection& x, xcb_window_t window)
{
    const xcb_window_t topLevel = topLevelOf(x, window);
    // The top-level window is a child of the root window, so its x and y are screen coordinates in
    // device pixels.
    auto geometry = takeReply(xcb_get_geometry_reply, x.c(), xcb_get_geometry(x.c(), topLevel));
    if (!geometry)
        return std::nullopt;
    // The border lies outside the width and height on both sides: a 200×100 window with border 1
    // measures 202×102. x and y already name the border's outer corner.
    const int border = 2 * geometry->border_width;
    return QRectF(geometry->x, geometry->y, geometry->width + border, geometry->height + border);
}

// The title: _NET_WM_NAME in UTF-8, else WM_NAME, which older clients write
// in Latin-1.
std::optional<QString> nameOf(const Connection& x, const PropertyReply& netName, const PropertyReply& name)
{
    // A _NET_WM_NAME that is set but empty gives an empty title; it does not fall back to WM_NAME.
    if (netName)
        return QString::fromUtf8(bytes(netName));
    if (name) {
        // A WM_NAME of type UTF8_STRING is decoded as UTF-8, any other type as Latin-1.
        if (name->type == x.ewmh().UTF8_STRING)
            return QString::fromUtf8(bytes(name));
        return QString::fromLatin1(bytes(name));
    }
    return std::nullopt;
}

// The process name of a local client that names its process.
std::optional<QString> processNameOf(const PropertyReply& pid, const PropertyReply& machine)
{
    const auto pids = values32<uint32_t>(pid);
    // WM_CLIENT_MACHINE names the host the pid belongs to. /proc is read only when that equals
    // this host's name, so a remote client's pid is never looked up here.
    if (pids.empty() || QString::fromLatin1(bytes(machine)) != QSysInfo::machineHostName())
        return std::nullopt;
    // comm holds the process's short name, ended by a newline that trimmed() removes.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pids.front()));
    if (!comm.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString name = QString::fromUtf8(comm.readAll()).trimmed();
    return name.isEmpty() ? std::nullopt : std::optional(name);
}

// The owning application: the class of WM_CLASS ("instance\0class\0"), else
// its instance, else the client's process name.
std::optional<QString> ownerOf(const PropertyReply& wmClass, const PropertyReply& pid, const PropertyReply& machine)
{
    // "xterm\0XTerm\0" splits into "xterm", "XTerm" and "": index 1 gives XTerm. With an empty
    // class, "xterm" is used. Without WM_CLASS there is one empty part, and the process name is
    // tried.
    const QList<QByteArray> parts = bytes(wmClass).split('\0');
    for (int i : {1, 0}) {
        if (i < parts.size() && !parts[i].isEmpty())
            return QString::fromLocal8Bit(parts[i]);
    }
    return processNameOf(pid, machine);
}

bool containsAny(const std::vector<xcb_atom_t>& atoms, std::initializer_list<xcb_atom_t> wanted)
{
    return std::any_of(atoms.begin(), atoms.end(),
                       [&](xcb_atom_t atom) { return std::find(wanted.begin(), wanted.end(), atom) != wanted.end(); });
}

// The cookies of one client's requests. Each must be taken exactly once, even for a window that is
// then skipped, so that no reply is left unread on the connection.
struct PendingWindow {
    xcb_window_t window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t type, state, netName, name, wmClass, pid, machine;
};

class X11WindowList final : public WindowList {
public:
    explicit X11WindowList(QByteArray displayName)
        : m_displayName(std::move(displayName))
    {
    }

    std::vector<WindowRecord> onScreenWindows() override
    {
        // Each call opens a display connection of its own and closes it on return, apart from the
        // application's connection.
        Connection x(m_displayName);
        if (!x.usable()) {
            appLog().error(QStringLiteral("Cannot list the windows: no X display"));
            return {};
        }
        const xcb_ewmh_connection_t& ewmh = x.ewmh();
        xcb_connection_t* c = x.c();

        // Ask for everything at once, then read the answers in order.
        std::vector<PendingWindow> pending;
        for (xcb_window_t window : clientsFrontToBack(x)) {
            pending.push_back({window, xcb_get_window_attributes(c, window),
                               askProperty(c, window, ewmh._NET_WM_WINDOW_TYPE),
                               askProperty(c, window, ewmh._NET_WM_STATE), askProperty(c, window, ewmh._NET_WM_NAME),
                               askProperty(c, window, XCB_ATOM_WM_NAME), askProperty(c, window, XCB_ATOM_WM_CLASS),
                               askProperty(c, window, ewmh._NET_WM_PID),
                               askProperty(c, window, XCB_ATOM_WM_CLIENT_MACHINE)});
        }

        // The first screen serves as the primary one, whose top-left becomes the origin of the
        // bounds. With no screens, a null rectangle is passed as the origin.
        const std::vector<ScreenScale> screens = ScreenCoordinates::currentScreens();
        const QRectF primary = screens.empty() ? QRectF() : screens.front().geometry;
        std::vector<WindowRecord> records;
        for (const PendingWindow& p : pending) {
            // All seven replies are taken before the window is judged, so a skipped window leaves
            // none pending.
            auto attributes = takeReply(xcb_get_window_attributes_reply, c, p.attributes);
            const auto types = values32<xcb_atom_t>(takeProperty(c, p.type));
            const auto states = values32<xcb_atom_t>(takeProperty(c, p.state));
            const PropertyReply netName = takeProperty(c, p.netName);
            const PropertyReply name = takeProperty(c, p.name);
            const PropertyReply wmClass = takeProperty(c, p.wmClass);
            const PropertyReply pid = takeProperty(c, p.pid);
            const PropertyReply machine = takeProperty(c, p.machine);

            // Unmapped (minimised, on another desktop) or gone.
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            // Windows typed as the desktop or a dock, or marked hidden, are left out even while
            // mapped.
            if (containsAny(types, {ewmh._NET_WM_WINDOW_TYPE_DESKTOP, ewmh._NET_WM_WINDOW_TYPE_DOCK})
                || containsAny(states, {ewmh._NET_WM_STATE_HIDDEN}))
                continue;

            WindowRecord record;
            // The frame's device-pixel rectangle is converted to logical pixels with the screens'
            // scales, then moved to the primary screen's top-left origin. A window that has
            // vanished simply has no bounds.
            if (const auto device = boundsOf(x, p.window)) {
                record.bounds = ScreenCoordinates::topLeftFromQt(ScreenCoordinates::logicalFromDevice(*device, screens),
                                                                 primary);
            }
            record.ownerName = ownerOf(wmClass, pid, machine);
            record.windowName = nameOf(x, netName, name);
            records.push_back(std::move(record));
        }
        return records;
    }

private:
    QByteArray m_displayName;
};

class EmptyWindowList final : public WindowList {
public:
    std::vector<WindowRecord> onScreenWindows() override
    {
        // m_told belongs to the object, so the message appears once for each empty list created.
        if (!m_told) {
            m_told = true;
            appLog().info(QStringLiteral("The window under the mouse is not known in a Wayland session: captures go "
                                         "without it"));
        }
        return {};
    }

private:
    bool m_told = false;
};

ServiceHolder<WindowList>& holder()
{
    // A function-local static: it is built on the first call, and the language makes that
    // construction thread-safe.
    static ServiceHolder<WindowList> instance([] {
        return DesktopSession::hasWholeX11Desktop() ? makeX11WindowList() : makeEmptyWindowList();
    });
    return instance;
}

} // namespace

std::unique_ptr<WindowList> makeEmptyWindowList()
{
    return std::make_unique<EmptyWindowList>();
}

std::unique_ptr<WindowList> makeX11WindowList(const QByteArray& displayName)
{
    return std::make_unique<X11WindowList>(displayName);
}

WindowList& WindowList::instance()
{
    return holder().get();
}

void WindowList::setInstance(std::unique_ptr<WindowList> replacement)
{
    holder().set(std::move(replacement));
}

} // namespace orvantix::platform
