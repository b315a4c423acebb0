#pragma once
// A memo text of a dBASE III memo file (.DBT) read by a reader of its own, from the file's layout
// (the record's memo field holds the number of the text's first 512-byte block as decimal digits,
// right-aligned with leading blanks; all blanks or block 0 is no text; the text runs from the
// block's start to the first 0x1A), without the program's reader. Header only and window-free.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvan::testsupport {

// The text a sound memo field holds: its pointer blanks and then digits only, its block inside the
// file and a 0x1A after it. Nothing for any other pointer or text (damaged, or beyond the file).
inline std::optional<std::string> soundMemoText(std::string_view dbt, std::string_view pointer) {
    size_t i = 0;
    while (i < pointer.size() && pointer[i] == ' ') ++i;
    unsigned long long block = 0;
    for (size_t d = i; d < pointer.size(); ++d) {
        if (pointer[d] < '0' || pointer[d] > '9') return std::nullopt;
        block = block * 10 + unsigned(pointer[d] - '0');
        if (block > 0xFFFFFFFFull) return std::nullopt;
    }
    if (block == 0) return std::string();
    if (block >= dbt.size() / 512 + 1) return std::nullopt;
    const size_t at = size_t(block) * 512;
    if (at >= dbt.size()) return std::nullopt;
    const size_t end = dbt.find('\x1A', at);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(dbt.substr(at, end - at));
}

}  // namespace korvan::testsupport
