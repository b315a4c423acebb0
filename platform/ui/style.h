#pragma once
// Fonts, colours, text measurement and the program's image resources, each from one table.
//
// Fonts are compound names "size.Family[ style]": "9.Arial", "8.Arial Fett" ("Fett" is bold).
// Arial becomes Liberation Sans (metric-compatible).
//
// Colours are one int:
//   0 .. 15        the fixed sixteen-colour palette (0 background, 1 blue, 2 red, 3 pink, 4 green,
//                  5 cyan, 6 yellow, 7 neutral, 8 dark grey, 9 dark blue, 10 dark red,
//                  11 dark pink, 12 dark green, 13 dark cyan, 14 brown, 15 pale grey)
//   negative       system colours (-57: ordinary rows and text panels)
//   rgb(r, g, b)   a true colour
//   color::Default the control's default (nothing set)

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <string_view>

#include "platform/core/value.h"

namespace korvan::ui {

namespace color {
inline constexpr int Default = -1000000;
inline constexpr int Background = 0;
inline constexpr int Blue = 1;
inline constexpr int Red = 2;
inline constexpr int Pink = 3;
inline constexpr int Green = 4;
inline constexpr int Cyan = 5;
inline constexpr int Yellow = 6;
inline constexpr int Neutral = 7;
inline constexpr int DarkGray = 8;
inline constexpr int DarkBlue = 9;
inline constexpr int DarkRed = 10;
inline constexpr int DarkPink = 11;
inline constexpr int DarkGreen = 12;
inline constexpr int DarkCyan = 13;
inline constexpr int Brown = 14;
inline constexpr int PaleGray = 15;
inline constexpr int SystemRows = -57;
inline constexpr int RgbFlag = 0x1000000;
}  // namespace color

constexpr int rgb(int r, int g, int b) { return color::RgbFlag | ((r & 255) << 16) | ((g & 255) << 8) | (b & 255); }

// The screen colour of a colour code; `fallback` for color::Default or an unknown code.
QColor toQColor(int code, const QColor& fallback = QColor());

// A font from its compound name; an empty or unreadable name gives the default font "9.Arial".
QFont fontFromName(std::string_view name);
// The default font of dialogs and controls.
QFont defaultFont();

// Width and height in pixels of a code page 850 text in a font.
QSize textExtent(std::string_view cp850, const QFont& font);

// Images by resource number (icons and bitmaps of the program). The program registers them at
// start; an unknown number gives a null image.
void setResourceImage(int id, const QImage& image);
QImage resourceImage(int id);

// CP850 bytes <-> QString at the Qt edge.
QString qs(std::string_view cp850);
Bytes fromQs(const QString& s);
// UTF-8 text <-> QString at the Qt edge.
QString qsUtf8(std::u8string_view utf8);
std::u8string utf8FromQs(const QString& s);

}  // namespace korvan::ui
