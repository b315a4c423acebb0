// The edit field's value cycle (creation, SetData, GetData, Undo, validation, bad dates, a new
// picture) and its mouse, clipboard and context menu.

#include <QMenu>

#include <gtest/gtest.h>

#include "platform/core/codepage.h"
#include "platform/core/text.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "support.h"

using namespace korvan;
using namespace korvan::extras;
using namespace korvan::extras::test;
namespace key = korvan::ui::key;

namespace {

// The term a is 1 for January and February and 0 otherwise, so those two months count as months 10
// and 11 of the year before and mm is 0 for March; a leap day then falls at the end of a counted
// year, where the yy divisions by 4, 100 and 400 add it.
Date dateOf(int y, int m, int d) {
    // Julian day number of a Gregorian date.
    long a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
    return Date{int32_t(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045)};
}

// Handles queued UI events until none are left, so that what a click or a menu choice sets off has
// happened before the next check; it returns at once when nothing is queued.
void pump() {
    while (ui::pendingEvents() > 0) ui::handleEvent(ui::appEvent());
}

// Both the field length and the buffer length take the seven places of the picture 9999.99. The
// starting value is kept as original(). The older variant has an empty title and reports its own
// class name.
TEST(XbpGetCValue, CreateReadsTheLinkOnceAndFixesTheLength) {
    Form form(Value(12.5, 2), "9999.99");
    EXPECT_EQ(form.field->fieldLength(), 7);
    EXPECT_EQ(form.field->bufferLength(), 7);
    EXPECT_TRUE(form.field->original().same(Value(12.5, 2)));
    EXPECT_EQ(form.field->GETTITLE(), "Eingabe");
    EXPECT_EQ(std::string(form.field->className()), "XbpGetC");
    Form older(Value("abc"), "", XbpGetC::Variant::Older);
    EXPECT_EQ(older.field->GETTITLE(), "");
    EXPECT_EQ(std::string(older.field->className()), "XBPGETCB");
}

// The control is built without a Form, so it has no data link and Create leaves it uncreated with
// no editor; focus, a key and badDate must still pass without failing.
TEST(XbpGetCValue, CreateWithoutADataLinkBuildsNothing) {
    ui::TestDriver driver;
    ui::Dialog dlg(nullptr, nullptr, {100, 100}, {300, 150});
    auto* f = new XbpGetC(dlg.drawingArea(), {10, 10}, {100, 22});
    f->Create();
    EXPECT_FALSE(f->created());
    f->setInputFocus();
    f->keyboard('x');  // no editor: the key goes on to the base control, nothing breaks
    EXPECT_FALSE(f->badDate());
}

// SetData with a value only redraws the text, leaving the linked variable and changed as they
// were. Without an argument it reads the linked variable again and takes it as the new original.
TEST(XbpGetCValue, SetDataWithAndWithoutAValue) {
    Form form(Value(12.5, 2), "9999.99");
    // The numeric picture right-aligns with two decimals: 12.5 fills the seven places as two
    // blanks and then 12.50.
    EXPECT_EQ(form.field->text(), "  12.50");
    form.field->SetData(Value(3.0, 2));
    EXPECT_EQ(form.field->text(), "   3.00");
    EXPECT_TRUE(form.var->same(Value(12.5, 2)));  // shown, not stored
    EXPECT_FALSE(form.field->changed);
    *form.var = Value(7.25, 2);
    form.field->SetData();
    EXPECT_EQ(form.field->text(), "   7.25");
    EXPECT_TRUE(form.field->original().same(Value(7.25, 2)));
}

// The editor is open at place 4, so SetData replaces its buffer too and then redraws the caret for
// the mode: an empty marking 4 to 4 in insert mode, a one-place block 4 to 5 in overwrite mode.
TEST(XbpGetCValue, SetDataWhileEditingDrawsTheCursorOfTheMode) {
    for (bool insert : {true, false}) {
        controls::setInsertMode(insert);
        Form form(Value("ABCDEFGH"), "");
        form.editAt(4);
        form.field->SetData(Value("XYZ     "));
        EXPECT_EQ(form.field->text(), "XYZ     ");
        EXPECT_EQ(form.field->editor()->buffer(), "XYZ     ");
        EXPECT_EQ(form.field->queryMarking(), insert ? std::make_pair(4, 4) : std::make_pair(4, 5));
    }
}

// With focus, Undo puts the editor back to the original after the typed q became Q through the @!
// picture, and the linked variable never saw the change. Without focus, Undo redraws the original
// through the picture but leaves value and the linked variable alone.
TEST(XbpGetCValue, UndoWithAndWithoutFocusStoresNothing) {
    controls::setInsertMode(false);
    Form form(Value("ABCDEFGH"), "@!");
    form.editAt(1);
    form.field->keyboard('q');
    EXPECT_EQ(form.field->text(), "QBCDEFGH");
    form.field->Undo();
    EXPECT_EQ(form.field->text(), "ABCDEFGH");
    EXPECT_EQ(form.field->editor()->buffer(), "ABCDEFGH");
    EXPECT_EQ(form.var->text(), "ABCDEFGH");

    Form idle(Value("abcdefgh"), "@!");
    // The value is set directly so that Undo has something other than the original to drop.
    idle.field->value = Value("zzzzzzzz");
    idle.field->Undo();
    EXPECT_EQ(idle.field->text(), "ABCDEFGH");  // the starting value laid out by the picture
    EXPECT_EQ(idle.field->value.text(), "abcdefgh");
    EXPECT_EQ(idle.var->text(), "abcdefgh");
}

// GetData(false) writes the typed text to the linked variable but keeps changed set and keeps the
// old original. The call without an argument also makes the stored text the new original and
// clears changed.
TEST(XbpGetCValue, GetDataStoresAndResetsOnlyWhenAsked) {
    controls::setInsertMode(false);
    Form form(Value("ABCDEFGH"), "");
    form.editAt(1);
    form.field->keyboard('x');
    EXPECT_EQ(form.field->GetData(false).text(), "xBCDEFGH");
    EXPECT_EQ(form.var->text(), "xBCDEFGH");
    EXPECT_TRUE(form.field->changed);
    EXPECT_EQ(form.field->original().text(), "ABCDEFGH");
    form.field->GetData();
    EXPECT_FALSE(form.field->changed);
    EXPECT_EQ(form.field->original().text(), "xBCDEFGH");
}

// Losing focus closes the editor. The number under a picture with three trailing blanks comes back
// as the five digit places only, while a text keeps its trailing blanks.
TEST(XbpGetCValue, LeavingANumberShowsItWithoutTrailingBlanks) {
    controls::setInsertMode(false);
    Form number(Value(5.0, 0), "99999   ");
    number.editAt(1);
    number.field->killInputFocus();
    EXPECT_EQ(number.field->text(), "    5");
    EXPECT_FALSE(number.field->editor()->hasFocus());
    Form text(Value("AB      "), "");
    text.editAt(1);
    text.field->killInputFocus();
    EXPECT_EQ(text.field->text(), "AB      ");
}

// ctl.enter and ctl.leave decide whether focus may come and go. A refused entry leaves the editor
// closed. A refused exit keeps the editor focused and marks all eight characters as 1 to 9, since
// a marking ends one past its last place. The log holds one pre check for each try at entry and
// one post check for the refused exit.
TEST(XbpGetCValue, RefusedEntryAndRefusedExit) {
    controls::setInsertMode(true);
    Form form(Value("ABCDEFGH"), "");
    form.ctl.enter = false;
    form.field->setInputFocus();
    EXPECT_FALSE(form.field->editor()->hasFocus());
    form.ctl.enter = true;
    form.editAt(4);
    form.ctl.leave = false;
    form.field->killInputFocus();
    EXPECT_TRUE(form.field->editor()->hasFocus());
    EXPECT_EQ(form.field->queryMarking(), std::make_pair(1, 9));  // the whole text, ready to be typed over
    EXPECT_EQ(form.ctl.calls, (std::vector<std::string>{"pre", "pre", "post"}));
}

// ctl.setHome sends the entry to place 1 whatever the caret was, and the entry resets the flag, so
// the next entry follows the caret at 5.
TEST(XbpGetCValue, EnteringWithSetHomeStartsAtTheFirstPlace) {
    controls::setInsertMode(true);
    Form form(Value("ABCDEFGH"), "");
    form.field->setMarking(5, 5);
    form.ctl.setHome = true;
    form.field->setInputFocus();
    EXPECT_EQ(form.field->editor()->pos(), 1);
    EXPECT_FALSE(form.ctl.setHome);
    form.field->killInputFocus();
    form.field->setMarking(5, 5);
    form.field->setInputFocus();
    EXPECT_EQ(form.field->editor()->pos(), 5);  // follows the caret
}

// In overwrite mode the four digits replace day and month and give a day the month does not have.
// postValidate refuses it and writes the starting date back into the field.
TEST(XbpGetCValue, ABadDateIsRefusedAndTheStartingDateComesBack) {
    controls::setInsertMode(false);
    const Date start = dateOf(2026, 3, 15);
    Form form(Value(start), "");
    form.editAt(1);
    ASSERT_EQ(form.field->text(), "15.03.2026");
    for (char c : std::string("3102")) form.field->keyboard(c);
    ASSERT_EQ(form.field->text(), "31.02.2026");
    EXPECT_TRUE(form.field->badDate());
    EXPECT_FALSE(form.field->postValidate());
    EXPECT_EQ(form.field->text(), "15.03.2026");
    EXPECT_TRUE(form.var->same(Value(start)));  // nothing stored

    // A good date is stored without becoming the starting value.
    form.editAt(1);
    // Opening the editor again at place 1 makes these two digits replace only the day, which gives
    // a valid date in the same month.
    for (char c : std::string("01")) form.field->keyboard(c);
    EXPECT_TRUE(form.field->postValidate());
    EXPECT_TRUE(form.var->same(Value(dateOf(2026, 3, 1))));
    EXPECT_TRUE(form.field->original().same(Value(start)));
}

// Without focus badDate compares value with the starting date. Only a date that was set and is now
// empty counts as bad: an empty start, an unchanged date and another valid date do not, and the
// text field below never does.
TEST(XbpGetCValue, BadDateWithoutFocus) {
    struct Case {
        Value start, now;
        bool bad;
    } cases[] = {
        {Value(dateOf(2026, 1, 2)), Value(Date{}), true},               // cleared
        {Value(Date{}), Value(Date{}), false},                          // unchanged, empty
        {Value(dateOf(2026, 1, 2)), Value(dateOf(2026, 1, 2)), false},  // unchanged
        {Value(dateOf(2026, 1, 2)), Value(dateOf(2026, 5, 2)), false},  // another date
    };
    for (const Case& c : cases) {
        Form form(c.start, "");
        form.field->value = c.now;
        EXPECT_EQ(form.field->badDate(), c.bad);
    }
    Form text(Value(""), "XXXX");
    text.field->value = Value("");
    EXPECT_FALSE(text.field->badDate());
}

// setPicture ignores a value that is not text and keeps the old picture. A text picture replaces
// it and lays the buffer out to the new width, three places uppercased by the ! signs, while
// fieldLength keeps the six from creation.
TEST(XbpGetCValue, PictureTakesOnlyTextsAndANewOneKeepsTheLength) {
    Form form(Value("abcdef"), "XXXXXX");
    form.field->setPicture(Value(5));
    EXPECT_EQ(form.field->picture(), "XXXXXX");
    form.field->setPicture(Value("!!!"));
    EXPECT_EQ(form.field->picture(), "!!!");
    EXPECT_EQ(form.field->editor()->buffer(), "ABC");
    EXPECT_EQ(form.field->fieldLength(), 6);
}

// Clear empties the shown text and reports success. A later home leaves the editor's clear flag
// set.
TEST(XbpGetCValue, ClearEmptiesTheTextAndHomeKeepsTheClearFlag) {
    controls::setInsertMode(true);
    Form form(Value("ABCDEFGH"), "");
    form.editAt(5);
    EXPECT_TRUE(form.field->Clear());
    EXPECT_EQ(form.field->text(), "");
    form.field->home();
    EXPECT_TRUE(form.field->editor()->clearFlag());
}

// --- clipboard and menu -------------------------------------------------------------------------

TEST(XbpGetCClipboard, PasteCases) {
    // Each case marks from anchor to caret and pastes with Shift+Ins. In the five-place markings
    // only five of the eight characters go in, in either direction. The one-place block takes both
    // characters and pushes the last letter out. Past the end in insert mode, only what fits in
    // the eight places stays. pos differs between insert and overwrite mode for the same resulting
    // text.
    struct Case {
        const char* name;
        bool insert;
        int anchor, caret;
        const char* clip;
        const char* text;
        int pos;
    } cases[] = {
        {"block on 3, two characters", false, 3, 4, "xy", "ABxyDEFG", 5},
        {"five marked, eight pasted", true, 2, 7, "12345678", "A12345GH", 9},
        {"five marked backwards", true, 7, 2, "12345678", "A12345GH", 9},
        {"five marked, overwrite mode", false, 2, 7, "12345678", "A12345GH", 7},
        {"two marked, one pasted", false, 2, 4, "z", "AzDEFGH ", 3},
        {"past the end in insert mode", true, 7, 7, "wxyz", "ABCDEFwx", 9},
    };
    for (const Case& c : cases) {
        FakeClipboard clip;
        clip.text = c.clip;
        controls::setInsertMode(c.insert);
        Form form(Value("ABCDEFGH"), "");
        form.editAt(c.anchor);
        form.field->setMarking(c.anchor, c.caret);
        form.field->keyboard(key::ShiftIns);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(form.field->text(), c.text);
        EXPECT_EQ(form.field->editor()->pos(), c.pos);
        // value follows the pasted text at once, without a GetData.
        EXPECT_EQ(form.field->value.text(), c.text);
    }
}

// The FakeClipboard is left empty, so Shift+Ins keeps the marked text and the driver records
// exactly one sound.
TEST(XbpGetCClipboard, PasteFromAnEmptyClipboardOnlySoundsTheTone) {
    FakeClipboard clip;
    controls::setInsertMode(true);
    Form form(Value("ABCDEFGH"), "");
    form.editAt(3);
    form.field->setMarking(3, 5);
    form.field->keyboard(key::ShiftIns);
    EXPECT_EQ(form.field->text(), "ABCDEFGH");
    EXPECT_EQ(form.driver().sounds(), (std::vector<std::string>{"tone 1000 100"}));
}

// For both Shift+Del and Del, the markings 3 to 6 and 6 to 3 must give the same result: C, D and E
// leave, and blanks fill the text back to eight places. Only the Shift+Del cut puts the removed
// text on the clipboard.
TEST(XbpGetCClipboard, BackwardMarkingsCutAndDeleteLikeForwardOnes) {
    for (int k : {int(key::ShiftDel), int(key::Del)}) {
        std::vector<std::pair<Bytes, Bytes>> results;  // text, clipboard
        for (auto [a, c] : {std::pair{3, 6}, std::pair{6, 3}}) {
            FakeClipboard clip;
            controls::setInsertMode(false);
            Form form(Value("ABCDEFGH"), "");
            form.editAt(a);
            form.field->setMarking(a, c);
            form.field->keyboard(k);
            results.emplace_back(form.field->text(), clip.text);
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_EQ(results[0].first, "ABFGH   ");
        EXPECT_EQ(results[0].second, k == key::ShiftDel ? "CDE" : "");
    }
}

// contextMenu gives the same object on each call for one variant and a different one for the
// other. Captions are compared after conversion from UTF-8 to the codepage the menu holds.
TEST(XbpGetCMenu, OneMenuPerClassWithItsNineItems) {
    ui::Menu& m = XbpGetC::contextMenu(XbpGetC::Variant::Current);
    EXPECT_EQ(&m, &XbpGetC::contextMenu(XbpGetC::Variant::Current));
    EXPECT_NE(&m, &XbpGetC::contextMenu(XbpGetC::Variant::Older));
    EXPECT_EQ(m.title(), "XbpGet Popup");
    const char8_t* want[] = {u8"~Prüfen",   u8"~Rückgängig", u8"", u8"~Ausschneiden",   u8"~Kopieren",
                             u8"~Einfügen", u8"~Löschen",    u8"", u8"Alles ~markieren"};
    ASSERT_EQ(m.count(), 9);
    for (int i = 1; i <= 9; ++i) {
        EXPECT_EQ(m.item(i).caption, utf8ToCp850(want[i - 1])) << i;
        EXPECT_EQ(m.item(i).separator, i == 3 || i == 8) << i;
    }
}

// Reading the expected strings: check (1) is on for a date field or one with a postBlock, and undo
// (2) only after a change. Cut, copy and delete (4, 5, 7) need a block cursor or a marking. Paste
// (6) needs clipboard text. Mark all (9) goes off once the whole text is marked.
TEST(XbpGetCMenu, ItemsEnabledForTheField) {
    struct Case {
        const char* name;
        bool date, postBlock, insert, change, wholeText;
        const char* clip;
        const char* enabled;  // items 1..9
    } cases[] = {
        {"nothing marked", false, false, true, false, false, "", "001000011"},
        {"block cursor, clipboard text", false, false, false, false, false, "x", "001111111"},
        {"whole text marked", false, false, true, false, true, "", "001110110"},
        {"date field", true, false, true, false, false, "", "101000011"},
        {"post-block, changed", false, true, true, true, false, "", "111000011"},
    };
    for (const Case& c : cases) {
        FakeClipboard clip;
        clip.text = c.clip;
        controls::setInsertMode(c.insert);
        Form form(c.date ? Value(dateOf(2026, 1, 2)) : Value("ABCDEFGH"), "");
        if (c.postBlock) form.field->postBlock = [](XbpGetC&) { return true; };
        form.editAt(2);
        if (c.change) form.field->keyboard('x');
        // A marking ends one past its last place, so size()+1 covers the whole text.
        if (c.wholeText) form.field->setMarking(1, int(form.field->text().size()) + 1);
        XbpGetC::enableMenuItems(*form.field);
        ui::Menu& m = XbpGetC::contextMenu(XbpGetC::Variant::Current);
        std::string got;
        for (int i = 1; i <= 9; ++i) got += m.isItemEnabled(i) ? '1' : '0';
        EXPECT_EQ(got, c.enabled) << c.name;
    }
}

// The postBlock refuses every check, so item 1 is enabled, and choosing it shows one message and
// leaves focus in the field. The OK answer is set before the choice so that the message box ends
// by itself.
TEST(XbpGetCMenu, RightClickOpensTheMenuAndARefusedCheckSaysSo) {
    controls::setInsertMode(true);
    Form form(Value("ABCDEFGH"), "");
    form.field->postBlock = [](XbpGetC&) { return false; };
    form.dlg.show();
    waitActive(form.dlg);
    form.driver().rightClick(*form.field);
    pump();
    ASSERT_TRUE(form.field->editor()->hasFocus());
    ui::Menu& m = XbpGetC::contextMenu(XbpGetC::Variant::Current);
    EXPECT_TRUE(m.isItemEnabled(1));
    form.driver().answerMessageBox(ui::mb::IdOk);
    m.selectItem(1);
    pump();
    ASSERT_EQ(form.driver().messages().size(), 1u);
    EXPECT_EQ(form.driver().messages()[0].text, cp(u8"Daten sind ungültig"));
    EXPECT_TRUE(form.field->hasFocus());

    // Mark all, then delete through the menu: the text follows at once.
    m.selectItem(9);
    pump();
    EXPECT_EQ(form.field->queryMarking(), std::make_pair(1, 9));
    form.driver().rightClick(*form.field);
    pump();
    m.selectItem(7);
    pump();
    // Deleting the whole marking leaves eight blanks, because the field keeps its length.
    EXPECT_EQ(form.field->text(), "        ");
    EXPECT_TRUE(form.field->changed);
    m.qmenu()->hide();  // a choice closes the pop-up; here the test chose without it
}

// A left click takes the caret the native edit set (place 4) as the editor position. As with
// SetData, it marks a one-place block only in overwrite mode.
TEST(XbpGetCMouse, AClickPlacesTheCursorAndDrawsTheBlockInOverwriteMode) {
    for (bool insert : {true, false}) {
        controls::setInsertMode(insert);
        Form form(Value("ABCDEFGH"), "");
        form.editAt(1);
        form.field->setMarking(4, 4);  // where the native edit put the caret
        form.field->lbClick({5, 5});
        EXPECT_EQ(form.field->editor()->pos(), 4);
        EXPECT_EQ(form.field->queryMarking(), insert ? std::make_pair(4, 4) : std::make_pair(4, 5));
    }
    controls::setInsertMode(true);
    Form logical(Value(true), "XL");  // "X" takes the literal place
    logical.editAt(2);
    logical.field->lbClick({5, 5});
    EXPECT_EQ(logical.field->editor()->pos(), 1);
}

}  // namespace
