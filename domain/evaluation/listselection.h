#pragma once
// The evaluation list's selection, free of windows: the evaluation names, the title of the fossil
// list, the dialog's count (F3) and the temporary product-group order IVTEMP in the data folder.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "domain/lists/listrecords.h"
#include "domain/lists/listtotals.h"
#include "domain/lists/stockselection.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::domain::evaluation {

// The fourteen evaluation names (code page 850), aEvalNames[n - 1] for evaluation n.
const std::array<Bytes, 14>& aEvalNames();
Bytes evalName(int n);  // "" outside 1 to 14
// The name on the dialogs' evaluation line: the fixed name, for 11 to 14 the user condition's
// title without trailing blanks.
Bytes evaluationLineName(int n);

// The title line of evaluation 7: "Fossile Artikel:  Nr. YY-MM     ".
Bytes fossilTitle(Date day);

// The figures of the evaluation list's current record: stock = ivstk - ivkor, its value = ekpr x
// stock (the purchase price, never the selling price), exact at the decimals of the fields.
class EvalRow {
public:
    explicit EvalRow(const db::Table& iv);
    Decimal stock() const;
    Decimal purchasePrice() const;
    double sellingPrice() const { return iv_.num(fPreis_); }
    lists::RowFigures figures() const;
    Bytes group() const { return Bytes(iv_.raw(fWgrupp_)); }  // as stored

private:
    const db::Table& iv_;
    int fIvstk_, fIvkor_, fEkpr_, fPreis_, fWgrupp_;
};

// The records of the evaluation list: the stocktaking file (its work area selected) from its first
// record in the order it stands in (the print sets none: the evaluation's, order 1 after a count,
// or IVTEMP) through the filter in force; with `lbest` only records with stock above 0.
lists::Records evaluationRecords(db::Table& iv, bool lbest);

// The dialog's count: order 1, from the first record through the filter in force; the value is
// purchase price x stock of the records that pass (negative stock lowers it).
struct ListCount {
    uint32_t records = 0;
    Decimal value;  // exact
};
ListCount countList(db::Table& iv, bool lbest, const std::function<void(double)>& visit = {},
                    const std::function<void(uint32_t)>& taken = {});

// Builds IVTEMP ("UPPER(iv->WGRUPP)+iv->artnum") in the data folder over every record, attaches it
// after the eight orders and makes it controlling; `progress` gets each record number read. When
// IVTEMP is attached already, the eight orders are attached again first (the filter stays), the
// new file is built under a temporary name and renamed over IVTEMP.NTX. Not built when the file
// could not be built (the table's own error, gone to the handler) or not renamed (in the outcome,
// for the dialog to show); the table then has its eight orders. When the eight can neither be
// attached again nor rebuilt, the outcome tells why and the table is left without orders.
lists::OrderBuild buildGroupedOrder(db::Table& iv, const std::filesystem::path& dataFolder,
                                    const std::function<void(uint32_t)>& progress = {});
// The same on the stocktaking file (its work area selected) in the data folder of the settings;
// nothing (and not built) while the file is not open.
lists::OrderBuild buildGroupedOrder(const std::function<void(uint32_t)>& progress);

}  // namespace korvan::domain::evaluation
