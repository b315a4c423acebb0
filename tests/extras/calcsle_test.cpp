// The calculator field: the worked example key by key, its edge cases, the width check and the
// separators.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extras/calcsle.h"
#include "platform/core/number.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"

using namespace korvan;
using namespace korvan::extras;
namespace key = korvan::ui::key;

namespace {

// Fixture with one CalcSLE on a dialog's drawing area; the area's keyboard callback records in
// parentKeys every key the field hands on to its parent, in arrival order.
struct Calc {
    ui::TestDriver driver;
    ui::Dialog dlg{nullptr, nullptr, {100, 100}, {400, 120}};
    CalcSLE* field;
    std::vector<int> parentKeys;
    explicit Calc(int width = 300) {
        // The separators are static on CalcSLE, so each fixture sets ',' as decimal and '.' as
        // thousand separator again; the separator test depends on this to get those two back after
        // its cases.
        CalcSLE::setSeparators(',', '.');
        field = new CalcSLE(dlg.drawingArea(), {10, 40}, {width, 22});
        // Keys the field does not use arrive here, so tests can compare parentKeys with the keys
        // that should have passed through.
        dlg.drawingArea()->onKeyboard = [this](int k) { parentKeys.push_back(k); };
    }
    // Types the keys through the queue, so that Enter and Left reach the field as Tab and Backspace.
    void press(const std::string& keys) {
        for (char c : keys) {
            // 'B', 'L' and 'E' stand for Backspace, Left and Enter, so those letters cannot be
            // typed as text; every other character is posted as its own code, so "12,5" types four
            // literal keys.
            int k = c == 'B' ? key::Backspace : c == 'L' ? key::Left : c == 'E' ? key::Enter : c;
            // Each key is posted to the field as a queued keyboard event; the loop below handles
            // the queue until it is empty, so the field has seen every key when press returns.
            ui::postAppEvent(ui::event::Keyboard, k, {}, field);
        }
        while (ui::pendingEvents() > 0) ui::handleEvent(ui::appEvent());
    }
    // The caret is the first member of the marking pair; WorkedExample compares it with the text
    // length.
    int caret() const { return field->queryMarked().first; }
};

TEST(CalcSLE, WorkedExample) {
    Calc c;
    struct Step {
        char key;
        const char* text;
        bool atEnd;  // caret at the end, else before the separator
        double value;
        const char* picture;
    } steps[] = {
        {0, "0,", false, 0, ""},
        {'1', "1,", false, 1, "9"},
        {'2', "12,", false, 12, "99"},
        {'3', "123,", false, 123, "999"},
        {'4', "1.234,", false, 1234, "9,999"},
        {',', "1.234,", true, 1234, "9,999."},
        {'5', "1.234,5", true, 1234.5, "9,999.9"},
        {'B', "1.234,", false, 1234, "9,999"},
        {'B', "123,", false, 123, "999"},
        {'-', "-123,", false, -123, "9,999"},
    };
    // All steps act on the same field one after another, so each row checks the state left by
    // every earlier key; the row with key 0 checks the field right after creation.
    for (const Step& s : steps) {
        if (s.key) c.press(std::string(1, s.key));
        SCOPED_TRACE(std::string("after ") + (s.key ? std::string(1, s.key) : "create"));
        EXPECT_EQ(c.field->text(), s.text);
        const int len = int(c.field->text().size());
        // The caret is read as a position counted from one: for "1.234," (length 6) it is 6, on
        // the separator; after ',' it is 7, behind the text; for "1.234,5" it is 8.
        EXPECT_EQ(c.caret(), s.atEnd ? len + 1 : len);
        EXPECT_DOUBLE_EQ(c.field->number(), s.value);
        // The picture does not shrink back with the sign: after the second Backspace it is "999",
        // and '-' widens it to "9,999" although the value still has three digits.
        EXPECT_EQ(c.field->picture(), s.picture);
    }
    // getData returns the value left by the last step, -123.
    EXPECT_DOUBLE_EQ(c.field->getData(), -123);
}

TEST(CalcSLE, KeySequences) {
    struct Case {
        const char* keys;
        const char* text;
        double value;
    } cases[] = {
        {"0", "0,", 0},
        {",05", "0,05", 0.05},
        {",0", "0,0", 0},
        {"-", "-0,", 0},
        {"-5", "-5,", -5},
        {"-5-", "-5,", -5},
        {"-5B", "0,", 0},
        {"12,", "12,", 12},
        {"12,5", "12,5", 12.5},
        {"12,5B", "12,", 12},
        {"12.5", "12,5", 12.5},  // either key starts the decimals
        {"12L", "1,", 1},        // Left deletes
        {"1234567", "1.234.567,", 1234567},
        {"-,5", "-0,5", -0.5},
    };
    for (const Case& k : cases) {
        // A fresh field for each case, so keys from one sequence do not carry over into the next.
        Calc c;
        c.press(k.keys);
        EXPECT_EQ(c.field->text(), k.text) << k.keys;
        EXPECT_DOUBLE_EQ(c.field->number(), k.value) << k.keys;
    }
}

// setData picks the mode from the value: 100 and -1234 show as integers ending in the separator,
// 1234.5 and -0.25 as two-decimal numbers, and 0.001 shows as "0," with integer mode.
TEST(CalcSLE, SetDataChoosesTheMode) {
    struct Case {
        double value;
        const char* text;
        bool isFloat;
    } cases[] = {
        {1234.5, "1.234,50", true},
        {100, "100,", false},
        {-0.25, "-0,25", true},
        {0.001, "0,", false},
        {-1234, "-1.234,", false},
        // Beyond twelve characters with two decimals: shown in full.
        {12345678901.5, "12.345.678.901,50", true},
        {-123456789012, "-123.456.789.012,", false},
    };
    for (const Case& k : cases) {
        Calc c;
        c.field->setData(k.value);
        EXPECT_EQ(c.field->text(), k.text) << k.value;
        EXPECT_EQ(c.field->isFloat(), k.isFloat) << k.value;
        EXPECT_DOUBLE_EQ(c.field->number(), k.value);  // the full value is kept
    }
}

TEST(CalcSLE, EnterBecomesTabAndUnusedKeysGoToTheParent) {
    Calc c;
    std::vector<int> own;
    // The field's own callback gets Tab when Enter is pressed; the field does not pass Enter
    // itself to the parent.
    c.field->onKeyboard = [&](int k) { own.push_back(k); };
    c.press("E");
    EXPECT_EQ(own, std::vector<int>{key::Tab});
    for (int k :
         {int(key::Right), int(key::Del), int(key::Home), int(key::End), int(key::Esc), int(key::F2), int(' '), 300})
        ui::postAppEvent(ui::event::Keyboard, k, {}, c.field);
    while (ui::pendingEvents() > 0) ui::handleEvent(ui::appEvent());
    // Navigation keys, Esc, F2, a blank and the code 300 all reach the parent unchanged and in
    // posting order; none of them alters the text "0,".
    EXPECT_EQ(c.parentKeys, (std::vector<int>{key::Right, key::Del, key::Home, key::End, key::Esc, key::F2, ' ', 300}));
    EXPECT_EQ(c.field->text(), "0,");
}

TEST(CalcSLE, AFullFieldOnlySoundsTheToneButStillDeletes) {
    // A 70-unit field fills after a few digits; the loop stops at 40 keys so a field that never
    // reports full ends the test through the assertion.
    Calc c(70);
    int typed = 0;
    while (!c.field->full() && typed < 40) {
        c.press("8");
        ++typed;
    }
    ASSERT_TRUE(c.field->full());
    const std::string text = c.field->text();
    const double value = c.field->number();
    // In a full field each of '9', ',' and '-' is refused, leaving text and value as they were.
    c.press("9,-");
    EXPECT_EQ(c.field->text(), text);
    EXPECT_DOUBLE_EQ(c.field->number(), value);
    ui::postAppEvent(ui::event::Keyboard, key::F2, {}, c.field);
    while (ui::pendingEvents() > 0) ui::handleEvent(ui::appEvent());
    EXPECT_TRUE(c.parentKeys.empty());
    // Four tones: one for each of the three refused keys and one for F2, which the full field
    // keeps instead of handing it to the parent.
    EXPECT_EQ(c.driver.sounds(), (std::vector<std::string>(4, "tone 1000 100")));
    c.press("B");
    // Backspace still shortens the text of a full field.
    EXPECT_LT(c.field->text().size(), text.size());
}

TEST(CalcSLE, SeparatorsFallBackAndLeaveTheProgramsNumbersAlone) {
    // The program's own decimal separator is saved here so the end of the test can show that
    // setting CalcSLE's separators does not change it.
    const char before = decimalSeparator();
    struct Case {
        QString decimal, thousand;
        char wantDecimal, wantThousand;
    } cases[] = {
        {",", ".", ',', '.'},
        {",", QString(QChar(0x00A0)), ',', char(0xFF)},  // no-break space is a code page 850 character
        {",", QString(QChar(0x202F)), '.', ','},         // narrow no-break space is not
        {".", ".", '.', ','},
        {",", "", '.', ','},
    };
    // A separator with no single-byte form, two equal separators or an empty thousand separator
    // each fall back to '.' decimal and ',' thousand.
    for (const Case& k : cases) {
        CalcSLE::setSeparators(k.decimal, k.thousand);
        EXPECT_EQ(CalcSLE::decimalSeparator(), k.wantDecimal);
        EXPECT_EQ(CalcSLE::thousandSeparator(), k.wantThousand);
    }
    Calc c;  // sets "," and "."
    c.field->setData(1234.5);
    EXPECT_EQ(decimalSeparator(), before);
    // transform still formats with the program's separators: "1" + thousand + "234" + the saved
    // decimal + "50".
    EXPECT_EQ(transform(Value(1234.5, 2), "9,999.99"), std::string("1") + thousandSeparator() + "234" + before + "50");
}

TEST(CalcSLE, DataLink) {
    Calc c;
    auto v = std::make_shared<Value>(Value(42.0, 0));
    c.field->dataLink = {[v] { return *v; }, [v](const Value& x) { *v = x; }};
    // Once a link is set, setData() without argument loads its value: 42 becomes "42,".
    EXPECT_EQ(c.field->text(), "0,");  // made with 0 whatever the link holds
    c.field->setData();
    EXPECT_EQ(c.field->text(), "42,");
    c.press("7");
    // getData writes the field's value through the link: typing '7' behind "42" gives 427.
    c.field->getData();
    EXPECT_DOUBLE_EQ(v->num(), 427);
}

}  // namespace
