#pragma once
// The application object's part for the stocktaking file's operations (one part of DIDAVERO; the
// parts are described in state/appstate.h). Its methods are defined in this folder.

#include <functional>
#include <optional>

#include "state/appstate.h"

namespace korvan::db {
class Table;
}

namespace korvan::domain::stocktake {
struct SupplierFilterShown;
}

namespace korvan {

class StocktakeApp {
public:
    // What the stocktaking file's operations need of the parts above this one; the application
    // object wires them (frame/didavero.h). Unset, the monitor is not shown and the pool not opened.
    struct Above {
        // The monitor window shows the monitor totals (counting/monitorwindow.cpp).
        std::function<void()> SETMON;
        // Opens the article pool, a rebuild first making its orders anew; false when it cannot
        // (pool/pool.cpp GHOPEN).
        std::function<bool(bool lRebuild)> openArticlePool;
    };

    StocktakeApp(AppState& state, AppShell& shell);
    StocktakeApp(const StocktakeApp&) = delete;
    StocktakeApp& operator=(const StocktakeApp&) = delete;
    ~StocktakeApp();

    // ---- Methods. Optional arguments left out are empty.
    // Opens (creates, restructures, packs, zeroes, reindexes) the stocktaking file; always true.
    bool IVOPEN(ui::Window* oParent, std::optional<bool> lReorg = {}, std::optional<bool> lZero = {});
    StocktakeApp& OPEN();  // full re-open under the supplier filter
    // Stock sums; the result window unless lNoDialog is true; always true.
    bool ISUMMS(std::optional<bool> lNoDialog = {});
    // Sets the monitor totals from the stocktaking file as it is now (the stock sums without their
    // windows); every operation that replaces or fills the file ends with it.
    void resetMonitorTotals();
    Value INVNEU();
    Value INVFINI();
    Value INVCONVERT();
    bool INVDEL();            // deletion dialog
    StocktakeApp& INVNULL();  // zeroing of all counts
    Value RESAVE();
    // The backup viewer for an open that found the stocktaking file damaged: as RESAVE, but the
    // file is not opened again at its end; the open that asked tries again.
    void showBackupsOfDamagedFile();
    Value SBROWSE(Value oParent = {}, Value oOwner = {}, Value aPos = {}, Value aSize = {});
    Value RSUMMS();
    Value SAVAKTIV();
    // Sets the main window's supplier filter from _INVCFILTER on the stocktaking file t and shows it
    // with the number of records it lets through.
    void applyMainFilter(db::Table& t);
    // Shows the supplier filter set on the stocktaking file with the number of records it lets
    // through in the main window's filter field.
    void showMainFilter(const domain::stocktake::SupplierFilterShown& shown);
    // ---- The parts above, through their hooks.
    void SETMON() {
        if (above.SETMON) above.SETMON();
    }
    bool openArticlePool(bool lRebuild) { return above.openArticlePool && above.openArticlePool(lRebuild); }

    AppState& state;  // the state of the application object this part belongs to
    AppShell& shell;  // the main window's operations
    Above above;

    // The stocktaking part of the application object whose state is app; nullptr when app is none
    // or has no such part.
    static StocktakeApp* of(AppState* app);
};

}  // namespace korvan
