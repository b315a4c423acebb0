#pragma once
// The editing logic of the data-entry field XBPGET, without a window: the field editor, the key
// table, the marked range, clipboard keys, undo and the process-wide insert mode. The windowed
// XBPGET shows displayed() and marking() and feeds keys and mouse placement in; tests drive this
// class directly.
//
// Marked range: (start, end) in places of the displayed text counted from 1, the end excluded;
// (p, p) is a bare caret before p, (p, p + 1) marks the character at p.

#include <functional>
#include <memory>

#include "controls/fieldeditor.h"
#include "controls/fieldkeys.h"
#include "platform/core/value.h"

namespace korvan::controls {

// Clipboard text as code page 850 bytes. The default is a clipboard of this process only; the
// windowed field connects the desktop's.
struct ClipboardAccess {
    std::function<Bytes()> text;
    std::function<void(const Bytes&)> setText;
};
ClipboardAccess& fieldClipboard();

class EntryField {
public:
    EntryField();
    virtual ~EntryField() = default;

    // Settings before CREATE.
    Bytes Picture;
    Bytes NAME;
    Value dataLink;  // a get/set accessor (a callable)
    int bufferLength = 0;
    bool editable = true;
    int alignment = 0;  // 2 = right
    int status = 0;     // 2 = creation failed (no get/set data link)
    // A long text padded with blanks to its buffer length (a path): Ctrl+A marks the whole text and
    // Shift+End marks from the marking's start to the end of the text, never the blanks behind it
    // (the caret stays on the first place for Ctrl+A and goes behind the text for Shift+End), and
    // a character typed over any marked text replaces it. Other fields hand Ctrl+A on to the
    // keyboard callback, where key 1 is the field navigation's "this field is current".
    bool marksText = false;
    std::function<void(int key)> keyboardCallback;

    // CREATE: builds the editor over the data link; status 2 without one.
    void CREATE();
    bool hasEditor() const { return GET != nullptr; }
    FieldEditor* editor() const { return GET.get(); }

    // Answers false when the key was passed on to the keyboard callback.
    bool KEYBOARD(int key);
    void SETDATA(const Value& value = {});
    Value GETDATA();
    void UNDO();
    void SETEDITBUFFER(const Bytes& text);
    void LBUP(Marking placed);
    int GETPOS() const;
    const Bytes& GETTITLE() const { return NAME; }
    void CUTMARKED();
    void PASTEMARKED();
    void DELETEMARKED();
    void SETFIRST();
    void SETEND();
    void HOME();
    // A number typed over a numeric field's shown value leaves the old digits behind the cursor;
    // Enter clears them. Leaving the field another way (Tab, Up, Down, PgUp, PgDn, F2 or a mouse
    // click elsewhere) clears them too, so what was typed is what is taken. True when it cleared.
    bool settleTypedNumber();

    // What the base control shows.
    const Bytes& displayed() const { return displayed_; }
    Marking marking() const { return mark_; }
    void setMarking(Marking m) { mark_ = m; }
    // Counts the requests to show the text from its first character.
    int scrollHomeRequests() const { return scrollHome_; }

protected:
    // Hooks for the windowed field; the defaults do nothing.
    virtual void displayChanged() {}
    virtual void markingChanged() {}
    virtual void scrollToStart() {}

private:
    struct Keys;  // the field as the key handler sees it
    void copyMarked();
    void markByMode();
    void setMark(Marking m);

    std::unique_ptr<FieldEditor> GET;
    Bytes displayed_;
    Marking mark_;
    int scrollHome_ = 0;
    int pasting_ = 0;
};

// Whether a value counts as empty for SETDATA: nothing, 0, a blank text, an empty date, false.
bool isEmptyValue(const Value& v);

// A get/set accessor over a variable: called without an argument it answers the variable, with
// one it stores it.
Value getSetLink(std::shared_ptr<Value> variable);

}  // namespace korvan::controls
