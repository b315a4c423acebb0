// The edit field's keys: every row of its key table in insert and in overwrite mode, on the text
// laid out by the mask, the marking (anchor, caret) and the editor's cursor afterwards.

#include <gtest/gtest.h>

#include "platform/ui/keys.h"
#include "support.h"

using namespace korvan;
using namespace korvan::extras;
using namespace korvan::extras::test;
namespace key = korvan::ui::key;

namespace {

// The expected state after a key. Places count from 1, and a pos of 0 is not checked.
struct After {
    const char* text;
    int anchor, caret, pos;
};

// A markAnchor of 0 keeps the block cursor that editAt set; any other value sets a marking that
// replaces it.
struct KeyCase {
    const char* name;
    const char* start;          // the value (a text of 8 characters, no picture)
    int at;                     // the cursor's place before the key
    int markAnchor, markCaret;  // a marking set before the key (0: the block cursor of the mode)
    int code;
    After insert;
    After overwrite;
};

// "ABCDEFGH" and "AB CD EF" have 8 places; place 9 stands behind the last one.
const KeyCase kCases[] = {
    {"Shift+Right", "ABCDEFGH", 3, 0, 0, key::ShiftRight, {"ABCDEFGH", 3, 4, 3}, {"ABCDEFGH", 3, 5, 4}},
    {"Shift+Right at the end", "ABCDEFGH", 9, 0, 0, key::ShiftRight, {"ABCDEFGH", 9, 9, 8}, {"ABCDEFGH", 8, 9, 8}},
    {"Shift+Left", "ABCDEFGH", 3, 0, 0, key::ShiftLeft, {"ABCDEFGH", 3, 2, 2}, {"ABCDEFGH", 4, 2, 2}},
    {"Shift+Left at the start", "ABCDEFGH", 1, 0, 0, key::ShiftLeft, {"ABCDEFGH", 1, 1, 0}, {"ABCDEFGH", 2, 1, 1}},
    {"Shift+End", "ABCDEFGH", 3, 0, 0, key::ShiftEnd, {"ABCDEFGH", 3, 9, 8}, {"ABCDEFGH", 3, 9, 8}},
    {"Shift+Home", "ABCDEFGH", 3, 0, 0, key::ShiftHome, {"ABCDEFGH", 3, 1, 1}, {"ABCDEFGH", 4, 1, 1}},
    {"Ctrl+Left", "AB CD EF", 7, 0, 0, key::CtrlLeft, {"AB CD EF", 4, 4, 4}, {"AB CD EF", 4, 5, 4}},
    {"Ctrl+Right", "AB CD EF", 1, 0, 0, key::CtrlRight, {"AB CD EF", 4, 4, 4}, {"AB CD EF", 4, 5, 4}},
    {"Left", "ABCDEFGH", 3, 0, 0, key::Left, {"ABCDEFGH", 2, 2, 2}, {"ABCDEFGH", 2, 3, 2}},
    {"Left from a marking", "ABCDEFGH", 6, 3, 6, key::Left, {"ABCDEFGH", 2, 2, 2}, {"ABCDEFGH", 2, 3, 2}},
    {"Right", "ABCDEFGH", 3, 0, 0, key::Right, {"ABCDEFGH", 4, 4, 4}, {"ABCDEFGH", 4, 5, 4}},
    {"Right past the last place", "ABCDEFGH", 8, 0, 0, key::Right, {"ABCDEFGH", 9, 9, 9}, {"ABCDEFGH", 9, 9, 9}},
    {"Home", "ABCDEFGH", 5, 0, 0, key::Home, {"ABCDEFGH", 1, 1, 1}, {"ABCDEFGH", 1, 2, 1}},
    {"End", "ABC     ", 1, 0, 0, key::End, {"ABC     ", 4, 4, 4}, {"ABC     ", 3, 4, 3}},
    {"Backspace", "ABCDEFGH", 3, 0, 0, key::Backspace, {"ACDEFGH ", 2, 2, 2}, {"ACDEFGH ", 2, 3, 2}},
    {"Delete", "ABCDEFGH", 3, 0, 0, key::Del, {"ABDEFGH ", 3, 3, 3}, {"ABDEFGH ", 3, 4, 3}},
    {"Delete a marking", "ABCDEFGH", 6, 3, 6, key::Del, {"ABFGH   ", 3, 3, 3}, {"ABFGH   ", 3, 4, 3}},
    {"Delete a backward marking", "ABCDEFGH", 3, 6, 3, key::Del, {"ABFGH   ", 3, 3, 3}, {"ABFGH   ", 3, 4, 3}},
    {"Ctrl+T", "AB CD EF", 4, 0, 0, key::CtrlT, {"AB EF   ", 4, 4, 4}, {"AB EF   ", 4, 5, 4}},
    {"Ctrl+Y", "ABCDEFGH", 3, 0, 0, key::CtrlY, {"AB      ", 3, 3, 3}, {"AB      ", 3, 4, 3}},
    {"Ctrl+Backspace", "AB CD EF", 6, 0, 0, key::CtrlBackspace, {"AB  EF  ", 4, 4, 4}, {"AB  EF  ", 4, 5, 4}},
    {"a letter", "ABCDEFGH", 3, 0, 0, 'x', {"ABxCDEFG", 4, 4, 4}, {"ABxDEFGH", 4, 5, 4}},
    {"a letter over a marking", "ABCDEFGH", 6, 3, 6, 'x', {"ABxFGH  ", 4, 4, 4}, {"ABxFGH  ", 4, 5, 4}},
    {"the last letter", "ABCDEFG ", 8, 0, 0, 'x', {"ABCDEFGx", 9, 9, 9}, {"ABCDEFGx", 9, 9, 9}},
    {"a point in a text", "ABCDEFGH", 3, 0, 0, '.', {"AB.CDEFG", 4, 4, 4}, {"AB.DEFGH", 4, 5, 4}},
};

class FieldKeys : public ::testing::TestWithParam<bool> {};

// Each row gets a fresh form, with the mode set first because every field shares it. For example,
// Shift+Right from place 3 grows the caret (3, 3) to (3, 4) in insert mode with the cursor still
// on 3, while in overwrite mode it grows the block (3, 4) to (3, 5) and the cursor moves to 4.
TEST_P(FieldKeys, EachRowOfTheKeyTable) {
    const bool insert = GetParam();
    for (const KeyCase& c : kCases) {
        controls::setInsertMode(insert);
        Form form(Value(c.start), "");
        form.editAt(c.at);
        if (c.markAnchor) form.field->setMarking(c.markAnchor, c.markCaret);
        form.field->keyboard(c.code);
        const After& want = insert ? c.insert : c.overwrite;
        SCOPED_TRACE(std::string(c.name) + (insert ? " (insert)" : " (overwrite)"));
        EXPECT_EQ(form.field->text(), want.text);
        EXPECT_EQ(form.field->queryMarking(), std::make_pair(want.anchor, want.caret));
        // Only "Shift+Left at the start" in insert mode has a pos of 0, so its cursor goes
        // unchecked.
        if (want.pos) {
            EXPECT_EQ(form.field->editor()->pos(), want.pos);
        }
        // A changed text is the value at once, and the changed flag follows it.
        EXPECT_EQ(form.field->value.text(), want.text);
        // Keys that only move or mark leave the text as it was, so changed stays false for them.
        EXPECT_EQ(form.field->changed, Bytes(want.text) != c.start);
        // Every row is a key the field handles itself, so the controller records none.
        EXPECT_TRUE(form.ctl.keys.empty()) << "the key went to the controller";
    }
}

// Runs the whole table twice, and the parameter true names its run Insert.
INSTANTIATE_TEST_SUITE_P(Modes, FieldKeys, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Insert" : "Overwrite"; });

// At place 3 the marking is the caret (3, 3) in insert mode and the block (3, 4) in overwrite
// mode, and it is redrawn on each switch.
TEST(FieldKeys, InsertKeySwitchesTheModeForEveryFieldAndRedrawsTheCursor) {
    controls::setInsertMode(false);
    Form form(Value("ABCDEFGH"), "");
    form.editAt(3);
    form.field->keyboard(key::Ins);
    EXPECT_TRUE(controls::insertMode());
    EXPECT_EQ(form.field->queryMarking(), std::make_pair(3, 3));
    form.field->keyboard(key::Ins);
    EXPECT_FALSE(controls::insertMode());
    EXPECT_EQ(form.field->queryMarking(), std::make_pair(3, 4));
}

// After 'z' is typed at place 1, Ctrl+U brings back the start value and clears changed. The
// variable still holds the start text because nothing was written through the data link.
TEST(FieldKeys, CtrlUBringsTheStartingValueBack) {
    controls::setInsertMode(true);
    Form form(Value("ABCDEFGH"), "");
    form.editAt(1);
    form.field->keyboard('z');
    ASSERT_TRUE(form.field->changed);
    form.field->keyboard(key::CtrlU);
    EXPECT_EQ(form.field->text(), "ABCDEFGH");
    EXPECT_EQ(form.field->value.text(), "ABCDEFGH");
    EXPECT_FALSE(form.field->changed);
    EXPECT_EQ(form.var->text(), "ABCDEFGH");  // nothing went through the link
}

// In overwrite mode the block at place 3 copies "C". The backward marking (6, 2) copies places 2
// to 5, "BCDE", and stays as it was.
TEST(FieldKeys, CtrlInsertCopiesTheBlockOrTheMarkingAndKeepsIt) {
    FakeClipboard clip;
    controls::setInsertMode(false);
    Form form(Value("ABCDEFGH"), "");
    form.editAt(3);
    form.field->keyboard(key::CtrlIns);
    EXPECT_EQ(clip.text, "C");
    form.field->setMarking(6, 2);
    form.field->keyboard(key::CtrlIns);
    EXPECT_EQ(clip.text, "BCDE");
    EXPECT_EQ(form.field->queryMarking(), std::make_pair(6, 2));
}

// Esc, F2, Tab and Up each go first to the controller. When it takes them, the base handler sees
// none; otherwise it sees all four in the same order.
TEST(FieldKeys, KeysTheFieldDoesNotUseGoToTheControllerThenToTheBase) {
    controls::setInsertMode(true);
    for (bool takes : {true, false}) {
        Form form(Value("ABCDEFGH"), "");
        std::vector<int> reachedBase;
        form.field->onKeyboard = [&](int k) { reachedBase.push_back(k); };
        form.ctl.takeKeys = takes;
        form.editAt(2);
        for (int k : {int(key::Esc), int(key::F2), int(key::Tab), int(key::Up)}) form.field->keyboard(k);
        EXPECT_EQ(form.ctl.keys, (std::vector<int>{key::Esc, key::F2, key::Tab, key::Up}));
        EXPECT_EQ(reachedBase, takes ? std::vector<int>{} : form.ctl.keys);
        EXPECT_EQ(form.field->text(), "ABCDEFGH");
    }
}

// With enter false the controller refuses the focus, so the editor never gets it. A letter, Del
// and Home then go only to the controller, and the text and marking stay as they were.
TEST(FieldKeys, WithoutTheEditorsFocusKeysReachOnlyTheController) {
    controls::setInsertMode(true);
    Form form(Value("ABCDEFGH"), "");
    form.ctl.enter = false;
    form.field->setInputFocus();  // refused
    std::vector<int> reachedBase;
    form.field->onKeyboard = [&](int k) { reachedBase.push_back(k); };
    form.field->setMarking(2, 4);
    for (int k : {int('x'), int(key::Del), int(key::Home)}) form.field->keyboard(k);
    EXPECT_EQ(form.ctl.keys, (std::vector<int>{'x', key::Del, key::Home}));
    EXPECT_TRUE(reachedBase.empty());
    EXPECT_EQ(form.field->text(), "ABCDEFGH");
    EXPECT_EQ(form.field->queryMarking(), std::make_pair(2, 4));
}

// The six editing keys go to the controller and leave the text alone. Right then moves the block
// from place 3 to 4, Ctrl+Ins copies "D", and the controller counts neither key.
TEST(FieldKeys, AFieldThatIsNotEditableHandsEditingKeysOnAndStillMovesAndCopies) {
    FakeClipboard clip;
    controls::setInsertMode(false);
    Form form(Value("ABCDEFGH"), "");
    form.field->setEditable(false);
    form.editAt(3);
    for (int k : {int(key::Backspace), int(key::Del), int(key::CtrlT), int(key::CtrlY), int('x'), int(key::ShiftIns)})
        form.field->keyboard(k);
    EXPECT_EQ(form.field->text(), "ABCDEFGH");
    EXPECT_EQ(form.ctl.keys.size(), 6u);
    form.field->keyboard(key::Right);
    form.field->keyboard(key::CtrlIns);
    EXPECT_EQ(clip.text, "D");
    EXPECT_EQ(form.ctl.keys.size(), 6u);
}

// 12.5 under "9999.99" shows as "  12.50", whose first decimal is place 6. The current variant
// clears first and shows "   0.00", while the older one keeps the value and only moves there.
TEST(FieldKeys, PointOrCommaInANumberGoesToTheDecimals) {
    // "@K" sets the clear flag when editing starts: the current form clears first, the older one
    // only moves.
    struct Case {
        XbpGetC::Variant variant;
        int code;
        const char* text;
    } cases[] = {
        {XbpGetC::Variant::Current, '.', "   0.00"},
        {XbpGetC::Variant::Current, ',', "   0.00"},
        {XbpGetC::Variant::Older, '.', "  12.50"},
        {XbpGetC::Variant::Older, ',', "  12.50"},
    };
    for (bool insert : {true, false}) {
        for (const Case& c : cases) {
            controls::setInsertMode(insert);
            Form form(Value(12.5, 2), "@K 9999.99", c.variant);
            form.editAt(1);
            form.field->keyboard(c.code);
            SCOPED_TRACE(std::string(1, char(c.code)) + (c.variant == XbpGetC::Variant::Older ? " older" : " current"));
            EXPECT_EQ(form.field->text(), c.text);
            EXPECT_EQ(form.field->editor()->pos(), 6);
        }
    }
}

// A logical field has a single place: 't' shows as "T", the value becomes true, and the cursor
// stays on place 1 both after the letter and after Right.
TEST(FieldKeys, TheLastPlaceOfALogicalFieldKeepsTheCursor) {
    for (bool insert : {true, false}) {
        controls::setInsertMode(insert);
        Form form(Value(false), "L");
        form.editAt(1);
        form.field->keyboard('t');
        EXPECT_EQ(form.field->text(), "T");
        EXPECT_EQ(form.field->editor()->pos(), 1);
        EXPECT_TRUE(form.field->value.logical());
        form.field->keyboard(key::Right);
        EXPECT_EQ(form.field->editor()->pos(), 1);
    }
}

}  // namespace

namespace {

// Without a controller the editor takes the focus directly. 'z' inserted at place 1 pushes H out,
// Esc, which the field does not use, reaches the base, and killing the focus takes it from the
// editor.
TEST(FieldKeys, WithoutAControllerTheFieldEditsAndPassesUnusedKeysToTheBase) {
    controls::setInsertMode(true);
    Form form(Value("ABCDEFGH"), "", XbpGetC::Variant::Current, false);
    std::vector<int> reachedBase;
    form.field->onKeyboard = [&](int k) { reachedBase.push_back(k); };
    form.editAt(1);
    ASSERT_TRUE(form.field->editor()->hasFocus());
    form.field->keyboard('z');
    form.field->keyboard(key::Esc);
    EXPECT_EQ(form.field->text(), "zABCDEFG");
    EXPECT_EQ(reachedBase, std::vector<int>{key::Esc});
    form.field->killInputFocus();
    EXPECT_FALSE(form.field->editor()->hasFocus());
}

}  // namespace

namespace {

// A mouse drag from place 4 back to place 3 marks C with the anchor behind it, and the click puts
// the editor's cursor on the anchor. The typed letter takes the marked character's place; it used
// to delete D, the character at the cursor, and leave C.
TEST(FieldKeys, ALetterOverAOneCharacterMarkingDraggedBackwardsReplacesTheMarkedCharacter) {
    controls::setInsertMode(true);
    Form form(Value("ABCDEFGH"), "");
    form.editAt(4);
    form.field->setMarking(4, 3);
    form.field->lbClick({5, 5});
    ASSERT_EQ(form.field->editor()->pos(), 4);
    // In insert mode the marked C gives way to x, so D still follows and the cursor ends on place
    // 4, right behind x.
    form.field->keyboard('x');
    EXPECT_EQ(form.field->text(), "ABxDEFGH");
    EXPECT_EQ(form.field->editor()->pos(), 4);
}

}  // namespace
