/*
 * Wraps the masked field editor in a single-line edit. The widget holds the text and the marking
 * the user sees, while the editor (Logic) makes every change and reports it back through
 * displayChanged, markingChanged and scrollToStart. Before an operation that depends on it, the
 * widget's current marking is copied into the editor with setMarking, and syncFlags copies the
 * editable flag. Keys the editor does not use go back to the base control's keyboard handling. The
 * desktop clipboard is connected to the editor's clipboard once, when the first field is built.
 */
#include "controls/xbpget.h"

#include <QWidget>
#include <algorithm>

#include "platform/ui/clipboard.h"
#include "platform/ui/keys.h"

namespace korvan::controls {

namespace {

// The static flag does the hook-up once for the whole program, since fieldClipboard() is shared by
// all fields.
void connectDesktopClipboard() {
    static bool done = false;
    if (done) return;
    done = true;
    fieldClipboard().text = [] { return ui::clipboardText(); };
    fieldClipboard().setText = [](const Bytes& t) { ui::setClipboardText(t); };
}

}  // namespace

// The callback calls the base class's keyboard explicitly. Calling the overridden keyboard would
// enter KEYBOARD again and hand the same key back to the editor.
XBPGET::XBPGET(ui::Window* parent, ui::Point pos, ui::Size size) : ui::SingleLineEdit(parent, pos, size) {
    connectDesktopClipboard();
    // Every key the editing leaves, typed or pasted, goes on through the base control's handling to
    // the keyboard callback.
    field_.keyboardCallback = [this](int key) { ui::SingleLineEdit::keyboard(key); };
}

void XBPGET::Logic::displayChanged() { owner_.setText(displayed()); }

// Positions count from 1. The start is clamped to 1..length+1 and the end to start..length+1, so
// with "ABC" shown a marking {0, 9} becomes setMarked(1, 4).
void XBPGET::Logic::markingChanged() {
    Marking m = marking();
    int limit = int(displayed().size()) + 1;
    int s = std::clamp(m.start, 1, limit);
    int e = std::clamp(m.end, s, limit);
    owner_.setMarked(s, e);
}

void XBPGET::Logic::scrollToStart() { owner_.setFirstChar(1); }

// Runs before cut, paste, key handling and losing the focus, so the editor sees whether the widget
// is editable at that moment.
void XBPGET::syncFlags() { field_.editable = editable(); }

// With native keys off, keys reach keyboard() and so the editor. The data link is wrapped as a
// callable: called with an argument it sets the value, and either way it returns the current one.
// Buffer length and right alignment (2) go to the widget only when the editor was built.
XBPGET& XBPGET::CREATE() {
    setNativeKeys(false);
    field_.Picture = Picture;
    if (dataLink) {
        ui::DataLink link = dataLink;
        field_.dataLink = Value(std::make_shared<const Callable>([link](std::span<const Value> args) {
            if (!args.empty()) link.set(args[0]);
            return link.get();
        }));
    }
    field_.CREATE();
    if (field_.hasEditor()) {
        setBufferLength(field_.bufferLength);
        if (field_.alignment == 2) setAlignment(2);
    }
    return *this;
}

XBPGET& XBPGET::SETDATA(const Value& value) {
    field_.SETDATA(value);
    return *this;
}

Value XBPGET::GETDATA() { return field_.GETDATA(); }

XBPGET& XBPGET::UNDO() {
    field_.UNDO();
    return *this;
}

XBPGET& XBPGET::SETEDITBUFFER(std::string_view text) {
    field_.SETEDITBUFFER(Bytes(text));
    return *this;
}

// The user may have marked text with the mouse in the widget, so that marking is handed to the
// editor first.
XBPGET& XBPGET::CUTMARKED() {
    syncFlags();
    auto [s, e] = queryMarked();
    field_.setMarking({s, e});
    field_.CUTMARKED();
    return *this;
}

XBPGET& XBPGET::PASTEMARKED() {
    syncFlags();
    auto [s, e] = queryMarked();
    field_.setMarking({s, e});
    field_.PASTEMARKED();
    return *this;
}

XBPGET& XBPGET::DELETEMARKED() {
    auto [s, e] = queryMarked();
    field_.setMarking({s, e});
    field_.DELETEMARKED();
    return *this;
}

XBPGET& XBPGET::SETFIRST() {
    field_.SETFIRST();
    return *this;
}

XBPGET& XBPGET::SETEND() {
    field_.SETEND();
    return *this;
}

// Goes through KEYBOARD so the editor gets the current marking and flags like a typed Home.
XBPGET& XBPGET::HOME() {
    KEYBOARD(ui::key::Home);
    return *this;
}

bool XBPGET::KEYBOARD(int key) {
    syncFlags();
    // Without an editor there is no marking to hand over; the key still goes to the editor.
    if (field_.hasEditor()) {
        auto [s, e] = queryMarked();
        field_.setMarking({s, e});
    }
    return field_.KEYBOARD(key);
}

void XBPGET::keyboard(int key) { KEYBOARD(key); }

// The widget's marking at the time of the click goes to the editor before the base class handles
// the click.
void XBPGET::lbClick(ui::Point p) {
    if (field_.hasEditor()) {
        auto [s, e] = queryMarked();
        field_.LBUP({s, e});
    }
    ui::SingleLineEdit::lbClick(p);
}

void XBPGET::killInputFocus() {
    // Only when the focus moved inside the window: a switch to another program leaves the field
    // as typed, the user comes back to it.
    QWidget* w = widget();
    if (w && w->window()->isActiveWindow()) {
        syncFlags();
        field_.settleTypedNumber();
    }
    ui::SingleLineEdit::killInputFocus();
}

// With 5 fields, Tab at field 5 gives 1 when wrapping and 5 otherwise. Up at field 3 gives 2. Any
// unlisted key gives 0.
int fieldNavigationTarget(int key, int n, int count, bool wrap) {
    switch (key) {
    case ui::key::Enter:
    case ui::key::Tab:
    case ui::key::Down:
        if (n < count) return n + 1;
        return wrap ? 1 : n;
    case ui::key::Up: return n > 1 ? n - 1 : 1;
    case ui::key::CtrlA: return n;
    default: return 0;
    }
}

}  // namespace korvan::controls
