#pragma once
// Text as a program saves it in UTF-16 ("Unicode text"): the code units of a text in either byte
// order, a byte-order mark only where the text begins with U+FEFF. Header only.

#include <string>

namespace korvan::testsupport {

inline std::string utf16(const std::u16string& text, bool littleEndian) {
    std::string out;
    for (const char16_t u : text) {
        out += char(littleEndian ? u & 0xFF : u >> 8);
        out += char(littleEndian ? u >> 8 : u & 0xFF);
    }
    return out;
}

}  // namespace korvan::testsupport
