/*
 * Program-wide services, each of which first defers to a replacement set in env(). INVPARS runs
 * the settings dialog and then clears the pending keys. QUITNOW ends the program through the
 * shell's quit when there is an application object with a shell. The menu functions keep one menu
 * bar in a file-local pointer.
 */
#include "state/program.h"

#include <cstdlib>

#include "controls/keyboard.h"
#include "domain/common/common.h"
#include "env/environment.h"
#include "platform/ui/menu.h"
#include "settings/settingsdialog.h"
#include "state/appstate.h"

namespace korvan::program {

namespace {
ui::MenuBar* menuInUse = nullptr;
}

void INVPARS() {
    if (env().settingsDialog) env().settingsDialog();
    else settings::INVPARS();
    controls::DELKEY();
}

void QUITNOW() {
    if (env().endProgram) {
        env().endProgram();
        return;
    }
    if (theApp && theApp->shell) {
        theApp->shell->APPQUIT(Value(true));  // ends at once: no question, no backup
        return;
    }
    // Without an application object or shell, the tables are committed and closed here before the
    // process exits with 0.
    domain::common::commitAndCloseAll();
    std::exit(0);
}

ui::Menu* SUBMENUNEW(ui::Window* parent, std::string_view titleCp850) {
    if (auto* bar = dynamic_cast<ui::MenuBar*>(parent)) return bar->addMenu(titleCp850);
    if (auto* menu = dynamic_cast<ui::Menu*>(parent)) return menu->addSubmenu(titleCp850);
    return nullptr;
}

ui::MenuBar* APPMENU() { return menuInUse; }

ui::MenuBar* APPMENU(ui::MenuBar* bar) {
    menuInUse = bar;
    return menuInUse;
}

}  // namespace korvan::program
