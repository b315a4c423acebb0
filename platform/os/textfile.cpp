#include "platform/os/textfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace korvan::os {

namespace {

// Control bytes a text file does not hold; tab, LF, FF, CR, the old end-of-file mark (0x1A) and
// ESC are left out, and so is NUL, which is counted on its own.
constexpr bool isStrayControl(unsigned char c) {
    return (c >= 0x01 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x19) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

Wide wideText(std::string_view head) {
    const auto at = [&head](std::size_t i) { return static_cast<unsigned char>(head[i]); };
    if (head.starts_with(std::string_view("\xFF\xFE\0\0", 4)) || head.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
        return Wide::Utf32;
    if (head.starts_with("\xFF\xFE")) return Wide::Utf16LE;
    if (head.starts_with("\xFE\xFF")) return Wide::Utf16BE;
    // Without a mark: a whole file of an odd length is no UTF-16, one not of whole fours no UTF-32.
    const bool whole = head.size() < kWideHead;
    if (!whole || head.size() % 2 == 0) {
        const std::size_t units = head.size() / 2;
        std::size_t lowOnly = 0, highOnly = 0, zero = 0;
        for (std::size_t i = 0; i < units; ++i) {
            const bool lowNul = at(2 * i) == 0, highNul = at(2 * i + 1) == 0;
            zero += lowNul && highNul;
            lowOnly += !lowNul && highNul;
            highOnly += lowNul && !highNul;
        }
        if (units >= 2 && zero == 0) {
            if (lowOnly * 4 >= units * 3 && highOnly * 16 <= units) return Wide::Utf16LE;
            if (highOnly * 4 >= units * 3 && lowOnly * 16 <= units) return Wide::Utf16BE;
        }
    }
    if (!whole || head.size() % 4 == 0) {
        // Four bytes a character below U+110000, none of them 0, most of them Latin letters.
        const std::size_t chars = head.size() / 4;
        for (const bool little : {true, false}) {
            std::size_t latin = 0;
            bool fits = chars >= 2;
            for (std::size_t i = 0; fits && i < chars; ++i) {
                const std::size_t c = 4 * i;
                const unsigned b0 = at(c + (little ? 0 : 3)), b1 = at(c + (little ? 1 : 2)),
                               b2 = at(c + (little ? 2 : 1)), b3 = at(c + (little ? 3 : 0));
                fits = b3 == 0 && b2 <= 0x10 && (b0 | b1 | b2) != 0;
                latin += b1 == 0 && b2 == 0;
            }
            if (fits && latin * 4 >= chars * 3) return Wide::Utf32;
        }
    }
    return Wide::None;
}

void TextScan::feed(std::string_view bytes) {
    if (!decided_) {
        const std::size_t take = std::min(bytes.size(), kWideHead - head_.size());
        head_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (head_.size() < kWideHead) return;
        decide();
    }
    scan(bytes);
}

void TextScan::decide() {
    decided_ = true;
    wide_ = wideText(head_);
    const std::string_view head = head_;
    wideMark_ = wide_ == Wide::Utf32 ? head.starts_with(std::string_view("\xFF\xFE\0\0", 4)) ||
                                           head.starts_with(std::string_view("\0\0\xFE\xFF", 4))
                                     : head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF");
    for (std::size_t i = 0; i < 3 && i < head_.size(); ++i) first_[i] = static_cast<unsigned char>(head_[i]);
    const std::string bytes = std::move(head_);
    head_.clear();
    scan(bytes);
}

void TextScan::scan(std::string_view bytes) {
    if (wide_ == Wide::Utf16LE || wide_ == Wide::Utf16BE) scanUnits(bytes);
    else if (wide_ == Wide::None) scanBytes(bytes);
}

// A byte, or a code unit of UTF-16, counted as what it is to a text.
void TextScan::count(uint32_t c) {
    ++total_;
    if (c == 0) ++nul_;
    else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') ++blank_;
    else if (c < 0x80 && isStrayControl(static_cast<unsigned char>(c))) ++control_;
}

void TextScan::scanUnits(std::string_view bytes) {
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (odd_ < 0) {
            odd_ = c;
            continue;
        }
        const uint32_t unit = wide_ == Wide::Utf16LE ? uint32_t(odd_) | uint32_t(c) << 8 : uint32_t(odd_) << 8 | c;
        odd_ = -1;
        count(unit);
        // Surrogates stand in pairs, a high one first; random bytes break that rule often.
        const bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (highPending_ && !low) ++control_;
        if (low && !highPending_) ++control_;
        highPending_ = high;
    }
}

namespace {

// Whether eight bytes are all ASCII from the blank up (no control byte, no byte of a sequence),
// and how many blanks they hold then.
std::optional<int> plainAscii(const char* p) {
    constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u, lows = 0x7F7F7F7F7F7F7F7Fu;
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if (w & highs) return std::nullopt;
    if ((w - ones * 0x20) & ~w & highs) return std::nullopt;  // a byte below the blank
    // The blanks are the bytes that are 0 once 0x20 is taken away from each.
    const uint64_t x = w ^ (ones * 0x20);
    const uint64_t zero = ~(((x & lows) + lows) | x | lows);
    return std::popcount(zero);
}

}  // namespace

void TextScan::scanBytes(std::string_view bytes) {
    while (!bytes.empty()) {
        // The bulk of a text: eight bytes at a time while they are plain ASCII and no sequence is
        // open; then the next eight one by one.
        while (bytes.size() >= 8 && pending_ == 0) {
            const std::optional<int> blanks = plainAscii(bytes.data());
            if (!blanks) break;
            total_ += 8;
            blank_ += uint64_t(*blanks);
            bytes.remove_prefix(8);
        }
        const std::size_t one = std::min<std::size_t>(bytes.size(), 8);
        scanEach(bytes.substr(0, one));
        bytes.remove_prefix(one);
    }
}

void TextScan::scanEach(std::string_view bytes) {
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            count(c);
            if (pending_ > 0) {
                invalid_ = true;
                pending_ = 0;
            }
            continue;
        }
        ++total_;
        nonAscii_ = true;
        if (invalid_) continue;
        if (pending_ > 0) {
            if (c < low_ || c > high_) {
                invalid_ = true;
                continue;
            }
            --pending_;
            low_ = 0x80;
            high_ = 0xBF;
            continue;
        }
        // The first byte of a sequence: its length, and the range of the next byte that keeps out
        // overlong forms, surrogates and code points past U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            pending_ = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            pending_ = 2;
            if (c == 0xE0) low_ = 0xA0;
            if (c == 0xED) high_ = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            pending_ = 3;
            if (c == 0xF0) low_ = 0x90;
            if (c == 0xF4) high_ = 0x8F;
        } else {
            invalid_ = true;
        }
    }
}

TextKind TextScan::kind() const {
    if (!decided_) {
        TextScan whole = *this;
        whole.decide();
        return whole.kind();
    }
    TextKind k;
    k.wide = wide_;
    if (wide_ == Wide::Utf32) {
        k.bom = wideMark_;
        return k;
    }
    const bool utf16 = wide_ != Wide::None;
    k.bom = utf16 ? wideMark_ : total_ >= 3 && first_[0] == 0xEF && first_[1] == 0xBB && first_[2] == 0xBF;
    k.utf8 = utf16 || k.bom || (nonAscii_ && !invalid_ && pending_ == 0);
    const bool binaryControls = control_ >= 4 && control_ * 64 > total_;
    const bool onlyNul = nul_ > 0 && nul_ + blank_ == total_;
    k.text = !binaryControls && !onlyNul;
    return k;
}

TextKind textKind(std::string_view bytes) {
    TextScan scan;
    scan.feed(bytes);
    return scan.kind();
}

std::optional<TextKind> textFileKind(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    TextScan scan;
    std::vector<char> buf(256 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        scan.feed(std::string_view(buf.data(), std::size_t(n)));
    }
    ::close(fd);
    return scan.kind();
}

}  // namespace korvan::os
