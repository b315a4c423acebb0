#pragma once
// The print of the stock lists on the shared page run. What a list takes and sums is the domain's
// (domain/lists/stockselection.h); here its rows, group and supplier sums are put on the page.

#include <filesystem>
#include <functional>

#include "domain/lists/listtotals.h"
#include "domain/lists/stockselection.h"
#include "lists/pagerun.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::lists {

namespace fs = std::filesystem;

// An order file a list could not put in place is shown as the table's own file errors are: the
// error handler's box, which may end the command. Nothing when the build failed in no such way.
void showOrderBuild(const domain::lists::OrderBuild& build);

// The print of one list, its sums and group state for each copy.
struct StockListPrint {
    StockListPrint(db::Table& table, const domain::lists::StockChoices& choices, fs::path startFolder,
                   fs::path dataFolder);
    StockListPrint(const StockListPrint&) = delete;
    StockListPrint& operator=(const StockListPrint&) = delete;

    ListHooks hooks;
    domain::lists::Records records;

    // Sums and group of the running copy (the supplier list's supplier sums are its group sums).
    domain::lists::ListTotals totals;
    bool headingDue = false;
    Bytes supplier;

private:
    // The steps of the constructor: the records and their order, the list's name and title, the
    // column and group headings, the breaks before a row, the row's figures, the sums.
    void takeRecords(const domain::lists::StockChoices& c);
    void describeList(const domain::lists::StockChoices& c);
    void putHeadings(const domain::lists::StockChoices& c);
    void putBreaks(const domain::lists::StockChoices& c);
    void putRows(const domain::lists::StockChoices& c);
    void putSums(const domain::lists::StockChoices& c);

    // The record's goods group and supplier as stored (blank when the file lacks the field).
    Bytes groupOf() const;
    Bytes supplierOf() const;
    // A goods group's bold heading line.
    void groupHeading(PageRun& r, const Bytes& name);
    // The sums line of the group that ends (nothing when it has none).
    void groupSubtotal(PageRun& r);
    // The last supplier's sums line with its rules; the group sums start again.
    void supplierSums(PageRun& r);

    domain::lists::Selection sel_;
    fs::path startFolder_, dataFolder_;
    db::Table& table_;
    int groupField_ = 0, supplierField_ = 0;
};

}  // namespace korvan::lists
