#include "domain/exchange/wholefile.h"

#include "platform/core/error.h"
#include "platform/table/context.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocksums.h"

namespace korvan::domain::exchange {

WholeFile::WholeFile(db::Table& table) : table_(table), had_(table.hasFilter()), text_(table.filterText()) {
    if (had_) table_.clearFilter();
}

void WholeFile::restore() {
    if (!had_) return;
    had_ = false;
    // The main window's supplier filter is set again from its settings, as the main window sets it;
    // any other filter with a condition text is set again from that text.
    stocktake::applySupplierFilter(table_,
                                   stocktake::supplierFilterNumber(settings::INVAFILTER(), settings::INVCFILTER()));
    if (table_.filterText() == text_) return;
    ErrorRecord error;
    if (text_.empty() || !db::setExprFilter(table_, text_, error)) table_.clearFilter();
}

}  // namespace korvan::domain::exchange
