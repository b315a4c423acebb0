// Filter texts of the program over a small stocktaking file and article pool: which records pass
// each text, the prefix comparison of `=`, and filters that follow their variables.

#include <gtest/gtest.h>

#include "platform/expr/expression.h"
#include "tests/expr/fixture.h"

namespace korvan::expr::test {
namespace {

using Recnos = std::vector<uint32_t>;

// Runs filter texts over in-memory tables and checks which record numbers pass each one. A helper
// binds an Evaluator to a data context and a table, moves the table to each record from 1 up to
// its count, and collects the numbers whose test comes out true. A failed text, bind or test is
// reported but does not stop the walk. The tests cover the stocktaking file, with variables read
// from the context or from a process-wide lookup, and the article pool with its search conditions.
Recnos passing(MemTable& t, DataContext& ctx, const std::string& text) {
    Evaluator e;
    EXPECT_TRUE(e.setText(text)) << e.error().description;
    EXPECT_TRUE(e.bind(&ctx, &t)) << e.error().description;
    Recnos r;
    for (std::size_t i = 1; i <= t.count(); ++i) {
        t.go(i);
        bool ok = false;
        bool pass = false;
        ok = e.test(pass);
        EXPECT_TRUE(ok) << text << ": " << e.error().description << " " << e.error().operation;
        if (ok && pass) r.push_back(uint32_t(i));
    }
    return r;
}

// Five stocktaking records, each picked so that every filter text below passes a known set of
// them. The context holds the table as the selected work area, plus the two memory variables the
// texts read.
class StocktakingFilters : public ::testing::Test {
protected:
    void SetUp() override {
        iv.append()  // 1: no stock, no receipts, old
            .c("ARTNUM", "4711")
            .c("ARTBEZ", "Schinken roh")
            .c("WGRUPP", "AB")
            .n("IVSTK", 5)
            .n("IVKOR", 5)
            .n("ZUGA", 0)
            .n("ABGA", 0)
            .n("EKPR", 2.50)
            .n("PREIS", 5.95)
            .l("STINK", true)
            .n("STSATZ", 1)
            .n("NSORT", 4000)
            .c("LIFERANT", "Meier");
        // Deleted records are still visited by the walk: "deleted()" passes only this one. IVSTK
        // minus IVKOR gives 5 - 8 = -3, the only negative stock.
        iv.append()  // 2: negative stock, no purchase price, deleted, online
            .c("ARTNUM", "4712")
            .c("ARTBEZ", "Tischler Leim")
            .c("WGRUPP", "ab")
            .n("IVSTK", 5)
            .n("IVKOR", 8)
            .n("ZUGA", 10)
            .n("ABGA", 0)
            .n("EKPR", 0)
            .n("PREIS", 3)
            .l("STINK", false)
            .n("NSORT", 100)
            .c("LIFERANT", "Meierhofer")
            .l("WEBARTIKEL", true)
            .del();
        iv.append()  // 3: net value of exactly 100.00 (6.25 x 15.99 gives 99.99999999999999 in binary)
            .c("ARTNUM", "1234")
            .c("ARTBEZ", "Rotwein")
            .c("WGRUPP", "A1")
            .n("IVSTK", 16.49)
            .n("IVKOR", 0.49)
            .n("ZUGA", 20)
            .n("ABGA", 4)
            .n("VJABGA", 3)
            .n("EKPR", 6.25)
            .n("PREIS", 11.90)
            .l("STINK", true)
            .n("STSATZ", 1)
            .n("NSORT", 3651)
            .c("LIFERANT", "MEIER");
        // Margin: PREIS 5 is below EKPR 4 x 1.30 = 5.20. Record 1 does not pass: with tax
        // included, 5.95 / 119 x 100 = 5.00, which is not below 2.50 x 1.30 = 3.25.
        iv.append()  // 4: margin below the minimum, no supplier
            .c("ARTNUM", "47")
            .c("ARTBEZ", "Kuchenschaufel")
            .c("WGRUPP", "BA")
            .n("IVSTK", 1)
            .n("ZUGA", 5)
            .n("ABGA", 2)
            .n("EKPR", 4)
            .n("PREIS", 5)
            .l("STINK", false);
        // Net value: 10 x 10.01 = 100.10, the only one strictly above 100.00.
        iv.append()  // 5: net value 100.10, issues this and last year
            .c("ARTNUM", "4800")
            .c("ARTBEZ", "Zange")
            .c("WGRUPP", "Z")
            .n("IVSTK", 10)
            .n("ZUGA", 1)
            .n("ABGA", 1)
            .n("VJABGA", 1)
            .n("EKPR", 10.01)
            .n("PREIS", 20)
            .n("NSORT", 10)
            .c("LIFERANT", "Schulz");
        ctx.add(iv);
        ctx.select(&iv);
        // NSORT above 3650 holds for records 1 (4000) and 3 (3651), but not for records 2 (100)
        // and 5 (10). Record 4 sets no NSORT at all.
        ctx.set("_INVFOSSIL", Value(3650));
        // `=` compares as a prefix, so both "Meier" and "Meierhofer" pass. "MEIER" does not,
        // because case counts.
        ctx.set("_INVCFILTER", Value("Meier"));
    }
    MemTable iv{"IV", stocktakingLayout()};
    MemContext ctx;
};

TEST_F(StocktakingFilters, TheTenEvaluationsAndTheSupplierFilter) {
    const std::vector<std::pair<std::string, Recnos>> cases = {
        {"(iv->ivstk-iv->ivkor)=0", {1}},
        {"iv->zuga = 0", {1}},
        {"iv->zuga > 0 .and. iv->abga=0", {2}},
        {"(iv->ivstk-iv->ivkor) < 0", {2}},
        {"iv->ekpr=0", {2}},
        {"IIF(iv->stink,(iv->preis/119)*100,iv->preis) < (iv->ekpr*1.30)", {4}},
        {"iv->nsort > m->_INVFOSSIL", {1, 3}},
        {"iv->abga > 0 .and. iv->vjabga > 0", {3, 5}},
        {"deleted()", {2}},
        {"iv->webartikel", {2}},
        {"EMPTY(iv->liferant)", {4}},
        {"iv->liferant = Trim(m->_INVCFILTER )", {1, 2}},
    };
    // SCOPED_TRACE puts the text into any failure, so a mismatch names the filter that caused it.
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(passing(iv, ctx, text), want);
    }
}

// "iv->zuga >= 0" passes every record, the deleted one included, so each appended piece alone
// decides the result.
TEST_F(StocktakingFilters, ExtraFilterPiecesAppendedToAnEvaluation) {
    const std::string all = "iv->zuga >= 0";
    // The prefix "47" matches 4711, 4712 and 47 but not 4800. Record 3's net value is (16.49 -
    // 0.49) x 6.25 = 100.00, so only the ">=" form keeps it.
    const std::vector<std::pair<std::string, Recnos>> cases = {
        {all + " .and. UPPER(iv->artnum) = \"47\"", {1, 2, 4}},
        {all + " .and. UPPER(iv->artbez) = \"SCH\"", {1}},
        {all + " .and.  AT(\"SCH\",UPPER(iv->artbez))>0", {1, 2, 4}},
        {all + " .and. iv->wgrupp = \"A\"", {1, 3}},                  // "ab" in lower case is not matched
        {all + " .and. iv->ekpr*(iv->ivstk-iv->ivkor)>100.00", {5}},  // exactly 100.00 is not above
        {all + " .and. iv->ekpr*(iv->ivstk-iv->ivkor)>=100.00", {3, 5}},
        {"iv->zuga = 0 .and. UPPER(iv->artnum) = \"4711\" .and. iv->wgrupp = \"AB\"", {1}},
        {"deleted() .and. UPPER(iv->artnum) = \"47\"", {2}},
        {"iv->webartikel .and. iv->wgrupp = \"A\"", {}},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(passing(iv, ctx, text), want);
    }
}

// One evaluator is bound once and tested again after each change of _INVCFILTER, so the variable
// is read at every test, not at binding. Trim removes the trailing blanks, so "Meierh" matches
// only "Meierhofer".
TEST_F(StocktakingFilters, SupplierFilterFollowsItsVariable) {
    Evaluator e;
    ASSERT_TRUE(e.setText("iv->liferant = Trim(m->_INVCFILTER )"));
    ASSERT_TRUE(e.bind(&ctx, &iv));
    auto pass = [&] {
        Recnos r;
        for (uint32_t i = 1; i <= iv.count(); ++i) {
            iv.go(i);
            bool p = false;
            EXPECT_TRUE(e.test(p)) << e.error().description;
            if (p) r.push_back(i);
        }
        return r;
    };
    EXPECT_EQ(pass(), (Recnos{1, 2}));
    ctx.set("_INVCFILTER", Value("Meierh          "));
    EXPECT_EQ(pass(), (Recnos{2}));
    ctx.set("_INVCFILTER", Value("MEIER"));
    EXPECT_EQ(pass(), (Recnos{3}));
    ctx.set("_INVCFILTER", Value(""));  // the empty text passes every record
    EXPECT_EQ(pass(), (Recnos{1, 2, 3, 4, 5}));

    // The same through the process-wide variable lookup, as the program installs it.
    Value stored("Schulz");
    // setVariableLookup returns the lookup it replaces, and that one is put back at the end, so
    // later tests do not see this lambda. The plain context sets no variables, so _INVCFILTER
    // comes only from the lookup.
    VariableLookup previous = setVariableLookup(
        [&](std::string_view name) -> const Value* { return name == "_INVCFILTER" ? &stored : nullptr; });
    MemContext plain;
    plain.add(iv);
    plain.select(&iv);
    EXPECT_EQ(passing(iv, plain, "iv->liferant = Trim(m->_INVCFILTER )"), (Recnos{5}));
    stored = Value("Meier");
    EXPECT_EQ(passing(iv, plain, "iv->liferant = Trim(m->_INVCFILTER )"), (Recnos{1, 2}));
    setVariableLookup(previous);
}

// Bound without a table: the alias "iv" is resolved through the context rather than through a
// table given at binding.
TEST_F(StocktakingFilters, ABoundFilterFollowsTheWorkAreas) {
    Evaluator e;
    ASSERT_TRUE(e.setText("iv->artnum = \"47\""));
    ASSERT_TRUE(e.bind(&ctx, nullptr));
    bool pass = false;
    iv.go(4);
    ASSERT_TRUE(e.test(pass));
    EXPECT_TRUE(pass);

    // Another work area is selected (the pool): the alias still names the stocktaking file.
    MemTable ql{"QL", poolLayout()};
    ql.append().c("FELD1", "4711");
    ctx.add(ql);
    ctx.select(&ql);
    iv.go(3);
    ASSERT_TRUE(e.test(pass));
    EXPECT_FALSE(pass);
    iv.go(4);
    ASSERT_TRUE(e.test(pass));
    EXPECT_TRUE(pass);

    // The file is closed: the next evaluation resolves again and says which alias is missing.
    ctx.remove(iv);
    // The removed table leaves the alias unresolved, so the test fails and reports NoAlias.
    EXPECT_FALSE(e.test(pass));
    EXPECT_EQ(e.error().genCode, gen::NoAlias);

    // It is opened again (another table object under the same alias): evaluation goes on there.
    MemTable again{"IV", stocktakingLayout()};
    again.append().c("ARTNUM", "4799");
    ctx.add(again);
    // The same evaluator finds the new table object under "IV". Its only record, 4799, starts with
    // "47".
    ASSERT_TRUE(e.test(pass)) << e.error().description;
    EXPECT_TRUE(pass);
}

// Pool fields are text, so the price is stored right-aligned and read with VAL. `$` tests whether
// the left text is contained in the right one, with case counting.
TEST(PoolFilters, ExtendedSearchConditions) {
    MemTable ql{"QL", poolLayout()};
    ql.append().c("FELD1", "4006381").c("FELD2", "ROTWEIN TROCKEN").c("FELD3", "      9.95").c("FELD9", "WEIN");
    ql.append().c("FELD1", "4006999").c("FELD2", "Rotwein lieblich").c("FELD3", "     10.00").c("FELD9", "WEIN");
    ql.append()
        .c("FELD1", "5000001")
        .c("FELD2", "WEISSWEIN ROT ETIKETT")
        .c("FELD3", "     10.01")
        .c("FELD9", "WEISS")
        .c("FELD8", "WEISSWEIN");
    MemContext ctx;
    ctx.add(ql);
    ctx.select(&ql);
    ctx.set("cIndex", Value("4006"));
    ctx.set("wgrtx", Value("WEIN"));
    ctx.set("cTex1", Value("ROT"));
    ctx.set("cTex2", Value("TROCKEN"));
    ctx.set("abpreis", Value(10.00, 2));
    // VAL("     10.00") = 10 is not above abpreis 10.00, so record 2 passes the price condition,
    // while 10.01 fails it. FELD8 is set only on record 3, and "WEISSWEIN" does not start with
    // "4006".
    const std::vector<std::pair<std::string, Recnos>> cases = {
        {"FELD1=m->cIndex", {1, 2}},
        {"FELD9=m->wgrtx", {1, 2}},
        {"m->cTex1$FELD2", {1, 3}},  // case counts: "Rotwein" does not contain ROT
        {"m->cTex2$FELD2", {1}},
        {"VAL(FELD3) <= m->abpreis", {1, 2}},
        {"FELD1=m->cIndex .and. m->cTex1$FELD2 .and. VAL(FELD3) <= m->abpreis", {1}},
        {"FELD9=m->wgrtx .and. m->cTex1$FELD2 .and. m->cTex2$FELD2", {1}},
        {"FELD8=m->cIndex", {}},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(passing(ql, ctx, text), want);
    }
    // The variables are read at every evaluation: a new index text changes the result.
    ctx.set("cIndex", Value("WEISS"));
    // After the index text is changed to "WEISS", it is a prefix of record 3's FELD8 "WEISSWEIN",
    // so the same text now passes that record.
    EXPECT_EQ(passing(ql, ctx, "FELD8=m->cIndex"), (Recnos{3}));
}

}  // namespace
}  // namespace korvan::expr::test
