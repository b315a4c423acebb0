// Every sum a user reads of the same records is the same exact sum, rounded once half away from
// zero: the monitor, the sums window (F7), a stock list's count and printed sums, the evaluation
// list's count and printed sums, the screen's column sums and its stock value. The expected sums
// are worked out by the tests in whole numbers.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/evaluation/evaluation.h"
#include "domain/evaluation/extracriteria.h"
#include "domain/evaluation/listselection.h"
#include "domain/lists/listrecords.h"
#include "domain/lists/listtotals.h"
#include "domain/lists/stockfixture.h"
#include "domain/lists/stockselection.h"
#include "domain/stocktake/stocksums.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/number.h"
#include "platform/core/text.h"

namespace korvan::domain::evaluation {
namespace {

using korvan::testing::StockFile;
using korvan::testing::StockRow;

// The stocktaking layout with other decimals for some fields (same widths, so the record length
// stays and the program opens the file).
std::vector<db::FieldSpec> layoutWithDecimals(const std::map<std::string, int>& decimals) {
    std::vector<db::FieldSpec> fields = stocktake::stocktakingFields();
    for (db::FieldSpec& f : fields)
        if (auto it = decimals.find(upper(f.name)); it != decimals.end()) f.decimals = it->second;
    return fields;
}

// A sum in units of 10^-scale as the text a list shows at two decimals, rounded half away from zero
// by whole-number arithmetic.
std::string shownAtCents(long long units, int scale) {
    long long divisor = 1;
    for (int i = 2; i < scale; ++i) divisor *= 10;
    const bool negative = units < 0;
    const long long a = negative ? -units : units;
    const long long cents = (a + divisor / 2) / divisor;
    std::string frac = std::to_string(cents % 100);
    if (frac.size() < 2) frac = "0" + frac;
    return (negative && cents ? "-" : "") + std::to_string(cents / 100) + "." + frac;
}

Bytes shown(const Decimal& sum) { return alltrim(str(sum, 13, 2)); }

// The printed sums of a stock list: the rows the print takes, added up as its sums are.
Decimal printedStockList(db::Table& t, const lists::StockChoices& c) {
    t.setOrder(lists::listOrder(c));
    const lists::Selection sel(t, c, 19, 7);
    lists::ListTotals totals;
    totals.start();
    for (t.goTop(); !t.eof(); t.skip(1))
        if (sel.taken(true)) totals.add(sel.row());
    return totals.value();
}

// The printed sums of the evaluation list over the records its walk takes.
Decimal printedEvaluationList(db::Table& t, bool lbest) {
    lists::Records records = evaluationRecords(t, lbest);
    const EvalRow row(t);
    lists::ListTotals totals;
    totals.start();
    for (records.first(); !records.eof(); records.next())
        if (records.accept()) totals.add(row.figures());
    return totals.value();
}

// Every total of the whole file a user reads, by where it is read.
std::map<std::string, Bytes> everyTotal(StockFile& file) {
    db::Table& t = file.table();
    std::map<std::string, Bytes> out;
    out["monitor"] = shown(stocktake::monitorTotals(t, 0).value);
    out["F7"] = shown(stocktake::sumsOfCurrentFilter(0).totals.value);
    lists::StockChoices list1 = lists::StockChoices::forList(1);
    out["list 1 count"] = shown(lists::countSelection(t, list1).value);
    list1.lnolief = true;
    out["list 1 printed"] = shown(printedStockList(t, list1));
    list1.wgsp = true;
    out["list 1 printed by group"] = shown(printedStockList(t, list1));
    out["evaluation list count"] = shown(countList(t, true).value);
    out["evaluation list printed"] = shown(printedEvaluationList(t, true));
    out["extra filter count"] = shown(countCriteria(t, Criteria{}).value);
    t.clearFilter();
    out["column sums"] = shown(columnSums(t).wert);
    out["evaluation screen"] = shown(runPass(t, makeDate(2026, 12, 12)).nwert);
    return out;
}

void expectEverywhere(const std::map<std::string, Bytes>& totals, const std::string& expected) {
    for (const auto& [where, text] : totals) EXPECT_EQ(text, expected) << where;
}

// 45 x 2.50 x 0.07 = 7.875: 7.88 wherever it is read.
TEST(ExactSums, FortyFiveRecordsShowOneSumEverywhere) {
    static const Bytes supplier = cp(u8"Bäcker Weiß");
    std::vector<std::string> numbers;
    for (int i = 1; i <= 45; ++i) numbers.push_back(std::to_string(1000 + i));
    std::vector<StockRow> rows;
    for (const std::string& n : numbers)
        rows.push_back({.artnum = n.c_str(), .liferant = supplier.c_str(), .ivstk = 2.50, .ekpr = 0.07});
    StockFile file(rows);
    expectEverywhere(everyTotal(file), shownAtCents(45 * 250 * 7, 4));
    EXPECT_EQ(shownAtCents(45 * 250 * 7, 4), "7.88");
}

// A purchase price of three decimals (EKPR N(10,3)): 10 x 2.004 = 20.04 wherever it is read.
TEST(ExactSums, APriceOfThreeDecimalsKeepsThem) {
    std::vector<std::string> numbers;
    for (int i = 1; i <= 10; ++i) numbers.push_back(std::to_string(2000 + i));
    std::vector<StockRow> rows;
    for (const std::string& n : numbers)
        rows.push_back({.artnum = n.c_str(), .liferant = "L", .ivstk = 1, .ekpr = 2.004});
    StockFile file(std::vector<StockRow>{});
    file.remake(layoutWithDecimals({{"EKPR", 3}}), rows);
    ASSERT_EQ(file.table().field(file.table().fieldPos("EKPR")).decimals, 3);
    expectEverywhere(everyTotal(file), shownAtCents(10 * 100 * 2004, 5));
    EXPECT_EQ(shownAtCents(10 * 100 * 2004, 5), "20.04");
    const stocktake::StockTotals totals = stocktake::monitorTotals(file.table(), 0);
    EXPECT_EQ(shown(totals.meanValue), "20.04");
    EXPECT_EQ(alltrim(str(totals.quantity, 13, 0)), "10");
}

// A quantity above 0 has stock, however small: IVSTK N(9,3) holding 0.004.
TEST(ExactSums, AQuantityOfAFewThousandthsHasStock) {
    StockFile file(std::vector<StockRow>{});
    file.remake(layoutWithDecimals({{"IVSTK", 3}, {"IVKOR", 3}}),
                {{.artnum = "1", .liferant = "L", .ivstk = 0.004, .ekpr = 10},
                 {.artnum = "2", .liferant = "L", .ivstk = 0, .ekpr = 10},
                 {.artnum = "3", .liferant = "L", .ivstk = 0.004, .ivkor = 0.004, .ekpr = 10}});
    db::Table& t = file.table();
    const stocktake::StockTotals totals = stocktake::monitorTotals(t, 0);
    EXPECT_EQ(totals.noStock, 2) << "records 2 and 3 are without stock, record 1 is not";
    EXPECT_EQ(totals.quantity, Decimal::ofField("0.004", 3));
    EXPECT_EQ(totals.value, Decimal::ofField("0.04", 2));
    EXPECT_EQ(stocktake::sumsOfCurrentFilter(0).totals.noStock, 2);

    // The list of articles with stock (1) takes record 1, the list without stock (4) the others.
    const auto taken = [&t](int list) {
        const lists::Selection sel(t, lists::StockChoices::forList(list), 19, 7);
        std::vector<uint32_t> recs;
        t.setOrder(1);
        for (t.goTop(); !t.eof(); t.skip(1))
            if (sel.taken(false)) recs.push_back(t.recNo());
        return recs;
    };
    EXPECT_EQ(taken(1), (std::vector<uint32_t>{1}));
    EXPECT_EQ(taken(4), (std::vector<uint32_t>{2, 3}));
    // The evaluation list "with stock only" and the evaluation pass count the same way.
    EXPECT_EQ(countList(t, true).records, 1u);
    const PassResult pass = runPass(t, makeDate(2026, 12, 12));
    EXPECT_EQ(pass.nobest, 2u);
    EXPECT_EQ(pass.nmenge, Decimal::ofField("0.004", 3));
}

// 3,000 records with half-cent values: every list's sum is the exact one, rounded once, with and
// without the filter on the records without supplier.
TEST(ExactSums, ThreeThousandRecordsWithHalfCentsAcrossTheLists) {
    struct Figures {
        long long stock, target, price;  // hundredths
        bool supplier, fresh;
    };
    std::vector<Figures> figures;
    std::vector<std::string> numbers;
    std::vector<StockRow> rows;
    for (int i = 0; i < 3000; ++i) {
        Figures f;
        f.stock = 50 + 100 * (i % 9);                                    // 0.50 .. 8.50
        f.target = i % 4 == 0 ? f.stock : f.stock + 100 * (i % 3) + 50;  // a difference on 3 in 4
        f.price = 1 + (i * 37) % 997;                                    // 0.01 .. 9.97, often odd cents: half cents
        f.supplier = i % 2 == 0;
        f.fresh = i % 5 == 1;
        figures.push_back(f);
        numbers.push_back(std::to_string(100000 + i));
    }
    for (size_t i = 0; i < figures.size(); ++i) {
        const Figures& f = figures[i];
        rows.push_back({.artnum = numbers[i].c_str(),
                        .wgrupp = i % 3 ? "A" : "B",
                        .liferant = f.supplier ? "L" : "",
                        .ivstk = double(f.stock) / 100,
                        .zuga = double(f.target) / 100,
                        .ekpr = double(f.price) / 100,
                        .ivneu = f.fresh ? "N" : ""});
    }
    StockFile file(rows);
    db::Table& t = file.table();

    // The expected sums in ten-thousandths, by list: counts and prints sum stock x price; the
    // differences list prints (stock - target) x price.
    struct Expected {
        long long count = 0, printed = 0;
    };
    const auto expected = [&figures](int list, bool onlyWithoutSupplier) {
        Expected e;
        for (const Figures& f : figures) {
            if (onlyWithoutSupplier && f.supplier) continue;
            if (list == 3 && f.stock == f.target) continue;
            if (list == 5 && !f.fresh) continue;
            e.count += f.stock * f.price;
            e.printed += (list == 3 ? f.stock - f.target : f.stock) * f.price;
        }
        return e;
    };
    int halfCents = 0;
    for (bool withoutSupplier : {false, true}) {
        stocktake::applySupplierFilter(t, withoutSupplier ? 2 : 1);
        for (int list : {1, 2, 3, 5}) {
            const Expected e = expected(list, withoutSupplier);
            halfCents += e.count % 100 == 50;
            lists::StockChoices c = lists::StockChoices::forList(list);
            c.lnolief = true;
            EXPECT_EQ(shown(lists::countSelection(t, c).value), shownAtCents(e.count, 4)) << list << withoutSupplier;
            EXPECT_EQ(shown(printedStockList(t, c)), shownAtCents(e.printed, 4)) << list << withoutSupplier;
            c.wgsp = true;
            EXPECT_EQ(shown(printedStockList(t, c)), shownAtCents(e.printed, 4)) << list << withoutSupplier;
        }
        const Expected all = expected(1, withoutSupplier);
        EXPECT_EQ(shown(stocktake::monitorTotals(t, 0).value), shownAtCents(all.count, 4));
        EXPECT_EQ(shown(stocktake::sumsOfCurrentFilter(0).totals.value), shownAtCents(all.count, 4));
        EXPECT_EQ(shown(countList(t, true).value), shownAtCents(all.count, 4));
        EXPECT_EQ(shown(printedEvaluationList(t, false)), shownAtCents(all.count, 4));
        EXPECT_EQ(shown(countCriteria(t, Criteria{}).value), shownAtCents(all.count, 4));
        EXPECT_EQ(shown(columnSums(t).wert), shownAtCents(all.count, 4));
    }
    EXPECT_GT(halfCents, 0) << "some sums end on half a cent: the case the rounding decides";
    t.clearFilter();
    EXPECT_EQ(shown(runPass(t, makeDate(2026, 12, 12)).nwert), shownAtCents(expected(1, false).count, 4));
}

}  // namespace
}  // namespace korvan::domain::evaluation
