// The line reader under the exchange, CSV and condition readers, past its first block: every line
// (its text, offsets, cap and end) against a plain split of the same bytes made here, with the block
// size the readers use (the text repeated or put after filler lines so that it meets the block edge)
// and, for the text as it is, with a small block from the input, so that line ends, CR LF pairs,
// UTF-16 code units and surrogate pairs fall on block edges.
//
// Input: three bytes, then the text.
// - Byte 0: bit 0 the line ends (CR only in a file with a CR, else any); bits 1-2 the file as read
//   (bytes, UTF-16 little or big endian, bytes); bits 3-4 how the text becomes the file (as it is;
//   repeated past the first 64 KiB; after filler lines that end byte 1 bytes before the readers'
//   block edge; the same before the second edge); bits 5-6 the filler lines' end (CR LF, LF, CR,
//   none: one long line); bit 7 a small cap (byte 1 + 1) instead of the readers' 64 KiB.
// - Byte 1: how far before the edge the text begins (and the small cap).
// - Byte 2: the small block size (16 and up).

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "platform/os/linereader.h"
#include "tests/support/utf16.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

constexpr std::size_t kBlock = 64 * 1024;
// A UTF-16 file is read in blocks of this many of its bytes: two give at most three of UTF-8.
constexpr std::size_t kWideBlock = (kBlock - 12) / 3 * 2;
// What the repeat grows the text to at most.
constexpr std::size_t kRepeatedUpTo = 2 * kBlock + 4096;

struct Options {
    os::LineEnds ends = os::LineEnds::Any;
    os::Wide wide = os::Wide::None;
    int expansion = 0;
    int fillerEnd = 0;
    std::size_t cap = os::LineReader::kDefaultCap;
    std::size_t before = 0;
    std::size_t smallBlock = 16;
};

Options optionsOf(const uint8_t* data) {
    Options o;
    o.ends = (data[0] & 1) ? os::LineEnds::CrUnlessNone : os::LineEnds::Any;
    const int wide = (data[0] >> 1) & 3;
    o.wide = wide == 1 ? os::Wide::Utf16LE : wide == 2 ? os::Wide::Utf16BE : os::Wide::None;
    o.expansion = (data[0] >> 3) & 3;
    o.fillerEnd = (data[0] >> 5) & 3;
    if (data[0] & 0x80) o.cap = std::size_t(data[1]) + 1;
    o.before = data[1];
    o.smallBlock = 16 + data[2];
    return o;
}

bool isWide(os::Wide w) { return w == os::Wide::Utf16LE || w == os::Wide::Utf16BE; }

// Filler lines of at least n bytes of the file (in UTF-16 when the file is read so), cut to n.
std::string filler(std::size_t n, const Options& o) {
    static const char* const ends[] = {"\r\n", "\n", "\r", ""};
    std::u16string line;
    for (const char c : std::string("Zeile zum Auffuellen;0;1.00;") + ends[o.fillerEnd]) line += char16_t(c);
    std::string one =
        isWide(o.wide) ? testsupport::utf16(line, o.wide == os::Wide::Utf16LE) : std::string(line.begin(), line.end());
    std::string out;
    while (out.size() < n) out += one;
    out.resize(n);
    return out;
}

// The file the text becomes.
std::string fileOf(std::string_view text, const Options& o) {
    const std::size_t edge = isWide(o.wide) ? kWideBlock : kBlock;
    switch (o.expansion) {
    case 1: {
        if (text.empty()) return {};
        std::string out;
        while (out.size() <= kBlock + text.size() && out.size() + text.size() <= kRepeatedUpTo) out += text;
        return out;
    }
    case 2: return filler(edge - std::min(edge, o.before), o) + std::string(text);
    case 3: return filler(2 * edge - std::min(edge, o.before), o) + std::string(text);
    default: return std::string(text);
    }
}

// ---- The plain split: the file decoded whole, then cut at its line ends.

struct Decoded {
    std::string bytes;           // the text as the readers get it (UTF-8 for a UTF-16 file)
    std::vector<uint8_t> width;  // each byte's bytes in the file (a character's first byte), else 0
};

void putUtf8(Decoded& d, uint32_t c, uint8_t width) {
    const std::size_t at = d.bytes.size();
    if (c < 0x80) {
        d.bytes += char(c);
    } else if (c < 0x800) {
        d.bytes += char(0xC0 | (c >> 6));
        d.bytes += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        d.bytes += char(0xE0 | (c >> 12));
        d.bytes += char(0x80 | ((c >> 6) & 0x3F));
        d.bytes += char(0x80 | (c & 0x3F));
    } else {
        d.bytes += char(0xF0 | (c >> 18));
        d.bytes += char(0x80 | ((c >> 12) & 0x3F));
        d.bytes += char(0x80 | ((c >> 6) & 0x3F));
        d.bytes += char(0x80 | (c & 0x3F));
    }
    d.width.resize(d.bytes.size(), 0);
    d.width[at] = width;
}

Decoded decode(std::string_view file, os::Wide wide) {
    Decoded d;
    if (!isWide(wide)) {
        d.bytes = file;
        d.width.assign(file.size(), 1);
        return d;
    }
    constexpr uint32_t kReplacement = 0xFFFD;
    std::vector<uint32_t> units;
    for (std::size_t i = 0; i + 1 < file.size(); i += 2) {
        const uint32_t a = uint8_t(file[i]), b = uint8_t(file[i + 1]);
        units.push_back(wide == os::Wide::Utf16LE ? a | b << 8 : a << 8 | b);
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        const uint32_t u = units[i];
        const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            putUtf8(d, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00), 4);
            ++i;
        } else {
            putUtf8(d, high || low ? kReplacement : u, 2);
        }
    }
    if (file.size() % 2) putUtf8(d, kReplacement, 1);
    return d;
}

struct Line {
    std::string text;
    uint64_t offset = 0, next = 0;
    bool tooLong = false, ended = false;
    bool operator==(const Line&) const = default;
};

std::vector<Line> plainSplit(const Decoded& d, os::LineEnds ends, std::size_t cap) {
    const std::string& b = d.bytes;
    const bool crOnly = ends == os::LineEnds::CrUnlessNone && b.find('\r') != std::string::npos;
    const bool lfOnly = ends == os::LineEnds::CrUnlessNone && !crOnly;
    const auto isEnd = [&](char c) { return crOnly ? c == '\r' : lfOnly ? c == '\n' : c == '\r' || c == '\n'; };
    std::vector<Line> lines;
    uint64_t offset = 0;
    for (std::size_t i = 0; i < b.size();) {
        Line line;
        line.offset = offset;
        std::size_t j = i;
        while (j < b.size() && !isEnd(b[j])) offset += d.width[j++];
        line.text = b.substr(i, std::min(j - i, cap));
        line.tooLong = j - i > cap;
        if (j < b.size()) {
            line.ended = true;
            offset += d.width[j];
            if (b[j] == '\r' && j + 1 < b.size() && b[j + 1] == '\n') offset += d.width[++j];
            ++j;
        }
        line.next = offset;
        lines.push_back(std::move(line));
        i = j;
    }
    return lines;
}

std::string shown(const Line& l) {
    return "[" + std::to_string(l.offset) + "," + std::to_string(l.next) + (l.tooLong ? ",too long" : "") +
           (l.ended ? ",ended" : "") + "] " + std::to_string(l.text.size()) + " bytes";
}

void readAndCompare(const fs::path& file, uint64_t size, const Options& o, std::size_t block,
                    const std::vector<Line>& want) {
    os::LineReader reader(file, o.cap, o.ends, block, o.wide);
    if (!reader.isOpen()) fail("the line reader cannot open its file");
    if (reader.size() != size) fail("the line reader's size is not the file's");
    os::LineReader::Line got;
    std::size_t n = 0;
    const std::string where = " (block " + std::to_string(block) + ", cap " + std::to_string(o.cap) + ")";
    while (reader.next(got)) {
        const Line l{got.text, got.offset, got.next, got.tooLong, got.ended};
        if (n >= want.size()) fail("the line reader gives a line more than the file has: " + shown(l) + where);
        if (!(l == want[n]))
            fail("line " + std::to_string(n + 1) + " reads " + shown(l) + ", the file holds " + shown(want[n]) + where);
        if (reader.position() != got.next) fail("the line reader's position is not after its line" + where);
        ++n;
    }
    if (n != want.size())
        fail("the line reader gives " + std::to_string(n) + " lines, the file holds " + std::to_string(want.size()) +
             where);
    if (reader.failed()) fail("a read of the file failed" + where);
    if (reader.position() != size) fail("the line reader ends before the end of the file" + where);
}

std::string input(uint8_t options, uint8_t before, uint8_t block, std::string_view text) {
    return std::string{char(options), char(before), char(block)} + std::string(text);
}

void seeds(const fs::path& folder) {
    const std::string lines = "4711;Eins;1,00\r\n0815;Zwei;2,00\r\n12345678;Drei\r\n";
    // Bytes, each way of line ends; a CR LF pair, a CR and a LF right at the block edge.
    writeFile(folder / "as-is", input(0, 0, 0, lines));
    writeFile(folder / "repeated", input(1 << 3, 0, 7, lines));
    writeFile(folder / "repeated-cr-only", input(1 | 1 << 3, 0, 7, "a;1\rb;2\nc;3\r\n"));
    for (const uint8_t before : {uint8_t(1), uint8_t(2), uint8_t(5)}) {
        const std::string b = std::to_string(before);
        writeFile(folder / ("pair-on-the-edge-" + b), input(2 << 3, before, 0, "x\r\ny\r\n"));
        writeFile(folder / ("pair-on-the-edge-cr-only-" + b), input(1 | 2 << 3, before, 0, "x\r\ny\nz\r"));
        writeFile(folder / ("second-edge-" + b), input(3 << 3 | 1 << 5, before, 0, "x\ny\r\n"));
    }
    // A line longer than the cap across the edge, and a cap of a few bytes.
    writeFile(folder / "long-line", input(2 << 3 | 3 << 5, 40, 0, std::string(300, 'x') + "\r\nkurz\r\n"));
    writeFile(folder / "small-cap", input(0x80 | 1 << 3, 6, 3, lines));
    // UTF-16 in both byte orders: a surrogate pair, a CR LF pair and a lone surrogate at the edge, a
    // last byte alone.
    const std::u16string wide = u"\uFEFF4711;Hemd wei\u00DF\r\n\U0001F600;x\r\n;\xD800;\nLast";
    for (const bool little : {true, false}) {
        const uint8_t as = little ? 1 << 1 : 2 << 1;
        const std::string name = little ? "utf16-le" : "utf16-be";
        const std::string text = testsupport::utf16(wide, little);
        writeFile(folder / name, input(as, 0, 5, text));
        writeFile(folder / (name + "-odd"), input(as, 0, 5, text + "x"));
        for (const uint8_t before : {uint8_t(1), uint8_t(2), uint8_t(3), uint8_t(4)})
            writeFile(folder / (name + "-pair-on-the-edge-" + std::to_string(before)),
                      input(as | 2 << 3, before, 0, testsupport::utf16(u"\U0001F600\r\n\u00E4\r\nx", little)));
        writeFile(folder / (name + "-repeated"), input(as | 1 << 3 | 1, 0, 9, text));
    }
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const Options o = optionsOf(data);
    const std::string bytes = fileOf(asText(data + 3, size - 3), o);
    const fs::path file = writeFile(workFolder() / "LINES.TXT", bytes);
    const std::vector<Line> want = plainSplit(decode(bytes, o.wide), o.ends, o.cap);
    readAndCompare(file, bytes.size(), o, kBlock, want);
    // The text as it is also in small blocks: its own bytes on many edges.
    if (o.expansion == 0) readAndCompare(file, bytes.size(), o, o.smallBlock, want);
    return 0;
}
