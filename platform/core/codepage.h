#pragma once
// Code pages at the edges: the tables and the program's texts are code page 850; Qt and file names
// use Unicode; a few foreign files use Windows-1252.
//
// The two kinds of text are meant to be two types, so that a mix-up does not compile:
// - Bytes (std::string) is code page 850 (or raw bytes).
// - UTF-8 is std::u8string / std::u8string_view (u8"..." literals), or QString and
//   std::filesystem::path at the Qt and file edges.
// Plain "..." literals hold ASCII only (the build refuses letters beyond ASCII in them, see
// cmake/Korvan.cmake); program text with umlauts is written cp(u8"...") (platform/core/text.h).
// The conversions below and the path functions (platform/core/path.h) take and give UTF-8 only as
// std::u8string(_view). Still narrow: the error record's texts, exceptions and the system's texts
// (see README, "Text and code pages"). New code holds UTF-8 in std::u8string, and crosses to a
// narrow-string API (std::runtime_error::what, std::filesystem::path::string,
// QString::fromStdString) with utf8Of / narrowUtf8 at that call.
//
// Unicode text that writes a letter decomposed (a base letter followed by a combining accent, as
// file names copied from a Mac do) is composed on its way into a single-byte code page: "a" with a
// combining diaeresis becomes the page's "ä". Only the text converted changes; a name read from the
// disk keeps its own bytes for opening the file.

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace korvan {

std::u16string cp850ToUtf16(std::string_view bytes);
Bytes utf16ToCp850(std::u16string_view text, char replacement = '?');
std::u8string cp850ToUtf8(std::string_view bytes);
Bytes utf8ToCp850(std::u8string_view utf8, char replacement = '?');
Bytes cp850ToAnsi(std::string_view bytes, char replacement = '?');  // to Windows-1252
Bytes ansiToCp850(std::string_view bytes, char replacement = '?');  // from Windows-1252
std::u8string ansiToUtf8(std::string_view bytes);
Bytes utf8ToAnsi(std::u8string_view utf8, char replacement = '?');

// UTF-8 that a library hands over in a narrow string (an exception's what(), strerror, a path's
// string()), taken as UTF-8 text; and UTF-8 text for a library that wants it narrow. The bytes are
// not changed.
std::u8string utf8Of(std::string_view narrowUtf8);
std::string narrowUtf8(std::u8string_view utf8);

// Code point of one code page 850 byte, and the byte of a code point (0 when it has none).
char32_t cp850ToUnicode(unsigned char c);
unsigned char unicodeToCp850(char32_t u);

}  // namespace korvan
