#pragma once
// XBPGET: the data-entry field of every dialog. A single-line edit whose text only the masked field
// editor changes (EntryField); keys it does not use go on to its keyboard callback, by which the
// dialog's field navigation moves between fields (see fieldNavigationTarget).
//
// Creation: construct, set Picture, dataLink (required), the callbacks and flags, CREATE(), then
// usually SETDATA() to show the linked value.

#include <string_view>

#include "controls/entryfield.h"
#include "platform/ui/controls.h"

namespace korvan::controls {

class XBPGET : public ui::SingleLineEdit {
public:
    XBPGET(ui::Window* parent, ui::Point pos, ui::Size size);

    Bytes Picture;  // the editing mask; empty: the value's plain text form

    // Builds the editor over dataLink; without a data link status() is 2 and no editor is built.
    XBPGET& CREATE();
    int status() const { return field_.status; }

    XBPGET& SETDATA(const Value& value = {});
    Value GETDATA();
    XBPGET& UNDO();
    XBPGET& SETEDITBUFFER(std::string_view text);
    int GETPOS() const { return field_.GETPOS(); }
    Bytes GETTITLE() const { return field_.GETTITLE(); }
    XBPGET& CUTMARKED();
    XBPGET& PASTEMARKED();
    XBPGET& DELETEMARKED();
    XBPGET& SETFIRST();
    XBPGET& SETEND();
    XBPGET& HOME();
    // The key handling; answers false when the key went on to the keyboard callback.
    bool KEYBOARD(int key);

    // The editing logic (for tests and for dialogs that look at the buffer).
    EntryField& field() { return field_; }
    const Bytes& buffer() const { return field_.displayed(); }

    void keyboard(int key) override;
    void lbClick(ui::Point p) override;
    // Leaving the field for another one of its window (a mouse click there) settles a typed number.
    void killInputFocus() override;

private:
    class Logic : public EntryField {
    public:
        explicit Logic(XBPGET& owner) : owner_(owner) {}

    protected:
        void displayChanged() override;
        void markingChanged() override;
        void scrollToStart() override;

    private:
        XBPGET& owner_;
    };
    void syncFlags();

    Logic field_{*this};
};

// The field navigation of a dialog with `count` fields, at field n (from 1): the field that becomes
// current for a key. Enter, Tab and Down go to the next field (from the last to field 1 when
// `wrap`, else staying), Up to the previous one (staying at field 1), key 1 keeps n; any other key
// gives 0 (no move).
int fieldNavigationTarget(int key, int n, int count, bool wrap);

}  // namespace korvan::controls
