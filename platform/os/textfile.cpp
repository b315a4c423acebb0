#include "platform/os/textfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace korvan::os {

namespace {

// Control bytes a text file does not hold; tab, LF, FF, CR, the old end-of-file mark (0x1A) and
// ESC are left out, and so is NUL, which is counted on its own.
constexpr bool isStrayControl(unsigned char c) {
    return (c >= 0x01 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x19) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

void TextScan::feed(std::string_view bytes) {
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (total_ < 3) head_[total_] = c;
        ++total_;
        if (c < 0x80) {
            if (c == 0) ++nul_;
            else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') ++blank_;
            else if (isStrayControl(c)) ++control_;
            if (pending_ > 0) {
                invalid_ = true;
                pending_ = 0;
            }
            continue;
        }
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
    TextKind k;
    k.bom = total_ >= 3 && head_[0] == 0xEF && head_[1] == 0xBB && head_[2] == 0xBF;
    k.utf8 = k.bom || (nonAscii_ && !invalid_ && pending_ == 0);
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
