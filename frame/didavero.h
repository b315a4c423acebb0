#pragma once
// The application object: the shell (main window, dispatcher, menus, start-up) over the state and
// one part per subsystem. One instance lives for the whole run. The state and the parts are
// described in state/appstate.h; each part declares and defines the methods of its folder
// (pictures/pictureapp.h, stocktake/stocktakeapp.h, pool/poolapp.h, counting/countingapp.h,
// evaluation/evaluationapp.h). The object's methods of those folders forward to their part, so the
// program names them on the object as before.

#include "evaluation/evaluationapp.h"
#include "pictures/pictureapp.h"
#include "pool/poolapp.h"

namespace korvan {

class DIDAVERO : public AppState, public AppShell {
public:
    // Builds the parts and wires what each needs of the others.
    DIDAVERO();

    // ---- The parts, each built over this state and this shell.
    PictureApp pictures{*this};
    StocktakeApp stocktake{*this, *this};
    PoolApp pool{*this, *this, stocktake};
    CountingApp counting{*this, *this};
    EvaluationApp evaluation{*this, *this, counting};

    // ---- Methods of the shell. Optional arguments left out are empty.
    // Quit question and program end; with a non-empty argument it ends without question or backup.
    // Returns (empty) only when the user stays.
    Value APPQUIT(Value arg = {}) override;
    Value INIT();  // object set-up, main window
    // Builds the main window's contents; the first build (lRebuild false) then runs the main loop.
    Value PSTART(bool lRebuild = false);
    void SMENU(ui::MenuBar* oMenuBar) override;  // fills the main menu bar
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
    // The exchange file with the buttons off; false when an import took nothing in and left the
    // stocktaking file as it was (exchange::INVEXPO).
    bool EXPO(bool lExport);
    static void INITCLASS();

    // ---- The parts' methods (see their classes).
    Value FULLPICT(Value cFile = {}) { return pictures.FULLPICT(cFile); }

    bool IVOPEN(ui::Window* oParent, std::optional<bool> lReorg = {}, std::optional<bool> lZero = {}) {
        return stocktake.IVOPEN(oParent, lReorg, lZero);
    }
    DIDAVERO& OPEN() {
        stocktake.OPEN();
        return *this;
    }
    bool ISUMMS(std::optional<bool> lNoDialog = {}) { return stocktake.ISUMMS(lNoDialog); }
    void resetMonitorTotals() { stocktake.resetMonitorTotals(); }
    Value INVNEU() { return stocktake.INVNEU(); }
    Value INVFINI() { return stocktake.INVFINI(); }
    Value INVCONVERT() { return stocktake.INVCONVERT(); }
    bool INVDEL() { return stocktake.INVDEL(); }
    DIDAVERO& INVNULL() {
        stocktake.INVNULL();
        return *this;
    }
    Value RESAVE() { return stocktake.RESAVE(); }
    void showBackupsOfDamagedFile() { stocktake.showBackupsOfDamagedFile(); }
    Value SBROWSE(Value oParent = {}, Value oOwner = {}, Value aPos = {}, Value aSize = {}) {
        return stocktake.SBROWSE(oParent, oOwner, aPos, aSize);
    }
    Value RSUMMS() { return stocktake.RSUMMS(); }
    Value SAVAKTIV() { return stocktake.SAVAKTIV(); }
    void applyMainFilter(db::Table& t) { stocktake.applyMainFilter(t); }

    Value POOL2INV() { return pool.POOL2INV(); }
    bool openArticlePool(bool lRebuild) { return pool.openArticlePool(lRebuild); }

    void ISCAN(int nMode = 2) { counting.ISCAN(nMode); }
    Value SSCAN() { return counting.SSCAN(); }
    Value XSCAN() { return counting.XSCAN(); }
    void EDIT(int nKey, int nField) { counting.EDIT(nKey, nField); }
    void IEDIT(int nKey, int nField) { counting.IEDIT(nKey, nField); }
    DIDAVERO& INVSEEK(ui::Window* oParent, const Bytes& cText, ui::Window* oField, bool lSound = false) {
        counting.INVSEEK(oParent, cText, oField, lSound);
        return *this;
    }
    Value JOKSEEK(ui::Window* oOwner, const Bytes& cText) { return counting.JOKSEEK(oOwner, cText); }
    ScanLookup EANSEEK(ui::Dialog* dialog, const Bytes& cCode, ui::Window* panel) {
        return counting.EANSEEK(dialog, cCode, panel);
    }
    void IVEDIT(ui::Window* panel) { counting.IVEDIT(panel); }
    Value IVKORR() { return counting.IVKORR(); }
    Value LAGERORT() { return counting.LAGERORT(); }
    Value IVNEW(Value cArtnum = {}, Value lCopy = {}) { return counting.IVNEW(cArtnum, lCopy); }
    bool IVSEEK(const Bytes& cCode) { return counting.IVSEEK(cCode); }
    void IVSHOW(bool lEdit = false) { counting.IVSHOW(lEdit); }
    Value AWSHOW(Value lEdit = {}) { return counting.AWSHOW(lEdit); }
    Value INVSAVE() { return counting.INVSAVE(); }
    Value MONITOR() { return counting.MONITOR(); }
    Value SHOWHIST() { return counting.SHOWHIST(); }
    int SKIP(int n) { return counting.SKIP(n); }
    void SETMON() { counting.SETMON(); }
    Value LSELECT() { return counting.LSELECT(); }

    Value MINFO() { return evaluation.MINFO(); }
    Value infseek() { return evaluation.infseek(); }
    Value infact(Value n = {}) { return evaluation.infact(n); }
    Value infbrowse() { return evaluation.infbrowse(); }
    Value infset() { return evaluation.infset(); }
    Value infsums() { return evaluation.infsums(); }
};

// The one application object as the shell knows it (theApp, state/appstate.h, is the same object).
inline DIDAVERO* didavero() { return static_cast<DIDAVERO*>(theApp); }

}  // namespace korvan
