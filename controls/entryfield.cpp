/*
 * Implements the window-less editing side of the entry field on top of a FieldEditor. CREATE
 * builds the editor from the data link. SETDATA, UNDO, pasting and key handling change the
 * editor's buffer, after which SETEDITBUFFER copies it into the displayed text and calls the
 * display hook. The marking is kept here beside the editor's cursor. KEYBOARD hands both to the
 * shared fieldKeyboard routine through the Keys adapter, with this field's rules. Clipboard keys
 * go through fieldClipboard.
 */
#include "controls/entryfield.h"

#include <algorithm>

#include "platform/ui/keys.h"

namespace korvan::controls {

namespace key = ui::key;

ClipboardAccess& fieldClipboard() {
    static Bytes local;
    // Both accessors share one static buffer, so text copied in one field can be pasted into any
    // other field of the process.
    static ClipboardAccess access{[] { return local; }, [](const Bytes& t) { local = t; }};
    return access;
}

bool isEmptyValue(const Value& v) {
    switch (v.type()) {
    case ValueType::Nil: return true;
    case ValueType::Number: return v.num() == 0.0;
    case ValueType::Text:
        return std::all_of(v.text().begin(), v.text().end(),
                           [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    case ValueType::Date: return v.date().empty();
    case ValueType::Logical: return !v.logical();
    case ValueType::Array: return !v.arrayRef() || v.items().empty();
    case ValueType::Callable: return false;
    }
    return true;
}

Value getSetLink(std::shared_ptr<Value> variable) {
    // The callable shares ownership of the variable, so the link stays valid after the caller
    // drops its pointer. Only the first argument is stored; any further ones are ignored.
    auto fn = std::make_shared<const Callable>([variable](std::span<const Value> args) -> Value {
        if (!args.empty()) *variable = args[0];
        return *variable;
    });
    return Value(CallableRef(fn));
}

EntryField::EntryField() : NAME("Eingabe") {}

void EntryField::CREATE() {
    // Without a callable link no editor is made. The methods that need the editor then return
    // early, and KEYBOARD hands keys to the callback.
    if (!dataLink.isCallable() || !dataLink.callable()) {
        status = 2;
        return;
    }
    GET = std::make_unique<FieldEditor>(dataLink.callable(), Picture);
    GET->begin();
    bufferLength = int(GET->buffer().size());
    GET->home();
    if (GET->type() == 'N') alignment = 2;
}

void EntryField::SETEDITBUFFER(const Bytes& text) {
    displayed_ = text;
    displayChanged();
}

void EntryField::setMark(Marking m) {
    mark_ = m;
    markingChanged();
}

void EntryField::markByMode() {
    int c = GET ? GET->pos() : 1;
    // Example: with the cursor at 4, insert mode gives the bare caret (4, 4), and overwrite mode
    // gives (4, 5), marking the character under it.
    setMark(insertMode() ? Marking{c, c} : Marking{c, c + 1});
}

void EntryField::SETDATA(const Value& value) {
    if (!GET) return;
    // An empty value does not blank the field: reset reformats whatever the data link currently
    // holds.
    if (!isEmptyValue(value)) GET->setBuffer(GET->format(value));
    else GET->reset();
    SETEDITBUFFER(GET->buffer());
    markByMode();
}

Value EntryField::GETDATA() {
    if (!GET) return {};
    // Reading the value also writes it back through the data link.
    Value v = GET->unTransform();
    GET->varPut(v);
    return v;
}

void EntryField::UNDO() {
    if (!GET) return;
    GET->undo();
    SETEDITBUFFER(GET->buffer());
}

int EntryField::GETPOS() const { return GET ? GET->pos() : 0; }

void EntryField::LBUP(Marking placed) {
    mark_ = placed;
    if (GET) GET->setPos(placed.start);
    // In overwrite mode a click that leaves a bare caret marks the character there instead, e.g.
    // (3, 3) becomes (3, 4).
    if (placed.start == placed.end && !insertMode()) setMark({placed.start, placed.start + 1});
}

void EntryField::copyMarked() {
    // Both ends are clamped to the shown text. Example: with "abc" shown and the marking (2, 9), s
    // = 2 and e = 4, so "bc" is copied.
    int s = std::clamp(mark_.start, 1, int(displayed_.size()) + 1);
    int e = std::clamp(mark_.end, s, int(displayed_.size()) + 1);
    if (e > s && fieldClipboard().setText)
        fieldClipboard().setText(displayed_.substr(std::size_t(s - 1), std::size_t(e - s)));
}

void EntryField::CUTMARKED() {
    copyMarked();
    DELETEMARKED();
}

void EntryField::DELETEMARKED() {
    if (!GET) return;
    Marking m = mark_;
    // A bare caret or a one-character marking deletes only the character at the cursor.
    if (m.end - m.start <= 1) {
        GET->del();
        return;
    }
    // Example: the marking (2, 5) puts the cursor on 5 and backspaces three times.
    GET->setPos(m.end);
    for (int k = 0; k < m.end - m.start; ++k) GET->backSpace();
}

void EntryField::PASTEMARKED() {
    if (!GET) return;
    Marking m = mark_;
    Bytes text = fieldClipboard().text ? fieldClipboard().text() : Bytes();
    GET->setPos(m.start);
    int count = int(text.size());
    // Only a marking of several characters limits the count. Example: the clipboard "12345" over
    // the marking (3, 6) types three characters.
    if (m.end - m.start > 1) count = std::min(count, m.end - m.start);
    // Pasting overwrites the marking from its start itself, character by character.
    ++pasting_;
    for (int k = 0; k < count; ++k) {
        // Insert mode is switched off for each character so that it overstrikes, then restored so
        // the user's mode survives the paste.
        bool previous = insertMode();
        setInsertMode(false);
        // The cast keeps code page bytes above 127 as positive key codes.
        KEYBOARD(static_cast<unsigned char>(text[std::size_t(k)]));
        setInsertMode(previous);
    }
    --pasting_;
}

void EntryField::SETFIRST() {
    if (!GET) return;
    GET->home();
    ++scrollHome_;
    scrollToStart();
}

void EntryField::SETEND() {
    if (GET) GET->end();
}

void EntryField::HOME() { KEYBOARD(key::Home); }

bool EntryField::settleTypedNumber() {
    if (!GET || !editable) return false;
    FieldEditor& ed = *GET;
    // The field is left alone unless it is numeric, the cursor is past the first place and the
    // buffer differs from the variable's formatted value, that is, something was typed.
    if (ed.type() != 'N' || ed.pos() <= 1 || ed.buffer() == ed.format(ed.varGet())) return false;
    // This blanks every editable place from the cursor to the end.
    ed.delEnd();
    SETEDITBUFFER(ed.buffer());
    return true;
}

// The data-entry field's keys: the cursor moves the selections, a read-only field ignores its
// editing keys and Ctrl+U, Enter clears the rest of a typed number, "." or "," clear it before going
// to the decimals, and a typed character replaces a marking of several characters (of one too in
// insert mode where the field marks its text).
namespace {
using Rules = FieldKeyRules;
const Rules kEntryFieldKeys{
    .shiftArrows = Rules::ShiftArrows::Cursor,
    .shiftHome = Rules::ShiftHome::StartToFirstPlace,
    .endKey = Rules::EndKey::BehindText,
    .endKeysToDecimals = false,
    .wordMoves = Rules::WordMoves::Editor,
    .arrowsLeaveMarking = false,
    .cursorBehindText = false,
    .copyKeepsMarking = false,
    .undoNeedsEditable = true,
    .readOnlyHandsEditingKeysOn = false,
    .enterClearsNumberRest = true,
    .decimalKey = Rules::DecimalKey::ClearRest,
    .typingReplacesMarking = true,
    .keptMarkingInsert = 1,
    .decimalKeyReplacesMarking = true,
    .marksText = false,
};
}  // namespace

struct EntryField::Keys final : KeyedField {
    explicit Keys(EntryField& f) : f(f) {}
    EntryField& f;
    Marking marking() const override { return f.mark_; }
    void setMarking(Marking m) override { f.setMark(m); }
    // Keys is only built in KEYBOARD after the editor has been checked, so GET is set here.
    int fieldLength() const override { return int(f.GET->buffer().size()); }
    Bytes shownText() const override { return f.displayed_; }
    void showBuffer() override {
        // Redisplaying only on a difference spares the hook a call when the key changed nothing.
        if (f.displayed_ != f.GET->buffer()) f.SETEDITBUFFER(f.GET->buffer());
    }
    void undo() override { f.UNDO(); }
    void home() override {
        f.GET->home();
        ++f.scrollHome_;
        f.scrollToStart();
    }
    void copyMarked() override { f.copyMarked(); }
    void cutMarked() override { f.CUTMARKED(); }
    void pasteMarked() override { f.PASTEMARKED(); }
    void deleteMarked() override { f.DELETEMARKED(); }
    void passOn(int k) override {
        if (f.keyboardCallback) f.keyboardCallback(k);
    }
};

bool EntryField::KEYBOARD(int k) {
    if (!GET) {
        if (keyboardCallback) keyboardCallback(k);
        return false;
    }
    switch (k) {
    case key::Tab:
    case key::Up:
    case key::Down:
    case key::PgUp:
    case key::PgDn:
    // These keys leave the field, so a typed number is settled before the rules handle the key.
    case key::F2: settleTypedNumber(); break;
    default: break;
    }
    FieldKeyRules rules = kEntryFieldKeys;
    rules.marksText = marksText;
    if (marksText) rules.keptMarkingInsert = 0;
    // Pasted characters overwrite the marking from its start one by one.
    if (pasting_) rules.typingReplacesMarking = false;
    Keys keys(*this);
    return fieldKeyboard(*GET, keys, rules, editable, k);
}

}  // namespace korvan::controls
