// Photo-bag counting without the dialog: which numbers count and their lines, the list of the last
// 17 and the six variables as a file restores them. The dialog is tested in
// tests/counting/photobag_test.cpp.
#include "domain/counting/photobags.h"
#include "domain/stocktake/stocksums.h"
#include "fixture.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/number.h"

namespace korvan::domain::counting::testing {
namespace {

class PhotoBags : public DomainCountingTest {
protected:
    void TearDown() override {
        erasePhotoBagVariables();
        DomainCountingTest::TearDown();
    }
    // The six variables as the file holds them now.
    void reload() { ASSERT_TRUE(loadPhotoBags(photoBagFile()).ok()); }
    std::vector<Bytes> lines() {
        std::vector<Bytes> out;
        for (const Value& v : memvars().get("_EAI_1").items()) out.push_back(v.text());
        return out;
    }
    double num(const char* name) { return memvars().number(name); }
};

TEST_F(PhotoBags, TheFileLiesInTheStartFolder) {
    EXPECT_EQ(photoBagFile(), start / "EANFINV.XPF");
    EXPECT_EQ(loadPhotoBags(photoBagFile()).status, MemFileResult::Status::NotFound);
    EXPECT_EQ(lines(), std::vector<Bytes>(17, "-"));
    EXPECT_EQ(memvars().date("_EAI_2"), today());
    countBag("2000000012344");
    ASSERT_TRUE(savePhotoBags(photoBagFile()).ok());
    erasePhotoBagVariables();
    EXPECT_FALSE(memvars().has("_EAI_SUM"));
    reload();
    EXPECT_EQ(num("_EAI_MENG"), 1);
    EXPECT_DOUBLE_EQ(num("_EAI_SUM"), 12.34);
    clearPhotoBags();
    EXPECT_EQ(lines(), std::vector<Bytes>(17, ""));
    EXPECT_EQ(num("_EAI_MENG") + num("_EAI_SUM") + num("_EAI_S1") + num("_EAI_S2"), 0);
}

TEST_F(PhotoBags, BagChecksAndLines) {
    const std::pair<const char*, BagCheck> checks[] = {
        {"", BagCheck::Empty},
        {"             ", BagCheck::Empty},
        {"2000000012344", BagCheck::Accepted},
        {"2000000012344  ", BagCheck::Accepted},
        {"20000000123", BagCheck::Refused},
        {"20000000123445", BagCheck::Refused},
        {"200000001234", BagCheck::Refused},
        {"1000000012344", BagCheck::Refused},
        {"2000000O12344", BagCheck::Refused},
        {"3000000012344", BagCheck::Refused},
    };
    for (auto [text, check] : checks) EXPECT_EQ(checkBag(text), check) << text;
    EXPECT_DOUBLE_EQ(bagValue("2000000012344"), 12.34);
    // A bag without a value is still one piece.
    loadPhotoBags(photoBagFile());
    countBag("2999999000000");
    EXPECT_EQ(num("_EAI_MENG"), 1);
    EXPECT_EQ(num("_EAI_SUM"), 0);
    EXPECT_EQ(lines().front(), "2999999000000     0.00");
    EXPECT_EQ(lines()[1], "-");
    EXPECT_EQ(bagLine("2000000012344", 12.34), "2000000012344    12.34");
    EXPECT_EQ(bagLine("2999999999999", 999.99), "2999999999999   999.99");
}

TEST_F(PhotoBags, TheEighteenthBagDropsTheOldestLineButCounts) {
    loadPhotoBags(photoBagFile());
    for (int i = 1; i <= 18; ++i) countBag("20000000" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "001");
    ASSERT_EQ(lines().size(), 17u);
    EXPECT_EQ(lines().front(), "2000000018001    18.00");
    EXPECT_EQ(lines().back(), "2000000002001     2.00");
    EXPECT_EQ(num("_EAI_MENG"), 18);
    EXPECT_DOUBLE_EQ(num("_EAI_SUM"), 171);
}

// The bags' value is summed exactly in hundredths, also where the total has more digits than the
// runtime's rounding of a double looks at.
TEST_F(PhotoBags, TheValueIsSummedExactly) {
    loadPhotoBags(photoBagFile());
    const struct {
        double before;
        const char* bag;
        double after;
    } cases[] = {
        {99999999999999.97, "2000000000010", 99999999999999.98},
        {12345678901234.56, "2000000999990", 12345678902234.55},
        {0.07, "2000000000140", 0.21},
        {0.1, "2000000000200", 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bag);
        memvars().set("_EAI_SUM", Value(c.before, 2));
        countBag(c.bag);
        EXPECT_EQ(num("_EAI_SUM"), c.after);
    }
}

// The dialog's value is the stock sums' figure for the same file: one exact sum of the bags and the
// start value, rounded once at two decimals (a double sum of 0.25 and 0.205 is 0.45499999999999996).
TEST_F(PhotoBags, TheShownValueIsTheStockSumsFigure) {
    const struct {
        Value bags, start;
        double shown;
    } cases[] = {
        {Value(99999.99, 2), Value(10.0, 2), 100009.99},
        {Value(0.25, 2), Value(0.205, 3), 0.46},
        {Value(0.1, 2), Value(0.2, 2), 0.3},
        {Value(1234567890.12, 2), Value(0.005, 3), 1234567890.13},
        {Value(0.0, 2), Value(-0.005, 3), -0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        loadPhotoBags(photoBagFile());
        memvars().set("_EAI_SUM", c.bags);
        memvars().set("_EAI_S2", c.start);
        const Value shown = shownBagValue();
        EXPECT_EQ(shown.num(), c.shown);
        EXPECT_EQ(shown.decimals(), 2);
        ASSERT_TRUE(savePhotoBags(photoBagFile()).ok());
        const stocktake::PhotoBagValue inSums = stocktake::photoBagValue(start);
        ASSERT_TRUE(inSums.status.ok());
        EXPECT_EQ(str(inSums.value, 13, 2), str(shown.num(), 13, 2));
    }
}

TEST_F(PhotoBags, RestoredValuesOfTheWrongShapeArePutRight) {
    MemvarStore& m = memvars();
    m.set("_EAI_1", Value::array({Value("A"), Value(3), Value(Bytes(40, 'x'))}));
    m.set("_EAI_2", Value("gestern"));
    m.set("_EAI_SUM", Value("viel"));
    m.set("_EAI_MENG", Value(true));
    m.set("_EAI_S1", Value::array());
    m.set("_EAI_S2", Value(2.5, 2));
    ASSERT_TRUE(savePhotoBags(photoBagFile()).ok());
    erasePhotoBagVariables();
    reload();
    std::vector<Bytes> expected(17, "-");
    expected[0] = "A";
    expected[2] = Bytes(22, 'x');
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(m.date("_EAI_2"), today());
    EXPECT_EQ(num("_EAI_SUM") + num("_EAI_MENG") + num("_EAI_S1"), 0);
    EXPECT_DOUBLE_EQ(num("_EAI_S2"), 2.5);
    EXPECT_TRUE(m.get("_EAI_SUM").isNumber());
}

}  // namespace
}  // namespace korvan::domain::counting::testing
