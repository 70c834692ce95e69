#pragma once

#include <QKeySequence>
#include <QtGlobal>
#include <optional>

namespace orvantix::platform {

// A global shortcut in its stored form: the key as the other desktop
// platform's virtual key code and the modifiers as its modifier flags. The
// settings keep shortcuts in that form, so one table maps it to X keysyms and
// Qt keys.
struct Shortcut {
    int carbonKeyCode = 0;
    int carbonModifiers = 0;

    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// The modifier flags of the stored form.
namespace CarbonModifier {
inline constexpr int command = 0x0100; // the Super key here
inline constexpr int shift = 0x0200;
inline constexpr int option = 0x0800; // Alt
inline constexpr int control = 0x1000;
inline constexpr int all = command | shift | option | control;
} // namespace CarbonModifier

// One key of the table.
struct KeyMapping {
    int carbonKeyCode;
    quint32 keysym; // the X keysym whose keycode is grabbed
    int qtKey;      // Qt::Key
    bool keypad;    // a key of the numeric keypad (Qt reports it with KeypadModifier)
};

// The mapping of a stored key code, or none for a code the table lacks.
std::optional<KeyMapping> keyForCarbonCode(int carbonKeyCode);
// The stored key code of a Qt key as a key event reports it; none for keys
// that cannot be a shortcut (modifiers alone, unknown keys).
std::optional<int> carbonCodeForQtKey(int qtKey, bool keypad);

// Modifier conversions. Bits of the stored form outside CarbonModifier::all
// are ignored.
Qt::KeyboardModifiers qtModifiersForCarbon(int carbonModifiers);
int carbonModifiersForQt(Qt::KeyboardModifiers modifiers);
// X modifier mask (ShiftMask, ControlMask, Mod1 for Alt, Mod4 for Super).
quint16 xModifiersForCarbon(int carbonModifiers);

// The key sequence a menu item shows for a shortcut; empty when the key is not
// in the table.
QKeySequence keySequenceFor(const Shortcut& shortcut);

// Whether a key may form a shortcut without any modifier (function keys).
bool allowedWithoutModifiers(int carbonKeyCode);

} // namespace orvantix::platform
