// The extra filter without its window: the condition pieces and readable text, the quoting of
// criteria, the count against the applied filter (they must select the same records), applying
// over an evaluation and over an empty user condition, Esc, and a refused combined condition.

#include <set>

#include <gtest/gtest.h>

#include "domain/evaluation/evaluation.h"
#include "domain/evaluation/extracriteria.h"
#include "domain/evaluation/fixture.h"

namespace korvan::domain::evaluation::testing {
namespace {

// Pads each text criterion to 13 characters with padr; a maxwert of 0 adds no value criterion, as
// the empty case below shows.
Criteria crit(std::string artnr, std::string abez, std::string jok, std::string artgr, double maxwert = 0) {
    return {padr(Bytes(artnr), 13), padr(Bytes(abez), 13), padr(Bytes(jok), 13), padr(Bytes(artgr), 13), maxwert};
}

// Each case pairs criteria with the condition pieces ADDFILT builds and the text the status line
// shows. The article number and the first name are compared in upper case with =. The second name
// is found anywhere with AT. A text holding a double quote is quoted with single quotes. A text
// holding both kinds of quote sets unquotable.
TEST(AddFilt, PiecesAndReadableText) {
    struct Case {
        Criteria c;
        std::string condition, readable;
        bool unquotable = false;
    } cases[] = {
        {crit("", "", "", ""), "", " "},
        {crit("4711", "", "", "AB"), " .and. UPPER(iv->artnum) = \"4711\" .and. iv->wgrupp = \"AB\"",
         " Art.Nr.=4711, W.Gruppe=AB, "},
        {crit("", "KI", "SCH", "", 100),
         " .and. UPPER(iv->artbez) = \"KI\" .and.  AT(\"SCH\",UPPER(iv->artbez))>0"
         " .and. iv->ekpr*(iv->ivstk-iv->ivkor)>=100.00",
         " Bezeichnung=KI, Bezeichnung=SCH, Warenwert>=100.00, "},
        {crit("", "", "A\"B", ""), " .and.  AT('A\"B',UPPER(iv->artbez))>0", " Bezeichnung=A\"B, "},
        {crit("X'Y", "", "", ""), " .and. UPPER(iv->artnum) = \"X'Y\"", " Art.Nr.=X'Y, "},
        {crit("", "A\"'B", "", ""), "", "", true},
    };
    // For an unquotable case only the flag is checked, since no condition or text is expected.
    for (const Case& k : cases) {
        const ExtraCondition e = ADDFILT(k.c);
        EXPECT_EQ(e.unquotable, k.unquotable) << k.condition;
        if (k.unquotable) continue;
        EXPECT_EQ(e.condition, k.condition);
        EXPECT_EQ(e.readable, k.readable);
    }
}

// The evaluation's own condition goes in parentheses before the pieces. Without one, the leading "
// .and. " is dropped, and two empty inputs give an empty condition.
TEST(AddFilt, CombinedConditionWithoutTheEvaluationsOwn) {
    EXPECT_EQ(combinedCondition("iv->zuga = 0", " .and. iv->wgrupp = \"A\""),
              "(iv->zuga = 0) .and. iv->wgrupp = \"A\"");
    EXPECT_EQ(combinedCondition("", " .and. iv->wgrupp = \"A\" .and. x"), "iv->wgrupp = \"A\" .and. x");
    EXPECT_EQ(combinedCondition("", ""), "");
    EXPECT_EQ(combinedCondition("iv->zuga = 0", ""), "iv->zuga = 0");
}

// Adds product groups, names and values to the dozen so each criterion meets a case on either side
// of its match.
class ExtraFilterTest : public StocktakingTest {
protected:
    // The dozen with product groups (one stored in lower case), names of every letter case with
    // SCH, quotes in names, and a net value of exactly 100.00 (10 x 10.00).
    void SetUp() override {
        StocktakingTest::SetUp();
        auto recs = dozen();
        // Records 1, 2, 3 and 5 hold SCH in some letter case; record 4 holds a double quote.
        recs[0].artbez = "Tischler";
        recs[1].artbez = "schwamm";
        recs[2].artbez = "FleiSCH";
        recs[3].artbez = "Zoll A\"B";
        recs[4].artbez = "Schraube";
        // Record 9 is worth exactly 10 x 10.00 = 100.00; record 10 is worth 10 x 9.99 = 99.90,
        // just below it.
        recs[8].ivstk = 10;
        recs[8].ekpr = 10.00;
        recs[9].ivstk = 10;
        recs[9].ekpr = 9.99;
        open(recs);
        // Record 3 holds ABC, record 4 lower-case ab and record 7 no group.
        const char* groups[12] = {"AB", "AB", "ABC", "ab", "B", "AB", "", "AB", "AB", "X", "AB", "B"};
        for (uint32_t n = 1; n <= 12; ++n) {
            iv().goTo(n);
            iv().put("WGRUPP", Value(Bytes(groups[n - 1])));
        }
        // Writes the changed groups before the state is reset for the tests.
        iv().commit();
        resetState();
    }
    // The records the count's CriteriaTest accepts, walked over whatever filter the table has.
    std::set<uint32_t> passing(const Criteria& c) {
        std::set<uint32_t> out;
        CriteriaTest test(iv(), c);
        for (iv().goTop(); !iv().eof(); iv().skip())
            if (test()) out.insert(iv().recNo());
        return out;
    }
    // The records the table's current filter lets through.
    std::set<uint32_t> filtered() {
        std::set<uint32_t> out;
        for (iv().goTop(); !iv().eof(); iv().skip()) out.insert(iv().recNo());
        return out;
    }
};

TEST_F(ExtraFilterTest, CountAndAppliedFilterSelectTheSameRecords) {
    struct Case {
        Criteria c;
        std::set<uint32_t> expected;
    } cases[] = {
        {crit("", "", "SCH", ""), {1, 2, 3, 5}},           // any letter case of the stored name
        {crit("", "", "", "AB"), {1, 2, 3, 6, 8, 9, 11}},  // "ab" never matches, ABC begins with AB
        {crit("", "", "", "", 100), {4, 9}},               // exactly 100.00 counts; 99.90 does not
        {crit("100", "", "", ""), {1, 2, 3, 4, 5, 6, 7, 8}},
        {crit("4711", "", "", "AB"), {}},
        {crit("", "SCH", "", ""), {2, 5}},
        {crit("", "", "A\"B", ""), {4}},
        {crit("2", "", "", "AB", 5), {9, 11}},
    };
    for (const Case& k : cases) {
        // Clearing the filter and cFilt1 starts each case with no evaluation condition, so the
        // count and the applied filter see all twelve records.
        iv().clearFilter();
        memvars().set("cFilt1", Value(Bytes()));
        const std::set<uint32_t> counted = passing(k.c);
        EXPECT_EQ(counted, k.expected) << ADDFILT(k.c).readable;
        const ApplyOutcome out = applyExtraFilter(iv(), ADDFILT(k.c), FilterState::current());
        ASSERT_TRUE(out.applied()) << out.status.text;
        EXPECT_EQ(filtered(), k.expected) << memvars().text("cFilt3");
    }
    // No error reached the test's handler in any case.
    EXPECT_TRUE(raised.empty());
}

TEST_F(ExtraFilterTest, AppliedOverTheEvaluationThenDroppedByEsc) {
    const PassResult pass = runPass(iv(), kToday);
    // Evaluation 2 filters on iv->zuga = 0, leaving records 1, 5, 7 and 10.
    activate(iv(), 2, pass.filters);  // "iv->zuga = 0"
    const std::set<uint32_t> own = filtered();
    ASSERT_EQ(own, (std::set<uint32_t>{1, 5, 7, 10}));
    const ExtraCondition extra = ADDFILT(crit("", "", "", "AB"));
    const ApplyOutcome out = applyExtraFilter(iv(), extra, FilterState::current());
    ASSERT_TRUE(out.applied());
    // cFilt2 holds the pieces, cFilt3 the combined condition and cFilt4 the readable text.
    EXPECT_EQ(memvars().text("cFilt2"), " .and. iv->wgrupp = \"AB\"");
    EXPECT_EQ(memvars().text("cFilt3"), "(iv->zuga = 0) .and. iv->wgrupp = \"AB\"");
    EXPECT_EQ(memvars().text("cFilt4"), " W.Gruppe=AB, ");
    EXPECT_EQ(filtered(), (std::set<uint32_t>{1}));
    EXPECT_EQ(iv().currentOrder(), 1) << "the evaluation's order stays";

    // F3 in a reopened dialog counts within the old extra filter.
    CountResult r = countCriteria(iv(), crit("", "", "", ""));
    // Only record 1 passes both the evaluation and the AB filter, so empty criteria count 1.
    EXPECT_EQ(r.records, 1u);

    iv().goTo(1);
    // Esc restores the evaluation's own filter and clears the readable text.
    dropExtraFilter(iv());
    EXPECT_EQ(memvars().text("cFilt4"), "");
    EXPECT_EQ(iv().recNo(), 1u) << "Esc leaves the record where it was";
    EXPECT_EQ(filtered(), own);
}

TEST_F(ExtraFilterTest, EmptyUserConditionFiltersByTheCriteriaAloneAndEscClearsIt) {
    // A single user macro with an empty condition; evaluation 11 then leaves the table unfiltered.
    memvars().set("_INVMACRO", Value::array({Value::array({Value("Leer"), Value("")})}));
    padMacros();
    const PassResult pass = runPass(iv(), kToday);
    activate(iv(), 11, pass.filters);
    ASSERT_FALSE(iv().hasFilter());
    ASSERT_TRUE(applyExtraFilter(iv(), ADDFILT(crit("", "", "", "B")), FilterState::current()).applied());
    // With no evaluation condition, cFilt3 is the criteria's pieces alone, without parentheses.
    EXPECT_EQ(memvars().text("cFilt3"), "iv->wgrupp = \"B\"");
    EXPECT_EQ(filtered(), (std::set<uint32_t>{5, 12}));
    dropExtraFilter(iv());
    EXPECT_FALSE(iv().hasFilter()) << "no extra filter may stay in force while the line says none is set";
    EXPECT_EQ(filtered().size(), 12u);

    // With neither an evaluation condition nor criteria no filter is set over an empty text.
    ASSERT_TRUE(applyExtraFilter(iv(), ADDFILT(crit("", "", "", "")), FilterState::current()).applied());
    EXPECT_FALSE(iv().hasFilter());
    EXPECT_EQ(memvars().text("cFilt4"), " ");
}

// Because the user condition is parenthesized, the added group criterion narrows the whole .or.
// rather than only its second operand.
TEST_F(ExtraFilterTest, CriteriaNarrowAUserConditionWithOr) {
    memvars().set("_INVMACRO", Value::array({Value::array({Value("Oder"), Value("iv->zuga = 0 .or. iv->abga = 0")})}));
    padMacros();
    const PassResult pass = runPass(iv(), kToday);
    activate(iv(), 11, pass.filters);
    // Records with zuga 0 or abga 0.
    ASSERT_EQ(filtered(), (std::set<uint32_t>{1, 2, 5, 7, 9, 10, 12}));
    ASSERT_TRUE(applyExtraFilter(iv(), ADDFILT(crit("", "", "", "B")), FilterState::current()).applied());
    EXPECT_EQ(filtered(), (std::set<uint32_t>{5, 12})) << "every record shown belongs to group B";
}

TEST_F(ExtraFilterTest, RefusedCombinedConditionKeepsTheFilterInForceAndItsDescription) {
    const PassResult pass = runPass(iv(), kToday);
    activate(iv(), 2, pass.filters);
    ASSERT_TRUE(applyExtraFilter(iv(), ADDFILT(crit("", "", "", "AB")), FilterState::current()).applied());
    const FilterState before = FilterState::current();
    // An evaluation condition that does not combine (the connective makes it incomplete).
    memvars().set("cFilt1", Value(Bytes("iv->zuga = 0 .or.")));
    memvars().set("cFilt2", Value(Bytes()));  // as the dialog leaves it while it is open
    const ApplyOutcome out = applyExtraFilter(iv(), ADDFILT(crit("", "", "", "B")), before);
    // The refused outcome still reports the combined condition it tried. The state captured before
    // the attempt stays in cFilt2, cFilt3 and cFilt4. The error reaches only the status text, not
    // the handler.
    EXPECT_FALSE(out.applied());
    EXPECT_EQ(out.condition, "(iv->zuga = 0 .or.) .and. iv->wgrupp = \"B\"");
    EXPECT_EQ(memvars().text("cFilt2"), before.cFilt2);
    EXPECT_EQ(memvars().text("cFilt3"), before.cFilt3);
    EXPECT_EQ(memvars().text("cFilt4"), " W.Gruppe=AB, ");
    EXPECT_EQ(filtered(), (std::set<uint32_t>{1})) << "the former extra filter stays in force";
    EXPECT_TRUE(raised.empty()) << "never the process-wide handler";
    EXPECT_EQ(out.status.text, cp(u8"Fehler ungültige Macro-Funktion!\r(iv->zuga = 0 .or.) .and. iv->wgrupp = \"B\"\r"
                                  u8"Funktion kann nicht ausgeführt werden"));
}

// Sums ekpr x (ivstk - ivkor) over all twelve records without rounding. Record 10 adds 2.00 x (-1
// - 0) = -2.00.
TEST_F(ExtraFilterTest, CountValueIncludesNegativeStockAndIsNotRounded) {
    iv().clearFilter();
    const CountResult r = countCriteria(iv(), crit("", "", "", ""));
    EXPECT_EQ(r.records, 12u);
    double expected = 0;
    for (uint32_t n = 1; n <= 12; ++n) {
        iv().goTo(n);
        expected += iv().get("EKPR").num() * (iv().get("IVSTK").num() - iv().get("IVKOR").num());
    }
    // A double sum serves as reference, so the comparison allows 1e-9.
    EXPECT_NEAR(r.value.toDouble(), expected, 1e-9);
    // A number no record begins with counts zero records and a zero Decimal.
    const CountResult none = countCriteria(iv(), crit("NOPE", "", "", ""));
    EXPECT_EQ(none.records, 0u);
    EXPECT_EQ(none.value, Decimal());
}

}  // namespace
}  // namespace korvan::domain::evaluation::testing
