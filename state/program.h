#pragma once
// Services of the program as a whole that every folder reaches: the folder the program started in,
// the settings dialog as the stocktaking operations call it, the immediate program end and the menu
// bar in use. The tests replace the dialog and the end through the environment (env/environment.h).

#include <filesystem>
#include <string_view>

#include "domain/common/common.h"

namespace korvan::ui {
class Window;
class Menu;
class MenuBar;
}  // namespace korvan::ui

namespace korvan::program {

// The start folder (domain/common/common.h), for the dialogs by its old name.
using domain::common::startFolder;

// INVPARS: runs the settings dialog modally (env().settingsDialog replaces it).
void INVPARS();

// Ends the program at once through the application object's quit without question (every open
// table is committed and closed); env().endProgram replaces it.
void QUITNOW();

// ---- Menus.
// Creates a titled menu in the menu bar (or menu) and answers it.
ui::Menu* SUBMENUNEW(ui::Window* parent, std::string_view titleCp850);
// The menu bar in use: APPMENU(bar) stores it, APPMENU() answers it.
ui::MenuBar* APPMENU();
ui::MenuBar* APPMENU(ui::MenuBar* bar);

}  // namespace korvan::program
