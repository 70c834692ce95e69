#pragma once

#include "platform/shortcuts/GlobalShortcuts.h"

#include <map>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;
struct _XCBKeySymbols;

namespace orvantix::platform {

// Global shortcuts over X11 key grabs on the root window, through a
// connection of our own. Each shortcut is grabbed with every combination of
// NumLock and CapsLock, so it holds whatever their state. A shortcut fires
// when its key is released after a press with the right modifiers; the
// modifiers are checked on the press, since they may be released first.
class XcbGlobalShortcuts final : public GlobalShortcuts {
public:
    // `display`: an X display name; empty for $DISPLAY.
    explicit XcbGlobalShortcuts(const QByteArray& display = {});
    ~XcbGlobalShortcuts() override;

    // Inside a Wayland session X11 sees only the keys typed into X11 windows.
    Reach reach() const override;

protected:
    bool grab(const QString& name, const Shortcut& shortcut) override;
    void ungrab(const QString& name) override;

private:
    struct Grab {
        QString name;
        quint8 keycode;
        quint16 modifiers;
        quint16 numLockMask; // the NumLock modifier when the grab was made
    };

    bool ensureConnection();
    void disconnectFromServer();
    void readEvents();
    void handleKeyPress(quint8 keycode, quint16 state);
    void handleKeyRelease(quint8 keycode);
    void updateLockMasks();
    static std::vector<quint16> lockCombinations(quint16 numLockMask);
    void releaseGrab(const Grab& grab);

    QByteArray m_display;
    xcb_connection_t* m_connection = nullptr;
    _XCBKeySymbols* m_symbols = nullptr;
    quint32 m_root = 0;
    QSocketNotifier* m_notifier = nullptr;
    quint16 m_numLockMask = 0;
    bool m_connectFailed = false;
    std::vector<Grab> m_grabs;
    // Keys pressed with a shortcut's modifiers, waiting for their release.
    std::map<quint8, QString> m_pressed;
};

} // namespace orvantix::platform
