#pragma once
// What the files of the window layer tell one another about input; not for the program.

#include <cstdint>

class QWidget;

namespace korvan::ui {

class Window;

// events.cpp
extern int gNativeKeyDelivery;      // > 0 while a key is handed to a widget of ours on purpose
void retargetKeys(uint64_t id);     // the keys queued for an ending window go to the focus
void handOverKeyboard(QWidget* ending, QWidget* successor);
void postFocusKey(int code, uint32_t time);  // the test driver's typing
void discardEvents();               // the test driver's end
void windowOpening();               // a dialog window opens: the keys typed since are its own
uint32_t lastInputTime();           // the newest input seen
// A key pressed in one of our windows, queued for `target` (the keys a blocked window never
// receives from the toolkit reach the program this way too, see nativekeys.cpp). `apart`: no part
// of a typed sequence (a key held down repeating, a modifier pressed alone).
void queueKey(int code, uint32_t time, Window* target, bool apart = false);

// window.cpp
// The top-level widget cannot take input now: a modal window other than it (and not one of its
// own transient windows) is open.
bool blockedByModal(const QWidget* top);
// The window typed keys belong to now: the focus of the modal window that is open, else the
// program's focus window.
Window* keyboardWindow();

}  // namespace korvan::ui
