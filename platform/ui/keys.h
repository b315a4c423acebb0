#pragma once
// Key codes of the program. A special key is 65536 plus its Windows virtual-key code; Shift adds
// 131072, Ctrl 524288 and Alt 262144 to it. Typed characters arrive as their code page 850 code,
// Ctrl with a letter as the control character (Ctrl+U is 21), Alt with a letter or digit as
// 327680 plus the upper-case character. One table maps Qt keys to these codes and back.

#include <QString>
#include <Qt>
#include <cstdint>

namespace korvan::ui {

namespace key {
inline constexpr int Special = 65536;
inline constexpr int ShiftAdd = 131072;
inline constexpr int CtrlAdd = 524288;
inline constexpr int AltAdd = 262144;

inline constexpr int CtrlA = 1;
inline constexpr int Backspace = 8;
inline constexpr int Tab = 9;
inline constexpr int CtrlEnter = 10;
inline constexpr int Enter = 13;
inline constexpr int Esc = 27;
inline constexpr int Space = 32;

inline constexpr int PgUp = 65569;
inline constexpr int PgDn = 65570;
inline constexpr int End = 65571;
inline constexpr int Home = 65572;
inline constexpr int Left = 65573;
inline constexpr int Up = 65574;
inline constexpr int Right = 65575;
inline constexpr int Down = 65576;
inline constexpr int Ins = 65581;
inline constexpr int Del = 65582;
inline constexpr int F1 = 65648;  // F1 .. F12 are 65648 .. 65659
inline constexpr int F2 = 65649;
inline constexpr int F3 = 65650;
inline constexpr int F4 = 65651;
inline constexpr int F5 = 65652;
inline constexpr int F6 = 65653;
inline constexpr int F7 = 65654;
inline constexpr int F8 = 65655;
inline constexpr int F9 = 65656;
inline constexpr int F10 = 65657;
inline constexpr int F11 = 65658;
inline constexpr int F12 = 65659;

// Tab is a typed key, not a special one: Shift adds to 9 itself.
inline constexpr int ShiftTab = ShiftAdd + 9;  // 131081
inline constexpr int CtrlBackspace = 524415;
inline constexpr int CtrlT = 20;
inline constexpr int CtrlU = 21;
inline constexpr int CtrlY = 25;
inline constexpr int ShiftEnd = ShiftAdd + End;      // 196643
inline constexpr int ShiftHome = ShiftAdd + Home;    // 196644
inline constexpr int ShiftLeft = ShiftAdd + Left;    // 196645
inline constexpr int ShiftRight = ShiftAdd + Right;  // 196647
inline constexpr int ShiftIns = ShiftAdd + Ins;      // 196653
inline constexpr int ShiftDel = ShiftAdd + Del;      // 196654
inline constexpr int CtrlEnd = CtrlAdd + End;        // 589859
inline constexpr int CtrlHome = CtrlAdd + Home;      // 589860
inline constexpr int CtrlLeft = CtrlAdd + Left;      // 589861
inline constexpr int CtrlRight = CtrlAdd + Right;    // 589863
inline constexpr int CtrlIns = CtrlAdd + Ins;        // 589869
inline constexpr int AltF4 = AltAdd + F4;            // 327795
// A modifier pressed alone.
inline constexpr int ShiftKey = Special + 0x10;  // 65552
inline constexpr int CtrlKey = Special + 0x11;   // 65553
inline constexpr int AltKey = Special + 0x12;    // 65554

constexpr int fn(int n) { return F1 + n - 1; }
constexpr int shift(int specialKey) { return specialKey + ShiftAdd; }
constexpr int ctrl(int specialKey) { return specialKey + CtrlAdd; }
constexpr int alt(int specialKey) { return specialKey + AltAdd; }
// Alt with a letter (either case) or a digit: 327680 + the upper-case character.
constexpr int altChar(char c) { return 327680 + ((c >= 'a' && c <= 'z') ? c - 32 : c); }
// Ctrl with a letter (either case): the control character.
constexpr int ctrlChar(char c) { return ((c >= 'a' && c <= 'z') ? c - 96 : c - 64); }
// A typed character that code page 850 lacks (the euro sign among them): Untypable plus its
// Unicode code point. It travels in its place among the keys, so that the field it was typed into
// refuses it where the user sees it instead of the character vanishing on its way to the data.
inline constexpr int Untypable = 2097152;
constexpr bool isUntypable(int code) { return code >= Untypable && code <= Untypable + 0x10FFFF; }
constexpr char32_t untypableCharacter(int code) { return char32_t(code - Untypable); }
}  // namespace key

// The program's code of a key press, or 0 when the press has none (a modifier alone, an unknown
// key). `text` is what Qt reports as typed; a printable character without a code page 850 form
// gives key::Untypable plus its code point.
int keyCodeFromQt(int qtKey, Qt::KeyboardModifiers mods, const QString& text);
// The key of a typed character that code page 850 lacks; 0 for one it has or that is no printable
// character.
int untypableKey(char32_t u);

// The code of Shift, Ctrl or Alt pressed alone (ShiftKey, CtrlKey, AltKey), else 0.
int modifierKeyCode(int qtKey);
constexpr bool isModifierKey(int code) { return code == key::ShiftKey || code == key::CtrlKey || code == key::AltKey; }

// The Qt key press that produces a program key code (used to hand a queued key to a native widget
// and by the test driver). Returns false for a code that no key press produces.
struct QtKeyPress {
    int qtKey = 0;
    Qt::KeyboardModifiers mods;
    QString text;
};
bool qtFromKeyCode(int code, QtKeyPress& out);

// The Qt key press of a key the window system reports as a keysym (X11 and xkbcommon names), the
// character it types (0 for none) and the X modifier state of the press. A key the toolkit never
// saw (see nativekeys.cpp) is turned into the press the toolkit would have made of it.
QtKeyPress qtFromKeysym(uint32_t keysym, char32_t typed, unsigned xState);

}  // namespace korvan::ui
