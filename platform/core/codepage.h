#pragma once
// Code pages at the edges: the tables and the program's texts are code page 850; Qt and file names
// use Unicode (UTF-8); a few foreign files use Windows-1252.

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace korvan {

std::u16string cp850ToUtf16(std::string_view bytes);
Bytes utf16ToCp850(std::u16string_view text, char replacement = '?');
std::string cp850ToUtf8(std::string_view bytes);
Bytes utf8ToCp850(std::string_view utf8, char replacement = '?');
Bytes cp850ToAnsi(std::string_view bytes, char replacement = '?');  // to Windows-1252
Bytes ansiToCp850(std::string_view bytes, char replacement = '?');  // from Windows-1252
std::string ansiToUtf8(std::string_view bytes);
Bytes utf8ToAnsi(std::string_view utf8, char replacement = '?');

// Code point of one code page 850 byte, and the byte of a code point (0 when it has none).
char32_t cp850ToUnicode(unsigned char c);
unsigned char unicodeToCp850(char32_t u);

}  // namespace korvan
