// The sums of a printed list: totals and group sums as rows come, groups end and pages name them;
// what a stock list's row adds.

#include <gtest/gtest.h>

#include "domain/lists/listtotals.h"
#include "domain/lists/stockfixture.h"
#include "domain/lists/stockselection.h"

using namespace korvan;
using namespace korvan::domain::lists;
using namespace korvan::testing;

namespace {
// An exact number from its text.
Decimal d(const char* text) { return Decimal::ofField(text, 0); }
}  // namespace

TEST(ListTotals, GroupsEndAndTheTotalsGoOn) {
    ListTotals t;
    t.start(Bytes(13, ' '));
    EXPECT_EQ(t.group(), Bytes(13, ' '));
    EXPECT_FALSE(t.groupHasSums());

    // A page heading names the first group without touching its sums.
    t.add({.quantity = d("2"), .value = d("5")});
    t.nameGroup("A");
    EXPECT_TRUE(t.inGroup("A"));
    EXPECT_FALSE(t.inGroup("A ")) << "compared exactly, trailing blanks included";
    EXPECT_EQ(t.groupQuantity(), d("2"));
    t.add({.quantity = d("1"), .value = d("2.5")});
    EXPECT_EQ(t.groupValue(), d("7.5"));

    // A new group starts its sums at 0; the totals go on.
    t.beginGroup("B");
    EXPECT_EQ(t.group(), "B");
    EXPECT_EQ(t.groupQuantity(), d("0"));
    EXPECT_EQ(t.groupValue(), d("0"));
    t.add({.quantity = d("-3"), .value = d("-6"), .target = d("4")});
    EXPECT_EQ(t.quantity(), d("0"));
    EXPECT_EQ(t.value(), d("1.5"));
    EXPECT_EQ(t.target(), d("4"));
    EXPECT_FALSE(t.groupHasSums()) << "a group whose quantity and value add up to 0 or less has no subtotal";

    // A supplier's sums printed: they start again under the same name.
    t.add({.quantity = d("10"), .value = d("1")});
    EXPECT_TRUE(t.groupHasSums());
    t.clearGroupSums();
    EXPECT_EQ(t.group(), "B");
    EXPECT_FALSE(t.groupHasSums());
    EXPECT_EQ(t.quantity(), d("10"));

    // The next copy starts from nothing.
    t.start();
    EXPECT_EQ(t.quantity(), d("0"));
    EXPECT_EQ(t.value(), d("0"));
    EXPECT_EQ(t.target(), d("0"));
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
    for (const Case& k : {Case{1, false, {d("4"), d("10"), d("0")}}, Case{1, true, {d("4"), d("400"), d("0")}},
                          Case{2, false, {d("4"), d("10"), d("0")}}, Case{3, false, {d("4"), d("-2.5"), d("5")}},
                          Case{8, false, {d("4"), d("10"), d("0")}}}) {
        StockChoices c = StockChoices::forList(k.list);
        c.lvk = k.lvk;
        const RowFigures r = Selection(t, c, 19, 7).row();
        EXPECT_EQ(r.quantity, k.row.quantity) << k.list << " " << k.lvk;
        EXPECT_EQ(r.value, k.row.value) << k.list << " " << k.lvk;
        EXPECT_EQ(r.target, k.row.target) << k.list << " " << k.lvk;
    }
}
