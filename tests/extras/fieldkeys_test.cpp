// The two masked fields side by side: the dialogs' data-entry field (EntryField) and the forms' edit
// field (XbpGetC) run the same key sequences through their one key handler. Where the table gives
// one outcome they must agree; where it gives the form field its own, they differ by design (the
// form field's rules) and the test holds that they still do.

#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "controls/entryfield.h"
#include "platform/ui/keys.h"
#include "support.h"

using namespace korvan;
using namespace korvan::extras;
using namespace korvan::extras::test;
using controls::Marking;
namespace key = korvan::ui::key;

namespace {

struct Outcome {
    const char* buffer;
    Marking mark;
    int pos;
    bool handedOn = false;  // the last key went on (keyboard callback; controller)
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << '"' << o.buffer << "\" mark (" << o.mark.start << ", " << o.mark.end << ") pos " << o.pos
              << (o.handedOn ? " handed on" : "");
}

struct TwinCase {
    const char* name;
    Value value;
    const char* picture;
    bool insert;
    int at;                         // the cursor's place before the keys
    std::optional<Marking> preset;  // a marking set before the keys; none: the block cursor of the mode
    std::vector<int> keys;
    Outcome entry;                // the data-entry field, and the form field where they agree
    std::optional<Outcome> form;  // the form field where it differs by design
    bool editable = true;
};

// The data-entry field without a window, with the same start as the form's field.
struct EntryRig {
    std::shared_ptr<Value> var;
    controls::EntryField f;
    std::vector<int> passed;
    EntryRig(const TwinCase& c) : var(std::make_shared<Value>(c.value)) {
        f.Picture = c.picture;
        f.dataLink = controls::getSetLink(var);
        f.keyboardCallback = [this](int k) { passed.push_back(k); };
        f.editable = c.editable;
        f.CREATE();
        f.SETDATA();
        f.editor()->setPos(c.at);
        f.setMarking(c.preset ? *c.preset : controls::insertMode() ? Marking{c.at, c.at} : Marking{c.at, c.at + 1});
    }
    Outcome run(const std::vector<int>& keys) {
        bool handedOn = false;
        for (int k : keys) handedOn = !f.KEYBOARD(k);
        return {"", f.marking(), f.GETPOS(), handedOn};
    }
};

struct FormRig {
    Form form;
    FormRig(const TwinCase& c) : form(c.value, c.picture) {
        form.field->setEditable(c.editable);
        form.editAt(c.at);
        if (c.preset) form.field->setMarking(c.preset->start, c.preset->end);
    }
    Outcome run(const std::vector<int>& keys) {
        bool handedOn = false;
        for (int k : keys) {
            const size_t before = form.ctl.keys.size();
            form.field->keyboard(k);
            handedOn = form.ctl.keys.size() > before;
        }
        auto [anchor, caret] = form.field->queryMarking();
        return {"", {anchor, caret}, form.field->editor()->pos(), handedOn};
    }
};

const Value kText("ABCDEFGH");
const Value kWords("AB CD EF");
const Value kShort("ABC     ");
const Value kPrice(12.5, 2);

// Places 1 to 8; place 9 stands behind the last one.
const TwinCase kCases[] = {
    // --- where they agree ---
    {"Right", kText, "", true, 3, {}, {key::Right}, {"ABCDEFGH", {4, 4}, 4}},
    {"Right, overwrite", kText, "", false, 3, {}, {key::Right}, {"ABCDEFGH", {4, 5}, 4}},
    {"Left, overwrite", kText, "", false, 3, {}, {key::Left}, {"ABCDEFGH", {2, 3}, 2}},
    {"Home", kText, "", false, 5, {}, {key::Home}, {"ABCDEFGH", {1, 2}, 1}},
    {"Backspace", kText, "", true, 3, {}, {key::Backspace}, {"ACDEFGH ", {2, 2}, 2}},
    {"Del", kText, "", true, 3, {}, {key::Del}, {"ABDEFGH ", {3, 3}, 3}},
    {"Del, overwrite", kText, "", false, 3, {}, {key::Del}, {"ABDEFGH ", {3, 4}, 3}},
    {"Del of three marked", kText, "", false, 6, Marking{3, 6}, {key::Del}, {"ABFGH   ", {3, 4}, 3}},
    {"Ctrl+Y", kText, "", false, 3, {}, {key::CtrlY}, {"AB      ", {3, 4}, 3}},
    {"Ctrl+T", kWords, "", true, 4, {}, {key::CtrlT}, {"AB EF   ", {4, 4}, 4}},
    {"Ctrl+Backspace", kWords, "", true, 6, {}, {key::CtrlBackspace}, {"AB  EF  ", {4, 4}, 4}},
    {"Ctrl+Left", kWords, "", true, 7, {}, {key::CtrlLeft}, {"AB CD EF", {4, 4}, 4}},
    {"a letter", kText, "", true, 3, {}, {'x'}, {"ABxCDEFG", {4, 4}, 4}},
    {"a letter, overwrite", kText, "", false, 3, {}, {'x'}, {"ABxDEFGH", {4, 5}, 4}},
    {"a letter over three marked", kText, "", true, 3, Marking{3, 6}, {'x'}, {"ABxFGH  ", {4, 4}, 4}},
    // The data-entry field overwrote the F behind the marking as well ("ABxGH   ").
    {"a letter over three marked, overwrite", kText, "", false, 3, Marking{3, 6}, {'x'}, {"ABxFGH  ", {4, 5}, 4}},
    {"Shift+End, then a letter", kText, "", true, 3, {}, {key::ShiftEnd, 'x'}, {"ABx     ", {4, 4}, 4}},
    {"Shift+End, then a letter, overwrite", kText, "", false, 3, {}, {key::ShiftEnd, 'x'}, {"ABx     ", {4, 5}, 4}},
    {"Shift+End", kText, "", true, 3, {}, {key::ShiftEnd}, {"ABCDEFGH", {3, 9}, 8}},
    {"Ins", kText, "", false, 3, {}, {key::Ins}, {"ABCDEFGH", {3, 3}, 3}},
    {"Ctrl+U after a letter", kText, "", true, 1, {}, {'z', key::CtrlU}, {"ABCDEFGH", {2, 2}, 2}},
    {"End", kShort, "", true, 1, {}, {key::End}, {"ABC     ", {4, 4}, 4}},
    {"Esc goes on", kText, "", true, 3, {}, {key::Esc}, {"ABCDEFGH", {3, 3}, 3, true}},
    {"a number's first digit", kPrice, "9999.99", false, 1, {}, {'5'}, {"5 12.50", {2, 3}, 2}},

    // --- where they differ by design ---
    {"Shift+Right", kText, "", true, 3, {}, {key::ShiftRight}, {"ABCDEFGH", {3, 4}, 4}, Outcome{"ABCDEFGH", {3, 4}, 3}},
    {"Shift+Right, overwrite",
     kText,
     "",
     false,
     3,
     {},
     {key::ShiftRight},
     {"ABCDEFGH", {3, 4}, 4},
     Outcome{"ABCDEFGH", {3, 5}, 4}},
    {"Shift+Left, overwrite",
     kText,
     "",
     false,
     3,
     {},
     {key::ShiftLeft},
     {"ABCDEFGH", {2, 4}, 2},
     Outcome{"ABCDEFGH", {4, 2}, 2}},
    {"Shift+Home, overwrite",
     kText,
     "",
     false,
     3,
     {},
     {key::ShiftHome},
     {"ABCDEFGH", {1, 4}, 1},
     Outcome{"ABCDEFGH", {4, 1}, 1}},
    {"End, overwrite", kShort, "", false, 1, {}, {key::End}, {"ABC     ", {4, 5}, 4}, Outcome{"ABC     ", {3, 4}, 3}},
    {"Right on the last place",
     kText,
     "",
     false,
     8,
     {},
     {key::Right},
     {"ABCDEFGH", {8, 9}, 8},
     Outcome{"ABCDEFGH", {9, 9}, 9}},
    {"Ctrl+Ins",
     kText,
     "",
     false,
     2,
     Marking{2, 5},
     {key::CtrlIns},
     {"ABCDEFGH", {2, 3}, 2},
     Outcome{"ABCDEFGH", {2, 5}, 2}},
    {"a letter over one marked character",
     kText,
     "",
     true,
     3,
     Marking{3, 4},
     {'x'},
     {"ABxCDEFG", {4, 4}, 4},
     Outcome{"ABxDEFGH", {4, 4}, 4}},
    {"a letter in a read-only field",
     kText,
     "",
     true,
     3,
     {},
     {'x'},
     {"ABCDEFGH", {3, 3}, 3},
     Outcome{"ABCDEFGH", {3, 3}, 3, true},
     false},
    {"a letter in a logical field", Value(false), "L", true, 1, {}, {'t'}, {"T", {2, 2}, 2}, Outcome{"T", {1, 1}, 1}},
    {"Enter after a number's first digit",
     kPrice,
     "9999.99",
     false,
     1,
     {},
     {'5', key::Enter},
     {"5   .  ", {2, 3}, 2},
     Outcome{"5 12.50", {2, 3}, 2, true}},
    {"a point after a number's first digit",
     kPrice,
     "9999.99",
     false,
     1,
     {},
     {'5', '.'},
     {"   5.00", {6, 7}, 6},
     Outcome{" 512.50", {6, 7}, 6}},
    // The form field showed the number laid out afresh and lost the marking to the caret at 1.
    {"Shift+End after a number's first digit",
     kPrice,
     "9999.99",
     false,
     1,
     {},
     {'5', key::ShiftEnd},
     {"5 12.50", {2, 8}, 7},
     Outcome{" 512.50", {2, 8}, 7}},
};

TEST(FieldKeyTwins, SameKeysThroughBothFields) {
    for (const TwinCase& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + (c.insert ? " (insert)" : " (overwrite)"));
        controls::setInsertMode(c.insert);
        EntryRig entry(c);
        Outcome gotEntry = entry.run(c.keys);
        gotEntry.buffer = entry.f.displayed().c_str();
        controls::setInsertMode(c.insert);
        FormRig form(c);
        Outcome gotForm = form.run(c.keys);
        const Bytes formBuffer = form.form.field->editor()->buffer();
        gotForm.buffer = formBuffer.c_str();

        const Outcome wantForm = c.form.value_or(c.entry);
        EXPECT_EQ(std::string(gotEntry.buffer), c.entry.buffer);
        EXPECT_EQ(gotEntry.mark, c.entry.mark) << "data-entry field: " << gotEntry;
        EXPECT_EQ(gotEntry.pos, c.entry.pos);
        EXPECT_EQ(gotEntry.handedOn, c.entry.handedOn);
        EXPECT_EQ(std::string(gotForm.buffer), wantForm.buffer);
        EXPECT_EQ(gotForm.mark, wantForm.mark) << "form field: " << gotForm;
        EXPECT_EQ(gotForm.pos, wantForm.pos);
        EXPECT_EQ(gotForm.handedOn, wantForm.handedOn);
        // A row that says they differ must still show a difference.
        if (c.form) {
            EXPECT_FALSE(std::string(c.entry.buffer) == c.form->buffer && c.entry.mark == c.form->mark &&
                         c.entry.pos == c.form->pos && c.entry.handedOn == c.form->handedOn);
        }
        // What the form field shows is its buffer (a number without trailing blanks).
        EXPECT_EQ(form.form.field->text(), Bytes(wantForm.buffer).substr(0, form.form.field->text().size()));
    }
}

}  // namespace
