#include "platform/os/linereader.h"

#include <algorithm>
#include <cstring>

namespace korvan::os {

LineReader::LineReader(const std::filesystem::path& file, std::size_t cap, LineEnds ends, std::size_t blockSize)
    : cap_(cap), buf_(std::max<std::size_t>(blockSize, 16)) {
    file_ = std::fopen(file.c_str(), "rb");
    if (!file_) return;
    std::error_code ec;
    const auto n = std::filesystem::file_size(file, ec);
    size_ = ec ? 0 : uint64_t(n);
    if (ends == LineEnds::CrUnlessNone) {
        anyEnd_ = false;
        crEnd_ = holdsCr();
    }
}

LineReader::~LineReader() {
    if (file_) std::fclose(file_);
}

bool LineReader::holdsCr() {
    // A file that uses CR usually shows one in its first block; only a file without any CR is read
    // through to its end here.
    bool sawCr = false;
    for (;;) {
        const std::size_t n = std::fread(buf_.data(), 1, buf_.size(), file_);
        if (std::memchr(buf_.data(), '\r', n)) {
            sawCr = true;
            break;
        }
        if (n < buf_.size()) {
            if (std::ferror(file_)) failed_ = true;
            break;
        }
    }
    if (std::fseek(file_, 0, SEEK_SET) != 0) failed_ = true;
    if (failed_) eof_ = true;
    return sawCr;
}

bool LineReader::fill() {
    if (at_ < end_) return true;
    if (eof_ || !file_) return false;
    at_ = 0;
    end_ = std::fread(buf_.data(), 1, buf_.size(), file_);
    if (end_ < buf_.size()) {
        eof_ = true;
        if (std::ferror(file_)) failed_ = true;
    }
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
        if (line.text.size() < cap_) line.text.append(from, std::min(n, cap_ - line.text.size()));
        length += n;
        at_ += n;
        pos_ += n;
        if (n == avail) continue;  // no end in this block
        const char c = buf_[at_];
        ++at_;
        ++pos_;
        line.ended = true;
        if (c == '\r' && fill() && buf_[at_] == '\n') {
            ++at_;
            ++pos_;
        }
        break;
    }
    line.tooLong = length > cap_;
    line.next = pos_;
    return true;
}

}  // namespace korvan::os
