#pragma once
// The line loop of the exchange import and the CSV import: it reads the lines of a source, numbers
// them, and handles the faulty line the same way for both. A line longer than the cap is faulty; a
// blank line is faulty once a further line follows it (blank lines at the end of a file are passed
// over); a line the caller's body finds wrong is faulty. A faulty line is counted and, when the
// caller asked for it, put to the user as the faulty-line question (its text and title in code
// page 850): OK goes on with the next line, Cancel ends the reading.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/core/value.h"
#include "platform/os/linereader.h"

namespace korvan::domain::exchange {

namespace fs = std::filesystem;

// One line of a source; its text stays valid until the next line is read.
struct SourceLine {
    std::string_view text;  // without its end (its first cap bytes when it is too long)
    uint64_t next = 0;      // the byte offset after it
    bool tooLong = false;   // longer than the source's cap
};

class LineSource {
public:
    virtual ~LineSource() = default;
    // The next line; false at the end.
    virtual bool next(SourceLine& line) = 0;
};

// The lines of a file as the line reader gives them. With a tail, a line that begins within the
// last tail bytes of the file ends the reading, unless it is the first line (an LF or an
// end-of-file mark that another program left behind the last line is no line). After a read of
// the file failed, the line it cut off is no line either: the lines before it are all there is.
class FileLines : public LineSource {
public:
    FileLines(const fs::path& file, std::size_t cap, os::LineEnds ends, std::optional<uint64_t> tail = {})
        : reader_(file, cap, ends), tail_(tail) {}
    bool isOpen() const { return reader_.isOpen(); }
    uint64_t size() const { return reader_.size(); }
    bool failed() const { return reader_.failed(); }
    bool next(SourceLine& line) override;

private:
    os::LineReader reader_;
    os::LineReader::Line line_;  // the line read last (its buffer kept)
    std::optional<uint64_t> tail_;
    bool any_ = false;
};

// What a line that is not too long is to the run.
enum class LineKind {
    Record,  // handed to the body
    Blank,   // a faulty line when a further line follows, passed over at the end
    Passed,  // passed over without a word
};

struct LineRun {
    LineSource& source;
    std::size_t cap = 0;  // the source's cap, told in the question on a too long line
    fs::path file;        // named in the question on a blank line
    // Before each line: its number (from 1).
    std::function<void(uint32_t number, const SourceLine& line)> reached;
    // What the line is (not asked for a too long line); every line is a record without it.
    std::function<LineKind(const SourceLine& line)> kind;
    // A line's text as its question shows it (before it is cut to 30 characters); as read without it.
    std::function<Bytes(std::string_view text)> shown;
    // The faulty-line question: true goes on, false stops. Without it every faulty line goes on.
    std::function<bool(const Bytes& text, const Bytes& title)> faultyLine;
    // Asked after each record line the body took: true ends the reading there (the body met a
    // failure that ends the run, such as a table that cannot be written).
    std::function<bool()> stop;
};

struct LineRunCounts {
    uint32_t records = 0;    // lines handed on as records (too long ones included)
    uint32_t blanks = 0;     // blank lines told as faulty
    uint32_t faulty = 0;     // faulty lines (the blank and too long ones included)
    bool cancelled = false;  // a faulty-line question was answered with Cancel
};

// The body takes a record line: nothing when it was taken or left out on purpose, else what is
// wrong with it (German, code page 850), which makes it a faulty line; it then wrote nothing.
using LineBody = std::function<std::optional<Bytes>(const SourceLine& line, uint32_t number)>;

// Reads the source to its end or to a Cancel.
LineRunCounts runLines(const LineRun& run, const LineBody& body);

}  // namespace korvan::domain::exchange
