/*
 * Reads a file line by line through buf_, which fill refills a block at a time through readBlock.
 * For a UTF-16 file, readBlock reads raw_, and decode turns it into UTF-8 in buf_. While decoding,
 * width_ records how many file bytes each output byte stands for, so that next keeps pos_ as a
 * file offset through fileBytes. The constructor settles the line-end mode before the first next;
 * for CrUnlessNone it scans the file once through holdsCr and rewinds. next keeps at most cap_
 * bytes of a line but consumes all of it, counting its full length for tooLong.
 */
#include "platform/os/linereader.h"

#include <algorithm>
#include <cstring>

namespace korvan::os {

LineReader::LineReader(const std::filesystem::path& file, std::size_t cap, LineEnds ends, std::size_t blockSize,
                       Wide wide)
    : cap_(cap), buf_(std::max<std::size_t>(blockSize, 16)) {
    file_ = std::fopen(file.c_str(), "rb");
    if (!file_) return;
    std::error_code ec;
    const auto n = std::filesystem::file_size(file, ec);
    // An unknown size reads as 0; reading does not depend on it.
    size_ = ec ? 0 : uint64_t(n);
    if (wide == Wide::Utf16LE || wide == Wide::Utf16BE) {
        utf16_ = true;
        littleEndian_ = wide == Wide::Utf16LE;
        // Two bytes of the file give at most three of UTF-8, and the end of the file (a character
        // cut short, a lone surrogate) a few more.
        raw_.resize(std::max<std::size_t>(2, (buf_.size() - 12) / 3 * 2));
        // One entry per byte of buf_, filled by put.
        width_.resize(buf_.size());
    }
    // This comes after the UTF-16 setup, because holdsCr looks for CR in decoded bytes.
    if (ends == LineEnds::CrUnlessNone) {
        anyEnd_ = false;
        crEnd_ = holdsCr();
    }
}

LineReader::~LineReader() {
    if (file_) std::fclose(file_);
}

// The width goes on the first byte only, and the continuation bytes get 0, so a span summed by
// fileBytes counts each character once. For example, U+00E9 from UTF-16 writes C3 A9 with widths 2
// and 0.
void LineReader::put(uint32_t c, uint8_t width, std::size_t& end) {
    char* out = buf_.data() + end;
    std::size_t n;
    if (c < 0x80) {
        out[0] = char(c);
        n = 1;
    } else if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        n = 3;
    } else {
        out[0] = char(0xF0 | (c >> 18));
        out[1] = char(0x80 | ((c >> 12) & 0x3F));
        out[2] = char(0x80 | ((c >> 6) & 0x3F));
        out[3] = char(0x80 | (c & 0x3F));
        n = 4;
    }
    width_[end] = width;
    std::fill(width_.begin() + std::ptrdiff_t(end) + 1, width_.begin() + std::ptrdiff_t(end + n), uint8_t(0));
    end += n;
}

// oddByte_ and highHalf_ carry a split code unit or surrogate pair into the next block. A
// completed pair is put with width 4.
void LineReader::decode(const char* bytes, std::size_t n, std::size_t& end) {
    constexpr uint32_t kReplacement = 0xFFFD;
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (oddByte_ < 0) {
            oddByte_ = b;
            continue;
        }
        const uint32_t unit = littleEndian_ ? uint32_t(oddByte_) | uint32_t(b) << 8 : uint32_t(oddByte_) << 8 | b;
        oddByte_ = -1;
        if (highHalf_ != 0) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                put(0x10000 + ((highHalf_ - 0xD800) << 10) + (unit - 0xDC00), 4, end);
                highHalf_ = 0;
                continue;
            }
            put(kReplacement, 2, end);  // a high surrogate without its low one
            highHalf_ = 0;
        }
        // A low surrogate with no high one before it becomes U+FFFD.
        if (unit >= 0xD800 && unit <= 0xDBFF) highHalf_ = unit;
        else if (unit >= 0xDC00 && unit <= 0xDFFF) put(kReplacement, 2, end);
        else put(unit, 2, end);
    }
}

std::size_t LineReader::readBlock() {
    if (!utf16_) {
        const std::size_t n = std::fread(buf_.data(), 1, buf_.size(), file_);
        // A short read means the end of the file or an error; ferror tells them apart.
        if (n < buf_.size()) {
            eof_ = true;
            if (std::ferror(file_)) failed_ = true;
        }
        return n;
    }
    std::size_t end = 0;
    // A block can decode to nothing, for example one odd byte or a lone high surrogate. Returning
    // 0 would look like the end to fill, so the loop reads again.
    while (end == 0 && !eof_) {
        const std::size_t n = std::fread(raw_.data(), 1, raw_.size(), file_);
        if (n < raw_.size()) {
            eof_ = true;
            if (std::ferror(file_)) failed_ = true;
        }
        decode(raw_.data(), n, end);
        if (eof_) {
            // What the file ended in the middle of stands for no character.
            if (highHalf_ != 0) put(0xFFFD, 2, end);
            if (oddByte_ >= 0) put(0xFFFD, 1, end);
            highHalf_ = 0;
            oddByte_ = -1;
        }
    }
    return end;
}

uint64_t LineReader::fileBytes(std::size_t at, std::size_t n) const {
    // In a byte file, each byte of buf_ is one byte of the file.
    if (!utf16_) return n;
    uint64_t bytes = 0;
    for (std::size_t i = at; i < at + n; ++i) bytes += width_[i];
    return bytes;
}

void LineReader::rewind() {
    if (std::fseek(file_, 0, SEEK_SET) != 0) failed_ = true;
    oddByte_ = -1;
    highHalf_ = 0;
    at_ = end_ = 0;
    // A failed seek leaves the reader at its end, so next returns false.
    eof_ = failed_;
}

bool LineReader::holdsCr() {
    // A file that uses CR usually shows one in its first block; only a file without any CR is read
    // through to its end here.
    bool sawCr = false;
    while (!eof_) {
        const std::size_t n = readBlock();
        if (std::memchr(buf_.data(), '\r', n)) {
            sawCr = true;
            break;
        }
    }
    rewind();  // a read that failed on the way stays failed
    return sawCr;
}

bool LineReader::fill() {
    // The bytes still buffered are used first; a new block is read only when they are gone.
    if (at_ < end_) return true;
    if (eof_ || !file_) return false;
    at_ = 0;
    end_ = readBlock();
    return end_ > 0;
}

bool LineReader::next(Line& line) {
    line.text.clear();
    line.offset = pos_;
    line.tooLong = false;
    line.ended = false;
    if (!fill()) {
        line.next = pos_;
        return false;
    }
    const char lineEnd = crEnd_ ? '\r' : '\n';
    uint64_t length = 0;  // bytes of the line without its end
    while (fill()) {
        const char* from = buf_.data() + at_;
        const std::size_t avail = end_ - at_;
        std::size_t n = 0;
        if (anyEnd_) {
            while (n < avail && from[n] != '\r' && from[n] != '\n') ++n;
        } else {
            const void* found = std::memchr(from, lineEnd, avail);
            n = found ? std::size_t(static_cast<const char*>(found) - from) : avail;
        }
        // Bytes beyond cap_ are skipped, but they still advance length and pos_.
        if (line.text.size() < cap_) line.text.append(from, std::min(n, cap_ - line.text.size()));
        length += n;
        pos_ += fileBytes(at_, n);
        at_ += n;
        if (n == avail) continue;  // no end in this block
        const char c = buf_[at_];
        pos_ += fileBytes(at_, 1);
        ++at_;
        line.ended = true;
        // fill may read the next block here, so a CR LF split across blocks is still one end. In
        // LF mode c is never CR.
        if (c == '\r' && fill() && buf_[at_] == '\n') {
            pos_ += fileBytes(at_, 1);
            ++at_;
        }
        break;
    }
    // With cap 4, "abcdef" keeps "abcd", and its length of 6 makes it too long.
    line.tooLong = length > cap_;
    line.next = pos_;
    return true;
}

}  // namespace korvan::os
