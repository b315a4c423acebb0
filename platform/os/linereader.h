#pragma once
// Reads a text file line by line through a fixed block buffer: one line in memory whatever the size
// of the file. Which bytes end a line is the reader's choice of LineEnds. A last line without an end
// is a line too. A line longer than the cap is passed over to its end and reported as too long (its
// first cap bytes are kept), so a file without line ends never makes the reader hang or grow.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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

    explicit LineReader(const std::filesystem::path& file, std::size_t cap = kDefaultCap,
                        LineEnds ends = LineEnds::Any, std::size_t blockSize = 64 * 1024);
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
    // Looks through the file once for a CR and goes back to its start.
    bool holdsCr();

    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;        // file offset of buf_[at_]
    std::size_t cap_;
    std::vector<char> buf_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    bool failed_ = false;
    bool anyEnd_ = true;  // CR and LF end lines; else only crEnd_ does
    bool crEnd_ = true;   // CR ends lines (else LF)
};

}  // namespace korvan::os
