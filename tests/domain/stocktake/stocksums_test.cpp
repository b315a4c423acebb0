// The supplier filter's number in the supplier list, the monitor's totals and the photo bags' value.
// The filter on the open file and the sums' window are tested with the main window in
// tests/stocktake.
#include <gtest/gtest.h>

#include "domain/stocktake/folderfixture.h"
#include "domain/stocktake/stocksums.h"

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

// The monitor's totals are taken in order 1 from the top, and the file is left in the order and on
// the record it was in.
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
        EXPECT_NEAR(t.value, c.value, 1e-9);
        EXPECT_NEAR(t.meanValue, c.mean, 1e-9);
        EXPECT_EQ(t.noStock, c.noStock);
        EXPECT_EQ(t.counts, c.counts);
        EXPECT_EQ(iv().currentOrder(), 2);
        EXPECT_EQ(iv().recNo(), 3u);
    }
}

// The photo bags' value is the sum of the two variables of EANFINV.XPF, when the file is there.
TEST_F(DomainTest, PhotoBagValueComesFromItsMemoryFile) {
    EXPECT_FALSE(photoBagValue(start).has_value());
    memvars().set("_EAI_SUM", Value(12.5, 2));
    memvars().set("_EAI_S2", Value(3.25, 2));
    ASSERT_TRUE(saveMemFile(start / "EANFINV.XPF", "_EAI_*").ok());
    memvars().set("_EAI_SUM", Value(0.0, 2));
    memvars().set("_EAI_S2", Value(0.0, 2));
    const std::optional<double> value = photoBagValue(start);
    ASSERT_TRUE(value.has_value());
    EXPECT_NEAR(*value, 15.75, 1e-9);
}

}  // namespace
}  // namespace korvan::domain::stocktake::testing
