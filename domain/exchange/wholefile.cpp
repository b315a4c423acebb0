/*
 * WholeFile keeps the table's filter when it is made and clears it; restore() puts it back once
 * through KeptFilter::setOn.
 */
#include "domain/exchange/wholefile.h"

#include "domain/settings/settings.h"
#include "domain/stocktake/stocksums.h"
#include "platform/core/error.h"
#include "platform/table/context.h"

namespace korvan::domain::exchange {

KeptFilter KeptFilter::of(const db::Table* table) {
    if (!table || !table->hasFilter()) return {};
    return {true, table->filterText()};
}

void KeptFilter::setOn(db::Table& table) const {
    if (!had) return;
    stocktake::applySupplierFilter(table,
                                   stocktake::supplierFilterNumber(settings::INVAFILTER(), settings::INVCFILTER()));
    // The supplier filter is set first. If the text then already matches, nothing more is done;
    // otherwise the kept text is set, and an empty or rejected text leaves no filter.
    if (table.filterText() == text) return;
    if (text.empty() || !db::setExprFilter(table, text)) table.clearFilter();
}

WholeFile::WholeFile(db::Table& table) : table_(table), kept_(KeptFilter::of(&table)) {
    if (kept_.had) table_.clearFilter();
}

void WholeFile::restore() {
    if (!kept_.had) return;
    kept_.setOn(table_);
    // Clearing kept_ makes a second restore(), such as the destructor's, do nothing.
    kept_ = {};
}

}  // namespace korvan::domain::exchange
