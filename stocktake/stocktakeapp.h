#pragma once
// The application object as the stocktaking file's operations see it.
// The methods below are defined in this folder; the layers of the application object are
// described in state/appstate.h.

#include <optional>

#include "pictures/pictureapp.h"

namespace korvan::db {
class Table;
}

namespace korvan {

class StocktakeApp : public PictureApp {
public:
    // ---- Methods. Optional arguments left out are empty.
    // Opens (creates, restructures, packs, zeroes, reindexes) the stocktaking file; always true.
    bool IVOPEN(ui::Window* oParent, std::optional<bool> lReorg = {}, std::optional<bool> lZero = {});
    StocktakeApp& OPEN();                                             // full re-open under the supplier filter
    // Stock sums; the result window unless lNoDialog is true; always true.
    bool ISUMMS(std::optional<bool> lNoDialog = {});
    // Sets the monitor totals from the stocktaking file as it is now (the stock sums without their
    // windows); every operation that replaces or fills the file ends with it.
    void resetMonitorTotals();
    Value INVNEU();
    Value INVFINI();
    Value INVCONVERT();
    bool INVDEL();                                                // deletion dialog
    StocktakeApp& INVNULL();                                          // zeroing of all counts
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
    // Whether the main window's supplier filter is on the open stocktaking file.
    static bool mainFilterOn();
    // ---- What the stocktaking file's operations need of the folders above (overridden there).
    // The monitor window shows the monitor totals (counting/monitorwindow.cpp).
    virtual void SETMON() = 0;
    // Opens the article pool, a rebuild first making its orders anew; false when it cannot
    // (pool/pool.cpp GHOPEN).
    virtual bool openArticlePool(bool lRebuild) = 0;
};

}  // namespace korvan
