#include "domain/lists/stocktaking.h"

#include "domain/stocktake/stocktakinglayout.h"
#include "platform/table/workarea.h"

namespace korvan::domain::lists {

db::Table* stocktakingTable() { return db::find(stocktake::kStocktakingArea); }

db::Table* selectStocktaking() {
    db::select(stocktake::kStocktakingArea);
    return stocktakingTable();
}

uint32_t stocktakingRecord() {
    const db::Table* t = stocktakingTable();
    return t ? t->recNo() : 0;
}

void backToRecord(uint32_t record) {
    if (db::Table* t = stocktakingTable()) {
        db::select(stocktake::kStocktakingArea);
        t->goTo(record);
    }
}

}  // namespace korvan::domain::lists
