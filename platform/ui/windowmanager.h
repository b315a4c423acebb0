#pragma once
// What the program needs to know of the desktop's window manager.

namespace korvan::ui {

// True when the window manager takes a window's title-bar buttons from its window type alone and
// ignores the window's own wishes (openbox gives every normal and dialog window minimise and
// maximise buttons). Only then are windows without those buttons announced as tool windows:
// other window managers would neither raise nor focus such a window when it is shown.
bool windowManagerTakesButtonsFromType();

}  // namespace korvan::ui
