/*
 * Converts shortcuts between the stored key-code-and-flags form and the Qt keys, X keysyms and X
 * modifier masks the rest of the program needs. Every conversion is a linear search over one of
 * two constant tables: the key table and a four-row modifier table, with no state kept between
 * calls. The recorder goes from a key event to the stored form through carbonCodeForQtKey and
 * carbonModifiersForQt. Menus go the other way through keySequenceFor, while grabbing uses each
 * entry's keysym and xModifiersForCarbon.
 */
#include "KeyCodeTable.h"

#include <X11/keysym.h>

#include <array>

namespace orvantix::platform {

namespace {

// The virtual key codes of the stored form with the X keysym and Qt key of
// the same key on a US layout. Letters and digits are grabbed by the keycode
// that carries their keysym on the current layout.
constexpr KeyMapping table[] = {
    {0x00, XK_a, Qt::Key_A, false},
    {0x01, XK_s, Qt::Key_S, false},
    {0x02, XK_d, Qt::Key_D, false},
    {0x03, XK_f, Qt::Key_F, false},
    {0x04, XK_h, Qt::Key_H, false},
    {0x05, XK_g, Qt::Key_G, false},
    {0x06, XK_z, Qt::Key_Z, false},
    {0x07, XK_x, Qt::Key_X, false},
    {0x08, XK_c, Qt::Key_C, false},
    {0x09, XK_v, Qt::Key_V, false},
    {0x0B, XK_b, Qt::Key_B, false},
    {0x0C, XK_q, Qt::Key_Q, false},
    {0x0D, XK_w, Qt::Key_W, false},
    {0x0E, XK_e, Qt::Key_E, false},
    {0x0F, XK_r, Qt::Key_R, false},
    {0x10, XK_y, Qt::Key_Y, false},
    {0x11, XK_t, Qt::Key_T, false},
    {0x12, XK_1, Qt::Key_1, false},
    {0x13, XK_2, Qt::Key_2, false},
    {0x14, XK_3, Qt::Key_3, false},
    {0x15, XK_4, Qt::Key_4, false},
    {0x16, XK_6, Qt::Key_6, false},
    {0x17, XK_5, Qt::Key_5, false},
    {0x18, XK_equal, Qt::Key_Equal, false},
    {0x19, XK_9, Qt::Key_9, false},
    {0x1A, XK_7, Qt::Key_7, false},
    {0x1B, XK_minus, Qt::Key_Minus, false},
    {0x1C, XK_8, Qt::Key_8, false},
    {0x1D, XK_0, Qt::Key_0, false},
    {0x1E, XK_bracketright, Qt::Key_BracketRight, false},
    {0x1F, XK_o, Qt::Key_O, false},
    {0x20, XK_u, Qt::Key_U, false},
    {0x21, XK_bracketleft, Qt::Key_BracketLeft, false},
    {0x22, XK_i, Qt::Key_I, false},
    {0x23, XK_p, Qt::Key_P, false},
    {0x24, XK_Return, Qt::Key_Return, false},
    {0x25, XK_l, Qt::Key_L, false},
    {0x26, XK_j, Qt::Key_J, false},
    {0x27, XK_apostrophe, Qt::Key_Apostrophe, false},
    {0x28, XK_k, Qt::Key_K, false},
    {0x29, XK_semicolon, Qt::Key_Semicolon, false},
    {0x2A, XK_backslash, Qt::Key_Backslash, false},
    {0x2B, XK_comma, Qt::Key_Comma, false},
    {0x2C, XK_slash, Qt::Key_Slash, false},
    {0x2D, XK_n, Qt::Key_N, false},
    {0x2E, XK_m, Qt::Key_M, false},
    {0x2F, XK_period, Qt::Key_Period, false},
    {0x30, XK_Tab, Qt::Key_Tab, false},
    {0x31, XK_space, Qt::Key_Space, false},
    {0x32, XK_grave, Qt::Key_QuoteLeft, false},
    {0x33, XK_BackSpace, Qt::Key_Backspace, false},
    {0x35, XK_Escape, Qt::Key_Escape, false},
    {0x40, XK_F17, Qt::Key_F17, false},
    {0x41, XK_KP_Decimal, Qt::Key_Period, true},
    {0x43, XK_KP_Multiply, Qt::Key_Asterisk, true},
    {0x45, XK_KP_Add, Qt::Key_Plus, true},
    {0x4B, XK_KP_Divide, Qt::Key_Slash, true},
    {0x4C, XK_KP_Enter, Qt::Key_Enter, true},
    {0x4E, XK_KP_Subtract, Qt::Key_Minus, true},
    {0x4F, XK_F18, Qt::Key_F18, false},
    {0x50, XK_F19, Qt::Key_F19, false},
    {0x51, XK_KP_Equal, Qt::Key_Equal, true},
    {0x52, XK_KP_0, Qt::Key_0, true},
    {0x53, XK_KP_1, Qt::Key_1, true},
    {0x54, XK_KP_2, Qt::Key_2, true},
    {0x55, XK_KP_3, Qt::Key_3, true},
    {0x56, XK_KP_4, Qt::Key_4, true},
    {0x57, XK_KP_5, Qt::Key_5, true},
    {0x58, XK_KP_6, Qt::Key_6, true},
    {0x59, XK_KP_7, Qt::Key_7, true},
    {0x5A, XK_F20, Qt::Key_F20, false},
    {0x5B, XK_KP_8, Qt::Key_8, true},
    {0x5C, XK_KP_9, Qt::Key_9, true},
    {0x60, XK_F5, Qt::Key_F5, false},
    {0x61, XK_F6, Qt::Key_F6, false},
    {0x62, XK_F7, Qt::Key_F7, false},
    {0x63, XK_F3, Qt::Key_F3, false},
    {0x64, XK_F8, Qt::Key_F8, false},
    {0x65, XK_F9, Qt::Key_F9, false},
    {0x67, XK_F11, Qt::Key_F11, false},
    {0x69, XK_F13, Qt::Key_F13, false},
    {0x6A, XK_F16, Qt::Key_F16, false},
    {0x6B, XK_F14, Qt::Key_F14, false},
    {0x6D, XK_F10, Qt::Key_F10, false},
    {0x6F, XK_F12, Qt::Key_F12, false},
    {0x71, XK_F15, Qt::Key_F15, false},
    {0x72, XK_Insert, Qt::Key_Insert, false}, // the Help key sits where a PC keyboard has Insert
    {0x73, XK_Home, Qt::Key_Home, false},
    {0x74, XK_Prior, Qt::Key_PageUp, false},
    {0x75, XK_Delete, Qt::Key_Delete, false},
    {0x76, XK_F4, Qt::Key_F4, false},
    {0x77, XK_End, Qt::Key_End, false},
    {0x78, XK_F2, Qt::Key_F2, false},
    {0x79, XK_Next, Qt::Key_PageDown, false},
    {0x7A, XK_F1, Qt::Key_F1, false},
    {0x7B, XK_Left, Qt::Key_Left, false},
    {0x7C, XK_Right, Qt::Key_Right, false},
    {0x7D, XK_Down, Qt::Key_Down, false},
    {0x7E, XK_Up, Qt::Key_Up, false},
};

// One modifier in all three encodings. Each conversion below ORs together the target field of
// every row whose source bit is set, so a bit that matches no row is dropped.
struct ModifierBits {
    int carbon;
    Qt::KeyboardModifier qt;
    quint16 x;
};

// X masks: ShiftMask 1, ControlMask 4, Mod1Mask 8 (Alt), Mod4Mask 64 (Super).
constexpr std::array<ModifierBits, 4> modifiers = {{
    {CarbonModifier::shift, Qt::ShiftModifier, 1},
    {CarbonModifier::control, Qt::ControlModifier, 4},
    {CarbonModifier::option, Qt::AltModifier, 8},
    {CarbonModifier::command, Qt::MetaModifier, 64},
}};

// Qt reports a key pressed with Shift by its shifted symbol; these are the
// unshifted keys of a US layout.
int unshiftedKey(int qtKey)
{
    // The key table holds only unshifted keys, so without this list Shift+1 (reported as
    // Key_Exclam) would find no entry. Traced: Key_Exclam becomes Key_1, which the table gives as
    // 0x12. Shift+Tab arrives as Key_Backtab and becomes Key_Tab. Letters need no pair, because
    // Qt::Key has a single code for each letter.
    static constexpr std::array<std::pair<int, int>, 22> shifted = {{
        {Qt::Key_Exclam, Qt::Key_1},        {Qt::Key_At, Qt::Key_2},
        {Qt::Key_NumberSign, Qt::Key_3},    {Qt::Key_Dollar, Qt::Key_4},
        {Qt::Key_Percent, Qt::Key_5},       {Qt::Key_AsciiCircum, Qt::Key_6},
        {Qt::Key_Ampersand, Qt::Key_7},     {Qt::Key_Asterisk, Qt::Key_8},
        {Qt::Key_ParenLeft, Qt::Key_9},     {Qt::Key_ParenRight, Qt::Key_0},
        {Qt::Key_Underscore, Qt::Key_Minus}, {Qt::Key_Plus, Qt::Key_Equal},
        {Qt::Key_BraceLeft, Qt::Key_BracketLeft}, {Qt::Key_BraceRight, Qt::Key_BracketRight},
        {Qt::Key_Bar, Qt::Key_Backslash},   {Qt::Key_Colon, Qt::Key_Semicolon},
        {Qt::Key_QuoteDbl, Qt::Key_Apostrophe}, {Qt::Key_Less, Qt::Key_Comma},
        {Qt::Key_Greater, Qt::Key_Period},  {Qt::Key_Question, Qt::Key_Slash},
        {Qt::Key_AsciiTilde, Qt::Key_QuoteLeft}, {Qt::Key_Backtab, Qt::Key_Tab},
    }};
    // The first matching pair wins, and the pairs do not overlap.
    for (const auto& [from, to] : shifted) {
        if (from == qtKey)
            return to;
    }
    // Keys outside the list pass through unchanged, including letters, digits and function keys.
    return qtKey;
}

} // namespace

// Codes the table skips, such as 0x0A or 0x34, give none. Each code appears only once, so the
// first match is the only one.
std::optional<KeyMapping> keyForCarbonCode(int carbonKeyCode)
{
    for (const KeyMapping& key : table) {
        if (key.carbonKeyCode == carbonKeyCode)
            return key;
    }
    return std::nullopt;
}

// Several Qt keys appear twice in the table: Key_1 maps to 0x12 on the main row and to 0x53 on the
// keypad. The keypad flag picks between them. Traced: keypad '*' arrives as Key_Asterisk with
// keypad true and gives 0x43. Shift+8 on the main row also arrives as Key_Asterisk, but with
// keypad false it is unshifted to Key_8 and gives 0x1C.
std::optional<int> carbonCodeForQtKey(int qtKey, bool keypad)
{
    // Keypad keys are not unshifted, so keypad Key_Asterisk or Key_Plus keep their own entries
    // instead of turning into 8 or '='.
    if (!keypad)
        qtKey = unshiftedKey(qtKey);
    for (const KeyMapping& key : table) {
        if (key.qtKey == qtKey && key.keypad == keypad)
            return key.carbonKeyCode;
    }
    // A keypad key the table has no keypad entry for counts as the main key.
    if (keypad)
        return carbonCodeForQtKey(qtKey, false);
    // Reached for modifier keys and any key with no entry. The keypad fallback above recurses at
    // most once, because the second call passes false.
    return std::nullopt;
}

// Traced: 0x1000 | 0x0800 (control and option) gives Ctrl+Alt. Flags outside the four rows are
// dropped.
Qt::KeyboardModifiers qtModifiersForCarbon(int carbonModifiers)
{
    Qt::KeyboardModifiers result;
    for (const ModifierBits& m : modifiers) {
        if (carbonModifiers & m.carbon)
            result |= m.qt;
    }
    return result;
}

// Only Shift, Control, Alt and Meta count, so KeypadModifier is dropped here. Keypad status
// travels in the key code instead. Traced: Ctrl+Shift gives 0x1000 | 0x0200 = 0x1200.
int carbonModifiersForQt(Qt::KeyboardModifiers qtModifiers)
{
    int result = 0;
    for (const ModifierBits& m : modifiers) {
        if (qtModifiers & m.qt)
            result |= m.carbon;
    }
    return result;
}

// Traced: option | command gives 8 | 64 = 72.
quint16 xModifiersForCarbon(int carbonModifiers)
{
    quint16 result = 0;
    for (const ModifierBits& m : modifiers) {
        if (carbonModifiers & m.carbon)
            result |= m.x;
    }
    return result;
}

// The keypad flag is turned back into KeypadModifier, so a keypad key is shown apart from its
// main-row twin that shares the same Qt key.
QKeySequence keySequenceFor(const Shortcut& shortcut)
{
    const auto key = keyForCarbonCode(shortcut.carbonKeyCode);
    // An unknown code gives an empty sequence, which shows no shortcut text.
    if (!key)
        return {};
    Qt::KeyboardModifiers mods = qtModifiersForCarbon(shortcut.carbonModifiers);
    if (key->keypad)
        mods |= Qt::KeypadModifier;
    return QKeySequence(QKeyCombination(mods, static_cast<Qt::Key>(key->qtKey)));
}

// Relies on Key_F1 through Key_F35 being consecutive in Qt::Key. The table only has F1 to F20, so
// those are the keys that pass. Traced: 0x7A gives F1, which is true; 0x31 gives Space, which is
// false.
bool allowedWithoutModifiers(int carbonKeyCode)
{
    const auto key = keyForCarbonCode(carbonKeyCode);
    return key && key->qtKey >= Qt::Key_F1 && key->qtKey <= Qt::Key_F35;
}

} // namespace orvantix::platform
