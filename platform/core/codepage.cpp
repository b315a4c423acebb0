#include "platform/core/codepage.h"

#include <array>

namespace korvan {

namespace {

// Code points of the upper half of code page 850 (bytes 128..255); the lower half is ASCII.
constexpr char16_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Windows-1252 bytes 128..159; the five bytes the code page leaves undefined keep their C1 code
// point so that every byte survives a round trip. Bytes 160..255 are Latin-1.
constexpr char16_t kAnsi80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t ansiToUnicode(unsigned char c) {
    if (c >= 0x80 && c < 0xA0) return kAnsi80[c - 0x80];
    return c;
}

unsigned char unicodeToAnsi(char32_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<unsigned char>(u);
    for (int i = 0; i < 32; ++i)
        if (kAnsi80[i] == u) return static_cast<unsigned char>(0x80 + i);
    return 0;
}

// Reverse lookup for code page 850: Latin-1 through a table, the rest by search (box drawing and
// a handful of letters are rare).
struct Cp850Reverse {
    std::array<unsigned char, 256> latin1{};
    Cp850Reverse() {
        for (int i = 0; i < 128; ++i) latin1[i] = static_cast<unsigned char>(i);
        for (int i = 0; i < 128; ++i)
            if (kCp850High[i] < 0x100) latin1[kCp850High[i]] = static_cast<unsigned char>(0x80 + i);
    }
};
const Cp850Reverse& reverse850() {
    static const Cp850Reverse r;
    return r;
}

// Decodes one UTF-8 sequence at s[i]; advances i. Malformed input yields U+FFFD and skips one byte.
char32_t nextUtf8(std::string_view s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

template <class String>
void appendUtf8(String& out, char32_t cp) {
    using C = typename String::value_type;
    if (cp < 0x80) {
        out += static_cast<C>(cp);
    } else if (cp < 0x800) {
        out += static_cast<C>(0xC0 | (cp >> 6));
        out += static_cast<C>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<C>(0xE0 | (cp >> 12));
        out += static_cast<C>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<C>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<C>(0xF0 | (cp >> 18));
        out += static_cast<C>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<C>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<C>(0x80 | (cp & 0x3F));
    }
}

// Decodes UTF-16, pairing surrogates; a lone surrogate yields U+FFFD.
template <typename F>
void forEachUtf16(std::u16string_view s, F&& f) {
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        f(c);
    }
}

}  // namespace

char32_t cp850ToUnicode(unsigned char c) { return c < 0x80 ? char32_t(c) : char32_t(kCp850High[c - 0x80]); }

unsigned char unicodeToCp850(char32_t u) {
    if (u < 0x100) {
        // Latin-1 code points without a place in code page 850 are 0 in the table.
        return reverse850().latin1[u];
    }
    for (int i = 0; i < 128; ++i)
        if (kCp850High[i] == u) return static_cast<unsigned char>(0x80 + i);
    return 0;
}

std::u16string cp850ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (char c : bytes) out += static_cast<char16_t>(cp850ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

namespace {

// The letters of code page 850 and Windows-1252 that Unicode also writes decomposed, as a base
// letter followed by a combining accent (file names from a Mac are written so): base, accent and
// the composed letter.
struct Composition {
    char32_t base, accent, letter;
};
constexpr Composition kCompositions[] = {
    {'A', 0x300, 0xC0},  {'E', 0x300, 0xC8}, {'I', 0x300, 0xCC},  {'O', 0x300, 0xD2},  {'U', 0x300, 0xD9},
    {'a', 0x300, 0xE0},  {'e', 0x300, 0xE8}, {'i', 0x300, 0xEC},  {'o', 0x300, 0xF2},  {'u', 0x300, 0xF9},
    {'A', 0x301, 0xC1},  {'E', 0x301, 0xC9}, {'I', 0x301, 0xCD},  {'O', 0x301, 0xD3},  {'U', 0x301, 0xDA},
    {'Y', 0x301, 0xDD},  {'a', 0x301, 0xE1}, {'e', 0x301, 0xE9},  {'i', 0x301, 0xED},  {'o', 0x301, 0xF3},
    {'u', 0x301, 0xFA},  {'y', 0x301, 0xFD}, {'A', 0x302, 0xC2},  {'E', 0x302, 0xCA},  {'I', 0x302, 0xCE},
    {'O', 0x302, 0xD4},  {'U', 0x302, 0xDB}, {'a', 0x302, 0xE2},  {'e', 0x302, 0xEA},  {'i', 0x302, 0xEE},
    {'o', 0x302, 0xF4},  {'u', 0x302, 0xFB}, {'A', 0x303, 0xC3},  {'N', 0x303, 0xD1},  {'O', 0x303, 0xD5},
    {'a', 0x303, 0xE3},  {'n', 0x303, 0xF1}, {'o', 0x303, 0xF5},  {'A', 0x308, 0xC4},  {'E', 0x308, 0xCB},
    {'I', 0x308, 0xCF},  {'O', 0x308, 0xD6}, {'U', 0x308, 0xDC},  {'Y', 0x308, 0x178}, {'a', 0x308, 0xE4},
    {'e', 0x308, 0xEB},  {'i', 0x308, 0xEF}, {'o', 0x308, 0xF6},  {'u', 0x308, 0xFC},  {'y', 0x308, 0xFF},
    {'A', 0x30A, 0xC5},  {'a', 0x30A, 0xE5}, {'S', 0x30C, 0x160}, {'Z', 0x30C, 0x17D}, {'s', 0x30C, 0x161},
    {'z', 0x30C, 0x17E}, {'C', 0x327, 0xC7}, {'c', 0x327, 0xE7},
};

// The composed letter of a base letter and a combining accent; 0 when there is none here.
char32_t composed(char32_t base, char32_t accent) {
    if (accent < 0x300 || accent > 0x36F) return 0;
    for (const Composition& c : kCompositions)
        if (c.base == base && c.accent == accent) return c.letter;
    return 0;
}

// Encodes the code points that forEach hands over into a single-byte code page; a code point the
// page lacks becomes the replacement. A letter written decomposed is composed first, so that it
// keeps its place in the page ("a" and a combining diaeresis become the page's "ä", not "a?").
template <class ForEach>
Bytes encodeInto(size_t sizeHint, unsigned char (*encode)(char32_t), char replacement, ForEach&& forEach) {
    Bytes out;
    out.reserve(sizeHint);
    auto put = [&](char32_t c) {
        const unsigned char b = encode(c);
        out += (b == 0 && c != 0) ? replacement : static_cast<char>(b);
    };
    constexpr char32_t kNothing = 0xFFFFFFFF;
    char32_t held = kNothing;  // the last code point, waiting for an accent that may follow it
    forEach([&](char32_t c) {
        if (held != kNothing) {
            if (const char32_t letter = composed(held, c)) {
                held = letter;
                return;
            }
            put(held);
        }
        held = c;
    });
    if (held != kNothing) put(held);
    return out;
}

auto utf8CodePoints(std::string_view utf8) {
    return [utf8](auto&& emit) {
        for (size_t i = 0; i < utf8.size();) emit(nextUtf8(utf8, i));
    };
}

auto byteCodePoints(std::string_view bytes, char32_t (*decode)(unsigned char)) {
    return [bytes, decode](auto&& emit) {
        for (char c : bytes) emit(decode(static_cast<unsigned char>(c)));
    };
}

char32_t ansiCodePoint(unsigned char c) { return ansiToUnicode(c); }

std::u8string toUtf8(std::string_view bytes, char32_t (*decode)(unsigned char)) {
    std::u8string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) appendUtf8(out, decode(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

Bytes utf16ToCp850(std::u16string_view text, char replacement) {
    return encodeInto(text.size(), unicodeToCp850, replacement, [text](auto&& emit) { forEachUtf16(text, emit); });
}

namespace {

std::string_view narrowView(std::u8string_view utf8) {
    return {reinterpret_cast<const char*>(utf8.data()), utf8.size()};
}

}  // namespace

std::u8string cp850ToUtf8(std::string_view bytes) { return toUtf8(bytes, cp850ToUnicode); }

Bytes cp850ToAnsi(std::string_view bytes, char replacement) {
    return encodeInto(bytes.size(), unicodeToAnsi, replacement, byteCodePoints(bytes, cp850ToUnicode));
}

Bytes ansiToCp850(std::string_view bytes, char replacement) {
    return encodeInto(bytes.size(), unicodeToCp850, replacement, byteCodePoints(bytes, ansiCodePoint));
}

Bytes utf8ToCp850(std::u8string_view utf8, char replacement) {
    return encodeInto(utf8.size(), unicodeToCp850, replacement, utf8CodePoints(narrowView(utf8)));
}

std::u8string utf8Of(std::string_view narrowUtf8) { return std::u8string(narrowUtf8.begin(), narrowUtf8.end()); }

std::string narrowUtf8(std::u8string_view utf8) { return std::string(utf8.begin(), utf8.end()); }

std::u8string ansiToUtf8(std::string_view bytes) { return toUtf8(bytes, ansiCodePoint); }

Bytes utf8ToAnsi(std::u8string_view utf8, char replacement) {
    return encodeInto(utf8.size(), unicodeToAnsi, replacement, utf8CodePoints(narrowView(utf8)));
}

}  // namespace korvan
