#pragma once
// The application object: the shell's layer on top of the others (main window, dispatcher, menus,
// start-up). One instance lives for the whole run. The state and the layers below it are described in
// state/appstate.h; each layer declares and defines the methods of its folder (pictures/pictureapp.h,
// stocktake/stocktakeapp.h, pool/poolapp.h, counting/countingapp.h, evaluation/evaluationapp.h).

#include "evaluation/evaluationapp.h"

namespace korvan {

class DIDAVERO : public EvaluationApp {
public:
    DIDAVERO() = default;

    // ---- Methods of the shell. Optional arguments left out are empty.
    // Quit question and program end; with a non-empty argument it ends without question or backup.
    // Returns (empty) only when the user stays.
    Value APPQUIT(Value arg = {}) override;
    Value INIT();                                                 // object set-up, main window
    // Builds the main window's contents; the first build (lRebuild false) then runs the main loop.
    Value PSTART(bool lRebuild = false);
    void SMENU(ui::MenuBar* oMenuBar) override;                            // fills the main menu bar
    Value IBROWSE(ui::Window* oParent, ui::Window* oOwner, Value aPos, Value aSize) override;
    // Reacts to a key (nKey) or other event (nEvent) that reached the main window's loop.
    void HANDLEKEY(int nKey, int nEvent = 0);
    void JOKSWITCH(bool lOn);
    // Takes the start splash away if it is still shown (the first key or click, and the operations
    // that fill the main window), with the pending keys, and redraws the browse.
    void removeSplash() override;
    // The picture goes; the keys typed meanwhile are dropped unless the key that took it away is
    // a modifier pressed alone (the key pressed with it is still to come and acts).
    void takeSplashAway(bool clearPendingKeys);
    void BTNENA() override;
    void BTNDIS() override;
    void STATSET() override;
    // The exchange file with the buttons off; false when an import broke off and took the
    // stocktaking file back as it was (exchange::INVEXPO).
    bool EXPO(bool lExport);
    static void INITCLASS();
};

// The one application object as the shell knows it (theApp, state/appstate.h, is the same object).
inline DIDAVERO* didavero() { return static_cast<DIDAVERO*>(theApp); }

}  // namespace korvan
