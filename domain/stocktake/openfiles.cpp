#include "domain/stocktake/openfiles.h"

#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/table/workarea.h"

namespace korvan::domain::stocktake {

db::Table* stocktaking() { return db::find(kStocktakingArea); }

db::Table* makeStocktakingCurrent() {
    db::Table* t = stocktaking();
    if (t) db::select(kStocktakingArea);
    return t;
}

void backToRecord(std::optional<uint32_t> record) {
    db::Table* t = makeStocktakingCurrent();
    if (!t) return;
    t->setOrder(1);
    if (record)
        t->goTo(*record);
    else
        t->goTop();
}

void closeAllFiles() { db::closeAll(); }

void closeAllButStocktaking() {
    // The program's work areas are numbered 1 to 255.
    for (int a = 1; a <= 255; ++a)
        if (a != kStocktakingArea && db::used(a)) db::close(a);
    makeStocktakingCurrent();
}

void closeStocktaking() { db::close(kStocktakingArea); }

void closeStockFile() {
    db::close(kStockArea);
    makeStocktakingCurrent();
}

}  // namespace korvan::domain::stocktake
