#include "domain/stocktake/stocksums.h"

#include <cmath>

#include "domain/settings/settings.h"
#include "domain/stocktake/openfiles.h"
#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"

namespace korvan::domain::stocktake {

int supplierFilterNumber(const ArrayRef& list, std::string_view filter) {
    if (!list) return 0;
    for (size_t i = 0; i < list->size(); ++i) {
        const Value& entry = (*list)[i];
        if (entry.isText() && entry.text().compare(0, filter.size(), filter) == 0 &&
            entry.text().size() >= filter.size())
            return int(i) + 1;
    }
    return 0;
}

void applySupplierFilter(db::Table& table, int number) {
    const int field = table.fieldPos("LIFERANT");
    if (number == 1 || field == 0) {
        table.clearFilter();
        return;
    }
    if (number == 2) {
        table.setFilter([&table, field] { return isEmptyText(table.raw(field)); }, "EMPTY(iv->liferant)");
        return;
    }
    table.setFilter(
        [&table, field] {
            // The runtime's "=": the supplier begins with the trimmed filter text; an empty text is true.
            const Value* v = memvars().find("_INVCFILTER");
            std::string_view filter = v && v->isText() ? std::string_view(v->text()) : std::string_view();
            while (!filter.empty() && filter.back() == ' ') filter.remove_suffix(1);
            return prefixEquals(table.raw(field), filter);
        },
        "iv->liferant = Trim(m->_INVCFILTER )");
}

SupplierFilterShown filterBySupplier(db::Table& table) {
    SupplierFilterShown shown;
    shown.filter = settings::INVCFILTER();
    applySupplierFilter(table, supplierFilterNumber(settings::INVAFILTER(), shown.filter));
    shown.visible = table.count();
    return shown;
}

Bytes mainTitle(std::string_view firm, Date date, uint32_t count) {
    return cp(u8" Didavero ") + trim(firm) + cp(u8"   vom ") + dtoc(date) + "   " + std::to_string(count) +
           cp(u8" Sätze");
}

StockTotals computeStockTotals(db::Table& table, double location, const std::function<void(uint32_t)>& step) {
    StockTotals t;
    const int stk = table.fieldPos("IVSTK"), kor = table.fieldPos("IVkor"), ekpr = table.fieldPos("EKPR");
    const int midlek = table.fieldPos("midlek"), zaeh = table.fieldPos("izaeh"), laort = table.fieldPos("LAORT");
    uint32_t n = 1;
    for (table.goTop(); !table.eof(); table.skip(1)) {
        if (location != 0 && table.num(laort) != location) continue;
        const double quantity = roundHalfAway(table.num(stk) - table.num(kor), 2);
        if (quantity <= 0) {
            t.noStock += 1;
        } else {
            const double price = table.num(ekpr);
            const double mean = table.num(midlek);
            t.value += quantity * price;
            t.meanValue += quantity * (mean != 0 ? mean : price);
            t.quantity += quantity;
        }
        t.counts += int(std::lround(table.num(zaeh)));
        if (step) step(n);
        ++n;
    }
    return t;
}

StockTotals monitorTotals(db::Table& table, double location) {
    const uint32_t recno = table.recNo();
    const int order = table.setOrder(1);
    const StockTotals totals = computeStockTotals(table, location);
    table.setOrder(order);
    table.goTo(recno);
    return totals;
}

FilterSums sumsOfCurrentFilter(double location, const std::function<void(uint32_t records)>& begin,
                               const std::function<void(uint32_t)>& step) {
    FilterSums sums;
    db::Table* t = makeStocktakingCurrent();
    if (!t) {
        sums.status = notOpen();
        return sums;
    }
    if (begin) begin(t->recCount());
    const uint32_t recno = t->recNo();
    // A pass broken off leaves the file on the record it began on, as the end does: nothing (a
    // browse painting) reads on from where it stopped.
    bool ended = false;
    ScopeExit brokenOff([&ended, recno] {
        if (!ended) quietly([recno] { backToRecord(recno); });
    });
    t->setOrder(1);
    sums.totals = computeStockTotals(*t, location, step);
    ended = true;
    backToRecord(recno);
    return sums;
}

std::optional<double> photoBagValue(const std::filesystem::path& startFolder) {
    const auto file = locateMemFile(startFolder / "EANFINV.XPF");
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return std::nullopt;
    restoreMemFile(file);
    return memvars().number("_EAI_SUM") + memvars().number("_EAI_S2");
}

}  // namespace korvan::domain::stocktake
