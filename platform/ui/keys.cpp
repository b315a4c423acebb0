/*
 * Translates key presses between three forms: Qt keys with modifiers and text, X keysyms, and the
 * program's integer key codes. keyCodeFromQt builds a code by handling special keys through the
 * virtual-key table plus modifier adds, then Enter, Esc, Backspace and Tab by hand, then Alt or
 * Ctrl with letters and digits, and finally the typed character in code page 850 (or an untypable
 * code). qtFromKeyCode runs the other way, so queued keys can be handed to Qt widgets.
 * qtFromKeysym rebuilds the Qt press for a raw keysym. kSpecial serves both directions, and the
 * first match wins either way.
 */
#include "platform/ui/keys.h"

#include <QList>
#include <array>

#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/core/codepage.h"

namespace korvan::ui {
namespace {

// Qt keys of the special keys and their Windows virtual-key codes.
struct SpecialKey {
    int qt;
    int vk;
};
// Searched by Qt key in keyCodeFromQt and by virtual-key code in qtFromKeyCode. For example, F5 is
// vk 0x74 (116), so its code is 65536 + 116 = 65652, which is key::F5.
constexpr std::array<SpecialKey, 26> kSpecial{{
    {Qt::Key_PageUp, 0x21}, {Qt::Key_PageDown, 0x22}, {Qt::Key_End, 0x23},   {Qt::Key_Home, 0x24},
    {Qt::Key_Left, 0x25},   {Qt::Key_Up, 0x26},       {Qt::Key_Right, 0x27}, {Qt::Key_Down, 0x28},
    {Qt::Key_Insert, 0x2D}, {Qt::Key_Delete, 0x2E},   {Qt::Key_F1, 0x70},    {Qt::Key_F2, 0x71},
    {Qt::Key_F3, 0x72},     {Qt::Key_F4, 0x73},       {Qt::Key_F5, 0x74},    {Qt::Key_F6, 0x75},
    {Qt::Key_F7, 0x76},     {Qt::Key_F8, 0x77},       {Qt::Key_F9, 0x78},    {Qt::Key_F10, 0x79},
    {Qt::Key_F11, 0x7A},    {Qt::Key_F12, 0x7B},      {Qt::Key_Pause, 0x13}, {Qt::Key_Clear, 0x0C},
    {Qt::Key_Print, 0x2C},  {Qt::Key_Menu, 0x5D},
}};

// Keysyms of the keys without a character and their Qt keys; the keypad's own keysyms come with
// the keypad modifier.
struct KeysymKey {
    uint32_t keysym;
    int qt;
    bool keypad;
};
// Main-block and keypad keysyms map to the same Qt key; the keypad flag only adds
// Qt::KeypadModifier. Function keys and character keys are absent here because qtFromKeysym
// handles them after this table.
constexpr std::array<KeysymKey, 41> kKeysyms{{
    {XKB_KEY_Return, Qt::Key_Return, false},
    {XKB_KEY_KP_Enter, Qt::Key_Enter, true},
    {XKB_KEY_Escape, Qt::Key_Escape, false},
    {XKB_KEY_BackSpace, Qt::Key_Backspace, false},
    {XKB_KEY_Tab, Qt::Key_Tab, false},
    {XKB_KEY_ISO_Left_Tab, Qt::Key_Backtab, false},
    {XKB_KEY_Home, Qt::Key_Home, false},
    {XKB_KEY_KP_Home, Qt::Key_Home, true},
    {XKB_KEY_End, Qt::Key_End, false},
    {XKB_KEY_KP_End, Qt::Key_End, true},
    {XKB_KEY_Prior, Qt::Key_PageUp, false},
    {XKB_KEY_KP_Prior, Qt::Key_PageUp, true},
    {XKB_KEY_Next, Qt::Key_PageDown, false},
    {XKB_KEY_KP_Next, Qt::Key_PageDown, true},
    {XKB_KEY_Left, Qt::Key_Left, false},
    {XKB_KEY_KP_Left, Qt::Key_Left, true},
    {XKB_KEY_Up, Qt::Key_Up, false},
    {XKB_KEY_KP_Up, Qt::Key_Up, true},
    {XKB_KEY_Right, Qt::Key_Right, false},
    {XKB_KEY_KP_Right, Qt::Key_Right, true},
    {XKB_KEY_Down, Qt::Key_Down, false},
    {XKB_KEY_KP_Down, Qt::Key_Down, true},
    {XKB_KEY_Insert, Qt::Key_Insert, false},
    {XKB_KEY_KP_Insert, Qt::Key_Insert, true},
    {XKB_KEY_Delete, Qt::Key_Delete, false},
    {XKB_KEY_KP_Delete, Qt::Key_Delete, true},
    {XKB_KEY_Pause, Qt::Key_Pause, false},
    {XKB_KEY_Print, Qt::Key_Print, false},
    {XKB_KEY_Menu, Qt::Key_Menu, false},
    {XKB_KEY_Clear, Qt::Key_Clear, false},
    {XKB_KEY_Shift_L, Qt::Key_Shift, false},
    {XKB_KEY_Shift_R, Qt::Key_Shift, false},
    {XKB_KEY_Control_L, Qt::Key_Control, false},
    {XKB_KEY_Control_R, Qt::Key_Control, false},
    {XKB_KEY_Alt_L, Qt::Key_Alt, false},
    {XKB_KEY_Alt_R, Qt::Key_Alt, false},
    {XKB_KEY_ISO_Level3_Shift, Qt::Key_AltGr, false},
    {XKB_KEY_Caps_Lock, Qt::Key_CapsLock, false},
    {XKB_KEY_Num_Lock, Qt::Key_NumLock, false},
}};

// Meta and the keypad modifier add nothing. Ctrl+Shift, for example, adds 524288 + 131072 =
// 655360.
int modifierAdd(Qt::KeyboardModifiers mods) {
    int add = 0;
    if (mods & Qt::ShiftModifier) add += key::ShiftAdd;
    if (mods & Qt::ControlModifier) add += key::CtrlAdd;
    if (mods & Qt::AltModifier) add += key::AltAdd;
    return add;
}

}  // namespace

int keyCodeFromQt(int qtKey, Qt::KeyboardModifiers mods, const QString& text) {
    // The keypad modifier is dropped first, so keypad Enter, arrows and digits give the same codes
    // as the main keys.
    mods &= ~Qt::KeypadModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;

    // Shift+Home, for example, gives 65536 + 0x24 + 131072 = 196644, which is key::ShiftHome.
    for (const auto& s : kSpecial)
        if (s.qt == qtKey) return key::Special + s.vk + modifierAdd(mods);

    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Alt is tested before Ctrl, so Alt+Enter and Ctrl+Alt+Enter both give 262144 + 65536 + 13
        // = 327693.
        if (alt) return key::AltAdd + key::Special + 13;
        return ctrl ? key::CtrlEnter : key::Enter;
    case Qt::Key_Escape: return key::Esc;
    case Qt::Key_Backspace:
        if (ctrl) return key::CtrlBackspace;
        if (alt) return key::AltAdd + key::Special + 8;
        return key::Backspace;
    case Qt::Key_Tab:
        // Ctrl+Tab gives 524288 + 65536 + 9 = 589833, and Ctrl+Shift+Tab gives 720905.
        if (ctrl) return key::CtrlAdd + key::Special + 9 + (shift ? key::ShiftAdd : 0);
        if (alt) return 0;  // the window system's task switch
        return shift ? key::ShiftTab : key::Tab;
    // Backtab gives ShiftTab whatever other modifiers are held.
    case Qt::Key_Backtab: return key::ShiftTab;
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    // Modifiers and lock keys pressed alone have no code here; modifierKeyCode gives Shift, Ctrl
    // and Alt codes of their own.
    case Qt::Key_Super_R: return 0;
    default: break;
    }

    const bool letter = qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z;
    const bool digit = qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9;
    // Ctrl+Alt with a printable text is AltGr on some systems: take the character.
    const bool altGr = ctrl && alt && !text.isEmpty() && text.at(0).isPrint();
    if (!altGr) {
        // Alt+A: Qt::Key_A is 65, giving 327680 + 65 = 327745, the same as key::altChar('a').
        if (alt && (letter || digit)) return 327680 + qtKey;
        // Ctrl+U gives 85 - 65 + 1 = 21, which is key::CtrlU.
        if (ctrl && letter) return qtKey - Qt::Key_A + 1;
        // Ctrl+5 gives 524288 + 65536 + 53 = 589877.
        if (ctrl && digit) return key::CtrlAdd + key::Special + qtKey;
    }

    // When no combination above matched, the code comes from the typed text; a key with no text
    // gives 0.
    if (text.isEmpty()) return 0;
    const char32_t u = text.toUcs4().value(0);
    // Control characters and DEL give no code.
    if (u < 32 || u == 127) return 0;
    const unsigned char c = unicodeToCp850(u);
    // A zero from unicodeToCp850 is taken to mean the character has no code page 850 form.
    if (c == 0) return untypableKey(u);
    return c;
}

// Gives 0 when code page 850 has the character, because the caller uses its own code then. The
// euro sign U+20AC gives 2097152 + 8364 = 2105516.
int untypableKey(char32_t u) {
    if (u < 32 || u == 127 || u > 0x10FFFF || unicodeToCp850(u) != 0) return 0;
    return QChar::isPrint(u) ? key::Untypable + int(u) : 0;
}

// Only Shift, Ctrl and Alt have codes; AltGr and Meta give 0.
int modifierKeyCode(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Shift: return key::ShiftKey;
    case Qt::Key_Control: return key::CtrlKey;
    case Qt::Key_Alt: return key::AltKey;
    default: return 0;
    }
}

QtKeyPress qtFromKeysym(uint32_t keysym, char32_t typed, unsigned xState) {
    // The core modifier bits of an X key event: Shift 1, Control 4, Mod1 (Alt) 8, Mod4 (Meta) 64.
    QtKeyPress out;
    if (xState & 1) out.mods |= Qt::ShiftModifier;
    if (xState & 4) out.mods |= Qt::ControlModifier;
    if (xState & 8) out.mods |= Qt::AltModifier;
    if (xState & 64) out.mods |= Qt::MetaModifier;
    // A control character keeps its single character as text (Ctrl+A gives "\x01"); 0 and DEL give
    // no text.
    if (typed >= 32 && typed != 127) out.text = QString::fromUcs4(&typed, 1);
    else if (typed > 0 && typed < 32) out.text = QString(QChar(char16_t(typed)));
    // The table is tried before the character ranges below, so named keys never pass through the
    // character path.
    for (const auto& k : kKeysyms)
        if (k.keysym == keysym) {
            out.qtKey = k.qt;
            if (k.keypad) out.mods |= Qt::KeypadModifier;
            return out;
        }
    // F1..F12 are consecutive both as keysyms and as Qt keys, so an offset maps them; F5 is F1 +
    // 4.
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F12) {
        out.qtKey = Qt::Key_F1 + int(keysym - XKB_KEY_F1);
        return out;
    }
    // A character key: Qt names it by its upper-case character (Ctrl+A is the key A with the text
    // "\x01"). The keypad's digits and signs are those keys with the keypad modifier.
    char32_t c = 0;
    // A keypad digit thus becomes the main digit key plus the keypad modifier, which keyCodeFromQt
    // strips, so both give the same code.
    if (keysym >= XKB_KEY_KP_Multiply && keysym <= XKB_KEY_KP_9) {
        out.mods |= Qt::KeypadModifier;
        c = char32_t(keysym - XKB_KEY_KP_Space);  // KP_Multiply is '*', KP_0 is '0'
    } else if (keysym >= 0x20 && keysym <= 0xff) {
        // Latin-1 keysyms equal their code points.
        c = keysym;
    } else if (keysym >= 0x1000100 && keysym <= 0x110ffff) {
        c = keysym - 0x1000000;  // a keysym that names a Unicode character
    } else {
        // Any other keysym falls back to the character it typed, if any.
        c = typed >= 32 ? typed : 0;
    }
    // A keysym with no character keeps qtKey 0 but still carries its modifiers and text.
    if (c == 0) return out;
    const QString up = QString::fromUcs4(&c, 1).toUpper();
    // Qt names a character key by its upper-case letter ('a' becomes Key_A, 65); when upper-casing
    // gives more than one character ('ß' becomes "SS"), the character itself is used.
    out.qtKey = up.size() == 1 ? up.at(0).unicode() : int(c);
    return out;
}

// Reverses keyCodeFromQt. out is reset first, so fields that a case does not set keep their
// defaults.
bool qtFromKeyCode(int code, QtKeyPress& out) {
    out = QtKeyPress{};
    switch (code) {
    case key::Backspace:
        out.qtKey = Qt::Key_Backspace;
        out.text = QString(QChar(8));
        return true;
    case key::Tab:
        out.qtKey = Qt::Key_Tab;
        out.text = QString(QChar(9));
        return true;
    case key::CtrlEnter:
        out.qtKey = Qt::Key_Return;
        out.mods = Qt::ControlModifier;
        return true;
    case key::Enter:
        out.qtKey = Qt::Key_Return;
        out.text = QString(QChar(13));
        return true;
    case key::Esc:
        out.qtKey = Qt::Key_Escape;
        out.text = QString(QChar(27));
        return true;
    case key::ShiftTab:
        out.qtKey = Qt::Key_Backtab;
        out.mods = Qt::ShiftModifier;
        return true;
    case key::CtrlBackspace:
        out.qtKey = Qt::Key_Backspace;
        out.mods = Qt::ControlModifier;
        return true;
    default: break;
    }
    // The switch has already taken 8, 9, 10 and 13, so 10 means Ctrl+Enter, not Ctrl+J. Code 21,
    // for example, becomes Key_U with Ctrl and the text "\x15".
    if (code >= 1 && code <= 26) {
        out.qtKey = Qt::Key_A + code - 1;
        out.mods = Qt::ControlModifier;
        out.text = QString(QChar(code));
        return true;
    }
    // Checked before the special-key decomposition below, which would otherwise read these large
    // codes as sums of modifiers.
    if (key::isUntypable(code)) {
        // Toolkit windows of their own (a file name in a file dialog) take any character.
        const char32_t u = key::untypableCharacter(code);
        out.text = QString::fromUcs4(&u, 1);
        out.qtKey = out.text.at(0).unicode();
        return true;
    }
    // A lower-case letter gets no modifier, an upper-case letter gets Shift, and a character
    // without case (a digit or sign) keeps none. Code 97 gives Key_A with text "a"; code 65 gives
    // Key_A with Shift.
    if (code >= 32 && code <= 255) {
        const char32_t u = cp850ToUnicode(static_cast<unsigned char>(code));
        const QString t = QString::fromUcs4(&u, 1);
        out.text = t;
        const QString up = t.toUpper();
        out.qtKey = up.size() == 1 ? up.at(0).unicode() : t.at(0).unicode();
        if (t != up) out.mods = Qt::NoModifier;
        else if (t.at(0).isLetter()) out.mods = Qt::ShiftModifier;
        return true;
    }
    if (code < key::Special) return false;
    int rem = code - key::Special;
    Qt::KeyboardModifiers mods;
    // Modifiers are taken off largest first, since each exceeds the sum of the smaller ones plus
    // 255. AltF4 (327795) - 65536 = 262259 gives Alt with a remainder of 115 (0x73), which is F4.
    if (rem >= key::CtrlAdd) {
        mods |= Qt::ControlModifier;
        rem -= key::CtrlAdd;
    }
    if (rem >= key::AltAdd) {
        mods |= Qt::AltModifier;
        rem -= key::AltAdd;
    }
    if (rem >= key::ShiftAdd) {
        mods |= Qt::ShiftModifier;
        rem -= key::ShiftAdd;
    }
    if (rem < 0 || rem > 255) return false;
    out.mods = mods;
    for (const auto& s : kSpecial)
        if (s.vk == rem) {
            out.qtKey = s.qt;
            return true;
        }
    // A letter or digit is in this form only with Ctrl or Alt: Ctrl+5 (589877) leaves 53, giving
    // Key_5. Alt+letter codes from keyCodeFromQt decompose the same way.
    if ((rem >= 'A' && rem <= 'Z') || (rem >= '0' && rem <= '9')) {
        out.qtKey = rem;
        if (!(mods & (Qt::ControlModifier | Qt::AltModifier))) return false;
        return true;
    }
    // Alt+Enter (327693) and Ctrl+Backspace-style codes built from 13, 8 and 9 come back as
    // Return, Backspace and Tab with their modifiers.
    if (rem == 13) {
        out.qtKey = Qt::Key_Return;
        return true;
    }
    if (rem == 8) {
        out.qtKey = Qt::Key_Backspace;
        return true;
    }
    if (rem == 9) {
        out.qtKey = Qt::Key_Tab;
        return true;
    }
    return false;
}

}  // namespace korvan::ui
