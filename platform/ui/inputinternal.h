#pragma once
// What the files of the window layer tell one another about input; not for the program.

#include <cstdint>
#include <functional>
#include <string>

class QWidget;

namespace korvan::ui {

class Window;

// events.cpp
extern int gNativeKeyDelivery;   // > 0 while a key is handed to a widget of ours on purpose
void retargetKeys(uint64_t id);  // the keys queued for an ending window go to the focus
void handOverKeyboard(QWidget* ending, QWidget* successor);
// The same for the toolkit's own modal window (a message box, a file dialog) ending by `hide`; see
// events.cpp.
void handOverKeyboardAround(QWidget* ending, QWidget* successor, const std::function<void()>& hide);
void postFocusKey(int code, uint32_t time);  // the test driver's typing
void discardEvents();                        // the test driver's end
void windowOpening(uint64_t window);         // a dialog window opens: the keys typed since are its own
uint32_t lastInputTime();                    // the newest input seen
// Input handled so far, marked when a window opens; windowEnded(mark) when it ends: the keys
// typed until the input that ended it (else until now) were typed while it ran.
struct InputMark {
    uint64_t taken = 0;
    uint64_t foreign = 0;
};
InputMark inputMark();
void windowEnded(InputMark opened, uint64_t window = 0);
// A key or click the toolkit delivers to a window of its own (file dialogs, message boxes).
void noteForeignKey(int code, uint32_t time, bool sequenceKey);
void noteClick(uint32_t time, bool foreign);
// Input of the person was read in (a click, a close, a key for a menu): what is posted from now on
// goes last, after what that input posts (see handleEvent).
void inputArrives();
// A key an open menu takes itself (its letter chooses an item): input the person gave.
void noteMenuKey(uint32_t time);
// The toolkit's own modal window (a message box, a file dialog) has opened: the keys typed since
// the event that opened it, still queued (also those a clearing dropped meanwhile), are its own
// and reach its focus in the order typed, before anything typed later.
void handQueuedKeysTo(QWidget* modal);
// The test driver's message box: the keys typed for it (as handQueuedKeysTo hands them to the
// real one) are taken off the queue in the order typed, up to the first that answers it
// (`answerOf` gives a key's answer, 0 for none), which is noted as the box's input. Answers that
// answer; 0 when no key answers (then nothing is taken).
int answerFromTypedKeys(const std::function<int(int)>& answerOf);
// A key pressed in one of our windows, queued for `target` (the keys a blocked window never
// receives from the toolkit reach the program this way too, see nativekeys.cpp). `apart`: no part
// of a typed sequence (a key held down repeating, a modifier pressed alone).
void queueKey(int code, uint32_t time, Window* target, bool apart = false);

// window.cpp
// The text of the hint that stands at a field now (a refused character), empty when none.
std::u8string fieldHintShown();
// The top-level widget cannot take input now: a modal window other than it (and not one of its
// own transient windows) is open.
bool blockedByModal(const QWidget* top);
// The window typed keys belong to now: the focus of the modal window that is open, else the
// program's focus window.
Window* keyboardWindow();

}  // namespace korvan::ui
