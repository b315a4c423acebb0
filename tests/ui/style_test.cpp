/*
 * Checks the toolkit's style helpers, one table per test. Compound font names become QFonts with a
 * pixel size, a weight and the family the system resolves. Text extents are measured with those
 * fonts. Colour codes map through a fixed table, or pass through as rgb() values, with a fallback
 * colour. Texts cross between code page 850 bytes and QString. Each expectation reports the input
 * that failed.
 */
#include <QFontInfo>

#include <gtest/gtest.h>

#include "platform/core/text.h"
#include "platform/ui/style.h"

using namespace korvan;
using namespace korvan::ui;

TEST(Style, FontsFromCompoundNames) {
    struct Case {
        const char* name;
        const char* family;
        int pixels;
        bool bold;
    };
    // Size to pixels, from the rows: 8 gives 11, 9 gives 12, 10 gives 13 and 12 gives 16. A name
    // without a size, or an empty one, gets 12 pixels and regular weight. "Fett" makes the font
    // bold whether it follows a space or a dot; ".normal" keeps it regular. The families assume
    // the system substitutes Liberation fonts.
    const Case cases[] = {
        {"9.Arial", "Liberation Sans", 12, false},
        {"9.Arial Fett", "Liberation Sans", 12, true},
        {"8.Arial Fett", "Liberation Sans", 11, true},
        {"10.Arial", "Liberation Sans", 13, false},
        {"12.Arial Fett", "Liberation Sans", 16, true},
        {"9.Helv", "Liberation Sans", 12, false},
        {"8.Helv.normal", "Liberation Sans", 11, false},
        {"9.Arial.Fett", "Liberation Sans", 12, true},
        {"12.System", "Liberation Sans", 16, false},
        {"8.Fixedsys", "Liberation Mono", 11, false},
        {"", "Liberation Sans", 12, false},
        {"Arial", "Liberation Sans", 12, false},
    };
    for (const auto& c : cases) {
        const QFont f = fontFromName(c.name);
        EXPECT_EQ(f.pixelSize(), c.pixels) << c.name;
        EXPECT_EQ(f.bold(), c.bold) << c.name;
        // The font the system really uses.
        EXPECT_EQ(QFontInfo(f).family(), QString::fromLatin1(c.family)) << c.name;
    }
}

TEST(Style, TextExtentFollowsTheFont) {
    const QSize regular = textExtent(cp(u8"Zählmenge"), fontFromName("9.Arial"));
    const QSize bold = textExtent(cp(u8"Zählmenge"), fontFromName("9.Arial Fett"));
    const QSize big = textExtent(cp(u8"Zählmenge"), fontFromName("12.Arial"));
    // A lower bound above 30 pixels makes sure a word of nine letters really is measured and is
    // not a near-empty extent.
    EXPECT_GT(regular.width(), 30);
    EXPECT_GT(bold.width(), regular.width());
    EXPECT_GT(big.width(), regular.width());
    EXPECT_GT(big.height(), regular.height());
    // An empty text is zero pixels wide, whatever the font.
    EXPECT_EQ(textExtent("", fontFromName("9.Arial")).width(), 0);
}

TEST(Style, ColoursFromOneTable) {
    struct Case {
        int code;
        QColor expected;
    };
    // Small codes index the table, while values built with rgb() come back as exactly that colour.
    // rgb(0, 0, 0) yields black where code 0 yields white, so rgb() must give black a code other
    // than 0.
    const Case cases[] = {
        {0, QColor(255, 255, 255)},      {1, QColor(0, 0, 255)},
        {2, QColor(255, 0, 0)},          {3, QColor(255, 0, 255)},
        {9, QColor(0, 0, 128)},          {10, QColor(128, 0, 0)},
        {12, QColor(0, 128, 0)},         {15, QColor(204, 204, 204)},
        {-57, QColor(255, 255, 255)},    {rgb(200, 200, 240), QColor(200, 200, 240)},
        {rgb(0, 0, 0), QColor(0, 0, 0)}, {rgb(255, 255, 160), QColor(255, 255, 160)},
    };
    for (const auto& c : cases) EXPECT_EQ(toQColor(c.code), c.expected) << c.code;
    // The second argument comes back for color::Default, -999 and 16. Those codes fall outside the
    // table.
    EXPECT_EQ(toQColor(color::Default, Qt::green), QColor(Qt::green));
    EXPECT_EQ(toQColor(-999, Qt::green), QColor(Qt::green));
    EXPECT_EQ(toQColor(16, Qt::green), QColor(Qt::green));
}

TEST(Style, TextsCrossTheQtEdgeAsCodePage850) {
    const Bytes umlauts = cp(u8"äöüÄÖÜß");
    // cp turns the UTF-8 source text into these code page bytes, one byte per letter.
    EXPECT_EQ(umlauts, Bytes("\x84\x94\x81\x8E\x99\x9A\xE1"));
    EXPECT_EQ(qs(umlauts), QString::fromUtf8(u8"äöüÄÖÜß"));
    // qs and fromQs must round-trip the bytes without loss.
    EXPECT_EQ(fromQs(qs(umlauts)), umlauts);
}
