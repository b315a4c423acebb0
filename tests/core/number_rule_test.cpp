// One rule from a number to its text: a double is written from the decimal it stands for (its
// shortest text that reads back as the same double), an exact decimal from all of its digits, each
// rounded half away from zero at the decimals and right-aligned in the width. STR, ROUND, TRANSFORM
// and the exact decimal's reading of a double all follow it, at every width from 1 to 20 and every
// count of decimals from 0 to 18; the expected texts come from an exact model apart from the
// program (tests/support/exactnumbers.h).

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/decimal.h"
#include "platform/core/number.h"
#include "support/exactnumbers.h"

namespace korvan {
namespace {

using testing::exactTexts;
using testing::hexOf;
using testing::NumberQuestion;

constexpr int kMaxWidth = 20;
constexpr int kMaxDecimals = 18;

std::string randomDigits(std::mt19937_64& rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char('0' + rng() % 10);
    return s;
}

// Doubles whose texts are hard to get right: halves one place beyond each count of decimals, values
// just below a half, whole numbers beyond 2^53 (their shortest text ends in zeros the binary value
// lacks), values of 16 and 17 significant digits, the smallest and largest, and random ones.
std::vector<double> awkwardDoubles() {
    std::vector<double> v = {0.0,
                             -0.0,
                             0.5,
                             -0.5,
                             1.005,
                             -1.005,
                             2.675,
                             999999.995,
                             0.45499999999999996,
                             1.15 * 3,
                             0.1 + 0.2,
                             140737488355328.5,
                             -140737488355328.5,
                             9007199254740991.0,
                             9007199254740993.0,
                             333333333333333333.0,
                             -333333333333333333.0,
                             123456789012345678.0,
                             12345678901234567890.0,
                             1.0000000000000050,
                             0.49999999999999994,
                             99999999999999.95,
                             4999999.99,
                             5000000.0,
                             7777777.77,
                             9999999.99,
                             499999999.0,
                             2.5e-15,
                             1e-20,
                             5e-324,
                             1e19,
                             1e20,
                             1e300,
                             -1.7976931348623157e308};
    std::mt19937_64 rng(2718);
    for (int dec = 0; dec <= kMaxDecimals; ++dec) {
        for (int k = 0; k < 8; ++k) {
            const std::string text =
                (k % 2 ? "-" : "") + randomDigits(rng, 1 + int(rng() % 12)) + "." + randomDigits(rng, dec) + "5";
            v.push_back(std::strtod(text.c_str(), nullptr));
        }
    }
    for (int k = 0; k < 120; ++k) {
        const std::string digits = randomDigits(rng, 1 + int(rng() % 17));
        const int exponent = int(rng() % 41) - 20;
        v.push_back(std::strtod((digits + "e" + std::to_string(exponent)).c_str(), nullptr) * (k % 3 ? 1 : -1));
    }
    for (int k = 0; k < 80; ++k) {
        const double mantissa = 1.0 + double(rng() >> 12) / double(uint64_t(1) << 52);
        v.push_back(std::ldexp(mantissa, int(rng() % 141) - 70) * (k % 2 ? 1 : -1));
    }
    return v;
}

// Exact numbers of up to 30 digits with up to 15 decimals (what a sum of fields holds).
std::vector<std::string> awkwardExactTexts() {
    std::vector<std::string> t = {"0",
                                  "-0.004",
                                  "333333333333333333",
                                  "9007199254740993.5",
                                  "140737488355328.5",
                                  "99999999999999999999.995",
                                  "-0.000000000000005"};
    std::mt19937_64 rng(314);
    for (int k = 0; k < 60; ++k) {
        const int decimals = int(rng() % 16);
        std::string s = randomDigits(rng, 1 + int(rng() % 15));
        if (decimals) s += "." + randomDigits(rng, decimals - 1) + (k % 2 ? "5" : randomDigits(rng, 1));
        t.push_back((k % 3 ? "" : "-") + s);
    }
    return t;
}

// Every width and count of decimals, and STR's default width, for one number.
void askEveryLayout(const std::string& number, std::vector<NumberQuestion>& qs) {
    for (int dec = 0; dec <= kMaxDecimals; ++dec) {
        qs.push_back({number, 0, dec});
        for (int width = 1; width <= kMaxWidth; ++width) qs.push_back({number, width, dec});
    }
}

TEST(NumberRule, StrOfADoubleAtEveryWidthAndDecimals) {
    const std::vector<double> values = awkwardDoubles();
    std::vector<NumberQuestion> qs;
    for (double v : values) askEveryLayout(hexOf(v), qs);
    std::string failure;
    const std::vector<std::string> want = exactTexts(qs, failure);
    ASSERT_FALSE(want.empty()) << failure;
    int wrong = 0;
    for (size_t i = 0; i < qs.size(); ++i) {
        const double v = values[i / (kMaxDecimals + 1) / (kMaxWidth + 1)];
        const Bytes got = qs[i].width ? str(v, qs[i].width, qs[i].decimals) : str(Value(v, qs[i].decimals));
        if (got != want[i] && ++wrong <= 20)
            ADD_FAILURE() << "STR(" << qs[i].number << " = " << want[i] << ", " << qs[i].width << ", " << qs[i].decimals
                          << ") gave '" << got << "'";
    }
    EXPECT_EQ(wrong, 0) << "of " << qs.size();
}

TEST(NumberRule, StrOfAnExactDecimalAtEveryWidthAndDecimals) {
    const std::vector<std::string> texts = awkwardExactTexts();
    std::vector<NumberQuestion> qs;
    for (const std::string& t : texts) askEveryLayout("=" + t, qs);
    std::string failure;
    const std::vector<std::string> want = exactTexts(qs, failure);
    ASSERT_FALSE(want.empty()) << failure;
    int wrong = 0;
    for (size_t i = 0; i < qs.size(); ++i) {
        const Decimal n = Decimal::ofField(qs[i].number.substr(1), 0);
        const Bytes got = str(n, qs[i].width, qs[i].decimals);
        if (got != want[i] && ++wrong <= 20)
            ADD_FAILURE() << "STR(" << qs[i].number << ", " << qs[i].width << ", " << qs[i].decimals << ") gave '"
                          << got << "', not '" << want[i] << "'";
    }
    EXPECT_EQ(wrong, 0) << "of " << qs.size();
}

// ROUND gives the number STR writes, TRANSFORM with a picture of nines writes it as STR does, and
// an exact decimal taken from a double holds the digits STR writes.
TEST(NumberRule, RoundTransformAndExactDecimalsFollowStr) {
    const std::vector<double> values = awkwardDoubles();
    std::vector<NumberQuestion> qs;
    for (double v : values) askEveryLayout(hexOf(v), qs);
    std::string failure;
    const std::vector<std::string> want = exactTexts(qs, failure);
    ASSERT_FALSE(want.empty()) << failure;
    int wrong = 0;
    auto report = [&](const NumberQuestion& q, const std::string& what, const std::string& got,
                      const std::string& expected) {
        if (got != expected && ++wrong <= 20)
            ADD_FAILURE() << what << " of " << q.number << " at " << q.width << "," << q.decimals << ": '" << got
                          << "', not '" << expected << "'";
    };
    for (size_t i = 0; i < qs.size(); ++i) {
        const NumberQuestion& q = qs[i];
        const double v = values[i / (kMaxDecimals + 1) / (kMaxWidth + 1)];
        const std::string& text = want[i];
        if (q.width == 0) {
            const std::string plain = text.substr(text.find_first_not_of(' '));
            const double rounded = std::strtod(plain.c_str(), nullptr);
            report(q, "ROUND", std::to_string(roundHalfAway(v, q.decimals) == rounded), "1");
            if (q.decimals <= Decimal::kMaxFieldDecimals && plain.size() < 38) {
                const Decimal taken = Decimal::ofDouble(v, q.decimals);
                char buf[Decimal::kTextSize];
                report(q, "Decimal::ofDouble",
                       taken == Decimal::ofField(plain, q.decimals) ? plain : std::string(taken.text(buf)), plain);
            }
            continue;
        }
        // A picture of nines with at least one whole place.
        if (q.decimals > 0 && q.decimals > q.width - 2) continue;
        const std::string picture =
            q.decimals ? std::string(size_t(q.width - q.decimals - 1), '9') + "." + std::string(size_t(q.decimals), '9')
                       : std::string(size_t(q.width), '9');
        report(q, "TRANSFORM", transform(Value(v, q.decimals), picture), text);
    }
    EXPECT_EQ(wrong, 0);
}

// The values the program's users met, as they read.
TEST(NumberRule, TheTextsOfLargeAndLongNumbers) {
    EXPECT_EQ(str(140737488355328.5, 15, 0), "140737488355329");
    EXPECT_EQ(str(9007199254740991.0, 16, 0), "9007199254740991");
    EXPECT_EQ(str(333333333333333333.0, 18, 0), "333333333333333300");
    EXPECT_EQ(str(1.0000000000000050, 18, 16), "1.0000000000000050");
    EXPECT_EQ(str(1.005, 6, 2), "  1.01");
    EXPECT_EQ(str(999999.995, 9, 2), "*********");
    EXPECT_EQ(str(Value(333333333333333333.0, 0)), "  333333333333333300");
    EXPECT_EQ(str(Decimal::ofField("12345678901234567890.5", 1), 0, 0), "12345678901234567891");
    char buf[Decimal::kTextSize];
    EXPECT_EQ(Decimal::ofDouble(333333333333333333.0, 0).text(buf), "333333333333333300");
}

}  // namespace
}  // namespace korvan
