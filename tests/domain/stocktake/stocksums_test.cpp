// The supplier filter's number in the supplier list, the monitor's totals and the photo bags' value.
// The filter on the open file and the sums' window are tested with the main window in
// tests/stocktake.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "domain/stocktake/folderfixture.h"
#include "domain/stocktake/stocksums.h"
#include "support/filebytes.h"

namespace korvan::domain::stocktake::testing {
namespace {

TEST(StockTotals, SupplierFilterNumberIsThePrefixMatchOfTheList) {
    auto list = std::make_shared<Array>(Array{Value("Alle"), Value("ohne"), Value("Meierhofer"), Value("Meier")});
    struct Case {
        const char* filter;
        int number;
    } cases[] = {{"", 1}, {"Alle", 1}, {"ohne", 2}, {"Meier", 3}, {"Meierhofer", 3}, {"meier", 0}, {"Zott", 0}};
    for (const Case& c : cases) EXPECT_EQ(supplierFilterNumber(list, c.filter), c.number) << c.filter;
    EXPECT_EQ(supplierFilterNumber(nullptr, ""), 0);
}

// The monitor's totals, and the file left in the order and on the record it was in.
TEST_F(DomainTest, MonitorTotalsLeaveTheFileWhereItWas) {
    writeStocktaking(data, {{"1", "a", "Meier", 0, 5, 1, 2, 2.00, 1.50},
                            {"2", "b", "Zott", 7, 3, 0, 1, 10.00, 0},
                            {"3", "c", "Meier", 7, 3, 3, 3, 5.00, 0},
                            {"4", "d", "Meier", 7, 2, 0, 1, 1.25, 1.00, true},
                            {"5", "e", "Zott", 0, 0, 1, 0, 4.00, 0}});
    ASSERT_EQ(openStocktaking(data, false, false).outcome, OpenOutcome::Opened);
    struct Case {
        double location;
        double value, mean, noStock, counts;
    } cases[] = {{0, 40.50, 38.00, 2, 7}, {7, 32.50, 32.00, 1, 5}};
    for (const Case& c : cases) {
        iv().setOrder(2);
        iv().goTo(3);
        const StockTotals t = monitorTotals(iv(), c.location);
        EXPECT_NEAR(t.value.toDouble(), c.value, 1e-9);
        EXPECT_NEAR(t.meanValue.toDouble(), c.mean, 1e-9);
        EXPECT_EQ(t.noStock, c.noStock);
        EXPECT_EQ(t.counts, c.counts);
        EXPECT_EQ(iv().currentOrder(), 2);
        EXPECT_EQ(iv().recNo(), 3u);
    }
}

// The totals are exact to the cent whatever order the records are read in: without a filter the
// monitor reads the file in record order, with one it walks order 1 under the filter, and the sums
// window walks order 1; the three agree with each other and with the sums written out by hand.
TEST_F(DomainTest, TotalsAreExactInEveryOrderTheRecordsAreTaken) {
    // Record order is the reverse of order 1 (article number first), and ten prices of 0.10 add up
    // to 0.9999999999999999 in doubles taken one after the other.
    std::vector<Rec> recs;
    for (int i = 12; i >= 1; --i) {
        const std::string number = i < 10 ? "0" + std::to_string(i) : std::to_string(i);
        recs.push_back({number, "x", i % 2 ? "Meier" : "Zott", i <= 10 ? 5.0 : 6.0, 1, 0, 1,
                        i <= 10 ? 0.10 : 1234567.89, i == 12 ? 0.30 : 0, i == 7});
    }
    recs.push_back({"13", "x", "Zott", 0, 2.5, 3, 4, 9.99, 0});  // no stock
    writeStocktaking(data, recs);
    ASSERT_EQ(openStocktaking(data, false, false).outcome, OpenOutcome::Opened);
    const StockTotals all = monitorTotals(iv(), 0);
    EXPECT_EQ(all.value.toDouble(), 2469136.78);
    EXPECT_EQ(all.meanValue.toDouble(), 1234569.19);
    EXPECT_EQ(all.quantity.toDouble(), 12.0);
    EXPECT_EQ(all.noStock, 1);
    EXPECT_EQ(all.counts, 16);
    iv().setOrder(1);
    const StockTotals walked = computeStockTotals(iv(), 0);
    EXPECT_EQ(walked.value, all.value);
    EXPECT_EQ(walked.meanValue, all.meanValue);
    const StockTotals atFive = monitorTotals(iv(), 5);  // articles 1 to 10
    EXPECT_EQ(atFive.value.toDouble(), 1.0);
    EXPECT_EQ(atFive.counts, 10);
    const StockTotals atSix = monitorTotals(iv(), 6);
    EXPECT_EQ(atSix.value.toDouble(), 2469135.78);
    EXPECT_EQ(atSix.meanValue.toDouble(), 1234568.19);

    // Under the supplier filter (articles 1, 3, ..., 11 of Meier) the walk of order 1 is taken.
    memvars().set("_INVCFILTER", Value(Bytes("Meier")));
    applySupplierFilter(iv(), 3);
    const StockTotals meier = monitorTotals(iv(), 0);
    EXPECT_EQ(meier.value.toDouble(), 1234568.39);
    EXPECT_EQ(meier.counts, 6);
    const FilterSums sums = sumsOfCurrentFilter(0);
    EXPECT_EQ(sums.totals.value, meier.value);
    iv().clearFilter();
    EXPECT_EQ(sumsOfCurrentFilter(0).totals.value, all.value);
}

// The order files of another stocktaking file, built there by the open and laid beside the file
// of the data folder (all eight, as a copy of another station's folder leaves them).
void layOrdersOfAnotherFile(const fs::path& other, const fs::path& data, const std::vector<Rec>& records) {
    db::closeAll();
    fs::create_directories(other);
    writeStocktaking(other, records);
    ASSERT_EQ(openStocktaking(other, false, false).outcome, OpenOutcome::Opened);
    db::closeAll();
    for (const StocktakingOrder& o : stocktakingOrders())
        fs::copy_file(orderFile(other, o), orderFile(data, o), fs::copy_options::overwrite_existing);
}

// Order files that do not index the file's records (those of an emptier file, of one that began
// with this file's first records, of an empty one, of one as large with other articles) are found
// by the open and built anew: the monitor (record order) and the sums window (order 1) then sum
// the same records, all of the file's, and every article is found at its own record.
TEST_F(DomainTest, TheMonitorAndTheSumsWindowAgreeWhateverOrderFilesLieBesideTheFile) {
    // Nine articles with 1 to 9 pieces at 1.25 (56.25), one without stock, one of them deleted.
    std::vector<Rec> ours;
    for (int i = 1; i <= 10; ++i)
        ours.push_back({.artnum = "A" + std::to_string(100 + i),
                        .ivstk = i < 10 ? double(i) : 0,
                        .izaeh = 1,
                        .ekpr = 1.25,
                        .deleted = i == 4});
    std::vector<Rec> others;
    for (int i = 1; i <= 10; ++i) others.push_back({.artnum = "C" + std::to_string(100 + i), .ivstk = 1, .ekpr = 9});
    struct Case {
        const char* name;
        std::vector<Rec> other;
    } cases[] = {
        {"an emptier file", {{.artnum = "B1", .ivstk = 3, .ekpr = 2}, {.artnum = "B2"}}},
        {"an emptier file that began with this file's first records", {ours[0], ours[1], ours[2]}},
        {"an empty file", {}},
        {"a file as large with other articles", others},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::closeAll();
        for (const fs::path& folder : {data, root / "andere"}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        layOrdersOfAnotherFile(root / "andere", data, c.other);
        writeStocktaking(data, ours);
        const OpenResult r = openStocktaking(data, false, false);
        ASSERT_EQ(r.outcome, OpenOutcome::Opened) << r.status.text;
        EXPECT_TRUE(r.ordersRebuilt);
        const StockTotals monitor = monitorTotals(iv(), 0);
        const StockTotals shown = sumsOfCurrentFilter(0).totals;
        for (const StockTotals& t : {monitor, shown}) {
            EXPECT_EQ(t.value.toDouble(), 56.25);
            EXPECT_EQ(t.quantity.toDouble(), 45.0);
            EXPECT_EQ(t.noStock, 1);
            EXPECT_EQ(t.counts, 10);
        }
        iv().setOrder(1);
        for (size_t i = 0; i < ours.size(); ++i) {
            EXPECT_TRUE(iv().seek(ours[i].artnum)) << ours[i].artnum;
            EXPECT_EQ(iv().recNo(), uint32_t(i + 1)) << ours[i].artnum;
        }
    }
}

// The photo bags' value is the sum of the two variables of EANFINV.XPF, when the file is there.
TEST_F(DomainTest, PhotoBagValueComesFromItsMemoryFile) {
    EXPECT_EQ(photoBagValue(start).status.code, Status::Code::NotFound);
    memvars().set("_EAI_SUM", Value(12.5, 2));
    memvars().set("_EAI_S2", Value(3.25, 2));
    ASSERT_TRUE(saveMemFile(start / "EANFINV.XPF", "_EAI_*").ok());
    memvars().set("_EAI_SUM", Value(0.0, 2));
    memvars().set("_EAI_S2", Value(0.0, 2));
    const PhotoBagValue read = photoBagValue(start);
    ASSERT_TRUE(read.status.ok()) << read.status.text;
    EXPECT_EQ(read.value, Decimal::ofField("15.75", 2));
    // Summed exactly: 0.1 and 0.2 are 0.3, not the double sum 0.30000000000000004.
    memvars().set("_EAI_SUM", Value(0.1, 2));
    memvars().set("_EAI_S2", Value(0.2, 2));
    ASSERT_TRUE(saveMemFile(start / "EANFINV.XPF", "_EAI_*").ok());
    EXPECT_EQ(photoBagValue(start).value, Decimal::ofField("0.3", 1));
}

// The value comes from the file alone: a file that cannot be restored gives none (not what the
// program held from an earlier file), and one that lacks a variable adds nothing for it.
TEST_F(DomainTest, PhotoBagValueComesFromItsOwnFileOnly) {
    struct Case {
        const char* what;
        const char* saved;  // the pattern of the variables the file holds
        bool damaged;
        Status::Code code;
        const char* value;  // when read
    };
    const Case cases[] = {
        {"damaged", "_EAI_*", true, Status::Code::Damaged, ""},
        {"without the start value", "_EAI_SUM", false, Status::Code::Ok, "12.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memvars().set("_EAI_SUM", Value(12.5, 2));
        memvars().set("_EAI_S2", Value(3.25, 2));
        const fs::path file = start / "EANFINV.XPF";
        ASSERT_TRUE(saveMemFile(file, c.saved).ok());
        if (c.damaged) {
            std::string bytes = korvan::testing::fileBytes(file);
            bytes.resize(bytes.size() - 3);
            std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        }
        // What the program holds from an earlier file.
        memvars().set("_EAI_SUM", Value(100.0, 2));
        memvars().set("_EAI_S2", Value(20.0, 2));
        const PhotoBagValue read = photoBagValue(start);
        EXPECT_EQ(read.status.code, c.code) << read.status.text;
        if (read.status.ok()) EXPECT_EQ(read.value, Decimal::ofField(c.value, 0));
        else EXPECT_FALSE(read.status.text.empty()) << "the damage is said";
        // The program's variables are as they were.
        EXPECT_EQ(memvars().number("_EAI_SUM"), 100.0);
        EXPECT_EQ(memvars().number("_EAI_S2"), 20.0);
    }
}

}  // namespace
}  // namespace korvan::domain::stocktake::testing
