// The data-entry field's editing logic without a window: masks, the key table, marking, clipboard,
// undo and insert mode.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controls/entryfield.h"
#include "platform/ui/keys.h"

using namespace korvan;
using namespace korvan::controls;

namespace {

// The value sits behind a shared_ptr so the link made by getSetLink reads and writes the very
// object the test checks. Picture and dataLink must be set before CREATE, and SETDATA then lays
// the linked value into the buffer; passed records each key the field hands on to the navigation.
struct Field {
    std::shared_ptr<Value> var = std::make_shared<Value>();
    EntryField f;
    std::vector<int> passed;

    Field(const std::string& picture, Value initial) {
        *var = std::move(initial);
        f.Picture = picture;
        f.dataLink = getSetLink(var);
        f.keyboardCallback = [this](int k) { passed.push_back(k); };
        f.CREATE();
        f.SETDATA();
    }
    void type(const std::string& text) {
        // Each byte goes through unsigned char, so characters from 128 to 255 arrive as those
        // codes and not as negative numbers.
        for (unsigned char c : text) f.KEYBOARD(c);
    }
    void keys(std::initializer_list<int> ks) {
        for (int k : ks) f.KEYBOARD(k);
    }
};

// Insert mode is one setting for all fields (FollowsInsertMode shows this), so the guard sets it
// for a scope and puts the earlier mode back, keeping one case from changing the next.
class InsertModeGuard {
public:
    explicit InsertModeGuard(bool on) : previous_(insertMode()) { setInsertMode(on); }
    ~InsertModeGuard() { setInsertMode(previous_); }

private:
    bool previous_;
};

}  // namespace

// Traces: 123.4 does not fit 99.99 and shows as stars, as 1.5 does under .99; with no picture a
// number takes 10 places before its decimals, so 1.50 needs 13; @Z blanks a zero; !!! cuts the
// text to three places; @9999999 on a text leaves its length of 2.
TEST(EntryFieldMask, LaysOutValues) {
    struct Case {
        std::string picture;
        Value value;
        std::string buffer;
    } cases[] = {
        {"999999.99", 123, "   123.00"},
        {"@N 999999.99", Value(12.5, 2), "    12.50"},
        {"99999.99", Value(-3.5, 1), "   -3.50"},
        {"99.99", Value(123.4, 1), "**.**"},
        {"9999", -5, "  -5"},
        {"999", Value(0.0, 0), "  0"},
        {"99.99", Value(0.456, 3), " 0.46"},
        {".99", Value(0.5, 2), ".50"},
        {".99", Value(1.5, 2), ".**"},
        {"9.99", Value(-0.5, 2), "-.50"},
        {"@Z 9999", 0, "    "},
        {"", 12, "        12"},
        {"", Value(1.5, 2), "         1.50"},
        {"@!", "abc\x84 ", "ABC\x8E "},
        {"!!!999", "ab1234", "AB1234"},
        {"!!!", "abcdef", "ABC"},
        {"", "Abc ", "Abc "},
        {"@9999999", "12", "12"},
        {"", Value(Date{2451545}), "01.01.2000"},
        {"", true, "T"},
    };
    for (const auto& c : cases) {
        Field fld(c.picture, c.value);
        EXPECT_EQ(fld.f.displayed(), c.buffer) << "mask '" << c.picture << "'";
        // bufferLength always equals the laid-out text's length, so it counts picture places and
        // not the value's digits.
        EXPECT_EQ(fld.f.bufferLength, int(c.buffer.size())) << c.picture;
    }
}

// Overwrite mode, no Enter: typing 5 over "   123.00" at the first place gives "5  123.00", and
// the blanks inside are dropped when read back, so 5123; "12" over "   0" leaves "12 0", read as
// 120.
TEST(EntryFieldMask, ConvertsBufferBackToValue) {
    struct Case {
        std::string picture;
        Value value;
        std::string typed;
        ValueType type;
        double number;
        std::string text;
    } cases[] = {
        {"999999.99", 123, "", ValueType::Number, 123, ""},
        {"999999.99", 123, "5", ValueType::Number, 5123, ""},  // no Enter: the old digits stay
        {"99999.99", Value(0.0, 2), "-12,5", ValueType::Number, -12.5, ""},
        {"9999", 0, "12", ValueType::Number, 120, ""},
        {"@!", "abc  ", "x", ValueType::Text, 0, "XBC  "},
        {"", "code ", "ab", ValueType::Text, 0, "abde "},
    };
    for (const auto& c : cases) {
        InsertModeGuard overwrite(false);
        Field fld(c.picture, c.value);
        fld.type(c.typed);
        Value v = fld.f.GETDATA();
        ASSERT_EQ(v.type(), c.type) << c.picture << " / " << c.typed;
        if (c.type == ValueType::Number) EXPECT_DOUBLE_EQ(v.num(), c.number) << c.picture;
        else EXPECT_EQ(v.text(), c.text) << c.picture;
        // same() against the linked value shows that GETDATA also writes what it read back through
        // the link.
        EXPECT_TRUE(v.same(*fld.var)) << "GETDATA stores through the link";
    }
}

// A field's number shows as the field's own text and comes back as the same number, at every width
// a mask of nines allows: the values at the edges of a place (4,999,999.99 and 5,000,000.00), the
// largest a mask holds, and numbers of up to 15 significant digits, whose text is their decimal.
TEST(EntryFieldMask, ShowsAndGivesBackTheFieldsOwnNumber) {
    struct Case {
        std::string picture;
        std::string text;  // the number as the field holds it
    };
    std::vector<Case> cases = {
        {"9999999.99", "4999999.99"},
        {"9999999.99", "5000000.00"},
        {"9999999.99", "7777777.77"},
        {"9999999.99", "9999999.99"},
        {"9999999.99", "-999999.99"},
        {"999999999", "499999999"},
        {"999999999", "999999999"},
        {"99.99", "2.68"},
        {"9.99", "1.01"},
    };
    // A fixed seed makes the random cases the same on every run, so a failure can be repeated.
    std::mt19937_64 rng(77);
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += char('0' + rng() % 10);
        return s;
    };
    // Pictures of 1 to 17 whole places and 0 to 8 decimals, at most 18 places in all; whole 3, dec
    // 2 gives "999.99".
    for (int whole = 1; whole <= 17; ++whole) {
        for (int dec = 0; dec <= 8 && whole + dec <= 18; ++dec) {
            const std::string picture =
                std::string(size_t(whole), '9') + (dec ? "." + std::string(size_t(dec), '9') : "");
            auto frac = [dec](char c) { return dec ? "." + std::string(size_t(dec), c) : std::string(); };
            // Numbers of up to 15 significant digits: their text is the decimal the double stands for.
            if (whole + dec <= 15) {
                cases.push_back({picture, std::string(size_t(whole), '9') + frac('9')});
                cases.push_back({picture, "4" + std::string(size_t(whole - 1), '9') + frac('9')});
                cases.push_back({picture, "5" + std::string(size_t(whole - 1), '0') + frac('0')});
                cases.push_back({picture, std::string(size_t(whole), '7') + frac('7')});
            }
            // Twelve random numbers per picture. The first digit is 1 to 9, so there is no leading
            // zero; at most 15 digits are random and the rest are zeros: with whole 17 and 17
            // digits drawn, 15 random digits are followed by 00, and any decimals are all zeros.
            for (int k = 0; k < 12; ++k) {
                const int wholeDigits = 1 + int(rng() % uint64_t(whole));
                const int significantWhole = std::min(wholeDigits, 15);
                std::string text = char('1' + rng() % 9) + digits(significantWhole - 1) +
                                   std::string(size_t(wholeDigits - significantWhole), '0');
                const int significantFrac = std::min(dec, 15 - significantWhole);
                if (dec) text += "." + digits(significantFrac) + std::string(size_t(dec - significantFrac), '0');
                // A minus is added only when the number has fewer digits than the picture has
                // whole places, so the sign always has a place of its own.
                if (k % 3 == 0 && wholeDigits < whole) text = "-" + text;
                cases.push_back({picture, text});
            }
        }
    }
    // Seventeen significant digits print a double exactly, so the message shows what came back,
    // not a rounded form.
    auto precise = [](double v) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return std::string(buf);
    };
    int wrong = 0;
    for (const Case& c : cases) {
        // The decimals are the places after the point in the picture: "99.99" gives 2, a picture
        // without a point 0.
        const int dec = c.picture.find('.') == std::string::npos ? 0 : int(c.picture.size() - c.picture.find('.') - 1);
        const double number = std::strtod(c.text.c_str(), nullptr);
        Field fld(c.picture, Value(number, dec));
        // The field is expected to show the text right-aligned, padded with blanks to the
        // picture's width: "2.68" under "99.99" gives " 2.68".
        const std::string shown = std::string(c.picture.size() - c.text.size(), ' ') + c.text;
        const Value back = fld.f.GETDATA();
        // Every mismatch is counted, but only the first 20 are reported, so a broken layout does
        // not flood the output; the number must come back exactly, not just nearly.
        if ((fld.f.displayed() != shown || !back.isNumber() || back.num() != number) && ++wrong <= 20)
            ADD_FAILURE() << "mask '" << c.picture << "' with " << c.text << " shows '" << fld.f.displayed()
                          << "' and gives back " << (back.isNumber() ? precise(back.num()) : "no number");
    }
    EXPECT_EQ(wrong, 0) << "of " << cases.size();
}

// Places and cursor are counted from 1. Insert mode pushes the text right and loses the last
// place, as in "984001ABC "; a point in a whole-number field right-aligns what was typed and puts
// the cursor behind the field.
TEST(EntryFieldKeys, EditsByTable) {
    using namespace ui::key;
    struct Case {
        const char* what;
        std::string picture;
        Value value;
        bool insert;
        std::vector<int> keys;
        std::string buffer;
        int cursor;
    } cases[] = {
        {"typing over a pre-filled code", "@!", "4001abc   ", false, {'9', '8', 'x'}, "98X1ABC   ", 4},
        {"inserting before a pre-filled code", "@!", "4001abc   ", true, {'9', '8'}, "984001ABC ", 3},
        {"insert drops the last place of the run", "", "abcd", true, {'x'}, "xabc", 2},
        {"a refused character changes nothing", "9999", 12, false, {'a', ' ', '!'}, "  12", 1},
        {"digits only under 9 in a text", "!!!999", "abc000", false, {End, Left, Left, 'x', '7'}, "ABC700", 5},
        {"typing stops at the end of the field", "999", 0, false, {'1', '2', '3', '4', '5'}, "123", 4},
        {"numeric Enter past the first place clears the rest", "999999.99", 123, false, {'5', Enter}, "5     .  ", 2},
        {"comma goes to the decimals", "999999.99", 123, false, {'1', '2', ',', '5'}, "    12.50", 9},
        {"point goes to the decimals", "99999.99", 0, false, {'7', '.', '2', '5'}, "    7.25", 9},
        {"point in a whole-number field", "9999", 345, false, {'1', '.'}, "   1", 5},
        {"point in a text field is typed", "", "    ", false, {'1', '.'}, "1.  ", 3},
        {"backspace", "", "abcd  ", false, {End, Backspace, Backspace}, "ab    ", 3},
        {"backspace on the first place", "", "abc", false, {Backspace}, "abc", 1},
        {"delete the character at the cursor", "", "abcdef", false, {Right, Del}, "acdef ", 2},
        {"delete to the end", "", "abc def", false, {Right, CtrlY}, "a      ", 2},
        {"delete word right", "", "abc def ghi", false, {CtrlT}, "def ghi    ", 1},
        {"delete word left", "", "abc def ghi", false, {CtrlRight, CtrlRight, CtrlBackspace}, "abc ghi    ", 5},
        {"word moves", "", "abc def ghi", false, {CtrlRight, CtrlRight, CtrlLeft}, "abc def ghi", 5},
        {"cursor skips the decimal point", "99.99", Value(1.25, 2), false, {Right, Right, Right}, " 1.25", 5},
        {"End goes behind the last character", "", "ab     ", false, {End}, "ab     ", 3},
        {"Home after End", "", "ab     ", false, {End, Home}, "ab     ", 1},
    };
    for (const auto& c : cases) {
        InsertModeGuard mode(c.insert);
        Field fld(c.picture, c.value);
        for (int k : c.keys) EXPECT_TRUE(fld.f.KEYBOARD(k)) << c.what << ": key " << k;
        EXPECT_EQ(fld.f.displayed(), c.buffer) << c.what;
        EXPECT_EQ(fld.f.GETPOS(), c.cursor) << c.what;
        // Every key in these cases is one the field handles itself, so the navigation callback
        // must stay empty.
        EXPECT_TRUE(fld.passed.empty()) << c.what << ": no key reaches the navigation";
    }
}

// Enter in a number field stores at once: the linked value is 5 before any GETDATA.
TEST(EntryFieldKeys, NumericEnterStoresTheNumberAsTyped) {
    InsertModeGuard overwrite(false);
    Field fld("999999.99", 123);
    fld.type("5");
    EXPECT_TRUE(fld.f.KEYBOARD(ui::key::Enter));
    EXPECT_TRUE(fld.passed.empty());
    EXPECT_DOUBLE_EQ(fld.f.GETDATA().num(), 5.0);
    EXPECT_DOUBLE_EQ(fld.var->num(), 5.0);
}

// Where the picture has no room for a leading zero, as in "9.9999999", -0.5 lays out as
// "-.5000000"; a lone "-." reads as 0 and the sign is dropped.
TEST(EntryFieldKeys, AMinusBeforeThePointKeepsItsSignWhenTheWholePartIsZero) {
    struct Case {
        std::string picture;
        Value value;
        bool insert;
        std::string typed;  // then Enter
        double number;
        std::string shown;  // the stored number laid out again
    } cases[] = {
        {"999999.99", Value(0.0, 2), false, "-.5", -0.5, "    -0.50"},
        {"999999.99", Value(0.0, 2), true, "-.5", -0.5, "    -0.50"},
        {"999999.99", Value(0.3, 2), false, "-0.10", -0.1, "    -0.10"},
        {"999999.99", Value(0.0, 2), false, "-0,05", -0.05, "    -0.05"},
        {"9999999.9", Value(0.0, 1), false, "-.5", -0.5, "     -0.5"},
        {"9.9999999", Value(0.0, 7), false, "-.5", -0.5, "-.5000000"},
        {".99999999", Value(0.0, 8), false, "25", 0.25, ".25000000"},
        {"999999.99", Value(0.0, 2), false, "-1.25", -1.25, "    -1.25"},
        {"999999.99", Value(0.0, 2), false, ".5", 0.5, "     0.50"},
        {"999999.99", Value(0.0, 2), false, "-.", 0, "     0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture + " " + c.typed + (c.insert ? " insert" : ""));
        InsertModeGuard mode(c.insert);
        Field fld(c.picture, c.value);
        fld.type(c.typed);
        EXPECT_TRUE(fld.f.KEYBOARD(ui::key::Enter));
        EXPECT_DOUBLE_EQ(fld.f.GETDATA().num(), c.number);
        // SETDATA without an argument reads the link again, so this shows the number that Enter
        // stored, laid out anew.
        fld.f.SETDATA();
        EXPECT_EQ(fld.f.displayed(), c.shown);
    }
}

// Unused keys return false and reach the callback in the order pressed; every character from 32 to
// 255 returns true and is kept, even in a number field that refuses it.
TEST(EntryFieldKeys, PassesOnlyUnusedKeysToTheNavigation) {
    using namespace ui::key;
    for (bool numeric : {false, true}) {
        Field fld(numeric ? "9999" : "@!", numeric ? Value(12) : Value("ab  "));
        std::vector<int> toPass = {Enter, Tab, Esc, Up, Down, PgUp, PgDn, F1, F2, 262209 /*Alt+A*/, 1 /*Ctrl+A*/};
        for (int k : toPass) EXPECT_FALSE(fld.f.KEYBOARD(k)) << k;
        EXPECT_EQ(fld.passed, toPass);
        fld.passed.clear();
        for (int c = 32; c <= 255; ++c) EXPECT_TRUE(fld.f.KEYBOARD(c)) << c;
        EXPECT_TRUE(fld.passed.empty());
    }
}

// A read-only field still answers true for editing keys and paste, but its buffer stays as it was.
TEST(EntryFieldKeys, ReadOnlyFieldOnlyMovesAndMarks) {
    using namespace ui::key;
    InsertModeGuard overwrite(false);
    fieldClipboard().setText("99");
    Field fld("999999.99", 123);
    fld.f.editable = false;
    for (int k :
         {int('.'), int(','), int('7'), CtrlU, Backspace, Del, ShiftDel, CtrlT, CtrlY, CtrlBackspace, ShiftIns}) {
        EXPECT_TRUE(fld.f.KEYBOARD(k));
        EXPECT_EQ(fld.f.displayed(), "   123.00") << k;
    }
    // From place 1, two Rights give place 3; with four Shift+Rights from Home, places 1 to 4 are
    // marked and copied, "   1".
    fld.keys({Right, Right});
    EXPECT_EQ(fld.f.GETPOS(), 3);
    fld.f.KEYBOARD(Enter);  // past the first place: handled, but nothing cleared
    EXPECT_TRUE(fld.passed.empty());
    EXPECT_EQ(fld.f.displayed(), "   123.00");
    fld.keys({Home, ShiftRight, ShiftRight, ShiftRight, ShiftRight});
    fld.f.KEYBOARD(CtrlIns);
    EXPECT_EQ(fieldClipboard().text(), "   1");
    EXPECT_DOUBLE_EQ(fld.var->num(), 123.0);
}

// Marking holds a start and the place just behind the marked part: {3, 4} is the one character on
// place 3.
TEST(EntryFieldMarking, FollowsInsertMode) {
    using namespace ui::key;
    InsertModeGuard overwrite(false);
    Field a("", "abcdef");
    Field b("", "uvwxyz");
    a.keys({Right, Right});
    EXPECT_EQ(a.f.marking(), (Marking{3, 4})) << "overwrite marks the character under the cursor";
    // Ins switches the shared mode, so field b, untouched by that key, shows a bare caret on its
    // next key.
    a.f.KEYBOARD(Ins);
    EXPECT_TRUE(insertMode());
    EXPECT_EQ(a.f.marking(), (Marking{3, 3})) << "insert shows a bare caret";
    b.f.KEYBOARD(Right);
    EXPECT_EQ(b.f.marking(), (Marking{2, 2})) << "the other field follows on its next key";
}

// On "abcdefg": Shift+End from place 3 marks to the end, {3, 8}, with the cursor on place 7;
// Shift+Right from the end moves the cursor behind the text, to 8.
TEST(EntryFieldMarking, ShiftSelections) {
    using namespace ui::key;
    struct Case {
        const char* what;
        std::vector<int> keys;
        Marking mark;
        int cursor;
    } cases[] = {
        {"Shift+End from the third place", {Right, Right, ShiftEnd}, {3, 8}, 7},
        {"Shift+Home keeps the end", {Right, Right, ShiftHome}, {1, 4}, 1},
        {"Shift+Right widens", {Right, ShiftRight, ShiftRight}, {2, 4}, 4},
        {"Shift+Left from the third place", {Right, Right, ShiftLeft}, {2, 4}, 2},
        {"Shift+Left stops at the first place", {ShiftLeft, ShiftLeft}, {1, 2}, 1},
        {"Shift+Right stops behind the last place", {End, ShiftRight, ShiftRight, ShiftRight}, {7, 8}, 8},
    };
    for (const auto& c : cases) {
        InsertModeGuard overwrite(false);
        Field fld("", "abcdefg");
        for (int k : c.keys) fld.f.KEYBOARD(k);
        EXPECT_EQ(fld.f.marking(), c.mark) << c.what;
        EXPECT_EQ(fld.f.GETPOS(), c.cursor) << c.what;
    }
}

// The marked characters go and the rest moves left, with blanks at the end keeping the length 7; a
// bare caret deletes the character at the cursor, so {2, 5} on "abcdefg" leaves "aefg   ".
TEST(EntryFieldMarking, DeleteMarked) {
    using namespace ui::key;
    struct Case {
        const char* what;
        Marking mark;
        int cursor;
        std::string buffer;
    } cases[] = {
        {"one marked character", {3, 4}, 3, "abdefg "},
        {"bare caret", {3, 3}, 3, "abdefg "},
        {"three marked characters", {2, 5}, 2, "aefg   "},
        {"marked to the end", {5, 8}, 5, "abcd   "},
    };
    for (const auto& c : cases) {
        Field fld("", "abcdefg");
        fld.f.editor()->setPos(c.cursor);
        fld.f.setMarking(c.mark);
        fld.f.KEYBOARD(Del);
        EXPECT_EQ(fld.f.displayed(), c.buffer) << c.what;
    }
}

// Keys a desktop user presses by habit before typing a new value into a long field (the settings'
// 80-character data path): the typed text lands where the user sees it and nothing stays behind it.
// Before, Shift+End and then typing put the character on the last place, out of sight, and the
// saved path ended in blanks and that character.
TEST(EntryFieldKeys, TypingOverAMarkingReplacesIt) {
    using namespace ui::key;
    const std::string path = "/home/u/daten";
    // t may not be longer than 80 characters, or the size of the padding wraps round.
    auto padded = [](const std::string& t) { return t + std::string(80 - t.size(), ' '); };
    struct Case {
        const char* what;
        bool insert;
        std::vector<int> keys;
        std::string typed;
        std::string value;
    } cases[] = {
        {"Shift+End from the first place, insert mode", true, {Home, ShiftEnd}, "/srv/daten", "/srv/daten"},
        {"Shift+End from the first place, overwrite mode", false, {Home, ShiftEnd}, "/srv/daten", "/srv/daten"},
        {"Shift+Home from the end of the text", true, {End, ShiftHome}, "/srv", "/srv"},
        {"Shift+End from the ninth place",
         false,
         {Home, Right, Right, Right, Right, Right, Right, Right, Right, ShiftEnd},
         "x",
         "/home/u/x"},
        {"Shift+Right over two characters", true, {Home, ShiftRight, ShiftRight}, "_", "_ome/u/daten"},
        {"one marked character in overwrite mode is overwritten as ever", false, {Home}, "_", "_home/u/daten"},
        {"Ctrl+A types at the cursor in insert mode", true, {Home, CtrlA}, "/x", "/x/home/u/daten"},
        {"Tab types at the cursor in overwrite mode", false, {Home, Tab}, "/x", "/xome/u/daten"},
    };
    // Home and eight Rights reach place 9, so the "x" replaces "daten"; Ctrl+A and Tab are handed
    // on in a field that does not mark its text, so "/x" is inserted or typed over "/h" at place
    // 1.
    for (const auto& c : cases) {
        InsertModeGuard mode(c.insert);
        Field fld("", Value(padded(path)));
        for (int k : c.keys) fld.f.KEYBOARD(k);
        fld.type(c.typed);
        EXPECT_EQ(fld.f.GETDATA().text(), padded(c.value)) << c.what;
        const int cursor = fld.f.GETPOS();
        // The cursor stays at most one place behind the typed value, never out in the padding.
        EXPECT_LE(cursor, int(c.value.size()) + 1) << c.what << ": the cursor stays behind the typed text";
    }
}

// A field that marks its text (the settings' and the CSV import's path fields): Ctrl+A marks the
// whole text, Shift+End the text from the marking's start, never the blanks of the padding, and the
// next character typed replaces what is marked. Ctrl+A no longer reaches the navigation there.
TEST(EntryFieldKeys, AFieldThatMarksItsTextMarksItWithCtrlAAndShiftEnd) {
    using namespace ui::key;
    // The path has 18 characters, so a marking of the whole text is {1, 19}; an empty field gives
    // {1, 1}, 80 letters {1, 81}.
    auto padded = [](const std::string& t) { return t + std::string(80 - t.size(), ' '); };
    const std::string path = "/tmp/xC/shop/daten";
    struct Case {
        const char* what;
        bool insert;
        std::string text;  // the field's text before (padded to 80 places)
        std::vector<int> keys;
        Marking marked;  // after the keys
        int cursor;
        std::string typed;
        std::string value;
    } cases[] = {
        {"Ctrl+A, overwrite mode", false, path, {End, CtrlA}, {1, 19}, 1, "/srv", "/srv"},
        {"Ctrl+A, insert mode", true, path, {End, CtrlA}, {1, 19}, 1, "/srv", "/srv"},
        {"Ctrl+A over a one-letter text, insert mode", true, "x", {CtrlA}, {1, 2}, 1, "/srv", "/srv"},
        {"Ctrl+A over an empty field", false, "", {CtrlA}, {1, 1}, 1, "/srv", "/srv"},
        {"Ctrl+A over a text that fills the field", false, std::string(80, 'a'), {CtrlA}, {1, 81}, 1, "/srv", "/srv"},
        {"Shift+End from the ninth place",
         false,
         path,
         {Home, Right, Right, Right, Right, Right, Right, Right, Right, ShiftEnd},
         {9, 19},
         19,
         "x",
         "/tmp/xC/x"},
        {"Shift+End behind the text marks nothing", true, path, {End, ShiftEnd}, {19, 19}, 19, "/x", path + "/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InsertModeGuard mode(c.insert);
        Field fld("", Value(padded(c.text)));
        // marksText is set after construction, before any key, so every key below runs under it.
        fld.f.marksText = true;
        for (int k : c.keys) EXPECT_TRUE(fld.f.KEYBOARD(k));
        EXPECT_EQ(fld.f.marking(), c.marked);
        EXPECT_EQ(fld.f.GETPOS(), c.cursor);
        EXPECT_TRUE(fld.passed.empty()) << "Ctrl+A stays in the field";
        fld.type(c.typed);
        EXPECT_EQ(fld.f.GETDATA().text(), padded(c.value));
    }
}

// Traces: in insert mode a marking of four takes only the clipboard's first four, "abcd"; a bare
// caret inserts all seven and the buffer keeps 10 places, so "1abcdefg90"; under 9999 the x is
// refused and 1 and 2 are typed over "   0", leaving "12 0".
TEST(EntryFieldClipboard, PastesThroughTheKeyTable) {
    using namespace ui::key;
    struct Case {
        const char* what;
        std::string picture;
        Value value;
        bool insert;
        Marking mark;
        std::string clip;
        std::string buffer;
    } cases[] = {
        {"four marked, seven in the clipboard", "", "1234567890", true, {2, 6}, "abcdefg", "1abcd67890"},
        {"bare caret takes the whole text", "", "1234567890", true, {2, 2}, "abcdefg", "1abcdefg90"},
        {"longer than the field", "@!", "12345", false, {1, 1}, "abcdefgh", "ABCDE"},
        {"the mask applies", "9999", 0, false, {1, 1}, "1x2", "12 0"},
        {"comma in a number goes to the decimals", "99999.99", 0, false, {1, 1}, "12,5", "   12.50"},
        {"empty clipboard pastes nothing", "", "abc", false, {2, 3}, "", "abc"},
    };
    for (const auto& c : cases) {
        InsertModeGuard mode(c.insert);
        Field fld(c.picture, c.value);
        fieldClipboard().setText(c.clip);
        fld.f.setMarking(c.mark);
        fld.f.KEYBOARD(ShiftIns);
        EXPECT_EQ(fld.f.displayed(), c.buffer) << c.what;
        // Paste must leave the global insert mode as the case set it.
        EXPECT_EQ(insertMode(), c.insert) << c.what << ": insert mode is put back";
    }
}

// The carriage return, 13, is passed to the navigation while the characters around it are typed,
// giving "abc   ".
TEST(EntryFieldClipboard, ControlCharacterInPastedTextGoesToTheNavigation) {
    Field fld("", "      ");
    fieldClipboard().setText("ab\rc");
    fld.f.setMarking({1, 1});
    fld.f.KEYBOARD(ui::key::ShiftIns);
    EXPECT_EQ(fld.passed, std::vector<int>{13});
    EXPECT_EQ(fld.f.displayed(), "abc   ");
}

// The marked "bcd", places 2 to 4, goes to the clipboard first and is then deleted, the buffer
// being padded back to seven places.
TEST(EntryFieldClipboard, CutCopiesThenDeletes) {
    Field fld("", "abcdefg");
    fld.f.editor()->setPos(2);
    fld.f.setMarking({2, 5});
    fld.f.KEYBOARD(ui::key::ShiftDel);
    EXPECT_EQ(fieldClipboard().text(), "bcd");
    EXPECT_EQ(fld.f.displayed(), "aefg   ");
}

// SETDATA with a value only shows it; 0 for a number or a blank text makes it read the link again.
// Ctrl+U goes back to the value read at CREATE and also writes it through the link, turning 55
// back into 123.
TEST(EntryFieldData, SetDataUndoAndTheLink) {
    Field num("999999.99", 123);
    num.f.SETDATA(Value(77));
    EXPECT_EQ(num.f.displayed(), "    77.00");
    EXPECT_DOUBLE_EQ(num.var->num(), 123.0) << "SETDATA leaves the linked value";
    *num.var = Value(55);
    num.f.SETDATA(Value(0));
    EXPECT_EQ(num.f.displayed(), "    55.00") << "0 re-reads the link";
    num.f.KEYBOARD(ui::key::CtrlU);
    EXPECT_EQ(num.f.displayed(), "   123.00") << "undo goes back to the value read at creation";
    EXPECT_DOUBLE_EQ(num.var->num(), 123.0);

    Field txt("@!", "abc");
    *txt.var = Value("xyz");
    txt.f.SETDATA(Value("   "));
    EXPECT_EQ(txt.f.displayed(), "XYZ") << "blank text re-reads the link";
    txt.f.SETDATA(Value("klm"));
    EXPECT_EQ(txt.f.displayed(), "KLM");
}

// A dataLink that is no link makes CREATE set status 2 and build no editor; numbers are aligned 2,
// texts 0.
TEST(EntryFieldData, CreationRulesAndTitle) {
    EntryField f;
    EXPECT_EQ(f.GETTITLE(), "Eingabe");
    f.dataLink = Value("not a link");
    f.CREATE();
    EXPECT_EQ(f.status, 2);
    EXPECT_FALSE(f.hasEditor());

    Field num("99999.99", 1);
    EXPECT_EQ(num.f.alignment, 2) << "numeric fields are right-aligned";
    Field txt("", "x");
    EXPECT_EQ(txt.f.alignment, 0);
}

// A release at a single place in overwrite mode marks the one character there; a span of {2, 5}
// keeps that marking and puts the cursor at its start.
TEST(EntryFieldData, MouseUpPlacesTheCursor) {
    InsertModeGuard overwrite(false);
    Field fld("", "abcdef");
    fld.f.LBUP({4, 4});
    EXPECT_EQ(fld.f.GETPOS(), 4);
    EXPECT_EQ(fld.f.marking(), (Marking{4, 5}));
    fld.f.LBUP({2, 5});
    EXPECT_EQ(fld.f.GETPOS(), 2);
    EXPECT_EQ(fld.f.marking(), (Marking{2, 5}));
}

TEST(EntryFieldKeys, RandomKeysKeepTheBufferWhole) {
    // Whatever is typed, the buffer keeps its length, the cursor stays within it (or just behind
    // it) and the value converts back; typed characters never reach the navigation.
    using namespace ui::key;
    const std::vector<int> specials = {Left,          Right,     Home,       End,      CtrlLeft,  CtrlRight, Backspace,
                                       Del,           ShiftDel,  ShiftIns,   CtrlIns,  CtrlT,     CtrlY,     CtrlU,
                                       CtrlBackspace, ShiftLeft, ShiftRight, ShiftEnd, ShiftHome, Ins,       Enter};
    struct Setup {
        std::string picture;
        Value value;
    } setups[] = {{"999999.99", 123}, {"@!", "4001 abc    "},    {"!!!999", "abc123"},      {"", ""},
                  {"9", 0},           {"99.99", Value(-1.5, 2)}, {"", Value(Date{2451545})}};
    unsigned seed = 12345;
    // A linear congruential step with wrap-around unsigned arithmetic; bits 16 to 30 give a number
    // from 0 to 32767.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    // Holding the mode as it is now lets the random Ins keys switch it freely and still restores
    // it at the end.
    InsertModeGuard keep(insertMode());
    for (const auto& s : setups) {
        Field fld(s.picture, s.value);
        const size_t len = fld.f.displayed().size();
        for (int i = 0; i < 3000; ++i) {
            // About a third of the keys are special keys, the rest characters from 32 to 255;
            // before each paste the clipboard gets 0 to 19 copies of one digit.
            int k = next() % 3 == 0 ? specials[next() % specials.size()] : int(32 + next() % 224);
            if (k == ui::key::ShiftIns) fieldClipboard().setText(std::string(next() % 20, char('0' + next() % 10)));
            size_t before = fld.passed.size();
            fld.f.KEYBOARD(k);
            if (k >= 32 && k <= 255) {
                ASSERT_EQ(fld.passed.size(), before) << s.picture;
            }
            ASSERT_EQ(fld.f.displayed().size(), len) << s.picture << " after key " << k;
            ASSERT_GE(fld.f.GETPOS(), 1);
            ASSERT_LE(fld.f.GETPOS(), int(len) + 1);
            Marking m = fld.f.marking();
            ASSERT_LE(m.start, m.end) << s.picture << " after key " << k;
        }
        fld.f.GETDATA();
        // GETDATA keeps the link's type: text when the value was nil, otherwise the starting type.
        EXPECT_EQ(fld.var->type(), s.value.isNil() ? ValueType::Text : s.value.type()) << s.picture;
    }
}
