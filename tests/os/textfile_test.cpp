/*
 * Checks how textKind judges a byte string: whether it is text at all, whether it is valid UTF-8,
 * whether it starts with a byte order mark, and which wide encoding it uses. Table cases are
 * compared field by field against textKind's result. The same bytes fed to a TextScan in small
 * pieces must give the same verdict, so a scan never depends on where reads split the data.
 * textFileKind applies the same judgement to a file on disk and returns an empty optional once the
 * file is gone.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/os/textfile.h"
#include "support/utf16.h"

namespace korvan::os {
namespace {

namespace fs = std::filesystem;

// A fixed seed gives the same bytes on every run, so the random-bytes cases always get the same
// verdict; each byte is the low eight bits of one mt19937 output.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

// The utf8 and bom columns matter only in rows whose text is true; the loop below skips them
// otherwise.
TEST(TextKind, WhatAFileHolds) {
    const std::string csvLines = "4711;Hemd;12,50\r\n4712;Hose;39,90\r\n";
    const struct {
        const char* name;
        std::string bytes;
        bool text, utf8, bom;
    } cases[] = {
        {"empty", "", true, false, false},
        {"ascii", csvLines, true, false, false},
        {"utf8 without mark", "4711;Hemd wei\xC3\x9F;12,50\r\n", true, true, false},
        {"utf8 with mark",
         "\xEF\xBB\xBF"
         "4711;Hemd;12,50\r\n",
         true, true, true},
        {"windows-1252", "4711;Hemd wei\xDF;12,50\r\n", true, false, false},
        {"code page 850", "4711;K\x84se;12,50\r\n", true, false, false},
        {"utf8 cut in a sequence", "4711;wei\xC3", true, false, false},
        {"overlong form", "4711;\xC0\xAF", true, false, false},
        {"surrogate", "4711;\xED\xA0\x80", true, false, false},
        {"beyond U+10FFFF", "4711;\xF4\x90\x80\x80", true, false, false},
        {"four bytes", "4711;\xF0\x9F\x98\x80", true, true, false},
        {"NUL bytes in a line", "47" + std::string(1, '\0') + " 11;Hemd;1;\r" + std::string(1000, '\0') + ";x;\r", true,
         false, false},
        {"a few stray control bytes", "4711;Hemd\x01;1\r\n4712;Hose\x02;2\r\n4713;Rock\x1F;3\r\n", true, false, false},
        {"only NUL bytes", std::string(4096, '\0'), false, false, false},
        {"NUL bytes and line ends", std::string(100, '\0') + "\r\n" + std::string(100, '\0'), false, false, false},
        {"random bytes", randomBytes(200 * 1024, 7), false, false, false},
        {"short random bytes", randomBytes(300, 11), false, false, false},
        {"control bytes in every line", "\x01\x02\x03\x04\x05;1\r\n", false, false, false},
        // The counts that decide are exact however long the runs of plain text between them are.
        {"four control bytes in 256",
         std::string(60, 'a') + "\x01" + std::string(63, 'b') + "\x02" + std::string(64, ' ') + "\x03" +
             std::string(65, 'c') + "\x04",
         true, false, false},
        {"four control bytes in 255",
         std::string(60, 'a') + "\x01" + std::string(63, 'b') + "\x02" + std::string(63, ' ') + "\x03" +
             std::string(65, 'c') + "\x04",
         false, false, false},
        {"NUL bytes between long blank runs", std::string(61, ' ') + '\0' + std::string(64, ' ') + '\0' + "\r\n", false,
         false, false},
        {"one letter among NUL bytes and blanks",
         std::string(61, ' ') + '\0' + std::string(31, ' ') + "x" + std::string(32, ' ') + '\0', true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextKind k = textKind(c.bytes);
        EXPECT_EQ(k.text, c.text);
        // For bytes judged not to be text, only the text flag is compared, so whatever utf8 and
        // bom hold there is left untested.
        if (!c.text) continue;
        EXPECT_EQ(k.utf8, c.utf8);
        EXPECT_EQ(k.bom, c.bom);
    }
}

// The verdict does not depend on where the blocks of a file end: a UTF-8 sequence split between
// two reads is still one sequence.
TEST(TextKind, PiecesAndFilesAgreeWithTheWhole) {
    std::string text;
    // Each line is 27 bytes: "4711;Hemd wei" (13), a two-byte ß, a blank, a three-byte euro sign,
    // ";12,50" (6) and CR LF. Because 27 is odd, piece boundaries fall at shifting positions from
    // line to line and split both multibyte sequences in different places; 40000 lines make about
    // 1 MB in all.
    for (int i = 0; i < 40000; ++i) text += "4711;Hemd wei\xC3\x9F \xE2\x82\xAC;12,50\r\n";
    for (std::size_t piece : {1u, 2u, 3u, 7u, 4096u}) {
        TextScan scan;
        for (std::size_t at = 0; at < text.size(); at += piece) scan.feed(std::string_view(text).substr(at, piece));
        EXPECT_TRUE(scan.kind().utf8) << piece;
        EXPECT_TRUE(scan.kind().text) << piece;
    }
    // mkstemp is used only to create a unique name; its descriptor is closed at once and the file
    // is rewritten through ofstream.
    char pattern[] = "/tmp/korvan-text-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const fs::path file = pattern;
    // A lone 0xDF after a megabyte of valid UTF-8 must still turn utf8 false while text stays
    // true, so textFileKind has to take the file's last byte into account.
    std::ofstream(file, std::ios::binary) << text << "\xDF";  // one Windows-1252 byte at the end
    const std::optional<TextKind> k = textFileKind(file);
    ASSERT_TRUE(k);
    EXPECT_TRUE(k->text);
    EXPECT_FALSE(k->utf8);
    fs::remove(file);
    // With the file removed, textFileKind yields no value rather than a verdict.
    EXPECT_FALSE(textFileKind(file));
}

// Writes each code point as four bytes in the chosen order. For example, U+FEFF gives FF FE 00 00
// when little and 00 00 FE FF otherwise.
std::string utf32(const std::u32string& text, bool little) {
    std::string out;
    for (const char32_t u : text)
        for (int i = 0; i < 4; ++i) out += char(u >> (8 * (little ? i : 3 - i)));
    return out;
}

// Two- and four-byte text as spreadsheets save it ("Unicode text": UTF-16 with its mark), and the
// same without a mark, told by its NUL bytes; UTF-32 is text the readers cannot read. Random bytes
// behind a UTF-16 mark are still no text, and NUL bytes inside single-byte lines are no UTF-16.
TEST(TextKind, TwoAndFourByteText) {
    const std::u16string lines = u"4711;Hemd wei\u00DF;12,50\r\n4712;Hose \u20AC;39,90\r\n";
    const struct {
        const char* name;
        std::string bytes;
        Wide wide;
        bool text, bom;
    } cases[] = {
        {"UTF-16 LE with mark", testsupport::utf16(u"\uFEFF" + lines, true), Wide::Utf16LE, true, true},
        {"UTF-16 BE with mark", testsupport::utf16(u"\uFEFF" + lines, false), Wide::Utf16BE, true, true},
        {"UTF-16 LE without mark", testsupport::utf16(lines, true), Wide::Utf16LE, true, false},
        {"UTF-16 BE without mark", testsupport::utf16(lines, false), Wide::Utf16BE, true, false},
        {"UTF-16 LE, long", testsupport::utf16(u"\uFEFF" + std::u16string(3000, u'a') + lines, true), Wide::Utf16LE,
         true, true},
        {"UTF-32 LE with mark", utf32(U"\uFEFF4711;Hemd\r\n", true), Wide::Utf32, true, true},
        {"UTF-32 BE without mark", utf32(U"4711;Hemd\r\n", false), Wide::Utf32, true, false},
        {"random bytes behind a UTF-16 mark", "\xFF\xFE" + randomBytes(64 * 1024, 5), Wide::Utf16LE, false, true},
        {"single-byte text, odd length", "4711;Hemd;1\r\n", Wide::None, true, false},
        {"NUL bytes in a line", "47" + std::string(1, '\0') + " 11;Hemd;1;\r" + std::string(1000, '\0') + ";x;\r",
         Wide::None, true, false},
    };
    // UTF-16 text is expected to report utf8 true, and readable() is expected to be true for every
    // kind except UTF-32. The random-bytes row still names Utf16LE as its wide kind from its mark,
    // yet it is no text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextKind k = textKind(c.bytes);
        EXPECT_EQ(int(k.wide), int(c.wide));
        EXPECT_EQ(k.text, c.text);
        if (!c.text) continue;
        EXPECT_EQ(k.bom, c.bom);
        EXPECT_EQ(k.readable(), c.wide != Wide::Utf32);
        if (c.wide == Wide::Utf16LE || c.wide == Wide::Utf16BE) {
            EXPECT_TRUE(k.utf8);
        }
        // Fed in pieces, the verdict is the same.
        TextScan scan;
        // Pieces of 7 bytes are odd-sized, so two- and four-byte code units straddle piece
        // boundaries, and the wide detection must hold across them.
        for (std::size_t at = 0; at < c.bytes.size(); at += 7) scan.feed(std::string_view(c.bytes).substr(at, 7));
        EXPECT_EQ(int(scan.kind().wide), int(c.wide));
        EXPECT_EQ(scan.kind().text, c.text);
    }
}

}  // namespace
}  // namespace korvan::os
