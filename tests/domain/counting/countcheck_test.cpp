// The limits of a count without any window: the counted quantity IVSTK - IVkor may not fall below
// 0 and IVSTK may not pass 999999, both compared at the fields' two decimals. The dialogs that
// show the refusals are tested in tests/counting (dialogs_test, scan_test).
#include <gtest/gtest.h>

#include "domain/counting/article.h"
#include "support/decimals.h"

namespace korvan::domain::counting {
namespace {

TEST(CountCheck, LimitsAtTwoDecimals) {
    struct Case {
        double ivstk, ivkor, q;
        Refusal expected;
    };
    const Case cases[] = {
        {5, 0, 1, Refusal::None},
        {5, 2, -3, Refusal::None},  // counted quantity exactly 0
        {5, 2, -3.01, Refusal::NegativeStock},
        {0.3, 0.1, -0.2, Refusal::None},  // 0.3 - 0.2 is below 0.1 in binary, not at two decimals
        {0, 0, -0.01, Refusal::NegativeStock},
        {999998, 0, 1, Refusal::None},  // exactly the upper limit
        {999998.99, 0, 0.02, Refusal::TooLarge},
        {0, 5, 1000000, Refusal::TooLarge},
        {0, 5, 4, Refusal::NegativeStock},  // the correction counts: 0 + 4 - 5
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkCount(korvan::testing::dec(c.ivstk), korvan::testing::dec(c.ivkor), korvan::testing::dec(c.q)),
                  c.expected)
            << "ivstk " << c.ivstk << " ivkor " << c.ivkor << " q " << c.q;
}

}  // namespace
}  // namespace korvan::domain::counting
