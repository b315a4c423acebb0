#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/linereader.h"
#include "support/utf16.h"

namespace korvan::os {
namespace {

namespace fs = std::filesystem;

struct TempFile {
    fs::path path;
    explicit TempFile(const std::string& content) {
        char pattern[] = "/tmp/korvan-lines-XXXXXX";
        const int fd = mkstemp(pattern);
        ::close(fd);
        path = pattern;
        std::ofstream(path, std::ios::binary) << content;
    }
    ~TempFile() {
        std::error_code ec;
        fs::remove(path, ec);
    }
};

struct Read {
    std::vector<std::string> lines;
    std::vector<uint64_t> offsets;
    std::vector<bool> tooLong;
};

Read readAll(const std::string& content, std::size_t cap, std::size_t block, LineEnds ends = LineEnds::Any,
             Wide wide = Wide::None) {
    TempFile f(content);
    LineReader r(f.path, cap, ends, block, wide);
    EXPECT_TRUE(r.isOpen());
    EXPECT_EQ(r.size(), content.size());
    Read out;
    LineReader::Line line;
    while (r.next(line)) {
        out.lines.push_back(line.text);
        out.offsets.push_back(line.offset);
        out.tooLong.push_back(line.tooLong);
        EXPECT_EQ(r.position(), line.next);
    }
    EXPECT_EQ(r.position(), content.size());
    return out;
}

struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
    std::vector<uint64_t> offsets;
};

TEST(LineReader, LineEndsAndOffsetsAtEveryBlockSize) {
    const std::vector<Case> cases = {
        {"empty file", "", {}, {}},
        {"CR", "ab\rcd\r", {"ab", "cd"}, {0, 3}},
        {"LF", "ab\ncd\n", {"ab", "cd"}, {0, 3}},
        {"CR LF", "ab\r\ncd\r\n", {"ab", "cd"}, {0, 4}},
        {"last line without end", "ab\rcd", {"ab", "cd"}, {0, 3}},
        {"empty lines kept", "a\r\rb\n\nc", {"a", "", "b", "", "c"}, {0, 2, 3, 5, 6}},
        {"LF CR is two ends", "a\n\rb", {"a", "", "b"}, {0, 2, 3}},
        {"mixed", "a\r\nb\rc\nd", {"a", "b", "c", "d"}, {0, 3, 5, 7}},
        {"lone CR at the end", "\r", {""}, {0}},
    };
    for (std::size_t block : {1u, 2u, 3u, 7u, 4096u})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(block));
            const Read r = readAll(c.content, 100, block);
            EXPECT_EQ(r.lines, c.lines);
            EXPECT_EQ(r.offsets, c.offsets);
        }
}

// Lines of a file that uses CR end at CR only: a spreadsheet keeps the line break inside a cell as
// a bare LF. A file without any CR ends its lines at LF.
TEST(LineReader, AFileWithCrEndsItsLinesAtCrOnly) {
    const std::vector<Case> cases = {
        {"empty file", "", {}, {}},
        {"LF inside a CR LF line",
         "4711;\"Hose\nblau\";12,50;WG1\r\n4712;x\r\n",
         {"4711;\"Hose\nblau\";12,50;WG1", "4712;x"},
         {0, 28}},
        {"CR", "ab\rcd\r", {"ab", "cd"}, {0, 3}},
        {"LF only", "ab\n\ncd\n", {"ab", "", "cd"}, {0, 3, 4}},
        {"empty lines kept", "a\r\rb\r\n\r\nc", {"a", "", "b", "", "c"}, {0, 2, 3, 6, 8}},
        {"LF before CR", "a\n\rb", {"a\n", "b"}, {0, 3}},
        {"mixed", "a\r\nb\rc\nd", {"a", "b", "c\nd"}, {0, 3, 5}},
        {"the only CR at the end", "a\nb\nc\r", {"a\nb\nc"}, {0}},
        {"LF lines, CR in the last one", "a\nb\nc\rd\n", {"a\nb\nc", "d\n"}, {0, 6}},
    };
    for (std::size_t block : {1u, 2u, 3u, 7u, 4096u})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(block));
            const Read r = readAll(c.content, 100, block, LineEnds::CrUnlessNone);
            EXPECT_EQ(r.lines, c.lines);
            EXPECT_EQ(r.offsets, c.offsets);
        }
}

TEST(LineReader, LongLinesAreCutAndReportedAndReadingGoesOn) {
    const std::string big(300, 'x');
    for (std::size_t block : {16u, 64u, 1000u}) {
        for (LineEnds ends : {LineEnds::Any, LineEnds::CrUnlessNone}) {
            SCOPED_TRACE(block);
            const Read r = readAll("ok\r" + big + "\r\n" + std::string(50, 'y') + "\rend", 50, block, ends);
            ASSERT_EQ(r.lines.size(), 4u);
            EXPECT_EQ(r.lines[1], std::string(50, 'x'));
            EXPECT_EQ(r.tooLong, (std::vector<bool>{false, true, false, false}));
            EXPECT_EQ(r.lines[3], "end");
            EXPECT_EQ(r.offsets[2], 3u + 300u + 2u);
        }
    }
}

TEST(LineReader, AFileWithoutLineEndsIsOneCappedLine) {
    for (LineEnds ends : {LineEnds::Any, LineEnds::CrUnlessNone}) {
        const Read r = readAll(std::string(200000, '\x01'), 64 * 1024, 4096, ends);
        ASSERT_EQ(r.lines.size(), 1u);
        EXPECT_EQ(r.lines[0].size(), 64u * 1024u);
        EXPECT_TRUE(r.tooLong[0]);
    }
}

TEST(LineReader, AMissingFileIsNotOpenAndHasNoLines) {
    LineReader r("/tmp/korvan-no-such-file-here");
    EXPECT_FALSE(r.isOpen());
    LineReader::Line line;
    EXPECT_FALSE(r.next(line));
}

// A UTF-16 file, with its mark or without, in either byte order, is read as the UTF-8 it stands
// for (the mark as UTF-8's), whatever the block size; the offsets are those of the file. A code
// unit that stands for no character (a lone surrogate, a last byte alone) is U+FFFD.
TEST(LineReader, Utf16IsReadAsUtf8WithTheFilesOffsets) {
    const std::u16string text =
        u"\uFEFF4711;Hemd wei\u00DF\r\n4712;Hose \u20AC 12,50\r\n\U0001F600;x\r\n;\xD800;\nLast";
    const std::vector<std::string> want = {
        "\xEF\xBB\xBF"
        "4711;Hemd wei\xC3\x9F",
        "4712;Hose \xE2\x82\xAC 12,50", "\xF0\x9F\x98\x80;x", ";\xEF\xBF\xBD;", "Last"};
    // Code units before each line: the mark, then 14 + 2, 17 + 2, 4 + 2 and 3 + 1 a line.
    const std::vector<uint64_t> offsets = {0, 2 * 17, 2 * 36, 2 * 42, 2 * 46};
    for (const bool little : {true, false}) {
        for (const std::size_t block : {16u, 17u, 23u, 64u, 65536u}) {
            SCOPED_TRACE(std::string(little ? "LE " : "BE ") + std::to_string(block));
            const std::string bytes = testsupport::utf16(text, little);
            const Read r = readAll(bytes, 1000, block, LineEnds::Any, little ? Wide::Utf16LE : Wide::Utf16BE);
            EXPECT_EQ(r.lines, want);
            EXPECT_EQ(r.offsets, offsets);
            // Without the mark, and with a last byte alone.
            const Read bare =
                readAll(bytes.substr(2) + "x", 1000, block, LineEnds::Any, little ? Wide::Utf16LE : Wide::Utf16BE);
            ASSERT_EQ(bare.lines.size(), want.size());
            EXPECT_EQ(bare.lines[0], want[0].substr(3));
            EXPECT_EQ(bare.lines.back(), "Last\xEF\xBF\xBD");
        }
    }
}

// A file of LF lines in UTF-16 ends its lines at LF although bytes of its characters are 0x0D
// (U+010D, U+0D00): only a CR character counts. The cap counts UTF-8 bytes.
TEST(LineReader, Utf16LineEndsAndCapCountCharactersNotBytes) {
    const std::u16string text = u"\u010Dap\u0D00;1\n2;x\n";
    const Read r = readAll(testsupport::utf16(text, true), 1000, 16, LineEnds::CrUnlessNone, Wide::Utf16LE);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"\xC4\x8D"
                                                 "ap\xE0\xB4\x80;1",
                                                 "2;x"}));
    const Read capped =
        readAll(testsupport::utf16(u"\u00E4\u00E4\u00E4\u00E4\r\nb", true), 5, 16, LineEnds::Any, Wide::Utf16LE);
    EXPECT_EQ(capped.lines, (std::vector<std::string>{"\xC3\xA4\xC3\xA4\xC3", "b"}));
    EXPECT_EQ(capped.tooLong, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace korvan::os
