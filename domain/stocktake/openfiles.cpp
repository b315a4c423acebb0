/*
 * Gives the dialogs their way into the stocktaking work area: each function looks the table up
 * through db::find and does nothing, or answers nullptr, 0 or false, when it is not open.
 * Functions that change what the window shows select the area through makeStocktakingCurrent
 * first, while currentOrder, filterOn and closeOrders only read through stocktaking(), so the
 * current area stays as it was.
 */
#include "domain/stocktake/openfiles.h"

#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stocksums.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"

namespace korvan::domain::stocktake {

db::Table* stocktaking() { return db::find(kStocktakingArea); }

// When the file is not open, no area is selected, so the current work area is left unchanged.
db::Table* makeStocktakingCurrent() {
    db::Table* t = stocktaking();
    if (t) db::select(kStocktakingArea);
    return t;
}

void backToRecord(std::optional<uint32_t> record) {
    db::Table* t = makeStocktakingCurrent();
    if (!t) return;
    t->setOrder(1);
    if (record) t->goTo(*record);
    else t->goTop();
}

void closeAllFiles() { db::closeAll(); }

void closeAllButStocktaking() {
    // The program's work areas are numbered 1 to 255.
    for (int a = 1; a <= 255; ++a)
        if (a != kStocktakingArea && db::used(a)) db::close(a);
    makeStocktakingCurrent();
}

Status notOpen() {
    return Status::error(Status::Code::NotFound, Bytes(kStocktakingFile) + cp(u8" ist nicht geöffnet."));
}

// The order matters: every area is closed before openFile, so the open starts empty. The filter is
// set before order 1 and before shown sees the file. The final close removes whatever openPool
// opened.
Status openForCounting(const CountingOpenSteps& steps) {
    closeAllFiles();
    if (steps.openFile) steps.openFile();
    db::Table* t = makeStocktakingCurrent();
    if (!t) return notOpen();
    const SupplierFilterShown filter = filterBySupplier(*t);
    t->setOrder(1);
    if (steps.shown) steps.shown(*t, filter);
    if (steps.openPool) steps.openPool();
    closeAllButStocktaking();
    return Status::okay();
}

void showByArticleNumber() {
    if (db::Table* t = makeStocktakingCurrent()) t->setOrder(1);
}

void showInOrder(int order) {
    if (db::Table* t = makeStocktakingCurrent()) t->setOrder(order);
}

int currentOrder() {
    const db::Table* t = stocktaking();
    return t ? t->currentOrder() : 0;
}

void showFromTop() {
    if (db::Table* t = makeStocktakingCurrent()) t->goTop();
}

std::optional<SupplierFilterShown> showBySupplier() {
    db::Table* t = makeStocktakingCurrent();
    if (!t) return std::nullopt;
    return filterBySupplier(*t);
}

bool filterOn() {
    const db::Table* t = stocktaking();
    return t && t->hasFilter();
}

void showAllSuppliers() {
    if (db::Table* t = makeStocktakingCurrent()) t->clearFilter();
}

void closeOrders() {
    if (db::Table* t = stocktaking()) t->clearOrders();
}

void closeStockFile() {
    db::close(kStockArea);
    makeStocktakingCurrent();
}

}  // namespace korvan::domain::stocktake
