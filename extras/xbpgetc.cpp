/*
 * A single-line edit field whose text is formatted and edited by a FieldEditor (GET) under a
 * picture, with the edited value kept in `value` and the undo point in original_. Create must run
 * after dataLink is set; until then GET is absent and most methods do nothing. Keys go through
 * controls::fieldKeyboard with a rule set and the Keys adapter, which calls back into this class.
 * The controller decides when focus may enter or leave. One right-button menu per variant is
 * shared by every field of that variant, and each popup points its target at the field that opened
 * it.
 */
#include "extras/xbpgetc.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <algorithm>
#include <cstdlib>

#include "controls/entryfield.h"
#include "controls/fieldkeys.h"
#include "platform/core/codepage.h"
#include "platform/core/text.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/sound.h"

namespace korvan::extras {

// Sounds the given frequency for kToneHundredths; PasteMarked uses it to refuse an empty
// clipboard.
void refusalTone(int frequency) { ui::tone(frequency, kToneHundredths); }

namespace {

namespace key = ui::key;

// Strips trailing blanks only; numeric buffers are shown through it.
Bytes rtrim(Bytes s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Holds one popup menu per variant, shared by all fields of that variant.
struct ClassMenu {
    ui::Menu* menu = nullptr;
    std::function<void(int)> target;  // the field that popped the menu up last
};

ClassMenu& classMenu(XbpGetC::Variant v) {
    static ClassMenu menus[2];
    return menus[v == XbpGetC::Variant::Current ? 0 : 1];
}

// Registered as a post routine so that both menus are deleted at application shutdown. The targets
// are cleared too, so no field is called afterwards.
void dropClassMenus() {
    for (auto v : {XbpGetC::Variant::Current, XbpGetC::Variant::Older}) {
        ClassMenu& m = classMenu(v);
        delete m.menu;
        m.menu = nullptr;
        m.target = nullptr;
    }
}

}  // namespace

// Runs once per process and routes the editor's clipboard hooks to the desktop clipboard.
void XbpGetC::connectDesktopClipboard() {
    static bool done = false;
    if (done) return;
    done = true;
    controls::fieldClipboard().text = [] { return ui::clipboardText(); };
    controls::fieldClipboard().setText = [](const Bytes& t) { ui::setClipboardText(t); };
}

// The menu is built on first use. Item numbers count separators, so Check is 1, Undo 2, Cut 4,
// Copy 5, Paste 6, Delete 7 and Select All 9. enableMenuItems and itemSelected rely on these
// numbers. Each action looks up the variant's target when clicked, not when the menu is built.
ui::Menu& XbpGetC::contextMenu(Variant variant) {
    ClassMenu& cm = classMenu(variant);
    if (cm.menu) return *cm.menu;
    static bool routine = false;
    if (!routine) {
        routine = true;
        qAddPostRoutine(dropClassMenus);
    }
    cm.menu = new ui::Menu(nullptr, "XbpGet Popup");
    const char8_t* items[] = {u8"~Prüfen",   u8"~Rückgängig", nullptr, u8"~Ausschneiden",   u8"~Kopieren",
                              u8"~Einfügen", u8"~Löschen",    nullptr, u8"Alles ~markieren"};
    for (int i = 0; i < 9; ++i) {
        if (!items[i]) {
            cm.menu->addSeparator();
            continue;
        }
        const int n = i + 1;
        cm.menu->addItem(utf8ToCp850(items[i]), [variant, n] {
            auto target = classMenu(variant).target;
            if (target) target(n);
        });
    }
    return *cm.menu;
}

// The native context menu is switched off so that rbUp can show the class menu instead.
XbpGetC::XbpGetC(ui::Window* parent, ui::Point pos, ui::Size size, Variant variant)
    : ui::SingleLineEdit(parent, pos, size), variant_(variant) {
    connectDesktopClipboard();
    setTabStop(true);
    if (variant_ == Variant::Current) NAME = "Eingabe";
    if (lineEdit()) lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
}

XbpGetC::~XbpGetC() = default;

const char* XbpGetC::className() const { return variant_ == Variant::Current ? "XbpGetC" : "XBPGETCB"; }

void XbpGetC::setPicture(const Value& picture) {
    if (!picture.isText()) return;
    picture_ = picture.text();
    if (GET) GET->setPicture(picture_);
}

// The link gives the editor access to `value`: a non-nil argument replaces it, and every call
// returns it. The buffer length is read while the editor holds the focus; the editor is then
// released and reset, and the length caps the edit control.
XbpGetC& XbpGetC::Create() {
    if (!dataLink) return *this;
    value = dataLink.get();
    original_ = value;
    auto link = std::make_shared<const Callable>([this](std::span<const Value> args) {
        if (!args.empty() && !args[0].isNil()) value = args[0];
        return value;
    });
    GET = std::make_unique<controls::FieldEditor>(link, picture_);
    GET->setFocus();
    bufferLength_ = int(GET->buffer().size());
    GET->killFocus();
    GET->reset();
    setBufferLength(bufferLength_);
    return *this;
}

Bytes XbpGetC::shownFor(const Value& v) const {
    // The editor's layout of a value is what the field shows without the focus, so the shown text
    // and the buffer of the same value are the same string.
    return GET ? GET->format(v) : Bytes();
}

// Positions are 1-based. With the caret at 4, insert mode marks (4,4) and overwrite mode marks
// (4,5), the character that typing would replace.
void XbpGetC::markCursor() {
    if (!GET) return;
    const int p = GET->pos();
    if (controls::insertMode()) setMarking(p, p);
    else setMarking(p, p + 1);
}

XbpGetC& XbpGetC::SetEditBuffer(std::string_view text) {
    // A new text puts the caret before its first character, as in a native edit control.
    setText(text);
    setMarking(1, 1);
    return *this;
}

// Without a data link, the current value is shown again.
XbpGetC& XbpGetC::SetData() {
    if (dataLink) value = dataLink.get();
    return SetData(value);
}

// The given value becomes the new undo point. A focused editor also reloads its buffer and caret
// marking.
XbpGetC& XbpGetC::SetData(const Value& v) {
    value = v;
    original_ = value;
    changed = false;
    SetEditBuffer(shownFor(value));
    if (GET && GET->hasFocus()) {
        GET->updateBuffer();
        markCursor();
    }
    return *this;
}

// A focused editor first writes its buffer into `value` through the link, and its caret moves to
// the marking start. Round-tripping through dataLink leaves `value` as the link stores it. With
// reset, the result becomes the new undo point.
Value XbpGetC::GetData(bool reset) {
    if (GET && GET->hasFocus()) {
        GET->assign();
        GET->setPos(queryMarking().first);
    }
    if (dataLink) {
        dataLink.set(value);
        value = dataLink.get();
    }
    if (reset) {
        original_ = value;
        changed = false;
    }
    return value;
}

// A focused field takes the editor's reset buffer; an unfocused one shows the formatted original.
XbpGetC& XbpGetC::Undo() {
    value = original_;
    changed = false;
    Bytes text;
    if (GET && GET->hasFocus()) {
        GET->reset();
        text = GET->buffer();
    } else {
        text = shownFor(value);
    }
    return SetEditBuffer(text);
}

XbpGetC& XbpGetC::SETFIRST() {
    if (GET) GET->home();
    setFirstChar(1);
    return *this;
}

// Sets the editor's clear flag and empties the shown text; always answers true.
bool XbpGetC::Clear() {
    if (GET) GET->setClearFlag(true);
    setText("");
    return true;
}

// The clear flag is saved and restored around the move, so going home leaves it unchanged. An
// unfocused editor only gets position 1.
XbpGetC& XbpGetC::home() {
    if (!GET) return *this;
    const bool clear = GET->clearFlag();
    if (GET->hasFocus()) GET->home();
    else GET->setPos(1);
    GET->setClearFlag(clear);
    setFirstChar(GET->pos());
    markCursor();
    return *this;
}

bool XbpGetC::preValidate() { return preBlock ? preBlock(*this) : true; }

// A bad date is undone and refused before any value is stored. Otherwise the value is stored
// without moving the undo point, and the post block has the last word.
bool XbpGetC::postValidate() {
    if (badDate()) {
        Undo();
        return false;
    }
    GetData(false);
    return postBlock ? postBlock(*this) : true;
}

// Only date editors are checked. While focused, the editor's own test counts, and so does a buffer
// whose start differs from the shown text. Unfocused, an unchanged value never counts as bad,
// while a changed empty date does.
bool XbpGetC::badDate() const {
    if (!GET || GET->type() != 'D') return false;
    if (GET->hasFocus()) {
        if (GET->badDate()) return true;
        const Bytes shown = text();
        return GET->buffer().compare(0, shown.size(), shown) != 0;
    }
    if (value.same(original_)) return false;
    return value.date().empty();
}

// The buffer is loaded from the shown text. The controller's setHome request puts the caret at the
// start once and is then cleared; otherwise the caret follows the marking. `changed` is recomputed
// even when entry was refused.
void XbpGetC::setInputFocus() {
    const bool enter = controller ? controller->preValidate(this) : true;
    if (enter && GET) {
        GET->setFocus();
        ui::SingleLineEdit::setInputFocus();
        GET->setBuffer(text());
        if (controller && controller->setHome) {
            home();
            controller->setHome = false;
        } else {
            GET->setPos(queryMarking().first);
        }
    } else if (enter) {
        ui::SingleLineEdit::setInputFocus();
    }
    changed = !original_.same(value);
}

// When the controller refuses, the base class is not told and the field keeps the focus with all
// its text marked. A number is aligned on its decimals and shown without trailing blanks before
// the editor lets go.
void XbpGetC::killInputFocus() {
    const bool leave = controller ? controller->postValidate(this) : true;
    if (leave) {
        if (GET && GET->hasFocus()) {
            if (GET->type() == 'N') {
                GET->toDecPos();
                SetEditBuffer(rtrim(GET->buffer()));
            }
            GET->killFocus();
        }
        ui::SingleLineEdit::killInputFocus();
        return;
    }
    home();
    setMarking(1, int(text().size()) + 1);
}

bool XbpGetC::askController(int key) { return controller ? controller->fieldKey(key) : false; }

// Runs only when the shown text and the editor's buffer differ. It writes the buffer into the
// value and recomputes `changed`.
void XbpGetC::syncBuffer() {
    if (!GET) return;
    if (text() == GET->buffer()) return;
    SetEditBuffer(GET->type() == 'N' ? rtrim(GET->buffer()) : GET->buffer());
    GET->assign();
    changed = !value.same(original_);
}

// Marking positions are 1-based; a marking of (6,3) copies characters 3 to 5, that is substr(2,
// 3).
void XbpGetC::copyMarkedText() {
    auto [a, c] = queryMarking();
    const int s = std::min(a, c), n = std::abs(c - a);
    if (n == 0) return;
    const Bytes t = text();
    if (controls::fieldClipboard().setText)
        controls::fieldClipboard().setText(t.substr(std::size_t(s - 1), std::size_t(n)));
}

namespace {

using Rules = controls::FieldKeyRules;

// The form field's keys: the selections move the marking's caret, End stands on the last
// character, the word moves are the control's, a read-only field hands its editing keys to the
// controller, Enter is the controller's, and "." or "," in a number clear it only when the clear
// flag is set (the older form: not at all) before going to the decimals.
Rules formFieldKeys(XbpGetC::Variant variant) {
    return Rules{
        .shiftArrows = Rules::ShiftArrows::Caret,
        .shiftHome = Rules::ShiftHome::CaretToHome,
        .endKey = Rules::EndKey::LastCharacter,
        .endKeysToDecimals = true,
        .wordMoves = Rules::WordMoves::Control,
        .arrowsLeaveMarking = true,
        .cursorBehindText = true,
        .copyKeepsMarking = true,
        .undoNeedsEditable = false,
        .readOnlyHandsEditingKeysOn = true,
        .enterClearsNumberRest = false,
        .decimalKey =
            variant == XbpGetC::Variant::Current ? Rules::DecimalKey::ConditionalClear : Rules::DecimalKey::MoveOnly,
        .typingReplacesMarking = true,
        .keptMarkingInsert = 0,
        .decimalKeyReplacesMarking = false,
        .marksText = false,
    };
}

}  // namespace

// Created for each keystroke, it maps the key engine's hooks onto this field. controlWordMove and
// passOn call the base class's keyboard, bypassing this class's override.
struct XbpGetC::Keys final : controls::KeyedField {
    explicit Keys(XbpGetC& f) : f(f) {}
    XbpGetC& f;
    controls::Marking marking() const override {
        auto [anchor, caret] = f.queryMarking();
        return {anchor, caret};
    }
    void setMarking(controls::Marking m) override { f.setMarking(m.start, m.end); }
    int fieldLength() const override { return f.bufferLength_; }
    Bytes shownText() const override { return f.text(); }
    void showBuffer() override { f.syncBuffer(); }
    void undo() override { f.Undo(); }
    void home() override { f.home(); }
    void copyMarked() override { f.copyMarkedText(); }
    void cutMarked() override { f.CutMarked(); }
    void pasteMarked() override { f.PasteMarked(); }
    void deleteMarked() override { f.DeleteMarked(); }
    void controlWordMove(int k) override { f.ui::SingleLineEdit::keyboard(k); }
    void scrollTo(int place) override { f.setFirstChar(place); }
    bool offerKey(int k) override { return f.askController(k); }
    void passOn(int k) override { f.ui::SingleLineEdit::keyboard(k); }
};

// Without a focused editor, keys go to the controller if there is one and to the base control
// otherwise.
void XbpGetC::keyboard(int k) {
    if (!GET || !GET->hasFocus()) {
        if (controller) controller->fieldKey(k);
        else ui::SingleLineEdit::keyboard(k);
        return;
    }
    Keys keys(*this);
    controls::fieldKeyboard(*GET, keys, formFieldKeys(variant_), editable(), k);
}

// One marked character is deleted in place. A longer marking puts the caret after its end and
// backspaces over it: (2,5) deletes characters 2 to 4.
XbpGetC& XbpGetC::DeleteMarked() {
    if (!GET) return *this;
    auto [start, end] = queryMarking();
    const int n = std::abs(end - start);
    if (n == 1) {
        GET->del();
    } else if (n > 1) {
        GET->setPos(std::max(start, end));
        for (int i = 0; i < n; ++i) GET->backSpace();
    }
    return *this;
}

XbpGetC& XbpGetC::CutMarked() {
    copyMarkedText();
    return DeleteMarked();
}

// An empty clipboard only sounds the refusal tone; the marking stays.
XbpGetC& XbpGetC::PasteMarked() {
    if (!GET) return *this;
    auto [start, end] = queryMarking();
    const Bytes clip = controls::fieldClipboard().text ? controls::fieldClipboard().text() : Bytes();
    if (clip.empty()) {
        refusalTone(kToneRefusedValue);
        return *this;
    }
    DeleteMarked();
    GET->setPos(std::min(start, end));
    const int width = std::abs(end - start);
    // A marking of at most one character pastes the whole clipboard; a wider one limits it, so
    // "ABCDEFG" into (3,7) inserts "ABCD".
    const int n = width <= 1 ? int(clip.size()) : std::min(int(clip.size()), width);
    for (int i = 0; i < n; ++i) GET->insert(static_cast<unsigned char>(clip[std::size_t(i)]));
    // In insert mode, text reaching past the buffer leaves the caret just behind it.
    if (controls::insertMode() && std::max(start, end) + n > bufferLength_) GET->setPos(bufferLength_ + 1);
    return *this;
}

// Check needs a post block or a date, Undo needs a change, and Cut, Copy and Delete need a
// marking. Select All is off when everything is already marked, and Paste is off when the
// clipboard is empty.
void XbpGetC::enableMenuItems(XbpGetC& field) {
    ui::Menu& m = contextMenu(field.variant_);
    for (int i = 1; i <= m.count(); ++i) m.enableItem(i);
    if (!field.postBlock && !(field.GET && field.GET->type() == 'D')) m.disableItem(1);
    if (!field.changed) m.disableItem(2);
    auto [start, end] = field.queryMarking();
    if (start == end) {
        m.disableItem(4);
        m.disableItem(5);
        m.disableItem(7);
    }
    if (std::abs(start - end) == int(field.text().size())) m.disableItem(9);
    const Bytes clip = controls::fieldClipboard().text ? controls::fieldClipboard().text() : Bytes();
    if (clip.empty()) m.disableItem(6);
}

// Each item is followed by syncBuffer, so the shown text catches up with the editor's buffer.
XbpGetC& XbpGetC::itemSelected(int item) {
    switch (item) {
    case 1:
        if (!postValidate()) {
            ui::messageBox(this, cp(u8"Daten sind ungültig"), "");
            setFocus();
        }
        break;
    case 2: Undo(); break;
    case 4: CutMarked(); break;
    case 5: copyMarkedText(); break;
    case 6: PasteMarked(); break;
    case 7: DeleteMarked(); break;
    case 9: setMarking(1, int(text().size()) + 1); break;
    default: break;
    }
    syncBuffer();
    return *this;
}

// A click on a logical field goes home. Otherwise the editor's caret follows the marking start
// before the click, and in overwrite mode an empty marking grows to one character.
void XbpGetC::lbClick(ui::Point p) {
    if (GET && GET->type() == 'L') {
        ui::SingleLineEdit::lbClick(p);
        home();
        return;
    }
    auto [start, end] = queryMarking();
    if (GET) GET->setPos(start);
    if (end == start && !controls::insertMode()) setMarking(start, start + 1);
    ui::SingleLineEdit::lbClick(p);
}

// The first right press on an unfocused field only focuses it.
void XbpGetC::rbDown(ui::Point p) {
    if (!hasFocus()) {
        setFocus();
        return;
    }
    ui::SingleLineEdit::rbDown(p);
}

// The target holds the field through a Ref, so if self.get() yields no field, a later menu choice
// does nothing.
void XbpGetC::rbUp(ui::Point p) {
    if (!hasFocus()) return;
    enableMenuItems(*this);
    ui::Ref<XbpGetC> self(this);
    classMenu(variant_).target = [self](int n) {
        if (XbpGetC* f = self.get()) f->itemSelected(n);
    };
    contextMenu(variant_).popup(this, p);
}

}  // namespace korvan::extras
