#pragma once
// Reads a text file line by line through a fixed block buffer: one line in memory whatever the size
// of the file. Which bytes end a line is the reader's choice of LineEnds. A last line without an end
// is a line too. A line longer than the cap is passed over to its end and reported as too long (its
// first cap bytes are kept), so a file without line ends never makes the reader hang or grow.
//
// A file in UTF-16 (os::textFileKind tells it) is read as the UTF-8 it stands for, when the reader
// is told so: its lines are UTF-8 (the byte-order mark becomes UTF-8's at the start of the first
// line, a code unit that stands for no character U+FFFD), the cap counts UTF-8 bytes, and the
// offsets and the size stay those of the file.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/textfile.h"

namespace korvan::os {

enum class LineEnds {
    // CR, LF or CR LF.
    Any,
    // CR (a LF right after it belongs to that end) in a file that holds a CR anywhere; a LF elsewhere
    // in such a file is a byte of the line, as a spreadsheet saving CR LF rows keeps the line break
    // inside a cell. Only a file without any CR ends its lines at LF.
    CrUnlessNone,
};

class LineReader {
public:
    struct Line {
        std::string text;      // the bytes of the line without its end (at most cap bytes)
        uint64_t offset = 0;   // byte offset of the line's first byte
        uint64_t next = 0;     // byte offset after the line's end
        bool tooLong = false;  // the line had more than cap bytes
        bool ended = false;    // a line end ended it (false: the file ended)
    };

    static constexpr std::size_t kDefaultCap = 64 * 1024;

    // wide: Utf16LE or Utf16BE reads the file as UTF-16; anything else reads its bytes as they are.
    explicit LineReader(const std::filesystem::path& file, std::size_t cap = kDefaultCap, LineEnds ends = LineEnds::Any,
                        std::size_t blockSize = 64 * 1024, Wide wide = Wide::None);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    uint64_t size() const { return size_; }
    // Byte offset of the next line.
    uint64_t position() const { return pos_; }
    // Whether a read of the file failed (the lines up to it were delivered).
    bool failed() const { return failed_; }

    // The next line; false at the end of the file (or after a read failure).
    bool next(Line& line);

private:
    bool fill();
    // Reads the next block into buf_ (decoded when the file is UTF-16); its length. Sets eof_ and
    // failed_.
    std::size_t readBlock();
    // Decodes UTF-16 bytes into buf_ from end on, noting each character's width in the file.
    void decode(const char* bytes, std::size_t n, std::size_t& end);
    void put(uint32_t codePoint, uint8_t width, std::size_t& end);
    // The bytes of the file that buf_[at, at + n) stands for.
    uint64_t fileBytes(std::size_t at, std::size_t n) const;
    // Looks through the file once for a CR and goes back to its start.
    bool holdsCr();
    void rewind();

    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;  // file offset of buf_[at_]
    std::size_t cap_;
    std::vector<char> buf_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    bool failed_ = false;
    bool anyEnd_ = true;  // CR and LF end lines; else only crEnd_ does
    bool crEnd_ = true;   // CR ends lines (else LF)
    // UTF-16: the file's bytes of a block, each decoded byte's width in the file (the first byte of
    // a character its 1, 2 or 4 bytes, the others 0), and the decoder's state between blocks.
    bool utf16_ = false;
    bool littleEndian_ = true;
    std::vector<char> raw_;
    std::vector<uint8_t> width_;
    int oddByte_ = -1;       // the first byte of a code unit whose second is still to come
    uint32_t highHalf_ = 0;  // a high surrogate waiting for its low one (0: none)
};

}  // namespace korvan::os
