/*
 * Remembers the stocktaking file's record number (0 while it is closed) and goes back to it in the
 * selected work area.
 */
#include "domain/lists/stocktaking.h"

#include "domain/stocktake/openfiles.h"

namespace korvan::domain::lists {

uint32_t stocktakingRecord() {
    const db::Table* t = stocktake::stocktaking();
    return t ? t->recNo() : 0;
}

void backToRecord(uint32_t record) {
    if (db::Table* t = stocktake::makeStocktakingCurrent()) t->goTo(record);
}

}  // namespace korvan::domain::lists
