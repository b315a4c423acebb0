/*
 * Checks the numeric text routines against tables of expected output. str and strzero write a
 * number into a fixed width, roundHalfAway rounds it, val reads leading numeric text and counts
 * its decimals, transform applies picture masks to numbers and text, and safeDiv guards against a
 * zero divisor. Each table row streams its inputs on failure, so the failing row can be found. The
 * separator test changes a setting that every later transform uses, and puts back the point and
 * comma before it ends.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "platform/core/number.h"

using namespace korvan;

namespace {

// One row of the str table: the value, the total field width (sign and point included), the
// decimals, and the exact padded text.
struct StrCase {
    double n;
    int len;
    int dec;
    const char* expected;
};

// Ties round away from zero, judged on the value's decimal text: 2.675 is stored just below the
// half yet gives 2.68. A result wider than len fills every place with '*', and a result that
// rounds to zero shows no sign.
TEST(Str, WidthDecimalsRoundingAndOverflow) {
    const StrCase cases[] = {
        {5, 5, 0, "    5"},
        {-5, 5, 0, "   -5"},
        {3.7, 5, 0, "    4"},
        {2.5, 3, 0, "  3"},
        {-2.5, 3, 0, " -3"},
        {2.675, 6, 2, "  2.68"},  // binary 2.67499999...
        {1.005, 6, 2, "  1.01"},
        {-1.005, 6, 2, " -1.01"},
        {0.125, 5, 2, " 0.13"},
        {0.5, 5, 2, " 0.50"},
        {-0.25, 6, 2, " -0.25"},
        {-0.001, 6, 2, "  0.00"},  // no minus sign before a zero
        {1234.5, 12, 2, "     1234.50"},
        {0.1 + 0.2, 5, 2, " 0.30"},
        {1.15 * 3, 5, 1, "  3.4"},  // 3.4499999999999997 computed: below the half, as the N(5,1) field holds it
        {1.15 * 100, 5, 0, "  115"},
        {99.995, 6, 2, "100.00"},  // carry into a new integer digit
        {99.995, 5, 2, "*****"},
        {12345, 3, 0, "***"},
        {-123, 3, 0, "***"},  // the sign needs a place too
        {123456789012.0, 12, 0, "123456789012"},
        {1e20, 25, 0, "    100000000000000000000"},
        {1234567.891, 12, 3, " 1234567.891"},
        {0, 4, 1, " 0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(str(c.n, c.len, c.dec), c.expected) << c.n << " " << c.len << " " << c.dec;
}

TEST(Str, DefaultWidthFollowsTheValue) {
    // A Value without decimals is right-aligned in ten places.
    EXPECT_EQ(str(Value(42)), "        42");
    EXPECT_EQ(str(Value(-42)), "       -42");
    // Ten places for the integer part, then the point and the value's decimals.
    EXPECT_EQ(str(Value(3.14159, 2)), "         3.14");
    EXPECT_EQ(str(Value(1234.5, 3)), "      1234.500");
    // The quotient made by Value::number shows two decimals here, so 2.5 is written as 2.50.
    EXPECT_EQ(str(Value::number(10.0 / 4)), "         2.50");
    EXPECT_EQ(str(Value(12345678901.0, 0)), "         12345678901");  // twenty places when ten are too few
    // A text Value has no number form, so str gives empty text.
    EXPECT_EQ(str(Value("12")), "");
    // With only a width given, no decimals are written: 7.0 in three places gives "  7".
    EXPECT_EQ(str(7.0, 3), "  7");
}

// Zeros fill the places before the digits and a minus sign takes the first place, so -5 in four
// places is -005. Overflow puts '*' in every place.
TEST(Strzero, ZerosInFrontAndTheSignFirst) {
    EXPECT_EQ(strzero(5, 4), "0005");
    EXPECT_EQ(strzero(-5, 4), "-005");
    EXPECT_EQ(strzero(3.14159, 7, 2), "0003.14");
    EXPECT_EQ(strzero(12345, 4), "****");
    EXPECT_EQ(strzero(0, 3), "000");
}

// The decision rests on the decimal text, not the binary value: 8.325 gives 8.33 and 1.45 gives
// 1.5. A negative dec rounds to tens or hundreds, so 1250 at -2 gives 1300. A negative value that
// rounds to zero must come back as +0, which signbit checks.
TEST(RoundHalfAway, DecidesOnTheDecimalText) {
    const struct {
        double n;
        int dec;
        double expected;
    } cases[] = {
        {2.675, 2, 2.68}, {-2.675, 2, -2.68}, {1.005, 2, 1.01}, {2.5, 0, 3},        {-2.5, 0, -3},
        {0.285, 2, 0.29}, {1.45, 1, 1.5},     {8.325, 2, 8.33}, {1234.5, -1, 1230}, {1250, -2, 1300},
        {-0.004, 2, 0},   {123.456, 0, 123},  {1e-20, 2, 0},    {0.5, 0, 1},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(roundHalfAway(c.n, c.dec), c.expected) << c.n << " " << c.dec;
    EXPECT_FALSE(std::signbit(roundHalfAway(-0.004, 2)));
}

// val skips leading blanks, takes an optional sign, digits and one point, and stops at any other
// character. The decimals are the digits read after the point, so "12." has 0 and "  -0012.000"
// has 3. An exponent, a comma or a blank after the sign ends the number. Text without digits gives
// 0 with 0 decimals, and every result is a number.
TEST(Val, StopsAtTheFirstForeignCharacter) {
    const struct {
        const char* text;
        double n;
        int dec;
    } cases[] = {
        {"123", 123, 0},
        {"  12.50", 12.5, 2},
        {"-3.125abc", -3.125, 3},
        {"12.", 12, 0},
        {"-.", 0, 0},
        {".", 0, 0},
        {"", 0, 0},
        {"abc", 0, 0},
        {"1,5", 1, 0},
        {"+7", 7, 0},
        {"12.3.4", 12.3, 1},
        {"- 5", 0, 0},
        {".25", 0.25, 2},
        {"0042", 42, 0},
        {"1e5", 1, 0},
        {"  -0012.000", -12, 3},
    };
    for (const auto& c : cases) {
        const Value v = val(c.text);
        ASSERT_TRUE(v.isNumber()) << c.text;
        EXPECT_DOUBLE_EQ(v.num(), c.n) << c.text;
        EXPECT_EQ(v.decimals(), c.dec) << c.text;
    }
}

// Each sample has at most two decimals, so writing it with str(n, 12, 2) and reading it back with
// val gives the same value.
TEST(Val, ReadsBackWhatStrWrote) {
    for (double n : {0.0, 1.0, -1.5, 1234.56, -98765.43, 0.01, 999999.99}) {
        EXPECT_DOUBLE_EQ(val(str(n, 12, 2)).num(), n);
    }
}

// A value, a picture mask, and the exact text transform must give.
struct PictureCase {
    Value v;
    const char* picture;
    const char* expected;
};

// Each 9 holds one digit, commas group, and unused leading places become blanks. The minus sign
// takes a digit place, so -1234 fits 99,999 but -12345 turns the whole width into stars. @Z blanks
// a zero, @E swaps the separators, @B aligns left, and an empty picture falls back to str's
// default width. Values round half away to the picture's decimals.
TEST(Transform, NumberPictures) {
    const PictureCase cases[] = {
        {Value(1234567.891, 2), "999,999,999.99", "  1,234,567.89"},
        {Value(-1234.5, 2), "999,999,999.99", "     -1,234.50"},
        {Value(12.0, 2), "999,999,999.99", "         12.00"},
        {Value(0.5, 2), "999,999,999.99", "          0.50"},
        {Value(-0.5, 2), "999,999,999.99", "         -0.50"},
        {Value(1234567890.0, 2), "999,999,999.99", "**************"},
        {Value(-123456789.0, 2), "999,999,999.99", "**************"},
        {Value(300000), "999,999,999", "    300,000"},
        {Value(999), "999,999,999", "        999"},
        {Value(4096), "9,999,999", "    4,096"},
        {Value(1234), "99,999", " 1,234"},
        {Value(-1234), "99,999", "-1,234"},
        {Value(-123), "9,999", " -123"},
        {Value(-12345), "99,999", "******"},
        {Value(0), "@Z 999,999.99", "          "},
        {Value(0.0, 2), "@Z 99999.99", "        "},
        {Value(5.5, 1), "@Z 99999.99", "    5.50"},
        {Value(123.456, 3), "999999.99", "   123.46"},
        {Value(2.675, 3), "99.99", " 2.68"},
        {Value(12), "99", "12"},
        {Value(123), "99", "**"},
        {Value(0.5, 2), ".99", ".50"},
        {Value(7), "9999999999999", "            7"},
        {Value(1234.5, 2), "@N 999999.99", "  1234.50"},
        {Value(42), "", "        42"},
        {Value(42), "@9999999", "        42"},
        {Value(1234.5, 2), "@E 9,999.99", "1.234,50"},
        {Value(5), "@B 999", "5  "},
    };
    for (const auto& c : cases) EXPECT_EQ(transform(c.v, c.picture), c.expected) << c.v.num() << " " << c.picture;
}

// The first argument becomes the decimal point and the second the grouping mark. The last call
// restores the point and comma that the other picture tests expect.
TEST(Transform, SeparatorsFollowTheSettings) {
    setNumberSeparators(',', '.');
    EXPECT_EQ(transform(Value(1234567.891, 2), "999,999,999.99"), "  1.234.567,89");
    EXPECT_EQ(transform(Value(-0.25, 2), "99.99"), "-0,25");
    setNumberSeparators('.', ',');
    EXPECT_EQ(transform(Value(1234567.891, 2), "999,999,999.99"), "  1,234,567.89");
}

// Each '!' upper-cases one character and other mask places copy theirs. Short text is padded with
// blanks to the mask length and long text is cut. @! upper-cases the whole text, and @R puts the
// mask's literals between the characters: "12345" with 99-999 gives 12-345.
TEST(Transform, TextPictures) {
    const PictureCase cases[] = {
        {Value("m\xC3\xBC"
               "ller"),
         "@!",
         "M\xC3\xBC"
         "LLER"},  // bytes beyond ASCII stay as they are
        {Value("abc123"), "!!!999", "ABC123"},
        {Value("ab"), "!!!999", "AB    "},
        {Value("abcdefgh"), "!!!", "ABC"},
        {Value("x"), "", "x"},
        {Value("12345"), "@R 99-999", "12-345"},
        {Value("abc"), "@Z", "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(transform(c.v, c.picture), c.expected) << c.v.text() << " " << c.picture;
}

// safeDiv gives 0 whenever the divisor is 0, whatever the dividend, and the ordinary quotient
// otherwise.
TEST(SafeDiv, ZeroDivisorGivesZero) {
    EXPECT_EQ(safeDiv(10, 0), 0);
    EXPECT_EQ(safeDiv(0, 0), 0);
    EXPECT_EQ(safeDiv(-3, 0), 0);
    EXPECT_DOUBLE_EQ(safeDiv(10, 4), 2.5);
}

}  // namespace
