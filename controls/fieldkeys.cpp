/*
 * Handles one key for a masked entry field and keeps the field's marking in step with the editor's
 * cursor. fieldKeyboard first catches the text-marking keys. It then sends the Shift moves to
 * helpers that change a local copy of the marking, sends plain moves to the editor, and gives the
 * other keys to editKey (editable field) or to the field's offerKey. After every key the buffer is
 * shown and the marking is set: the kept marking, or the mode's caret or block cursor at the
 * cursor. A key nobody took is then passed on. Insert mode is one flag shared by all callers.
 */
#include "controls/fieldkeys.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ui/keys.h"

namespace korvan::controls {

namespace key = ui::key;

namespace {
bool gInsertMode = false;
}  // namespace

bool insertMode() { return gInsertMode; }
void setInsertMode(bool on) { gInsertMode = on; }

namespace {

using Rules = FieldKeyRules;

// Ctrl+A (whole) and Shift+End in a field that marks its text: from `from` to the end of the text,
// never the padding behind it. The caret stays on the first place for Ctrl+A and goes behind the
// text for Shift+End; nothing is marked behind the text.
void markToTextEnd(FieldEditor& ed, KeyedField& f, int from, bool whole) {
    ed.end();
    int textEnd = ed.pos();
    const Bytes shown = f.shownText();
    const int len = int(shown.size());
    // A non-blank character on the place end() chose is still text, so the end steps behind it:
    // shown "AB C " with the cursor on 4 ('C') gives textEnd 5.
    if (textEnd >= 1 && textEnd <= len && shown[std::size_t(textEnd - 1)] != ' ') ++textEnd;
    // Nothing to mark between from and the text's end: a bare caret at from.
    if (textEnd <= from) {
        ed.setPos(from);
        f.setMarking({from, from});
        return;
    }
    if (whole) ed.home();
    else ed.setPos(std::min(textEnd, len));
    f.setMarking({from, textEnd});
}

void selectRight(FieldEditor& ed, const Rules& r, int len, Marking& m) {
    if (r.shiftArrows == Rules::ShiftArrows::Cursor) {
        ed.setPos(std::min(ed.pos() + 1, len + 1));
        m.end = ed.pos();
        return;
    }
    // Caret mode in overwrite: when the moved end meets the anchor, both step over the block
    // character. Backward (6,5) becomes (5,7), so the marking never shrinks to nothing.
    m.end = std::min(m.end + 1, len + 1);
    if (!insertMode() && m.start == m.end) {
        m.start -= 1;
        m.end = std::min(m.end + 1, len + 1);
    }
    // A forward marking puts the cursor on the last marked place; a backward one puts it on the
    // caret.
    ed.setPos(m.end < m.start ? m.end : m.end - 1);
}

void selectLeft(FieldEditor& ed, const Rules& r, Marking& m) {
    if (r.shiftArrows == Rules::ShiftArrows::Cursor) {
        ed.setPos(std::max(ed.pos() - 1, 1));
        m.start = ed.pos();
        return;
    }
    // Overwrite block cursor (5,6): end 5 meets start, giving (6,4), a backward marking over
    // places 4 and 5 with the cursor on 4.
    m.end = std::max(m.end - 1, 1);
    if (!insertMode() && m.start == m.end) {
        m.start += 1;
        m.end = std::max(m.end - 1, 1);
    }
    ed.setPos(m.end < m.start ? m.end : m.end - 1);
}

void selectToEnd(FieldEditor& ed, const Rules& r, int len, Marking& m) {
    if (r.endKeysToDecimals && ed.type() == 'N') {
        ed.toDecPos();
        ed.end();
    }
    // The marking reaches behind the field, while the cursor rests on its last place.
    m.end = len + 1;
    ed.setPos(len);
}

void selectToHome(FieldEditor& ed, KeyedField& f, const Rules& r, Marking& m) {
    if (r.shiftHome == Rules::ShiftHome::StartToFirstPlace) {
        ed.setPos(1);
        m.start = 1;
        return;
    }
    // A one-character block cursor is anchored at its right edge: (5,6) becomes (6,6) before the
    // caret goes home.
    if (m.end - m.start == 1) m.start = m.end;
    f.home();
    m.end = ed.pos();
}

void wordMove(FieldEditor& ed, KeyedField& f, const Rules& r, int k) {
    if (r.wordMoves == Rules::WordMoves::Editor) {
        if (k == key::CtrlLeft) ed.wordLeft();
        else ed.wordRight();
        return;
    }
    // The control's word move starts from its caret, so Ctrl+Left first collapses the marking onto
    // the editor's cursor.
    if (k == key::CtrlLeft) f.setMarking({ed.pos(), ed.pos()});
    f.controlWordMove(k);
    // The control moved its caret; the editor's cursor follows the marking's end.
    ed.setPos(f.marking().end);
}

void moveLeft(FieldEditor& ed, const Rules& r, Marking m) {
    // From a forward marking the cursor first goes to its left end, so Left lands one place before
    // the marking.
    if (r.arrowsLeaveMarking && m.end > m.start) ed.setPos(std::min(ed.pos(), m.start));
    ed.left();
}

void moveRight(FieldEditor& ed, const Rules& r, int len, Marking m) {
    // A backward marking covers places end to start - 1; the cursor starts from its rightmost
    // place.
    if (r.arrowsLeaveMarking && m.start > m.end) ed.setPos(std::max(ed.pos(), m.start - 1));
    ed.right();
    if (r.cursorBehindText && ed.typeOut() && ed.type() != 'L') ed.setPos(len + 1);
}

void moveToEnd(FieldEditor& ed, KeyedField& f, const Rules& r) {
    if (r.endKeysToDecimals && ed.type() == 'N') ed.toDecPos();
    ed.end();
    if (r.endKey == Rules::EndKey::BehindText) return;
    int last = 0;
    const Bytes& b = ed.buffer();
    for (int p = 1; p <= int(b.size()); ++p)
        if (ed.editable(p) && b[std::size_t(p - 1)] != ' ') last = p;
    if (last > 0) ed.setPos(insertMode() ? last + 1 : last);
    f.scrollTo(int(b.size()));
}

bool clearsNumberRest(const FieldEditor& ed, const Rules& r, int k) {
    return k == key::Enter && r.enterClearsNumberRest && ed.type() == 'N' && ed.pos() > 1;
}

// The keys that change the text (a read-only field does not take them).
bool isEditingKey(const FieldEditor& ed, const Rules& r, int k) {
    switch (k) {
    case key::ShiftIns:
    case key::Backspace:
    case key::Del:
    case key::ShiftDel:
    case key::CtrlT:
    case key::CtrlY:
    case key::CtrlBackspace: return true;
    // 32 to 255 are the printable bytes of the code page; Enter counts only where it would clear a
    // number's rest.
    default: return (k >= 32 && k <= 255) || clearsNumberRest(ed, r, k);
    }
}

void typeCharacter(FieldEditor& ed, KeyedField& f, const Rules& r, Marking m, unsigned char c) {
    const bool ins = insertMode();
    const bool decimalKey = ed.type() == 'N' && (c == '.' || c == ',');
    // A character typed over a marking of several characters (Shift+End, Shift+Home, a drag of the
    // mouse) takes their place: the marking goes and the character is inserted where it began.
    const int width = std::abs(m.end - m.start);
    // In overwrite the one-character block cursor is kept. In insert mode, with keptMarkingInsert
    // 0, any marking of one or more characters is replaced: (3,5) has width 2.
    const bool replace = r.typingReplacesMarking && width > (ins ? r.keptMarkingInsert : 1) &&
                         (!decimalKey || r.decimalKeyReplacesMarking);
    if (replace) {
        const int from = std::min(m.start, m.end);
        ed.setPos(from);
        f.deleteMarked();
        // The cursor is set again after the deletion, so the character goes where the marking
        // began.
        ed.setPos(from);
    }
    if (decimalKey) {
        switch (r.decimalKey) {
        case Rules::DecimalKey::ClearRest: ed.delEnd(); break;
        case Rules::DecimalKey::ConditionalClear: ed.condClear(); break;
        case Rules::DecimalKey::MoveOnly: break;
        }
        // The typed point or comma is never stored; the cursor only moves to the mask's decimal
        // place.
        ed.toDecPos();
        return;
    }
    // After a replacement the character is inserted even in overwrite mode, so it does not cover
    // the character behind the deleted marking.
    if (ins || replace) ed.insert(c);
    else ed.overStrike(c);
    if (r.cursorBehindText && ed.typeOut() && ed.type() == 'L') ed.setPos(ed.lastEditablePlace());
}

// The editing rows of an editable field; false for a key that is none of them and was not taken
// when offered.
bool editKey(FieldEditor& ed, KeyedField& f, const Rules& r, Marking m, int k) {
    switch (k) {
    case key::ShiftIns: f.pasteMarked(); return true;
    case key::Backspace: ed.backSpace(); return true;
    case key::Del:
        // A bare caret deletes the character right of it.
        if (insertMode() && m.start == m.end) f.setMarking({m.start, m.start + 1});
        f.deleteMarked();
        return true;
    case key::ShiftDel: f.cutMarked(); return true;
    case key::CtrlT: ed.delWordRight(); return true;
    case key::CtrlY: ed.delEnd(); return true;
    case key::CtrlBackspace: ed.delWordLeft(); return true;
    default: break;
    }
    if (clearsNumberRest(ed, r, k)) {
        ed.delEnd();
        return true;
    }
    if (k >= 32 && k <= 255) {
        typeCharacter(ed, f, r, m, static_cast<unsigned char>(k));
        return true;
    }
    // The field's answer decides whether the key counts as handled or is passed on later.
    return f.offerKey(k);
}

}  // namespace

bool fieldKeyboard(FieldEditor& ed, KeyedField& f, const FieldKeyRules& r, bool editable, int k) {
    Marking m = f.marking();
    if (r.marksText && (k == key::CtrlA || k == key::ShiftEnd)) {
        // Ctrl+A marks from place 1, Shift+End from the marking's start. The helper sets the
        // marking itself, so the showing and re-marking below are skipped.
        markToTextEnd(ed, f, k == key::CtrlA ? 1 : m.start, k == key::CtrlA);
        return true;
    }
    const int len = f.fieldLength();
    // Whether the marking is redrawn as the mode's cursor after the key; the selection keys keep
    // the marking they built.
    bool remark = true;
    bool handled = true;
    switch (k) {
    case key::ShiftRight:
        selectRight(ed, r, len, m);
        remark = false;
        break;
    case key::ShiftLeft:
        selectLeft(ed, r, m);
        remark = false;
        break;
    case key::ShiftEnd:
        selectToEnd(ed, r, len, m);
        remark = false;
        break;
    case key::ShiftHome:
        selectToHome(ed, f, r, m);
        remark = false;
        break;
    case key::CtrlU:
        if (editable || !r.undoNeedsEditable) f.undo();
        break;
    case key::CtrlLeft:
    case key::CtrlRight: wordMove(ed, f, r, k); break;
    case key::Left: moveLeft(ed, r, m); break;
    case key::Right: moveRight(ed, r, len, m); break;
    case key::Home: f.home(); break;
    case key::End: moveToEnd(ed, f, r); break;
    case key::Ins: setInsertMode(!insertMode()); break;
    case key::CtrlIns:
        f.copyMarked();
        if (r.copyKeepsMarking) remark = false;
        break;
    default:
        if (editable) handled = editKey(ed, f, r, m, k);
        else if (r.readOnlyHandsEditingKeysOn || !isEditingKey(ed, r, k)) handled = f.offerKey(k);
        break;
    }

    f.showBuffer();
    if (remark) {
        const int p = ed.pos();
        // Insert mode shows a bare caret at the cursor, overwrite a block over the character at
        // it.
        m = insertMode() ? Marking{p, p} : Marking{p, p + 1};
    }
    // Set after the buffer is shown: showing a new text puts the control's caret at its start.
    f.setMarking(m);
    if (!handled) f.passOn(k);
    return handled;
}

}  // namespace korvan::controls
