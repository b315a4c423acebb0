#pragma once
// STAND-INS. Services of subsystems that are not built yet (the exchange dialog),
// with the contracts the stocktaking operations rely on, and the points where the settings dialog
// and the immediate program end are reached. Each stand-in is replaced by the real one when its
// subsystem lands; remove it here then.
//
// The hooks let the tests (and the program's start-up) put other behaviour in place.

#include <filesystem>
#include <functional>

namespace korvan::stocktake::standins {

// The start folder: the current folder as the program started in it.
std::filesystem::path startFolder();

// INVPARS: runs the settings dialog modally (the hook replaces it).
inline std::function<void()> settingsDialog;
void INVPARS();

// Ends the program at once through the application object's quit without question (every open
// table is committed and closed). The hook replaces it (the tests record the request instead).
inline std::function<void()> endProgram;
void QUITNOW();

}  // namespace korvan::stocktake::standins
