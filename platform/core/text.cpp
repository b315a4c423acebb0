/*
 * String functions of the runtime over code page 850 bytes: padding, trimming, slicing with
 * 1-based positions, searching, replacing, case mapping, name comparison and tokenizing. Each
 * function reads a string_view and returns new Bytes. Case mapping looks each byte up in two
 * 256-entry tables that are built once, on first use, from the code page's Unicode mapping. token
 * and Tokenizer follow the same rule: a run of delimiters never makes an empty token.
 */
#include "platform/core/text.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/core/codepage.h"

namespace korvan {

namespace {

// Only the space counts as a blank for the trim functions; tabs and line ends are kept.
bool isBlank(char c) { return c == ' '; }

// Upper/lower case tables over code page 850, built from the code points: ASCII letters and the
// Latin-1 letters whose other case exists in the code page (ä/Ä, é/É, ø/Ø ...). ß, ÿ and ı keep
// their byte because their other case has no place in the code page.
struct CaseTables {
    std::array<char, 256> up{};
    std::array<char, 256> low{};
    // Every byte starts out mapped to itself, so a byte that is no letter, or whose other case is
    // missing, passes through unchanged.
    CaseTables() {
        for (int i = 0; i < 256; ++i) {
            up[i] = low[i] = static_cast<char>(i);
        }
        for (int i = 0; i < 256; ++i) {
            const char32_t u = cp850ToUnicode(static_cast<unsigned char>(i));
            // A small letter in Unicode terms is a-z or one from U+00E0 to U+00FE, skipping
            // U+00F7, the division sign.
            const bool lowerLetter = (u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7);
            if (!lowerLetter) continue;
            // In both ASCII and Latin-1 the capital lies 0x20 below its small letter: 'a' U+0061
            // gives 'A' U+0041. A result of 0 is taken to mean the capital has no place in the
            // code page.
            const unsigned char other = unicodeToCp850(u - 0x20);
            if (other == 0) continue;
            up[i] = static_cast<char>(other);
            // low is filled from the same pair, so the two tables are inverse for every letter
            // that has both cases.
            low[other] = static_cast<char>(i);
        }
    }
};
// As a function-local static it is built on the first call, and the language makes that happen
// once even with concurrent callers.
const CaseTables& caseTables() {
    static const CaseTables t;
    return t;
}

}  // namespace

// A text longer than len keeps its first len bytes, and a len of 0 or less gives empty text; padl
// and padc follow the same rules.
Bytes padr(std::string_view s, int len, char fill) {
    if (len <= 0) return {};
    const size_t n = static_cast<size_t>(len);
    if (s.size() >= n) return Bytes(s.substr(0, n));
    Bytes out;
    out.reserve(n);
    out.append(s);
    out.append(n - s.size(), fill);
    return out;
}

Bytes padl(std::string_view s, int len, char fill) {
    if (len <= 0) return {};
    const size_t n = static_cast<size_t>(len);
    if (s.size() >= n) return Bytes(s.substr(0, n));
    Bytes out;
    out.reserve(n);
    out.append(n - s.size(), fill);
    out.append(s);
    return out;
}

Bytes padc(std::string_view s, int len, char fill) {
    if (len <= 0) return {};
    const size_t n = static_cast<size_t>(len);
    if (s.size() >= n) return Bytes(s.substr(0, n));
    // An odd fill goes to the right: "ab" padded to 5 gives one fill byte before it and two after.
    const size_t before = (n - s.size()) / 2;
    Bytes out;
    out.reserve(n);
    out.append(before, fill);
    out.append(s);
    out.append(n - s.size() - before, fill);
    return out;
}

Bytes trim(std::string_view s) {
    size_t end = s.size();
    while (end > 0 && isBlank(s[end - 1])) --end;
    return Bytes(s.substr(0, end));
}

Bytes ltrim(std::string_view s) {
    size_t start = 0;
    while (start < s.size() && isBlank(s[start])) ++start;
    return Bytes(s.substr(start));
}

// start and end move towards each other, so an all-blank text ends with start == end and gives
// empty text.
Bytes alltrim(std::string_view s) {
    size_t start = 0;
    size_t end = s.size();
    while (start < end && isBlank(s[start])) ++start;
    while (end > start && isBlank(s[end - 1])) --end;
    return Bytes(s.substr(start, end - start));
}

Bytes left(std::string_view s, int n) {
    if (n <= 0) return {};
    return Bytes(s.substr(0, static_cast<size_t>(n)));
}

Bytes right(std::string_view s, int n) {
    if (n <= 0) return {};
    const size_t k = std::min(s.size(), static_cast<size_t>(n));
    return Bytes(s.substr(s.size() - k));
}

Bytes substr(std::string_view s, int start, int count) {
    const long size = static_cast<long>(s.size());
    long from;
    // Worked for "Hallo": start 2 gives from 1; start -2 gives from 3 ("lo"); a start below -5 is
    // clamped to 0; start 0 acts like 1.
    if (start > 0) from = start - 1;
    else if (start < 0) from = std::max(0L, size + start);
    else from = 0;
    if (from >= size) return {};
    long n = size - from;
    // A negative count takes the rest of the text, and a count of 0 gives empty text.
    if (count >= 0) n = std::min<long>(n, count);
    if (n <= 0) return {};
    return Bytes(s.substr(static_cast<size_t>(from), static_cast<size_t>(n)));
}

int at(std::string_view needle, std::string_view haystack) {
    if (needle.empty()) return 0;
    const size_t p = haystack.find(needle);
    // The 0-based find position becomes 1-based, which leaves 0 free to mean not found: "ll" in
    // "Hallo" gives 3.
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

int rat(std::string_view needle, std::string_view haystack) {
    if (needle.empty()) return 0;
    const size_t p = haystack.rfind(needle);
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

Bytes replicate(std::string_view s, int n) {
    Bytes out;
    if (n <= 0 || s.empty()) return out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out.append(s);
    return out;
}

Bytes space(int n) { return n > 0 ? Bytes(static_cast<size_t>(n), ' ') : Bytes(); }

Bytes strtran(std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty()) return Bytes(s);
    Bytes out;
    out.reserve(s.size());
    size_t pos = 0;
    for (;;) {
        const size_t hit = s.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        // Matches are replaced from left to right without overlap, and the inserted text is never
        // searched again: replacing "aa" with "b" in "aaa" gives "ba".
        pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

Bytes upper(std::string_view s) {
    const auto& t = caseTables().up;
    Bytes out(s);
    for (char& c : out) c = t[static_cast<unsigned char>(c)];
    return out;
}

Bytes lower(std::string_view s) {
    const auto& t = caseTables().low;
    Bytes out(s);
    for (char& c : out) c = t[static_cast<unsigned char>(c)];
    return out;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Only a-z are folded. Bytes above 127 must match exactly.
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

bool isEmptyText(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

Bytes token(std::string_view s, std::string_view delimiters, int n) {
    if (n < 1) return {};
    size_t pos = 0;
    for (int i = 1;; ++i) {
        // Skipping the run of delimiters before each token is what hides leading and doubled
        // delimiters: token("a,,b", ",", 2) is "b".
        pos = s.find_first_not_of(delimiters, pos);
        if (pos == std::string_view::npos) return {};
        size_t end = s.find_first_of(delimiters, pos);
        if (end == std::string_view::npos) end = s.size();
        if (i == n) return Bytes(s.substr(pos, end - pos));
        pos = end;
    }
}

Bytes Tokenizer::next() {
    pos_ = s_.find_first_not_of(delimiters_, pos_);
    if (pos_ == std::string_view::npos) {
        // Parking pos_ at the end keeps every later call returning empty text.
        pos_ = s_.size();
        return {};
    }
    size_t end = s_.find_first_of(delimiters_, pos_);
    if (end == std::string_view::npos) end = s_.size();
    Bytes piece(s_.substr(pos_, end - pos_));
    pos_ = end;
    return piece;
}

// It looks ahead without moving pos_, so a text with only trailing delimiters left already counts
// as at its end.
bool Tokenizer::atEnd() const { return s_.find_first_not_of(delimiters_, pos_) == std::string_view::npos; }

bool prefixEquals(std::string_view left, std::string_view right) { return left.starts_with(right); }

Bytes cp(std::u8string_view utf8) { return utf8ToCp850(utf8); }

}  // namespace korvan
