/*
 * Builds the Records callbacks over the stocktaking file, each looking the table up anew through
 * stocktake::stocktaking() when called.
 */
#include "domain/lists/listrecords.h"

#include "domain/lists/stocktaking.h"
#include "domain/stocktake/openfiles.h"

namespace korvan::domain::lists {

Records stocktakingRecords(int order, std::function<bool()> accept) {
    Records r;
    r.position = [] { return stocktakingRecord(); };
    r.restore = [](uint32_t rec) { backToRecord(rec); };
    r.first = [order] {
        // Without an open stocktaking file, first does nothing, and eof then answers true, so the
        // walk ends at once.
        if (stocktake::stocktaking()) {
            db::Table* t = stocktake::makeStocktakingCurrent();
            t->setOrder(order);
            t->goTop();
        }
    };
    r.eof = [] {
        const db::Table* t = stocktake::stocktaking();
        return !t || t->eof();
    };
    r.next = [] { stocktake::stocktaking()->skip(1); };
    // A missing selection accepts every record.
    r.accept = accept ? std::move(accept) : [] { return true; };
    r.artnum = [] { return stocktake::stocktaking()->get("ARTNUM").text(); };
    r.artbez = [] { return stocktake::stocktaking()->get("ARTBEZ").text(); };
    return r;
}

}  // namespace korvan::domain::lists
