/*
 * Reports the start folder and routes the settings dialog and the immediate end through hooks,
 * falling back to the built operations.
 */
#include "frame/program.h"

#include <cstdlib>

#include "controls/routines.h"
#include "frame/didavero.h"
#include "platform/table/workarea.h"
#include "settings/settings.h"
#include "settings/settingsdialog.h"

namespace korvan::frame::program {

std::filesystem::path startFolder() {
    return std::filesystem::current_path();
}

void INVPARS() {
    if (settingsDialog)
        settingsDialog();
    else
        settings::INVPARS();
    controls::DELKEY();
}

void QUITNOW() {
    if (endProgram) {
        endProgram();
        return;
    }
    if (theApp) {
        theApp->APPQUIT(Value(true));  // ends at once: no question, no backup
        return;
    }
    // Without a hook or an application object, work areas 1 to 255 are committed before all are
    // closed and the process exits with code 0.
    for (int a = 1; a <= 255; ++a)
        if (db::Table* t = db::find(a)) t->commit();
    db::closeAll();
    std::exit(0);
}

}  // namespace korvan::frame::program
