#include "domain/lists/listrecords.h"

#include "domain/lists/stocktaking.h"

namespace korvan::domain::lists {

Records stocktakingRecords(int order, std::function<bool()> accept) {
    Records r;
    r.position = [] { return stocktakingRecord(); };
    r.restore = [](uint32_t rec) { backToRecord(rec); };
    r.first = [order] {
        if (stocktakingTable()) {
            db::Table* t = selectStocktaking();
            t->setOrder(order);
            t->goTop();
        }
    };
    r.eof = [] {
        const db::Table* t = stocktakingTable();
        return !t || t->eof();
    };
    r.next = [] { stocktakingTable()->skip(1); };
    r.accept = accept ? std::move(accept) : [] { return true; };
    r.artnum = [] { return stocktakingTable()->get("ARTNUM").text(); };
    r.artbez = [] { return stocktakingTable()->get("ARTBEZ").text(); };
    return r;
}

}  // namespace korvan::domain::lists
