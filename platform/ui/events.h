#pragma once
// The application event queue. Key presses, mouse clicks, focus changes and close requests on the
// program's windows are queued here instead of being handled at once; a dialog's loop takes the
// next event, lets its target window handle it (only then does a key reach an edit field) and then
// looks at the key itself. Buttons and menu items post key codes into the same queue.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/core/value.h"

namespace korvan::ui {

class Window;

namespace event {
inline constexpr int None = 0;                // a wait that timed out
inline constexpr int Keyboard = 1048580;      // mp1 = key code
inline constexpr int LbClick = 1048589;       // mp1 = {x, y} in the target's coordinates
inline constexpr int LbDblClick = 1048592;    // mp1 = {x, y}
inline constexpr int RbDown = 1048590;        // right button pressed, mp1 = {x, y}
inline constexpr int RbUp = 1048591;          // right button released, mp1 = {x, y}
inline constexpr int Activate = 1048609;      // a push button was pressed
inline constexpr int Selected = 1048610;      // check box / radio button / spin button changed
inline constexpr int ItemMarked = 1048611;    // list, tree or browse moved to another item
inline constexpr int ItemSelected = 1048612;  // list, tree or browse item chosen (Enter, double click)
inline constexpr int MenuItem = 1048613;      // mp1 = the item's number in its menu (from 1)
inline constexpr int SetInputFocus = 1048615;
inline constexpr int KillInputFocus = 1048616;
inline constexpr int SetDisplayFocus = 1048617;   // a dialog became the active window
inline constexpr int KillDisplayFocus = 1048618;  // another window became the active one
inline constexpr int Close = 1048632;
inline constexpr int Quit = 1048633;    // the application is asked to end
inline constexpr int User = 134217728;  // program-defined events from here on
}  // namespace event

// One queued event. The target is held by identity: when the window was destroyed meanwhile the
// event arrives without a target.
struct Event {
    int code = event::None;
    Value mp1;
    Value mp2;
    uint64_t targetId = 0;
    // When the person gave the input, in the window system's milliseconds (they wrap after 49
    // days: compare by difference). An event the program posts carries the time of the newest
    // input seen when it was posted (a button's key: the click that pressed it).
    uint32_t time = 0;

    Window* target() const;
    // The key a dialog loop looks at: the first parameter of a keyboard event, else the event code.
    int key() const;
    bool isKey() const { return code == event::Keyboard; }
};

// Waits for the next event of the whole application and takes it off the queue. The timeout counts
// hundredths of a second, fractions included (0.1 is one millisecond); 0 waits without limit.
// A timed-out wait answers an event with code event::None.
Event appEvent(double timeoutHundredths = 0);

// Lets the event's target handle it (its callbacks run now); events without a live target are
// dropped after the loop has seen them. The event is a point in the key stream: what its handling
// posts (the key a button or a chosen menu item stands for) takes the event's place, before the
// keys typed after the click or key that made it, until a loop takes its next event.
void handleEvent(const Event& ev);

// Runs what the window system has the program do inside one of its own calls (a paint reading
// the rows it shows, a scroll bar's move). The toolkit cannot pass an exception on through its
// calls (a paint that ends in one leaves the widget marked as being painted, and every repaint is
// put off again at once, for ever), and no question may wait for its answer inside a paint. So an
// error met there breaks `work` off at once, unasked, and the loop gives it to the error handler
// when it takes its next event (appEvent): a break ends the command there as any other does, and
// `answered` runs when the handler answers a retry or a default instead. Any other exception is
// thrown again there. Answers whether `work` ran to its end. GUI thread only.
bool runForWindowSystem(const std::function<void()>& work, std::function<void()> answered = {});

// Appends an event (see handleEvent for one posted while an event is handled). Without a target
// the application window (setAppWindow) is the target.
// Safe to call from other threads (the target must then be known to live on; events reach their
// target on the GUI thread).
void postAppEvent(int code, const Value& mp1 = {}, const Value& mp2 = {}, Window* target = nullptr);

// The next event without taking it (after letting pending window-system input in); nothing when
// the queue is empty.
std::optional<Event> nextAppEvent();

// The event last taken by appEvent.
const Event& lastAppEvent();

// Drops the keys typed while the window that ended last ran, and with them the rest of their
// burst: every key that follows a dropped one by less than kBurstPause is dropped, also when it
// arrives later, and a code whose characters are being dropped is dropped up to the Enter that
// ends it, though the machine paused inside it (up to kScanPause). A typed sequence (a scanned
// code and its Enter, a quantity) is thus dropped whole or not at all, never its first half.
//
// Which keys were typed while a window ran is decided by the window system's time of each key
// against the moment the window ended: the time of the input that ended it (the key its loop
// took last, the key or click that answered a file dialog or message box), or, for a window that
// handled no input (a progress window), the moment it went. Keys typed after that moment are new
// input and stay, however late the program comes to the clearing; when the ending key was in the
// middle of a burst (anything but the Enter that ends a code or a quantity), the rest of its burst
// goes too. Without a window that ended since the loop took its last event, every key typed so
// far is dropped, and the burst of the key taken last with it.
//
// Keys typed after the event that opens a dialog belong to that dialog: a dialog window that
// opens (Dialog::show) takes back the keys dropped since that event, and until its loop takes
// its first event clearKeys leaves them alone. So a scan typed right after F2 reaches the scan
// dialog whole, however soon it follows.
void clearKeys();
// The event being handled took a picture away and takes its action too (the first key at the
// start picture): until the loop takes its next event, a clearing drops only what was typed
// before it, and the rest of its burst is the window's input.
void keyTakesItsAction();
// A scanner types a code in a few milliseconds per key; nobody types two keys by hand this close.
// A key held down repeats: its repeats are no burst.
inline constexpr int kBurstPause = 50;  // milliseconds
// A loaded machine hands a scanner's keys on with pauses of a tenth of a second and more inside
// one code; a code being dropped goes on to its Enter across such a pause.
inline constexpr int kScanPause = 250;  // milliseconds

// Number of events waiting (for tests and diagnostics).
int pendingEvents();

// The application window: default target of posted events; answers the previous one.
Window* setAppWindow(Window* w);
Window* appWindow();

// Installs the filter that turns window-system input into queued events. Called automatically
// when the first window is created; needs a QApplication.
void installEventFilter();

}  // namespace korvan::ui
