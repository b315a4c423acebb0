#pragma once
// The stock lists' selection and sums, free of windows: which records a list takes, the order it
// walks them in, the price of a row, the count of the dialog (F3), the supplier order of list 8,
// and how the stocktaking file is put back when the dialog closes.
//
// Everything works on the open stocktaking file (alias IV) under the filter in force; texts are
// code page 850 throughout.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "domain/lists/listtotals.h"
#include "platform/core/decimal.h"
#include "platform/core/error.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/table/order.h"
#include "platform/table/table.h"

namespace korvan::domain::lists {

namespace fs = std::filesystem;

// The titles of the lists by number (1 to 8), code page 850. List 7 keeps its title but is never
// offered.
Bytes listTitle(int list);
const std::array<Bytes, 8>& aListTitles();

// The choices of the stock list dialog, with the defaults it opens with.
struct StockChoices {
    int list = 1;                  // 1 to 6 or 8
    Bytes artnr = Bytes(13, ' ');  // article numbers beginning with it (trimmed); blank takes all
    Bytes artgr = Bytes(13, ' ');  // product groups beginning with it (trimmed); blank takes all
    double maxwert = 0;            // lower bound of the purchase value, always applied
    int lort = 0;                  // storage location; 0 takes every location
    bool lobest = false;           // list 1: articles without stock too
    bool lnolief = false;          // the print takes records without supplier too
    bool lmek = false;             // purchase basis: the mean purchase price where it is not 0
    bool lvk = false;              // row price: the net selling price
    bool artsort = false;          // order by article name
    bool wgsp = false;             // order by product group, with group sums
    bool lsoll = false;            // print the target column

    static StockChoices forList(int list);
};

// Whether a value reaches a limit, compared free of the noise of binary fractions (as the
// expression evaluator compares numbers) and without rounding: 100.00 reaches 100, 99.995 does not.
bool reaches(double value, double limit);
// The same for an exact value: compared with the limit as it was typed.
bool reaches(const Decimal& value, double limit);

// The values of the current record of a table and the record test of a list.
class Selection {
public:
    // The VAT rates are read from the settings.
    Selection(db::Table& table, const StockChoices& choices);
    Selection(db::Table& table, const StockChoices& choices, double rate1, double rate2);

    // The figures exact, at the decimals of their fields (products at those of both factors).
    Decimal stock() const;          // ivstk - ivkor
    Decimal target() const;         // zuga - abga
    Decimal purchaseBasis() const;  // midlek with lmek where it is not 0, else ekpr
    Decimal purchaseValue() const { return purchaseBasis() * stock(); }
    double vatRate() const;  // by stsatz: 0 none, 1 the first rate, any other the second
    // preis / (100 + rate) * 100 when stink (at kNetDecimals), else preis.
    Decimal netPrice() const;
    Decimal rowPrice() const { return choices_.lvk ? netPrice() : purchaseBasis(); }
    // What the printed row adds to the list's sums: its stock and its value at the row price; on
    // the differences list (3) the value of stock minus target, and the target. A value at the net
    // price is quantity x preis x 100 / (100 + rate), divided once at kNetDecimals.
    RowFigures row() const;

    // The decimals a division by 100 + rate is carried to: far below what a sum shows.
    static constexpr int kNetDecimals = 12;

    // The record test; `printing` adds the supplier test that the count leaves out.
    bool taken(bool printing) const;

    db::Table& table() const { return table_; }
    const StockChoices& choices() const { return choices_; }

private:
    db::Table& table_;
    StockChoices choices_;
    Bytes artnr_, artgr_;  // trimmed
    double rate1_, rate2_;
    int fArtnum_, fWgrupp_, fLiferant_, fLaort_, fIvstk_, fIvkor_, fZuga_, fAbga_, fMidlek_, fEkpr_, fPreis_, fStink_,
        fStsatz_, fIvneu_;
};

// The order a list walks in (1, 2 with artsort, 4 with wgsp; wgsp wins). List 8 uses `liefer`.
int listOrder(const StockChoices& choices);

// How the build of an order ended. When the new file could not take the place of the old one, the
// status is Failed and its failure names the old file and the system's error number (DBFNTX,
// RENAME, may default): the dialog raises it as the table's own file errors are raised.
struct OrderBuild {
    bool built = false;  // the new order is attached and controlling
    Status status;

    explicit operator bool() const { return built; }
};

// The error of an order file that could not be replaced.
ErrorRecord notReplacedError(const fs::path& file, int osCode);

// The supplier order of list 8: "liefer.ntx" in the start folder, key "iv->liferant", built anew
// and made the controlling order. When it is attached already (a later copy), the data folder's
// orders are attached again first, the new file is built under a temporary name and renamed over
// the old one. A failed build of the file goes to the error handler (the table's own error); a
// failed rename is in the outcome. Either way the table keeps the order it had.
OrderBuild buildSupplierOrder(db::Table& table, const fs::path& startFolder, const fs::path& dataFolder);

// Puts an order file built under the name `building` in place of `target` (renamed over it, so
// the file under the target name is always whole), opens it and makes it the controlling order.
// A failed rename removes the new file and is in the outcome.
OrderBuild attachReplacing(db::Table& table, db::OrderPtr built, const fs::path& building, const fs::path& target);

struct CountHooks {
    std::function<void(double running)> visit;  // before each record: 0, 1, 2, ...
    std::function<void(int taken)> taken;       // after each record taken
};

struct CountOutcome {
    int records = 0;
    Decimal value;  // the sum of the purchase values, exact
};

// The stocktaking file as the stock list dialog of `list` opens on it: its work area selected; the
// supplier list (8) walks every record, so the filter in force is dropped. nullptr while the file
// is not open.
db::Table* openStockList(int list);

// The first record of a list: the stocktaking file (its work area selected) in the list's order,
// for the supplier list the supplier order built anew (buildSupplierOrder), at its first record.
OrderBuild startStockList(db::Table& table, const StockChoices& choices, const fs::path& startFolder,
                          const fs::path& dataFolder);

// The count of the dialog: order 1 from the top, the record test without the supplier step.
CountOutcome countSelection(db::Table& table, const StockChoices& choices, const CountHooks& hooks = {});

// Records the table's filter lets through, deleted ones included, and among them those without
// supplier; the record pointer is put back.
struct VisibleRecords {
    uint32_t all = 0;
    uint32_t noSupplier = 0;
};
VisibleRecords visibleRecords(db::Table& table);

// The title text after "Didavero:".
Bytes listTitleText(const StockChoices& choices);

// Leaving the dialog: the data folder's eight orders attached again (dropping `liefer`), order 1,
// the main window's supplier filter, the first record. Answers why the orders could be neither
// attached nor built anew (the table is without orders then).
Status restoreStocktakingFile(db::Table& table, const fs::path& dataFolder);
// The same for the stocktaking file in its work area (selected), with the data folder of the
// settings; nothing (ok) while the file is not open.
Status restoreStocktakingFile();

}  // namespace korvan::domain::lists
