/*
 * Grabs each shortcut's key on the root window over an xcb connection of its own and reports a
 * grabbed press followed by its release through keyUp. The connection opens on the first grab:
 * ensureConnection turns on XKB detectable auto-repeat, loads the key symbol table, finds the
 * NumLock modifier and wakes readEvents through a QSocketNotifier on the socket. grab keeps all of
 * a shortcut's grabs or none, and m_grabs and m_pressed link grabbing to event handling. A
 * keyboard mapping change rereads symbols and lock masks, drops pending presses and calls
 * regrabAll; a lost connection is never reopened.
 */
#include "XcbGlobalShortcuts.h"

#include "platform/session/DesktopSession.h"

#include "core/AppLog.h"

#include <QSocketNotifier>
#include <QTimer>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// xkb.h names a field "explicit", which C++ reserves.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <memory>

namespace orvantix::platform {

namespace {

// The CapsLock modifier, grabbed alongside NumLock so either state still matches.
constexpr quint16 lockMask = XCB_MOD_MASK_LOCK;
// The modifiers a shortcut may hold: Shift, Control, Alt (Mod1), Super (Mod4).
constexpr quint16 shortcutModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// xcb hands out replies, errors, events and keycode lists allocated with malloc, which the caller
// must free.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

} // namespace

XcbGlobalShortcuts::XcbGlobalShortcuts(const QByteArray& display)
    : m_display(display)
{
}

GlobalShortcuts::Reach XcbGlobalShortcuts::reach() const
{
    // On Wayland an X11 connection only sees keys typed into XWayland windows.
    return DesktopSession::isWayland() ? Reach::x11WindowsOnly : Reach::everywhere;
}

XcbGlobalShortcuts::~XcbGlobalShortcuts()
{
    disconnectFromServer();
}

bool XcbGlobalShortcuts::ensureConnection()
{
    if (m_connection)
        return true;
    // A failed or lost connection is not retried, so each later grab fails at once without
    // reconnecting or logging again.
    if (m_connectFailed)
        return false;
    int screenNumber = 0;
    xcb_connection_t* connection =
        xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), &screenNumber);
    // xcb_connect returns an error-state connection rather than null, and that must still be
    // disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        m_connectFailed = true;
        appLog().error(QStringLiteral("Global shortcuts are not available: cannot connect to the X display"));
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The screen number comes from the display name, for example ":0.1" picks the second root.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    m_connection = connection;
    m_root = screens.data->root;
    // A held key then repeats as presses only, with one release at the end,
    // so holding a shortcut fires it once.
    XcbReply<xcb_xkb_use_extension_reply_t> xkb(xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
    // The flags reply is kept only so it gets freed; without XKB the repeat pairs are filtered in
    // readEvents.
    if (xkb && xkb->supported) {
        const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        XcbReply<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
            connection, xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
    }
    // The symbol table must exist before updateLockMasks looks up Num_Lock in it.
    m_symbols = xcb_key_symbols_alloc(connection);
    updateLockMasks();
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XcbGlobalShortcuts::readEvents);
    return true;
}

void XcbGlobalShortcuts::disconnectFromServer()
{
    if (!m_connection)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    for (const Grab& grab : m_grabs)
        releaseGrab(grab);
    m_grabs.clear();
    xcb_flush(m_connection);
    xcb_key_symbols_free(m_symbols);
    m_symbols = nullptr;
    xcb_disconnect(m_connection);
    m_connection = nullptr;
}

void XcbGlobalShortcuts::updateLockMasks()
{
    // NumLock is whichever modifier the Num_Lock key is mapped to (Mod2 almost
    // everywhere).
    m_numLockMask = 0;
    // The keycode list ends with XCB_NO_SYMBOL (0).
    std::unique_ptr<xcb_keycode_t, FreeDeleter> numLockCodes(xcb_key_symbols_get_keycode(m_symbols, XK_Num_Lock));
    XcbReply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (numLockCodes && mapping) {
        // The table holds 8 modifiers (Shift, Lock, Control, Mod1 to Mod5) with perModifier
        // keycodes each; Num_Lock found in row 4 gives 1 << 4 = 0x10, which is Mod2.
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
        const int perModifier = mapping->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                // A keycode of 0 is an empty slot in its modifier's row.
                for (const xcb_keycode_t* n = numLockCodes.get(); code != 0 && *n != XCB_NO_SYMBOL; ++n) {
                    if (*n == code)
                        m_numLockMask = static_cast<quint16>(1u << modifier);
                }
            }
        }
    }
    // With no Num_Lock key or no mapping reply, Mod2 is assumed.
    if (m_numLockMask == 0)
        m_numLockMask = XCB_MOD_MASK_2;
}

std::vector<quint16> XcbGlobalShortcuts::lockCombinations(quint16 numLockMask)
{
    // With NumLock on Mod2 this gives 0, 0x02, 0x10 and 0x12: the shortcut matches with neither,
    // either or both locks on.
    return {0, lockMask, numLockMask, static_cast<quint16>(lockMask | numLockMask)};
}

bool XcbGlobalShortcuts::grab(const QString& name, const Shortcut& shortcut)
{
    if (!ensureConnection())
        return false;
    // A key outside the table, or with no keycode on this keyboard, cannot be grabbed.
    const auto key = keyForCarbonCode(shortcut.carbonKeyCode);
    if (!key)
        return false;
    std::unique_ptr<xcb_keycode_t, FreeDeleter> keycodes(xcb_key_symbols_get_keycode(m_symbols, key->keysym));
    if (!keycodes || *keycodes == XCB_NO_SYMBOL)
        return false;

    const quint16 modifiers = xModifiersForCarbon(shortcut.carbonModifiers);
    std::vector<Grab> made;
    std::vector<xcb_void_cookie_t> cookies;
    // Each distinct keycode gets four checked grabs, one per lock combination, so each failure
    // comes back with its own request.
    for (const xcb_keycode_t* code = keycodes.get(); *code != XCB_NO_SYMBOL; ++code) {
        // A keysym may sit on several keycodes; one grab per keycode is enough.
        if (std::any_of(made.begin(), made.end(), [&](const Grab& g) { return g.keycode == *code; }))
            continue;
        // Recorded before the checks, so a failure can release every grab this call made.
        made.push_back({name, *code, modifiers, m_numLockMask});
        for (quint16 locks : lockCombinations(m_numLockMask)) {
            cookies.push_back(xcb_grab_key_checked(m_connection, 1, m_root, modifiers | locks, *code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    // All requests are sent before any is checked, and every cookie is checked so none is left
    // pending.
    bool ok = true;
    for (xcb_void_cookie_t cookie : cookies) {
        XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie));
        if (error) {
            ok = false;
            if (error->error_code == XCB_ACCESS)
                appLog().error(QStringLiteral("Another program already uses the keys of \"%1\"").arg(name));
        }
    }
    // One failed combination fails the whole shortcut: no partial grab is kept in m_grabs.
    if (!ok) {
        for (const Grab& g : made)
            releaseGrab(g);
        xcb_flush(m_connection);
    } else {
        m_grabs.insert(m_grabs.end(), made.begin(), made.end());
    }
    // Checking the requests may have queued events that the socket will not
    // announce again.
    QTimer::singleShot(0, this, &XcbGlobalShortcuts::readEvents);
    return ok;
}

void XcbGlobalShortcuts::ungrab(const QString& name)
{
    // Without a connection no grab exists to release.
    if (!m_connection)
        return;
    for (const Grab& g : m_grabs) {
        if (g.name == name)
            releaseGrab(g);
    }
    std::erase_if(m_grabs, [&](const Grab& g) { return g.name == name; });
    // A pending press of the removed shortcut must not fire on its later release.
    std::erase_if(m_pressed, [&](const auto& entry) { return entry.second == name; });
    xcb_flush(m_connection);
}

void XcbGlobalShortcuts::releaseGrab(const Grab& grab)
{
    // Uses the NumLock mask stored with the grab, since the current one may have changed after a
    // mapping change.
    for (quint16 locks : lockCombinations(grab.numLockMask))
        xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers | locks);
}

void XcbGlobalShortcuts::readEvents()
{
    if (!m_connection)
        return;
    // Take every waiting event first: without detectable auto-repeat a held
    // key repeats as a release and a press with the same time stamp, which
    // must not fire the shortcut.
    std::vector<XcbReply<xcb_generic_event_t>> events;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
        events.emplace_back(event);
    // The grabs died with the connection, so they are forgotten without ungrab requests, and
    // m_connectFailed stops ensureConnection from reconnecting.
    if (xcb_connection_has_error(m_connection)) {
        appLog().error(QStringLiteral("The X connection of the global shortcuts was lost"));
        delete m_notifier;
        m_notifier = nullptr;
        xcb_key_symbols_free(m_symbols);
        m_symbols = nullptr;
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        m_grabs.clear();
        m_connectFailed = true;
        return;
    }
    for (size_t i = 0; i < events.size(); ++i) {
        const xcb_generic_event_t* event = events[i].get();
        // The high bit only marks an event sent by another client.
        switch (event->response_type & 0x7f) {
        case XCB_KEY_PRESS: {
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
            handleKeyPress(press->detail, press->state);
            break;
        }
        case XCB_KEY_RELEASE: {
            const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event);
            // A release followed by a press of the same keycode with the same time stamp is one
            // repeat: both are skipped and the key counts as still held.
            if (i + 1 < events.size() && (events[i + 1]->response_type & 0x7f) == XCB_KEY_PRESS) {
                const auto* next = reinterpret_cast<const xcb_key_press_event_t*>(events[i + 1].get());
                if (next->detail == release->detail && next->time == release->time) {
                    ++i; // auto-repeat: the key is still held
                    break;
                }
            }
            handleKeyRelease(release->detail);
            break;
        }
        case XCB_MAPPING_NOTIFY: {
            auto* mapping = reinterpret_cast<xcb_mapping_notify_event_t*>(events[i].get());
            // Pointer button mapping does not affect key grabs.
            if (mapping->request == XCB_MAPPING_POINTER)
                break;
            xcb_refresh_keyboard_mapping(m_symbols, mapping);
            updateLockMasks();
            // After a remap a pending keycode may mean another key, so its release must not fire.
            m_pressed.clear();
            regrabAll();
            break;
        }
        default:
            break;
        }
    }
}

void XcbGlobalShortcuts::handleKeyPress(quint8 keycode, quint16 state)
{
    // Lock bits and other modifiers are masked off, so state 0x14 (Control with NumLock on Mod2)
    // matches a Control grab (0x04).
    const quint16 held = state & shortcutModifiers;
    for (const Grab& g : m_grabs) {
        if (g.keycode == keycode && g.modifiers == held) {
            // The name is remembered by keycode, so releasing the modifiers before the key still
            // fires the shortcut.
            m_pressed[keycode] = g.name;
            return;
        }
    }
}

void XcbGlobalShortcuts::handleKeyRelease(quint8 keycode)
{
    const auto it = m_pressed.find(keycode);
    // A release with no recorded press, such as a key pressed with other modifiers, fires nothing.
    if (it == m_pressed.end())
        return;
    const QString name = it->second;
    m_pressed.erase(it);
    // The shortcut is reported only here, on release, once per press.
    keyUp(name);
}

} // namespace orvantix::platform
