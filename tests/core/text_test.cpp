/*
 * Checks the byte-string helpers of the text header against fixed expectations. It covers padding,
 * delimiter tokens and the stateful Tokenizer, blank trimming, pieces by position, search and
 * replace, case mapping for code page 850, prefix comparison and the empty-text test. Most tests
 * keep a table of computed results next to expected ones and compare each in a loop. The Tokenizer
 * test instead uses token() as its oracle, so the Tokenizer and token() must agree on every
 * delimiter rule.
 */
#include <gtest/gtest.h>

#include "platform/core/codepage.h"
#include "platform/core/text.h"

using namespace korvan;

namespace {

// padr keeps the left part when it cuts and fills on the right. padl also keeps the leftmost
// characters when it cuts ("abcdef" in 3 gives "abc") and fills on the left. padc puts the odd
// extra fill on the right, so "ab" in 5 gives one blank before and two after. A width of zero or
// below gives an empty result.
TEST(Text, PaddingCutsOrFills) {
    const struct {
        Bytes got;
        const char* expected;
    } cases[] = {
        {padr("abc", 5), "abc  "}, {padr("abcdef", 3), "abc"},     {padr("", 2), "  "},
        {padr("ab", 0), ""},       {padr("ab", -3), ""},           {padr("7", 3, '0'), "700"},
        {padl("abc", 5), "  abc"}, {padl("abcdef", 3), "abc"},     {padl("7", 3, '0'), "007"},
        {padc("ab", 5), " ab  "},  {padc("ab", 6, '*'), "**ab**"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

// token counts from 1. Leading, trailing and repeated delimiters never yield an empty token, so
// the second token of "4711..tar.gz" is "tar". An n of 0 or an n past the last token gives empty.
// An empty delimiter set returns the whole text as one token, and any character of the set splits,
// as " ," shows.
TEST(Text, TokensRunsOfDelimitersCountAsOne) {
    const struct {
        const char* text;
        const char* delimiters;
        int n;
        const char* expected;
    } cases[] = {
        {"4711.jpg", ".", 1, "4711"},
        {"4711.jpg", ".", 2, "jpg"},
        {"4711.jpg", ".", 3, ""},
        {"4711..tar.gz", ".", 2, "tar"},
        {"..4711.jpg", ".", 1, "4711"},
        {"4711.", ".", 1, "4711"},
        {"4711", ".", 1, "4711"},
        {"", ".", 1, ""},
        {"...", ".", 1, ""},
        {"a b,c", " ,", 3, "c"},
        {"a b,,  c", ", ", 3, "c"},
        {"4711.jpg", ".", 0, ""},
        {"4711.jpg", "", 1, "4711.jpg"},
    };
    for (const auto& c : cases) {
        // The table has no names, so the trace identifies the failing row by text, delimiters and
        // n.
        SCOPED_TRACE(std::string(c.text) + " / " + c.delimiters + " / " + std::to_string(c.n));
        EXPECT_EQ(token(c.text, c.delimiters, c.n), c.expected);
    }
}

// Each case draws five times, more than any text here holds, so a Tokenizer that has run out must
// keep giving empty tokens and report atEnd.
TEST(Text, TokenizerYieldsTheTokensInTurn) {
    const struct {
        const char* text;
        const char* delimiters;
    } cases[] = {{"4711..tar.gz", "."},        {"..4711.jpg.", "."}, {"", ","},  {",,,", ","},
                 {"M\x81ller , Hans,Jr", ","}, {"a b,,  c", ", "},   {"abc", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.delimiters);
        Tokenizer tok(c.text, c.delimiters);
        for (int n = 1; n <= 5; ++n) {
            // atEnd is asked before next, so it must look ahead: it is true exactly when the
            // coming token would be empty, including a text made only of delimiters.
            EXPECT_EQ(tok.atEnd(), token(c.text, c.delimiters, n).empty()) << n;
            EXPECT_EQ(tok.next(), token(c.text, c.delimiters, n)) << n;
        }
        EXPECT_TRUE(tok.atEnd());
    }
}

// trim cuts only trailing blanks and ltrim only leading ones, while alltrim does both. Only the
// space character counts, so a trailing tab stays.
TEST(Text, TrimsOnlyBlanks) {
    EXPECT_EQ(trim("  ab c  "), "  ab c");
    EXPECT_EQ(ltrim("  ab c  "), "ab c  ");
    EXPECT_EQ(alltrim("  ab c  "), "ab c");
    EXPECT_EQ(alltrim("    "), "");
    EXPECT_EQ(trim("ab\t"), "ab\t");  // tabs are no blanks for TRIM
    EXPECT_EQ(alltrim(""), "");
}

// left and right clamp the count to the length and give empty for a count of zero or below. substr
// counts from 1, and a start of 0 acts like 1. A negative start counts from the end, so -3 on
// "Inventur" gives "tur". A start past the end gives empty. A negative start reaching before the
// text is clamped to the first place, so -20 with length 2 gives "In".
TEST(Text, PiecesByPosition) {
    const struct {
        Bytes got;
        const char* expected;
    } cases[] = {
        {left("Inventur", 3), "Inv"},
        {left("ab", 5), "ab"},
        {left("ab", -1), ""},
        {right("Inventur", 3), "tur"},
        {right("ab", 5), "ab"},
        {right("ab", 0), ""},
        {substr("Inventur", 3), "ventur"},
        {substr("Inventur", 3, 2), "ve"},
        {substr("Inventur", 0, 2), "In"},
        {substr("Inventur", -3), "tur"},
        {substr("Inventur", -3, 1), "t"},
        {substr("Inventur", 9), ""},
        {substr("Inventur", 8, 5), "r"},
        {substr("Inventur", 2, 0), ""},
        {substr("Inventur", -20, 2), "In"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

// at and rat return the 1-based place of the first or last match, and 0 when there is none or the
// needle is empty. For example, "n" in "Inventur" is first at 2 and last at 5. strtran replaces
// non-overlapping matches from the left, so "aaa" with "aa" gives "ba", and an empty search text
// changes nothing. replicate and space give empty for counts of zero or below.
TEST(Text, SearchAndReplace) {
    EXPECT_EQ(at("ven", "Inventur"), 3);
    EXPECT_EQ(at("x", "Inventur"), 0);
    EXPECT_EQ(at("", "Inventur"), 0);
    EXPECT_EQ(at("n", "Inventur"), 2);
    EXPECT_EQ(rat("n", "Inventur"), 5);
    EXPECT_EQ(rat("", "abc"), 0);
    EXPECT_EQ(strtran("a.b.c", ".", "::"), "a::b::c");
    EXPECT_EQ(strtran("aaa", "aa", "b"), "ba");
    EXPECT_EQ(strtran("abc", "", "x"), "abc");
    EXPECT_EQ(replicate("ab", 3), "ababab");
    EXPECT_EQ(replicate("ab", 0), "");
    EXPECT_EQ(space(3), "   ");
    EXPECT_EQ(space(-1), "");
}

// Each letter is written in UTF-8 and converted with cp() to its code-page byte, so the mapping is
// checked on single code-page bytes in both directions.
TEST(Text, CaseOfCodePage850Letters) {
    // Every letter pair of the code page, as (lower, upper) in UTF-8.
    const struct {
        const char8_t* lower;
        const char8_t* upper;
    } pairs[] = {
        {u8"a", u8"A"}, {u8"z", u8"Z"}, {u8"ä", u8"Ä"}, {u8"ö", u8"Ö"}, {u8"ü", u8"Ü"}, {u8"é", u8"É"}, {u8"è", u8"È"},
        {u8"ê", u8"Ê"}, {u8"ë", u8"Ë"}, {u8"à", u8"À"}, {u8"á", u8"Á"}, {u8"â", u8"Â"}, {u8"ã", u8"Ã"}, {u8"å", u8"Å"},
        {u8"æ", u8"Æ"}, {u8"ç", u8"Ç"}, {u8"ì", u8"Ì"}, {u8"í", u8"Í"}, {u8"î", u8"Î"}, {u8"ï", u8"Ï"}, {u8"ñ", u8"Ñ"},
        {u8"ò", u8"Ò"}, {u8"ó", u8"Ó"}, {u8"ô", u8"Ô"}, {u8"õ", u8"Õ"}, {u8"ø", u8"Ø"}, {u8"ù", u8"Ù"}, {u8"ú", u8"Ú"},
        {u8"û", u8"Û"}, {u8"ý", u8"Ý"}, {u8"þ", u8"Þ"}, {u8"ð", u8"Ð"},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(upper(cp(p.lower)), cp(p.upper)) << narrowUtf8(p.lower);
        EXPECT_EQ(lower(cp(p.upper)), cp(p.lower)) << narrowUtf8(p.upper);
    }
    // The same mapping is given as raw code-page bytes, so the check does not rest only on cp().
    EXPECT_EQ(upper("\x84\x94\x81\x82"), "\x8E\x99\x9A\x90");  // äöüé as bytes
    // Letters whose other case has no place in the code page, and everything else, stay.
    for (const char8_t* same : {u8"ß", u8"ÿ", u8"ı", u8"µ", u8"1", u8"-", u8"§", u8"½", u8"░"}) {
        EXPECT_EQ(upper(cp(same)), cp(same)) << narrowUtf8(same);
        EXPECT_EQ(lower(cp(same)), cp(same)) << narrowUtf8(same);
    }
    // Mixed text shows that bytes are mapped one by one: letters with a pair change, while ß, the
    // digits and the blank pass through.
    EXPECT_EQ(upper(cp(u8"Größe 12x")), cp(u8"GRÖßE 12X"));
    EXPECT_EQ(lower(cp(u8"ÄRGER")), cp(u8"ärger"));
}

// All 256 byte values are walked.
TEST(Text, CaseMappingKeepsEveryOtherByte) {
    for (int i = 0; i < 256; ++i) {
        const Bytes b(1, static_cast<char>(i));
        const Bytes u = upper(b);
        const Bytes l = lower(b);
        // ASSERT stops the test here, because the round-trip checks below compare single bytes and
        // mean nothing if the length changed.
        ASSERT_EQ(u.size(), 1u);
        // A byte that changes maps back: upper(lower(x)) == x for upper-case letters and the reverse.
        if (u != b) {
            EXPECT_EQ(lower(u), b) << i;
        }
        if (l != b) {
            EXPECT_EQ(upper(l), b) << i;
        }
    }
}

// prefixEquals is true when right is a prefix of left, compared exactly: case counts and so do
// trailing blanks of right. So "AB " starts with "AB", but "AB" does not start with "AB ". An
// empty right is a prefix of any text, even an empty one.
TEST(Text, PrefixComparison) {
    const struct {
        const char* left;
        const char* right;
        bool expected;
    } cases[] = {
        {"Inventur", "Inv", true},  {"Inventur", "", true},     {"", "", true},
        {"Inv", "Inventur", false}, {"Inventur", "inv", false}, {"AB ", "AB", true},
        {"AB", "AB ", false},       {"", "A", false},           {"Inventur", "Inventur", true},
    };
    for (const auto& c : cases) EXPECT_EQ(prefixEquals(c.left, c.right), c.expected) << c.left << "=" << c.right;
}

// isEmptyText, unlike trim, treats tab, CR and LF as blank as well. A NUL byte counts as content.
TEST(Text, EmptyText) {
    EXPECT_TRUE(isEmptyText(""));
    EXPECT_TRUE(isEmptyText(" \t\r\n "));
    EXPECT_FALSE(isEmptyText("  x "));
    EXPECT_FALSE(isEmptyText(Bytes(1, '\0')));
}

}  // namespace
