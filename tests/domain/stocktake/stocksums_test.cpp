// The supplier filter's number in the supplier list. The filter on the open file and the sums are
// tested with the main window in tests/stocktake.
#include <gtest/gtest.h>

#include "domain/stocktake/stocksums.h"

namespace korvan::stocktake::testing {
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

}  // namespace
}  // namespace korvan::stocktake::testing
