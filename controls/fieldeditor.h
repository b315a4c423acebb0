#pragma once
// The masked line editor behind the data-entry field. It edits a value reached through a get/set
// data link (called without arguments it answers the value, with one it stores it) as a text buffer
// laid out by an editing mask:
//   "9" a digit (and a sign in a number), "#" a digit, sign or blank, "!" any character made upper
//   case, "A" a letter, "N" a letter or digit, "X" any character, "L" and "Y" a logical;
//   "." is a number's decimal point; other characters are fixed and skipped by the cursor;
//   a leading "@" starts function letters up to the first blank: "!" upper case for the whole
//   text, "Z" blanks for a zero number; other letters are accepted and ignored.
// Without a template the value's plain text form is edited (a number as STR shows it).
// The editor never draws anything: the field shows its buffer.

#include <string>

#include "platform/core/value.h"

namespace korvan::controls {

class FieldEditor {
public:
    FieldEditor(CallableRef link, Bytes picture);

    // Reads the linked value, fills the buffer by the mask, remembers the initial value and its type.
    void begin();

    const Bytes& buffer() const { return buffer_; }
    void setBuffer(Bytes b);
    // Cursor position, counted from 1; buffer length + 1 means "behind the last place", where typing
    // is refused until the cursor moves back.
    int pos() const { return pos_; }
    void setPos(int p);
    char type() const { return type_; }  // 'C', 'N', 'D' or 'L'
    const Value& original() const { return original_; }
    const Bytes& picture() const { return picture_; }

    Value varGet() const;
    void varPut(const Value& v) const;

    Bytes format(const Value& v) const;  // the value laid out by the mask
    Value unTransform() const;           // the buffer as a value of the editor's type
    void reset();                        // buffer re-read from the data link
    void undo();                         // initial value back into the link and the buffer

    void home();
    void end();
    void left();
    void right();
    void wordLeft();
    void wordRight();
    void del();
    void backSpace();
    void delWordLeft();
    void delWordRight();
    void delEnd();
    void toDecPos();
    bool insert(unsigned char c);
    bool overStrike(unsigned char c);

    bool editable(int p) const;  // whether place p (from 1) takes input
    int decimalPos() const;      // place of the number's decimal point, 0 when none

    // Editing state for fields that keep the editor between edits: the editor has the focus from
    // setFocus (the buffer is built from the linked value, the cursor on the first editable place)
    // to killFocus. Without the focus the buffer and cursor stay as they are.
    void setFocus();
    void killFocus();
    bool hasFocus() const { return hasFocus_; }
    // The clear flag: the next condClear empties the buffer (typing then starts afresh).
    bool clearFlag() const { return clear_; }
    void setClearFlag(bool on) { clear_ = on; }
    // Empties the buffer when the clear flag is set and drops the flag.
    void condClear();
    // Whether the last cursor move or typed character tried to go past the last editable place.
    bool typeOut() const { return typeOut_; }
    // A date buffer with digits that make no calendar date (31.02.2026, 00.00.0000).
    bool badDate() const;
    // The buffer rebuilt from the linked value; the cursor stays.
    void updateBuffer();
    // The buffer, converted to the editor's type, stored through the link.
    void assign();
    // A new mask: the buffer is laid out afresh by it from the linked value.
    void setPicture(Bytes picture);
    int lastEditablePlace() const { return lastEditable(); }

private:
    bool accept(int p, unsigned char& c) const;
    int runEnd(int p) const;  // last editable place of the run of editable places holding p
    void advance();
    int firstEditable() const;
    int lastEditable() const;
    Bytes templateFor(const Value& v) const;
    bool hasFunction(char letter) const;  // a function letter of the picture (upper case)

    CallableRef link_;
    Bytes picture_;
    Bytes functions_;    // function letters without the "@"
    Bytes template_;     // the template given by the mask (may be empty)
    Bytes effTemplate_;  // the template in force for the buffer
    Bytes buffer_;
    int pos_ = 1;
    char type_ = 'C';
    Value original_;
    bool hasFocus_ = false;
    bool clear_ = false;
    bool typeOut_ = false;
};

// Upper case of one code page 850 character (ASCII letters and the accented letters).
unsigned char upperCp850(unsigned char c);

}  // namespace korvan::controls
