#pragma once
// STAND-INS. Services of subsystems that are not built yet, with the contracts the stocktaking
// operations rely on. Each is replaced by the real one when its subsystem lands; remove it here
// then. The application-object method SETMON defined in standins.cpp belongs to counting/.
//
// The hooks let the program's start-up (and the tests) put the real behaviour in place meanwhile.

#include <filesystem>
#include <functional>

namespace korvan::stocktake::standins {

// The start folder: the current folder as the program started in it.
std::filesystem::path startFolder();

// INVPARS: runs the settings dialog modally. Without a hook nothing happens (the settings stay).
inline std::function<void()> settingsDialog;
void INVPARS();

// Ends the program at once: every open table is committed and closed. The hook replaces the process
// end (the tests record the request instead).
inline std::function<void()> endProgram;
void QUITNOW();

// INVEXPO: the exchange-file dialog on the stocktaking file; leaves work area 25 selected in order 1
// at the first record. Without a hook only that position is taken.
inline std::function<void(bool lExport)> exchangeDialog;
void INVEXPO(bool lExport);

// GHOPEN: the article pool check. The pool is not built yet: with the pool switched on it reports
// success without opening anything; with the pool off and automatic creation on it says so and
// switches automatic creation off, as the pool will.
bool GHOPEN(bool lReindex);

}  // namespace korvan::stocktake::standins
