#pragma once
// What a file chosen as a text file holds: text at all, and if so in which encoding. The readers
// of text from outside (the CSV import and its preview, the exchange import) look at a file with
// this before they take a line of it.
//
// - UTF-16 (a spreadsheet's "Unicode text"): the file begins with the byte-order mark FF FE (little
//   endian) or FE FF (big endian); or, without a mark, its first bytes are text of Latin letters in
//   two bytes each: no code unit 0, at least three in four with one byte NUL (the high one: little
//   endian; the low one: big endian) and hardly any with the other. The line reader turns it into
//   UTF-8 (LineReader's Wide).
// - UTF-32: the mark FF FE 00 00 or 00 00 FE FF, or without one four bytes a character of Latin
//   letters. No reader here takes it: it is text in an encoding the readers cannot read.
// - UTF-8: the file begins with a UTF-8 byte-order mark, or its bytes decode as UTF-8 and hold
//   bytes beyond ASCII. A file of ASCII alone is no UTF-8 here: it reads the same in every code
//   page, and the reader's own code page stays in charge of it.
// - Not text: control bytes (code units in UTF-16, where a surrogate out of its pair counts too)
//   that no text file holds (0x01..0x08, 0x0B, 0x0E..0x19, 0x1C..0x1F) make up more than one in 64
//   (at least 4 of them), as in a picture, an archive or random bytes; or the file holds nothing
//   but NUL and blank space. A few stray control bytes, or NUL bytes inside lines of text, leave it
//   text: such a line is the reader's to refuse.
//
// Two- and four-byte text is told by the first kWideHead bytes of the file alone, by the scan and
// the line reader alike.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvan::os {

enum class Wide { None, Utf16LE, Utf16BE, Utf32 };

inline constexpr std::size_t kWideHead = 4096;

// What the start of a file (its first kWideHead bytes, or all of it when it is shorter) says of
// two- and four-byte text.
Wide wideText(std::string_view head);

struct TextKind {
    bool text = true;   // not a binary file
    bool utf8 = false;  // read it as Unicode: UTF-8 (byte-order mark, or valid UTF-8 beyond ASCII),
                        // or UTF-16, which the line reader turns into UTF-8
    bool bom = false;   // it begins with a byte-order mark (UTF-8, UTF-16 or UTF-32)
    Wide wide = Wide::None;
    // Whether the readers can read its encoding (all but UTF-32).
    bool readable() const { return wide != Wide::Utf32; }
};

// Looks at bytes in pieces, in their order; kind() tells what the bytes so far make.
class TextScan {
public:
    void feed(std::string_view bytes);
    TextKind kind() const;

private:
    void decide();
    void scan(std::string_view bytes);
    void scanBytes(std::string_view bytes);
    void scanEach(std::string_view bytes);
    void scanUnits(std::string_view bytes);
    void count(uint32_t c);

    std::string head_;  // the first bytes, until the encoding is decided
    bool decided_ = false;
    Wide wide_ = Wide::None;
    bool wideMark_ = false;     // two- or four-byte text that begins with its byte-order mark
    int odd_ = -1;              // UTF-16: the first byte of a code unit whose second has not come
    bool highPending_ = false;  // UTF-16: the last code unit was a high surrogate
    uint64_t total_ = 0;        // bytes (code units in UTF-16)
    uint64_t control_ = 0;      // control bytes that no text holds
    uint64_t nul_ = 0;
    uint64_t blank_ = 0;  // blank, tab, CR, LF
    bool nonAscii_ = false;
    bool invalid_ = false;                    // not UTF-8
    int pending_ = 0;                         // continuation bytes the sequence at hand still needs
    unsigned char low_ = 0x80, high_ = 0xBF;  // range of its next continuation byte
    unsigned char first_[3] = {};             // the first bytes, for the byte-order mark
};

// The kind of the text of bytes held in memory.
TextKind textKind(std::string_view bytes);
// The kind of a file, read through once in blocks; nothing when it cannot be opened or read.
std::optional<TextKind> textFileKind(const std::filesystem::path& file);

}  // namespace korvan::os
