#pragma once
// What a file chosen as a text file holds: text at all, and if so whether it is UTF-8. The readers
// of text from outside (the CSV import and its preview, the exchange import) look at a file with
// this before they take a line of it.
//
// - UTF-8: the file begins with a UTF-8 byte-order mark, or its bytes decode as UTF-8 and hold
//   bytes beyond ASCII. A file of ASCII alone is no UTF-8 here: it reads the same in every code
//   page, and the reader's own code page stays in charge of it.
// - Not text: control bytes that no text file holds (0x01..0x08, 0x0B, 0x0E..0x19, 0x1C..0x1F)
//   make up more than one byte in 64 (at least 4 of them), as in a picture, an archive or random
//   bytes; or the file holds nothing but NUL bytes and blank space. A few stray control bytes, or
//   NUL bytes inside lines of text, leave it text: such a line is the reader's to refuse.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace korvan::os {

struct TextKind {
    bool text = true;    // not a binary file
    bool utf8 = false;   // read it as UTF-8 (byte-order mark, or valid UTF-8 beyond ASCII)
    bool bom = false;    // it begins with the UTF-8 byte-order mark
};

// Looks at bytes in pieces, in their order; kind() tells what the bytes so far make.
class TextScan {
public:
    void feed(std::string_view bytes);
    TextKind kind() const;

private:
    uint64_t total_ = 0;
    uint64_t control_ = 0;   // control bytes that no text holds
    uint64_t nul_ = 0;
    uint64_t blank_ = 0;     // blank, tab, CR, LF
    bool nonAscii_ = false;
    bool invalid_ = false;   // not UTF-8
    int pending_ = 0;        // continuation bytes the sequence at hand still needs
    unsigned char low_ = 0x80, high_ = 0xBF;  // range of its next continuation byte
    unsigned char head_[3] = {};              // the first bytes, for the byte-order mark
};

// The kind of the text of bytes held in memory.
TextKind textKind(std::string_view bytes);
// The kind of a file, read through once in blocks; nothing when it cannot be opened or read.
std::optional<TextKind> textFileKind(const std::filesystem::path& file);

}  // namespace korvan::os
