#include "controls/entryfield.h"
#include "platform/ui/keys.h"

#include <algorithm>

namespace korvan::controls {

namespace key = ui::key;

namespace {
bool gInsertMode = false;
}  // namespace

bool insertMode() { return gInsertMode; }
void setInsertMode(bool on) { gInsertMode = on; }

ClipboardAccess& fieldClipboard() {
    static Bytes local;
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
    auto fn = std::make_shared<const Callable>([variable](std::span<const Value> args) -> Value {
        if (!args.empty()) *variable = args[0];
        return *variable;
    });
    return Value(CallableRef(fn));
}

EntryField::EntryField() : NAME("Eingabe") {}

void EntryField::CREATE() {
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
    setMark(insertMode() ? Marking{c, c} : Marking{c, c + 1});
}

void EntryField::SETDATA(const Value& value) {
    if (!GET) return;
    if (!isEmptyValue(value)) GET->setBuffer(GET->format(value));
    else GET->reset();
    SETEDITBUFFER(GET->buffer());
    markByMode();
}

Value EntryField::GETDATA() {
    if (!GET) return {};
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
    if (placed.start == placed.end && !insertMode()) setMark({placed.start, placed.start + 1});
}

void EntryField::copyMarked() {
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
    if (m.end - m.start <= 1) {
        GET->del();
        return;
    }
    GET->setPos(m.end);
    for (int k = 0; k < m.end - m.start; ++k) GET->backSpace();
}

void EntryField::PASTEMARKED() {
    if (!GET) return;
    Marking m = mark_;
    Bytes text = fieldClipboard().text ? fieldClipboard().text() : Bytes();
    GET->setPos(m.start);
    int count = int(text.size());
    if (m.end - m.start > 1) count = std::min(count, m.end - m.start);
    // Pasting overwrites the marking from its start itself, character by character.
    ++pasting_;
    for (int k = 0; k < count; ++k) {
        bool previous = insertMode();
        setInsertMode(false);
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
    if (ed.type() != 'N' || ed.pos() <= 1 || ed.buffer() == ed.format(ed.varGet())) return false;
    ed.delEnd();
    SETEDITBUFFER(ed.buffer());
    return true;
}

void EntryField::markToTextEnd(int from, bool whole) {
    FieldEditor& ed = *GET;
    ed.end();
    int textEnd = ed.pos();
    const int len = int(displayed_.size());
    if (textEnd >= 1 && textEnd <= len && displayed_[std::size_t(textEnd - 1)] != ' ') ++textEnd;
    if (textEnd <= from) {
        ed.setPos(from);
        setMark({from, from});
        return;
    }
    if (whole) ed.home();
    else ed.setPos(std::min(textEnd, len));
    setMark({from, textEnd});
}

bool EntryField::KEYBOARD(int k) {
    if (!GET) {
        if (keyboardCallback) keyboardCallback(k);
        return false;
    }
    FieldEditor& ed = *GET;
    int start = mark_.start;
    int end = mark_.end;
    if (marksText && (k == key::CtrlA || k == key::ShiftEnd)) {
        markToTextEnd(k == key::CtrlA ? 1 : start, k == key::CtrlA);
        return true;
    }
    bool remark = true;
    bool handled = true;
    switch (k) {
    case key::Tab:
    case key::Up:
    case key::Down:
    case key::PgUp:
    case key::PgDn:
    case key::F2: settleTypedNumber(); break;
    default: break;
    }
    const int len = int(ed.buffer().size());

    switch (k) {
    case key::ShiftRight:
        ed.setPos(std::min(ed.pos() + 1, len + 1));
        end = ed.pos();
        setMark({start, end});
        remark = false;
        break;
    case key::ShiftLeft:
        ed.setPos(std::max(ed.pos() - 1, 1));
        start = ed.pos();
        setMark({start, end});
        remark = false;
        break;
    case key::ShiftEnd:
        end = len + 1;
        ed.setPos(len);
        setMark({start, end});
        remark = false;
        break;
    case key::ShiftHome:
        ed.setPos(1);
        start = 1;
        setMark({start, end});
        remark = false;
        break;
    case key::CtrlU:
        if (editable) UNDO();
        break;
    case key::Right: ed.right(); break;
    case key::CtrlRight: ed.wordRight(); break;
    case key::Left: ed.left(); break;
    case key::CtrlLeft: ed.wordLeft(); break;
    case key::Home:
        ed.home();
        ++scrollHome_;
        scrollToStart();
        break;
    case key::End: ed.end(); break;
    case key::Ins: setInsertMode(!insertMode()); break;
    case key::ShiftIns:
        if (editable) PASTEMARKED();
        break;
    case key::CtrlIns: copyMarked(); break;
    case key::Backspace:
        if (editable) ed.backSpace();
        break;
    case key::Del:
        if (editable) DELETEMARKED();
        break;
    case key::ShiftDel:
        if (editable) CUTMARKED();
        break;
    case key::CtrlT:
        if (editable) ed.delWordRight();
        break;
    case key::CtrlY:
        if (editable) ed.delEnd();
        break;
    case key::CtrlBackspace:
        if (editable) ed.delWordLeft();
        break;
    default:
        if (k == key::Enter && ed.type() == 'N' && ed.pos() > 1) {
            if (editable) ed.delEnd();
        } else if (k >= 32 && k <= 255) {
            if (editable) {
                // A character typed over a marking of several characters (Shift+End, Shift+Home, a
                // drag of the mouse) takes their place, as in every desktop edit field. Before, it
                // went to the cursor at the marking's far end, out of sight in a long field, and
                // stayed in the value behind the text the user saw.
                // In insert mode a field that marks its text replaces one marked character too
                // (the caret is bare there, so a marked character was marked on purpose).
                if (!pasting_ && end - start > (marksText && insertMode() ? 0 : 1)) {
                    ed.setPos(start);
                    DELETEMARKED();
                    ed.setPos(start);
                }
                if (ed.type() == 'N' && (k == '.' || k == ',')) {
                    ed.delEnd();
                    ed.toDecPos();
                } else if (insertMode()) {
                    ed.insert(static_cast<unsigned char>(k));
                } else {
                    ed.overStrike(static_cast<unsigned char>(k));
                }
            }
        } else {
            handled = false;
        }
        break;
    }

    if (displayed_ != ed.buffer()) SETEDITBUFFER(ed.buffer());
    if (remark) {
        int c = ed.pos();
        start = c;
        end = insertMode() ? c : c + 1;
    }
    setMark({start, end});
    if (!handled) {
        if (keyboardCallback) keyboardCallback(k);
        return false;
    }
    return true;
}

}  // namespace korvan::controls
