#pragma once
// The supplier filter of the stocktaking file and the stock sums, as plain functions over the open
// table; the methods OPEN and ISUMMS of the application object wrap them with their windows.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/core/decimal.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/memvar/memvar.h"
#include "platform/table/table.h"

namespace korvan::domain::stocktake {

// The position (from 1) of the first entry of the supplier list that begins with the filter text
// (letter case counting; an empty text matches the first entry); 0 when none does.
int supplierFilterNumber(const ArrayRef& list, std::string_view filter);

// Sets the filter for a filter number on the table: 1 removes any filter, 2 keeps the records
// without supplier, every other number the records whose supplier begins with the trimmed setting
// _INVCFILTER, read again at each evaluation.
void applySupplierFilter(db::Table& table, int number);

// What the main window shows of the supplier filter on the file.
struct SupplierFilterShown {
    Bytes filter;          // the filter text as the settings hold it (_INVCFILTER)
    uint32_t visible = 0;  // the records it lets through
};

// Sets the supplier filter the settings choose on the table: _INVCFILTER, found in the supplier
// list _INVAFILTER (applySupplierFilter with its number). The table stays on its record.
SupplierFilterShown filterBySupplier(db::Table& table);

// The main window's title: " Didavero " + firm + "   vom " + date + "   " + count + " Sätze".
Bytes mainTitle(std::string_view firm, Date date, uint32_t count);

// A numeric field of the current record as an exact number at its own decimals; 0 for position 0
// (a field the file lacks).
Decimal exactField(const db::Table& table, int pos);

// The stock of a record: IVSTK - IVkor, exact. A record has stock when it is above 0 (0.004 too).
inline bool hasStock(const Decimal& quantity) { return quantity.sign() > 0; }

struct StockTotals {
    Decimal value;      // quantity x EKPR over records with stock
    Decimal meanValue;  // quantity x midlek (EKPR where midlek is 0) over records with stock
    int noStock = 0;    // records whose quantity is 0 or less
    int counts = 0;     // sum of izaeh (a whole number of counts in each record)
    Decimal quantity;   // sum of the quantities over records with stock
};

// One pass over the table in its controlling order from the top, under its filter, deleted records
// included. With a location other than 0 only the records of that location are taken. step is
// called with 1, 2, ... for every record taken. The sums are exact, at the decimals of the fields
// (a value at the decimals of quantity and price together), so the order the records are taken in
// does not change them; they are rounded where they are shown.
StockTotals computeStockTotals(db::Table& table, double location, const std::function<void(uint32_t)>& step = {});

// The totals as the monitor takes them: computeStockTotals in order 1, the table's order and record
// put back afterwards. Without a filter the records are read in record order in large runs, which
// takes the same records (order 1 holds them all) and gives the same totals.
StockTotals monitorTotals(db::Table& table, double location);

// The stock sums of what the main window shows.
struct FilterSums {
    Status status;  // NotFound while the stocktaking file is not open: nothing was summed
    StockTotals totals;
};

// The sums of the stocktaking file under its filter (computeStockTotals in order 1): begin is told
// the number of records before the pass, step is called as computeStockTotals calls it. The file is
// left current in order 1 on the record it stood on, also when the pass breaks off (an order file
// found damaged; the break goes on to the caller).
FilterSums sumsOfCurrentFilter(double location, const std::function<void(uint32_t records)>& begin = {},
                               const std::function<void(uint32_t)>& step = {});

// The sales value of the photo bags: _EAI_SUM + _EAI_S2 of the store, summed exactly (each as the
// decimal its number stands for), to be rounded once where it is shown. The one sum the stock sums
// and the photo-bag counting show; a variable the store lacks counts 0.
Decimal photoBagSum(const MemvarStore& store);

// The sales value of the photo bags (_EAI_SUM + _EAI_S2) as EANFINV.XPF of the start folder holds
// it, read on its own: what the program's variables hold (from an earlier file) is neither added
// nor changed, and a variable the file lacks counts 0. status NotFound when the file is not there;
// a file that cannot be read (damaged, cut short, not a memory file of this program) answers
// Damaged or Failed with the text the photo-bag counting shows for it. The value only when ok.
struct PhotoBagValue {
    Status status;
    Decimal value;
};
PhotoBagValue photoBagValue(const std::filesystem::path& startFolder);

}  // namespace korvan::domain::stocktake
