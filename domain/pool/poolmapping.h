#pragma once
// The filling of the stocktaking file from the article pool: the mapping of a pool record into a
// stocktaking record, the values the pool search hands back, the creation of one scanned article
// and the import of the whole pool. Window-free; the progress is a hook.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::domain::pool {

// The mapping of the current pool record into the current stocktaking record (freshly appended):
// ivneu "J", ARTNUM, WGRUPP, ARTBEZ, TEX1, EKPR, Stsatz, PREIS, Stink, LAORT.
void fillFromPool(db::Table& stocktaking, db::Table& pool, bool distributor, double laort);

// PoolPickResult: the article values the pool search hands back for the current pool record:
// article number, product group, description, article text, purchase price, VAT class, sales
// price, price includes VAT; in the wholesaler layout followed by search code, order number and an
// empty value.
Value pickResult(db::Table& pool, bool distributor);

// The automatic creation of a scanned code from the open pool (order 1 on the article number):
// true when the pool holds the code (its article number equals the code without trailing blanks,
// at most 13 characters) and the stocktaking file holds no article of that number at any storage
// location, whatever its filter; the record is then appended with the mapping, selected and current
// in the stocktaking file's area. A write that fails is answered in status (created stays false).
struct PoolCreation {
    bool created = false;
    Status status;
};
PoolCreation createFromPool(db::Table& pool, db::Table& stocktaking, int stocktakingArea, const Bytes& code,
                            bool distributor, double laort);

// The import of the whole pool: every pool record in record order whose article number the
// stocktaking file does not hold yet (at any storage location, whatever filter is set) is appended
// with the mapping, and the stocktaking file committed. Its filter is cleared. The tables' failures
// never reach the error handler: the first one ends the import, and the stocktaking file goes back
// to its commit before the import (Table::revert).
struct PoolImport {
    uint32_t imported = 0;  // records appended (before a failure: what the revert took back)
    Status status;          // what ended the import early
    bool asBefore = false;  // after a failure: the stocktaking file and its orders are as before
};
PoolImport importPool(db::Table& pool, db::Table& stocktaking, bool distributor, double laort,
                      const std::function<void(uint32_t recno)>& advance = {});

}  // namespace korvan::domain::pool
