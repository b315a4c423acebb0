#pragma once
// The key table of the masked entry fields, one handler for both of them: the data-entry field of
// the dialogs (EntryField, shown by XBPGET) and the edit field of the controller-driven forms
// (extras' XbpGetC). Both edit through a FieldEditor, keep a marking and a block cursor in
// overwrite mode, and hand on the keys they do not use. Where the two behave differently by
// design, FieldKeyRules says how; what the handler needs of the field itself (its marking, showing
// the buffer, undo, home, the clipboard operations, where unused keys go) it asks through
// KeyedField.
//
// Marking: (start, end) in places of the shown text counted from 1, the end excluded; (p, p) is a
// bare caret before p, (p, p + 1) marks the character at p. The data-entry field keeps it from left
// to right; the form's edit field keeps it as (anchor, caret), backward when the caret stands left
// of the anchor.

#include "controls/fieldeditor.h"
#include "platform/core/value.h"

namespace korvan::controls {

// Insert mode: one switch for all fields of the process. On: typing inserts; off: overwrites.
bool insertMode();
void setInsertMode(bool on);

struct Marking {
    int start = 1;
    int end = 1;
    friend bool operator==(const Marking&, const Marking&) = default;
};

// How a field's keys differ from the other field's. Every field passes its own set.
struct FieldKeyRules {
    // Shift+Right and Shift+Left. Cursor: the editor's cursor moves by one place and becomes the
    // marking's end (Right) or start (Left). Caret: the marking's caret end moves by one, in
    // overwrite mode from the far side of the block cursor, and the cursor goes on the character
    // left of the caret.
    enum class ShiftArrows { Cursor, Caret } shiftArrows = ShiftArrows::Cursor;
    // Shift+Home. StartToFirstPlace: the marking's start and the cursor go to place 1, the end
    // stays. CaretToHome: the caret goes to the field's home, anchored at the right edge of a
    // one-character marking (the block cursor).
    enum class ShiftHome { StartToFirstPlace, CaretToHome } shiftHome = ShiftHome::StartToFirstPlace;
    // End. BehindText: the editor's end, behind the last character. LastCharacter: on the last
    // character (behind it in insert mode), the display scrolled to the end.
    enum class EndKey { BehindText, LastCharacter } endKey = EndKey::BehindText;
    // End and Shift+End in a number first go to its decimals (the number typed so far laid out).
    bool endKeysToDecimals = false;
    // Ctrl+Left and Ctrl+Right: the editor's word moves, or the control's own from its caret
    // (Ctrl+Left from a bare caret at the cursor).
    enum class WordMoves { Editor, Control } wordMoves = WordMoves::Editor;
    // Left from a marking starts at its left end, Right from a backward marking at its right end.
    bool arrowsLeaveMarking = false;
    // Right on the last place puts the cursor behind the text; a character typed on the last place
    // of a logical field keeps the cursor on that place.
    bool cursorBehindText = false;
    // Ctrl+Ins copies and keeps the marking (otherwise the cursor is drawn afresh).
    bool copyKeepsMarking = false;
    // Ctrl+U is an editing key: nothing in a read-only field.
    bool undoNeedsEditable = false;
    // A read-only field hands its editing keys on like unused keys (otherwise they do nothing).
    bool readOnlyHandsEditingKeysOn = false;
    // Enter in a number with the cursor past place 1 clears what is left of the old number behind
    // the typed digits, and is not handed on.
    bool enterClearsNumberRest = false;
    // "." or "," typed into a number goes to the decimals; before that it clears the rest of the
    // number (ClearRest), empties the field when the editor's clear flag is set (ConditionalClear),
    // or nothing (MoveOnly).
    enum class DecimalKey { ClearRest, ConditionalClear, MoveOnly } decimalKey = DecimalKey::ClearRest;
    // A typed character takes the place of a marking wider than one character, and in insert mode
    // of one wider than keptMarkingInsert.
    bool typingReplacesMarking = true;
    int keptMarkingInsert = 0;
    // "." or "," in a number replace a marking too before they go to the decimals.
    bool decimalKeyReplacesMarking = false;
    // A field whose text is padded with blanks (a path): Ctrl+A marks the whole text, Shift+End the
    // text from the marking's start, never the blanks behind it.
    bool marksText = false;
};

// What the key handler asks of the field it edits.
class KeyedField {
public:
    virtual Marking marking() const = 0;
    virtual void setMarking(Marking m) = 0;
    virtual int fieldLength() const = 0;  // places of the field; fieldLength() + 1 stands behind them
    virtual Bytes shownText() const = 0;
    // After every key: show the editor's buffer where it changed, and keep in step whatever the field
    // keeps with it.
    virtual void showBuffer() = 0;
    virtual void undo() = 0;
    virtual void home() = 0;  // the field's Home: cursor home, the display from its start
    virtual void copyMarked() = 0;
    virtual void cutMarked() = 0;
    virtual void pasteMarked() = 0;
    virtual void deleteMarked() = 0;
    // The control's own word move (WordMoves::Control), which moves its caret.
    virtual void controlWordMove(int key) { (void)key; }
    virtual void scrollTo(int place) { (void)place; }
    // A key the editing does not use, offered while the key is handled; true when taken there.
    virtual bool offerKey(int key) {
        (void)key;
        return false;
    }
    // A key nobody took, handed on after the field is shown and marked.
    virtual void passOn(int key) = 0;

protected:
    ~KeyedField() = default;
};

// One key for the field: the row of the key table, then the buffer shown, the marking (the block
// cursor of the mode unless the key left a marking behind), and a key nobody took handed on.
// Answers false for a key handed on.
bool fieldKeyboard(FieldEditor& editor, KeyedField& field, const FieldKeyRules& rules, bool editable, int key);

}  // namespace korvan::controls
