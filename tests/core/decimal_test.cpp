// Exact decimal numbers: read from field texts, summed and multiplied without loss, rounded once
// half away from zero; checked against integer arithmetic and the C library's reading of the text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/decimal.h"

namespace korvan {
namespace {

Decimal d(const char* text) { return Decimal::ofField(text, 0); }

// A number of hundredths as the text "-12.34".
std::string centsText(long long cents) {
    const long long a = std::llabs(cents);
    std::string frac = std::to_string(a % 100);
    if (frac.size() < 2) frac = "0" + frac;
    return (cents < 0 ? "-" : "") + std::to_string(a / 100) + "." + frac;
}

TEST(Decimal, FieldTextsReadExactly) {
    struct Case {
        const char* text;
        int decimals;
        const char* same;  // the same number written plainly
        double value;      // what the C library reads for `same`
    } cases[] = {
        {"      2.50", 2, "2.5", 2.5},
        {"     2.004", 3, "2.004", 2.004},
        {"     0.004", 3, "0.004", 0.004},
        {"    -0.07", 2, "-0.07", -0.07},
        {"  -.5", 1, "-0.5", -0.5},
        {" +12", 0, "12", 12},
        {"          ", 2, "0", 0},
        {"-0.00", 2, "0", 0},
        {"12.5  ", 2, "12.50", 12.5},  // trailing blanks end the number
        {"7.5x9", 1, "7.5", 7.5},
        // More decimals than are kept: rounded half away from zero at 15.
        {"0.0000000000000999999999999999999", 3, "0.000000000000100", 1e-13},
        {"-0.0000000000000000000000000000009", 3, "0", 0},
        {".0000000000000000000001", 3, "0", 0},
        {"0.0000000000000005", 3, "0.000000000000001", 1e-15},
        {"123456789012345678901234567.25", 2, "123456789012345678901234567.25", 123456789012345678901234567.25},
    };
    for (const Case& c : cases) {
        const Decimal n = Decimal::ofField(c.text, c.decimals);
        EXPECT_FALSE(n.tooLarge()) << c.text;
        EXPECT_EQ(n, d(c.same)) << c.text;
        EXPECT_EQ(n.toDouble(), c.value) << c.text;
        EXPECT_EQ(n.toDouble(), std::strtod(c.same, nullptr)) << c.text;
    }
    // A field is read at its decimals at least.
    EXPECT_EQ(Decimal::ofField("2.5", 3).scale(), 3);
    EXPECT_EQ(Decimal::ofField("2.004", 0).scale(), 3);
}

TEST(Decimal, TooManyDigitsAreTooLargeAndKeepTheirSign) {
    const std::string wide(60, '9');
    const Decimal big = Decimal::ofField(wide, 0);
    EXPECT_TRUE(big.tooLarge());
    EXPECT_EQ(big.toDouble(), HUGE_VAL);
    EXPECT_EQ(Decimal::ofField("-" + wide, 0).toDouble(), -HUGE_VAL);
    EXPECT_EQ(str(big, 12, 2), "************");
    EXPECT_GT(big, d("99999999999"));
    EXPECT_LT(-big, d("-99999999999"));
    EXPECT_TRUE((big + d("1")).tooLarge());
    EXPECT_TRUE((big * d("0.5")).tooLarge());
    // Zeros before the first digit are no digits: a 254 wide field of them with a 1 at the end.
    EXPECT_EQ(Decimal::ofField(std::string(253, '0') + "1", 0), d("1"));
    // A product beyond 38 digits is too large, never wrapped round.
    const Decimal half = d("9999999999999999999.5");
    EXPECT_TRUE((half * half * half).tooLarge());
}

TEST(Decimal, RoundsOnceHalfAwayFromZero) {
    struct Case {
        const char* n;
        int decimals;
        const char* rounded;
        const char* shown;  // str(n, 12, decimals)
    } cases[] = {
        {"7.875", 2, "7.88", "        7.88"},      {"-7.875", 2, "-7.88", "       -7.88"},
        {"2.675", 2, "2.68", "        2.68"},      {"678.705", 2, "678.71", "      678.71"},
        {"362.7049", 2, "362.70", "      362.70"}, {"0.005", 2, "0.01", "        0.01"},
        {"112.5", 0, "113", "         113"},       {"-0.5", 0, "-1", "          -1"},
        {"20.04", 2, "20.04", "       20.04"},     {"0.004", 2, "0.00", "        0.00"},
        {"1.25", 5, "1.25", "     1.25000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d(c.n).rounded(c.decimals), d(c.rounded)) << c.n;
        EXPECT_EQ(str(d(c.n), 12, c.decimals), c.shown) << c.n;
    }
}

TEST(Decimal, SumsAndProductsAgreeWithIntegerArithmetic) {
    // Quantities in hundredths, prices in thousandths: the products in hundred-thousandths, summed
    // by the test in 64-bit integers, and by Decimal from the texts in any order.
    std::vector<long long> quantities, prices;
    for (int i = 0; i < 3000; ++i) {
        quantities.push_back((i * 7919) % 100000 - (i % 11 == 0 ? 50000 : 0));
        prices.push_back((i * 104729) % 1000000);
    }
    long long exact = 0;
    Decimal forward, backward;
    for (size_t i = 0; i < quantities.size(); ++i) {
        exact += quantities[i] * prices[i];
        const std::string price =
            std::to_string(prices[i] / 1000) + "." + std::to_string(1000 + prices[i] % 1000).substr(1);
        forward += d(centsText(quantities[i]).c_str()) * Decimal::ofField(price, 3);
    }
    for (size_t i = quantities.size(); i-- > 0;) {
        const std::string price =
            std::to_string(prices[i] / 1000) + "." + std::to_string(1000 + prices[i] % 1000).substr(1);
        backward += Decimal::ofField(price, 3) * d(centsText(quantities[i]).c_str());
    }
    EXPECT_EQ(forward, backward);
    // exact is in units of 10^-5: rounded half away to cents by the test.
    const long long cents = exact >= 0 ? (exact + 500) / 1000 : -((-exact + 500) / 1000);
    EXPECT_EQ(forward.rounded(2), d(centsText(cents).c_str()));
    EXPECT_EQ(forward.scale(), 5);
}

TEST(Decimal, ComparesByValueAndConvertsToTheNearestDouble) {
    EXPECT_EQ(d("2.5"), d("2.50000"));
    EXPECT_LT(d("0.004"), d("0.01"));
    EXPECT_GT(d("0.004"), Decimal());
    EXPECT_EQ(d("0.004").sign(), 1);
    EXPECT_EQ((d("10.30") - d("0.10")), d("10.2"));
    for (const char* text : {"0.1", "678.705", "1234567.89", "-0.0000001", "98765432109876.54321", "3.14159265358979"})
        EXPECT_EQ(d(text).toDouble(), std::strtod(text, nullptr)) << text;
    EXPECT_EQ(Decimal::ofDouble(0.1, 15), d("0.1"));
    EXPECT_EQ(Decimal::ofDouble(19, 15), d("19"));
    EXPECT_EQ(Decimal::ofDouble(2.675, 2), d("2.68")) << "the digits of its shortest text";
    EXPECT_EQ(Decimal::ofDouble(-7.7, 15), d("-7.7"));
}

TEST(Decimal, DividesRoundingOnce) {
    EXPECT_EQ(d("11900").dividedBy(d("119"), 12), d("100"));
    EXPECT_EQ(d("1").dividedBy(d("3"), 4), d("0.3333"));
    EXPECT_EQ(d("2").dividedBy(d("3"), 4), d("0.6667"));
    EXPECT_EQ(d("-2").dividedBy(d("3"), 4), d("-0.6667"));
    EXPECT_EQ(d("1").dividedBy(d("8"), 2), d("0.13"));
    EXPECT_EQ(d("5").dividedBy(Decimal(), 2), Decimal()) << "a division by zero gives 0";
}

}  // namespace
}  // namespace korvan
