// The evaluation list's selection without its print: the dialog's count and the product-group
// order IVTEMP.

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "domain/evaluation/evaluation.h"
#include "domain/evaluation/fixture.h"
#include "domain/evaluation/listselection.h"
#include "platform/core/filestep.h"
#include "platform/core/stepsettling.h"
#include "support/killatrename.h"

namespace korvan::domain::evaluation::testing {
namespace {

class ListSelectionTest : public StocktakingTest {
protected:
    void SetUp() override {
        StocktakingTest::SetUp();
        resetState();
    }
    // Records of one group after another (article numbers keep them in that order in order 1),
    // each with stock 1 at 2.00.
    void openGroups(const std::vector<std::pair<std::string, int>>& groups) {
        std::vector<Rec> recs;
        std::vector<std::string> of;
        for (const auto& [g, n] : groups)
            for (int i = 0; i < n; ++i) {
                char num[16];
                std::snprintf(num, sizeof num, "%s%04d", g.c_str(), i);
                recs.push_back({num, "Artikel " + std::string(num), 1, 0, 1, 0, 0, 2.00, 3.00, false, 10});
                of.push_back(g);
            }
        open(recs);
        for (uint32_t n = 1; n <= of.size(); ++n) {
            iv().goTo(n);
            iv().put("WGRUPP", Value(Bytes(of[n - 1])));
        }
        iv().commit();
        iv().clearFilter();
        iv().setOrder(1);
    }
};

TEST_F(ListSelectionTest, CountLeavesOrderOneAndTakesNegativeValues) {
    open();
    const PassResult pass = runPass(iv(), kToday);
    activate(iv(), 7, pass.filters);  // order 6
    ASSERT_EQ(iv().currentOrder(), 6);
    const std::vector<uint32_t> fossil = rows();
    ASSERT_GE(fossil.size(), 3u);
    ListCount r = countList(iv(), false);
    EXPECT_EQ(iv().currentOrder(), 1);
    EXPECT_EQ(r.records, fossil.size());
    double expected = 0;
    for (uint32_t n : fossil) {
        iv().goTo(n);
        expected += iv().get("EKPR").num() * (iv().get("IVSTK").num() - iv().get("IVKOR").num());
    }
    EXPECT_NEAR(r.value.toDouble(), expected, 1e-9);
    r = countList(iv(), true);
    EXPECT_LT(r.records, fossil.size());
}

// What a row of the evaluation list adds to its sums: stock and value at the purchase price, the
// selling price only shown.
TEST_F(ListSelectionTest, ARowAddsItsStockAtThePurchasePrice) {
    open({{"1", "Negativ", 2, 5, 0, 0, 0, 2.50, 9.00}, {"2", "Positiv", 3, 0, 0, 0, 0, 1.25, 4.00}});
    iv().clearFilter();
    iv().setOrder(0);
    iv().goTo(1);
    iv().put("WGRUPP", Value(Bytes("AB")));
    const EvalRow row(iv());
    lists::RowFigures f = row.figures();
    EXPECT_EQ(f.quantity, Decimal::whole(-3));
    EXPECT_EQ(f.value, Decimal::ofField("-7.5", 1)) << "negative stock lowers the sums";
    EXPECT_EQ(f.target, Decimal());
    EXPECT_DOUBLE_EQ(row.sellingPrice(), 9);
    EXPECT_EQ(row.group(), "AB" + Bytes(11, ' '));
    iv().goTo(2);
    f = row.figures();
    EXPECT_EQ(f.quantity, Decimal::whole(3));
    EXPECT_EQ(f.value, Decimal::ofField("3.75", 2));
}

TEST_F(ListSelectionTest, GroupedOrderBuiltTwiceStaysControllingUnderTheFilter) {
    openGroups({{"B", 2}, {"A", 2}, {"C", 1}});
    iv().goTo(5);
    iv().put("WGRUPP", Value(Bytes("a")));  // upper-cased by the key: sorts with A
    iv().commit();
    memvars().set("cFilt1", Value(Bytes("iv->ivstk > 0")));
    ASSERT_TRUE(applyScreenFilter(iv(), "cFilt1"));
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<uint32_t> seen;
        ASSERT_TRUE(buildGroupedOrder(iv(), root, [&seen](uint32_t r) { seen.push_back(r); }));
        EXPECT_EQ(seen.size(), 5u);
        EXPECT_EQ(iv().orderCount(), 9);
        EXPECT_EQ(iv().currentOrder(), 9);
        EXPECT_EQ(iv().order(9)->fileName(), "IVTEMP");
        EXPECT_TRUE(iv().hasFilter());
        EXPECT_EQ(rows(), (std::vector<uint32_t>{3, 4, 5, 1, 2}));
    }
    EXPECT_TRUE(fs::exists(root / "IVTEMP.NTX"));
    EXPECT_FALSE(fs::exists(root / "IVTEMP$.NTX"));
    EXPECT_TRUE(testsupport::temporariesIn(root).empty());
    // Writes keep it up to date.
    iv().goTo(1);
    iv().put("WGRUPP", Value(Bytes("Z")));
    iv().commit();
    EXPECT_EQ(rows(), (std::vector<uint32_t>{3, 4, 5, 2, 1}));
    EXPECT_TRUE(raised.empty());
}

// The next build cannot put its file in place of IVTEMP.NTX (a folder stands there): the outcome
// names the file for the dialog to show, the handler is not asked, and the table goes on in its
// eight orders without the new file.
TEST_F(ListSelectionTest, AGroupedOrderThatCannotReplaceTheOldFileIsInTheOutcome) {
    openGroups({{"B", 1}, {"A", 1}});
    ASSERT_TRUE(buildGroupedOrder(iv(), root));
    const fs::path target = root / "IVTEMP.NTX";
    fs::remove(target);  // the attached order keeps its open file
    fs::create_directories(target / "inside");
    const lists::OrderBuild r = buildGroupedOrder(iv(), root);
    EXPECT_FALSE(r.built);
    ASSERT_TRUE(r.status.failure);
    EXPECT_EQ(r.status.failure->fileName, target.string());
    EXPECT_EQ(r.status.failure->osCode, EISDIR);
    EXPECT_TRUE(raised.empty());
    EXPECT_FALSE(fs::exists(root / "IVTEMP$.NTX"));
    EXPECT_TRUE(testsupport::temporariesIn(root).empty());
    EXPECT_EQ(iv().orderCount(), 8);
    EXPECT_EQ(iv().orderNumber("IVTEMP"), 0);
}

// A build killed between its file and the rename over IVTEMP.NTX leaves its file under a temporary
// name of ours, which the next start clears from the data folder: nothing but the old IVTEMP.NTX
// is left of it. The build runs in a process of its own that opens the file as the program does.
TEST_F(ListSelectionTest, AGroupedOrderBuildKilledBeforeItsRenameLeavesNothingAfterTheNextStart) {
    openGroups({{"B", 2}, {"A", 1}});
    ASSERT_TRUE(buildGroupedOrder(iv(), root));
    db::closeAll();
    const std::set<std::string> before = testsupport::namesIn(root);
    ASSERT_TRUE(before.count("IVTEMP.NTX"));
    ASSERT_TRUE(testsupport::killedBeforeRenameOnto("IVTEMP.NTX", [&] {
        if (stocktake::openStocktaking(root, false, false).outcome == stocktake::OpenOutcome::Opened)
            (void)buildGroupedOrder(iv(), root);
    }));
    EXPECT_FALSE(testsupport::temporariesIn(root).empty()) << "the kill left the new file";
    removeLeftTemporaries(root, root, false);
    EXPECT_EQ(testsupport::namesIn(root), before);
}

}  // namespace
}  // namespace korvan::domain::evaluation::testing
