// The zero-filled number.

#include <gtest/gtest.h>

#include "domain/common/common.h"

using namespace korvan;
using namespace korvan::domain::common;

// Zeros fill the left up to the length and a minus sign stays after them (-5 at 4 gives "00-5"); a
// value too wide gives asterisks only (1234567 at 6 gives "******").
TEST(Strnull, ZeroFillsNumbers) {
    struct Case {
        double value;
        int length;
        // Without decimals the number is whole; 12.7 at 0 decimals rounds to "013", and 2.675 at 2
        // is expected as "02.68".
        std::optional<int> decimals;
        const char* result;
    } cases[] = {
        {1234, 7, std::nullopt, "0001234"},
        {12.5, 8, 2, "00012.50"},
        {0, 7, std::nullopt, "0000000"},
        {0, 8, 2, "00000000"},
        {3, 2, std::nullopt, "03"},
        {-5, 4, std::nullopt, "00-5"},
        {1234567, 6, std::nullopt, "******"},
        {12.7, 3, 0, "013"},
        {12.34 * 100, 7, std::nullopt, "0001234"},
        {0.29 * 100, 7, std::nullopt, "0000029"},
        {2.675, 5, 2, "02.68"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(STRNULL(c.value, c.length, c.decimals), c.result) << c.value << " " << c.length;
}
