// The sums of a printed list: totals and group sums as rows come, groups end and pages name them;
// what a stock list's row adds.

#include <gtest/gtest.h>

#include "domain/lists/listtotals.h"
#include "domain/lists/stockfixture.h"
#include "domain/lists/stockselection.h"

using namespace korvan;
using namespace korvan::domain::lists;
using namespace korvan::testing;

TEST(ListTotals, GroupsEndAndTheTotalsGoOn) {
    ListTotals t;
    t.start(Bytes(13, ' '));
    EXPECT_EQ(t.group(), Bytes(13, ' '));
    EXPECT_FALSE(t.groupHasSums());

    // A page heading names the first group without touching its sums.
    t.add({.quantity = 2, .value = 5});
    t.nameGroup("A");
    EXPECT_TRUE(t.inGroup("A"));
    EXPECT_FALSE(t.inGroup("A ")) << "compared exactly, trailing blanks included";
    EXPECT_EQ(t.groupQuantity(), 2);
    t.add({.quantity = 1, .value = 2.5});
    EXPECT_EQ(t.groupValue(), 7.5);

    // A new group starts its sums at 0; the totals go on.
    t.beginGroup("B");
    EXPECT_EQ(t.group(), "B");
    EXPECT_EQ(t.groupQuantity(), 0);
    EXPECT_EQ(t.groupValue(), 0);
    t.add({.quantity = -3, .value = -6, .target = 4});
    EXPECT_EQ(t.quantity(), 0);
    EXPECT_EQ(t.value(), 1.5);
    EXPECT_EQ(t.target(), 4);
    EXPECT_FALSE(t.groupHasSums()) << "a group whose quantity and value add up to 0 or less has no subtotal";

    // A supplier's sums printed: they start again under the same name.
    t.add({.quantity = 10, .value = 1});
    EXPECT_TRUE(t.groupHasSums());
    t.clearGroupSums();
    EXPECT_EQ(t.group(), "B");
    EXPECT_FALSE(t.groupHasSums());
    EXPECT_EQ(t.quantity(), 10);

    // The next copy starts from nothing.
    t.start();
    EXPECT_EQ(t.quantity(), 0);
    EXPECT_EQ(t.value(), 0);
    EXPECT_EQ(t.target(), 0);
    EXPECT_EQ(t.group(), "");
}

TEST(ListTotals, WhatAStockListRowAdds) {
    StockFile file({{.artnum = "1",
                     .liferant = "L",
                     .ivstk = 5,
                     .ivkor = 1,
                     .zuga = 6,
                     .abga = 1,
                     .ekpr = 2.5,
                     .preis = 119,
                     .stink = true,
                     .stsatz = 1}});
    db::Table& t = file.table();
    t.goTop();
    struct Case {
        int list;
        bool lvk;
        RowFigures row;
    };
    // Stock 4, target 5, purchase price 2.50, net selling price 100.
    for (const Case& k : {Case{1, false, {4, 10, 0}}, Case{1, true, {4, 400, 0}}, Case{2, false, {4, 10, 0}},
                          Case{3, false, {4, -2.5, 5}}, Case{8, false, {4, 10, 0}}}) {
        StockChoices c = StockChoices::forList(k.list);
        c.lvk = k.lvk;
        const RowFigures r = Selection(t, c, 19, 7).row();
        EXPECT_DOUBLE_EQ(r.quantity, k.row.quantity) << k.list << " " << k.lvk;
        EXPECT_DOUBLE_EQ(r.value, k.row.value) << k.list << " " << k.lvk;
        EXPECT_DOUBLE_EQ(r.target, k.row.target) << k.list << " " << k.lvk;
    }
}
