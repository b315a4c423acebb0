#pragma once
// The way back to the main window after a counting dialog that may have changed the current
// article.

#include "counting/countingapp.h"
#include "platform/ui/browse.h"

namespace korvan::counting {

// The status line loses the dialog's mode text, the main window's buttons work again, and the
// browse shows the current row anew and takes the focus.
inline void backToBrowse(CountingApp& app) {
    cStatusText.clear();
    app.shell.STATSET();
    app.shell.BTNENA();
    if (app.state.mainWindow.hBrowse) {
        app.state.mainWindow.hBrowse->refreshCurrent();
        app.state.mainWindow.hBrowse->setFocus();
    }
}

}  // namespace korvan::counting
