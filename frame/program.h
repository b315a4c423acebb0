#pragma once
// Services of the program as a whole that the subsystems reach: the folder the program started in,
// the settings dialog as the stocktaking operations call it, and the immediate program end.
//
// The hooks let the tests put other behaviour in place (they record the request instead).

#include <filesystem>
#include <functional>

namespace korvan::frame::program {

// The start folder: the current folder as the program started in it.
std::filesystem::path startFolder();

// INVPARS: runs the settings dialog modally (the hook replaces it).
inline std::function<void()> settingsDialog;
void INVPARS();

// Ends the program at once through the application object's quit without question (every open
// table is committed and closed). The hook replaces it (the tests record the request instead).
inline std::function<void()> endProgram;
void QUITNOW();

}  // namespace korvan::frame::program
