#include <gtest/gtest.h>

#include "platform/core/codepage.h"
#include "platform/core/text.h"

using namespace korvan;

namespace {

Bytes allBytes() {
    Bytes b;
    for (int i = 0; i < 256; ++i) b += static_cast<char>(i);
    return b;
}

TEST(CodePage, Cp850RoundTripsThroughUnicodeExactly) {
    const Bytes all = allBytes();
    EXPECT_EQ(utf8ToCp850(cp850ToUtf8(all)), all);
    EXPECT_EQ(utf16ToCp850(cp850ToUtf16(all)), all);
    // 256 distinct code points: no two bytes share one.
    std::u16string u = cp850ToUtf16(all);
    std::sort(u.begin(), u.end());
    EXPECT_EQ(std::unique(u.begin(), u.end()), u.end());
    for (int i = 0; i < 256; ++i) EXPECT_EQ(unicodeToCp850(cp850ToUnicode(static_cast<unsigned char>(i))), i) << i;
}

TEST(CodePage, AnsiRoundTripsThroughUnicodeExactly) {
    const Bytes all = allBytes();
    EXPECT_EQ(utf8ToAnsi(ansiToUtf8(all)), all);
}

TEST(CodePage, KnownCharacters) {
    const struct {
        const char8_t* utf8;
        unsigned char cp850;
        unsigned char ansi;
    } cases[] = {
        {u8"ä", 0x84, 0xE4}, {u8"Ä", 0x8E, 0xC4}, {u8"ö", 0x94, 0xF6}, {u8"Ö", 0x99, 0xD6}, {u8"ü", 0x81, 0xFC},
        {u8"Ü", 0x9A, 0xDC}, {u8"ß", 0xE1, 0xDF}, {u8"é", 0x82, 0xE9}, {u8"É", 0x90, 0xC9}, {u8"§", 0xF5, 0xA7},
        {u8"°", 0xF8, 0xB0}, {u8"µ", 0xE6, 0xB5}, {u8"´", 0xEF, 0xB4}, {u8"ƒ", 0x9F, 0x83}, {u8"\u00A0", 0xFF, 0xA0},
    };
    for (const auto& c : cases) {
        const std::string shown = narrowUtf8(c.utf8);
        EXPECT_EQ(utf8ToCp850(c.utf8), Bytes(1, static_cast<char>(c.cp850))) << shown;
        EXPECT_EQ(utf8ToAnsi(c.utf8), Bytes(1, static_cast<char>(c.ansi))) << shown;
        EXPECT_EQ(cp850ToAnsi(Bytes(1, static_cast<char>(c.cp850))), Bytes(1, static_cast<char>(c.ansi))) << shown;
        EXPECT_EQ(ansiToCp850(Bytes(1, static_cast<char>(c.ansi))), Bytes(1, static_cast<char>(c.cp850))) << shown;
        EXPECT_EQ(narrowUtf8(cp850ToUtf8(Bytes(1, static_cast<char>(c.cp850)))), shown);
    }
    EXPECT_EQ(cp(u8"Größe"),
              "Gr\x94\xE1"
              "e");
}

TEST(CodePage, CharactersWithoutPlaceBecomeTheReplacement) {
    EXPECT_EQ(utf8ToCp850(u8"1 €"), "1 ?");
    EXPECT_EQ(utf8ToCp850(u8"€", '_'), "_");
    EXPECT_EQ(ansiToCp850("\x80\x93x\x94"), "??x?");  // euro and typographic quotes
    EXPECT_EQ(cp850ToAnsi("\xC9\xB0"), "??");         // box drawing has no place in Windows-1252
    EXPECT_EQ(utf8ToAnsi(u8"─"), "?");
    EXPECT_EQ(utf16ToCp850(u"a\U0001F600b"), "a?b");  // a surrogate pair is one character
}

TEST(CodePage, MalformedUtf8DoesNotSwallowText) {
    EXPECT_EQ(utf8ToCp850(u8"a\xC3"), "a?");  // cut sequence
    EXPECT_EQ(utf8ToCp850(u8"a\xFFz"), "a?z");
    EXPECT_EQ(utf8ToCp850(u8"\xC3(z"), "?(z");        // bad continuation keeps the next character
    EXPECT_EQ(utf8ToCp850(u8"\xC0\xAF"), "??");       // overlong form of "/"
    EXPECT_EQ(utf8ToCp850(u8"\xED\xA0\x80"), "???");  // encoded surrogate
}

TEST(CodePage, CommonEuropeanLettersMoveBetweenCodePages) {
    const Bytes text = cp(u8"Müller & Söhne, Straße 5, café, Øre, ½ Preis");
    EXPECT_EQ(ansiToCp850(cp850ToAnsi(text)), text);
    EXPECT_EQ(narrowUtf8(ansiToUtf8(cp850ToAnsi(text))), narrowUtf8(u8"Müller & Söhne, Straße 5, café, Øre, ½ Preis"));
}

}  // namespace

namespace {

// Names copied from a Mac write each umlaut as a base letter and a combining accent; on the way
// into a single-byte code page they are the same letters as the composed ones.
TEST(CodePage, DecomposedLettersAreComposedOnTheirWayIn) {
    const struct {
        std::u8string_view decomposed;
        std::u8string_view composed;
    } cases[] = {
        {u8"Gru\u0308n.jpg", u8"Grün.jpg"},
        {u8"Ka\u0308se Mu\u0308ller O\u0308l U\u0308ber A\u0308pfel", u8"Käse Müller Öl Über Äpfel"},
        {u8"Cafe\u0301 Garc\u0327on A\u030Angstro\u0308m N\u0303", u8"Café Garçon Ångström Ñ"},
        {u8"S\u030Ckoda z\u030Cupan Y\u0308", u8"Škoda župan Ÿ"},
        {u8"e\u0301a\u0300i\u0302o\u0303u\u0308y\u0308", u8"éàîõüÿ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrowUtf8(c.composed));
        EXPECT_EQ(utf8ToCp850(c.decomposed), utf8ToCp850(c.composed));
        EXPECT_EQ(utf8ToAnsi(c.decomposed), utf8ToAnsi(c.composed));
    }
    EXPECT_EQ(utf16ToCp850(u"Gru\u0308n Ka\u0308se"), utf8ToCp850(u8"Grün Käse"));
    EXPECT_EQ(utf8ToCp850(u8"Gru\u0308n"), "Gr\x81n");
    // An accent without a letter of the page to join, and a second accent, stay replaced.
    EXPECT_EQ(utf8ToCp850(u8"\u0308a"), "?a");
    EXPECT_EQ(utf8ToCp850(u8"q\u0308"), "q?");
    EXPECT_EQ(utf8ToCp850(u8"a\u0308\u0301"), cp(u8"ä") + "?");
    EXPECT_EQ(utf8ToCp850(u8"\u20AC\u0308"), "??");
    EXPECT_EQ(utf8ToCp850(u8"a\u0308", '_'), cp(u8"ä"));
}

}  // namespace
