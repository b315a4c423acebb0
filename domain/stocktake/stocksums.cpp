#include "domain/stocktake/stocksums.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "domain/settings/settings.h"
#include "domain/stocktake/openfiles.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/dbfio.h"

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

Decimal exactField(const db::Table& table, int pos) {
    return pos ? Decimal::ofField(table.raw(pos), table.field(pos).decimals) : Decimal();
}

namespace {

// The fields a total reads, by position.
struct TotalsFields {
    int stk, kor, ekpr, midlek, zaeh, laort;
    explicit TotalsFields(const db::Table& t)
        : stk(t.fieldPos("IVSTK")),
          kor(t.fieldPos("IVkor")),
          ekpr(t.fieldPos("EKPR")),
          midlek(t.fieldPos("midlek")),
          zaeh(t.fieldPos("izaeh")),
          laort(t.fieldPos("LAORT")) {}
};

// The totals summed exactly, each figure at its field's decimals: whatever order the records are
// taken in, the totals come out the same.
class TotalsSum {
public:
    void take(const Decimal& stock, const Decimal& correction, const Decimal& price, const Decimal& mean,
              double counts) {
        const Decimal quantity = stock - correction;
        if (!hasStock(quantity)) {
            noStock_ += 1;
        } else {
            sum_.value += quantity * price;
            sum_.meanValue += quantity * (mean.sign() != 0 ? mean : price);
            sum_.quantity += quantity;
        }
        counts_ += int(std::lround(counts));
    }
    StockTotals totals() const {
        StockTotals t = sum_;
        t.noStock = noStock_;
        t.counts = counts_;
        return t;
    }

private:
    StockTotals sum_;
    int noStock_ = 0, counts_ = 0;
};

// The totals over every record in record order, read in large runs past the orders: the records a
// walk of order 1 without a filter takes (order 1 holds every record, deleted ones included), and,
// summed exactly, the same totals.
StockTotals totalsInRecordOrder(db::Table& table, const TotalsFields& f, double location) {
    const auto field = [&table](int pos) { return table.field(pos); };
    const db::FieldInfo stk = field(f.stk), kor = field(f.kor), ekpr = field(f.ekpr), midlek = field(f.midlek),
                        zaeh = field(f.zaeh), laort = field(f.laort);
    TotalsSum sum;
    constexpr uint32_t kRun = 2048;
    const size_t length = table.recordLength();
    std::vector<char> run(size_t(kRun) * length);
    const uint32_t count = table.recCount();
    for (uint32_t first = 1; first <= count;) {
        const uint32_t got = table.readRecords(first, std::min(kRun, count - first + 1), run.data());
        if (got == 0) break;  // the read raised its error
        for (uint32_t i = 0; i < got; ++i) {
            const char* r = run.data() + size_t(i) * length;
            const auto text = [r](const db::FieldInfo& i) { return std::string_view(r + i.offset, i.length); };
            const auto exact = [&text](const db::FieldInfo& i) { return Decimal::ofField(text(i), i.decimals); };
            if (location != 0 && db::io::parseNumber(text(laort)) != location) continue;
            sum.take(exact(stk), exact(kor), exact(ekpr), exact(midlek), db::io::parseNumber(text(zaeh)));
        }
        first += got;
    }
    return sum.totals();
}

// computeStockTotals in order 1, or the same totals in record order where that takes the same
// records (no filter).
StockTotals totalsInOrderOne(db::Table& table, double location) {
    const TotalsFields f(table);
    if (table.hasFilter() || !f.stk || !f.kor || !f.ekpr || !f.midlek || !f.zaeh || !f.laort)
        return computeStockTotals(table, location);
    return totalsInRecordOrder(table, f, location);
}

}  // namespace

StockTotals computeStockTotals(db::Table& table, double location, const std::function<void(uint32_t)>& step) {
    const TotalsFields f(table);
    TotalsSum sum;
    uint32_t n = 1;
    for (table.goTop(); !table.eof(); table.skip(1)) {
        if (location != 0 && table.num(f.laort) != location) continue;
        sum.take(exactField(table, f.stk), exactField(table, f.kor), exactField(table, f.ekpr),
                 exactField(table, f.midlek), f.zaeh ? table.num(f.zaeh) : 0);
        if (step) step(n);
        ++n;
    }
    return sum.totals();
}

StockTotals monitorTotals(db::Table& table, double location) {
    const uint32_t recno = table.recNo();
    const int order = table.setOrder(1);
    const StockTotals totals = totalsInOrderOne(table, location);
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
        // Back to the record only: the failure that broke the pass off is what the pass tells.
        if (!ended) static_cast<void>(quietly([recno] { backToRecord(recno); }));
    });
    t->setOrder(1);
    sums.totals = computeStockTotals(*t, location, step);
    ended = true;
    backToRecord(recno);
    return sums;
}

PhotoBagValue photoBagValue(const std::filesystem::path& startFolder) {
    const auto file = locateMemFile(startFolder / "EANFINV.XPF");
    PhotoBagValue r;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        r.status = Status::error(Status::Code::NotFound, {});
        return r;
    }
    // Restored into a store of its own: a file that is refused leaves it empty, and one that lacks
    // a variable leaves it out.
    MemvarStore own;
    const MemFileResult read = restoreMemFile(file, own);
    if (!read.ok()) {
        const bool failed = read.status == MemFileResult::Status::ReadFailed;
        r.status = Status::error(failed ? Status::Code::Failed : Status::Code::Damaged, utf8ToCp850(read.message));
        return r;
    }
    r.value = photoBagSum(own);
    return r;
}

Decimal photoBagSum(const MemvarStore& store) {
    // The two values exactly, as they read (a double sum of 0.1 and 0.2 is 0.30000000000000004).
    return Decimal::ofDouble(store.number("_EAI_SUM"), Decimal::kMaxFieldDecimals) +
           Decimal::ofDouble(store.number("_EAI_S2"), Decimal::kMaxFieldDecimals);
}

}  // namespace korvan::domain::stocktake
