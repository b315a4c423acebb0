// The evaluation pass, the fourteen evaluations, the column sums and the search over the dozen
// records of the fixture.

#include <gtest/gtest.h>

#include "domain/evaluation/evaluation.h"
#include "domain/evaluation/fixture.h"
#include "support/table_support.h"

namespace korvan::domain::evaluation::testing {
namespace {

using Rows = std::vector<uint32_t>;

// Adds nothing to StocktakingTest: each test calls open() itself, with no argument for the
// fixture's dozen records or with records of its own.
class PassTest : public StocktakingTest {};

TEST_F(PassTest, CountsSumsAndLabelsOfTheDozen) {
    open();
    uint32_t lastProgress = 0;
    // The progress callback gets a running record number, so its last value, 12, shows it is
    // called up to the final record.
    const PassResult p = runPass(iv(), kToday, [&](uint32_t n) { lastProgress = n; });
    EXPECT_EQ(p.nrecs, 12u);
    EXPECT_EQ(lastProgress, 12u);
    // nsts and nrend are the pair fixedFilters takes; with 119 and 1.3 the sixth filter divides
    // the price by 119 and compares it with ekpr*1.30, as the settings test below checks.
    EXPECT_EQ(p.nsts, 119);
    EXPECT_DOUBLE_EQ(p.nrend, 1.3);
    const std::string captions[] = {
        "Artikel ohne Bestand:         2",
        "Artikel ohne Zugang:         4",
        "Artikel ohne Abgang:         3",
        "Artikel Negativbestand:         2",
        "Artikel ohne EkPreis:         1",
        "Rendite netto unter 30 %       3",
        narrowUtf8(u8"Fossile älter 365 Tage         4"),
        "Abgangs Vergleich          3",
        narrowUtf8(u8"Artikel gelöscht          2"),
        "Artikel online          3",
        "Macro 1",
    };
    // Captions come back in CP850, so they are turned into UTF-8 and narrowed before being
    // compared with the literals; button k is checked against captions[k - 1].
    for (int k = 1; k <= 11; ++k) EXPECT_EQ(narrowUtf8(cp850ToUtf8(buttonCaption(k, p))), captions[k - 1]) << k;
    EXPECT_EQ(p.nwert, Decimal::ofField("401.93", 2));
    // The quantity sum keeps its two decimals here; totalQuantityLabel rounds 128.75 to the 129
    // shown below.
    EXPECT_EQ(p.nmenge, Decimal::ofField("128.75", 2));
    EXPECT_EQ(p.nold, 3650);
    EXPECT_EQ(totalQuantityLabel(p), "Gesamtanzahl Artikel: 129 Stk.");
    memvars().set("_INVWSYM", Value(Bytes("EUR")));
    EXPECT_EQ(stockValueLabel(p), "Warenwert:  EUR netto: 401.93");
    // The oldest purchase date is derived from nold: kToday minus 3650 days, formatted by dtoc,
    // followed by the day count itself.
    EXPECT_EQ(narrowUtf8(cp850ToUtf8(oldestPurchaseLabel(p, kToday))),
              narrowUtf8(u8"Ältester Einkauf vom: ") +
                  std::string(narrowUtf8(cp850ToUtf8(dtoc(Date{kToday.julian - 3650})))) + "  3650 Tage");
    // The pass leaves record order without filter.
    EXPECT_EQ(iv().currentOrder(), 0);
    EXPECT_FALSE(iv().hasFilter());
    EXPECT_TRUE(raised.empty());
}

TEST_F(PassTest, DatesRepairedAndAgesStoredAsAnotherReaderSeesThem) {
    open();
    runPass(iv(), kToday);
    // The tables are closed first so that the Python reader, a separate process, reads the file as
    // the pass wrote it.
    db::closeAll();
    int status = 0;
    const std::string out = tabletest::runPython(
        "from dbfread import DBF\n"
        "for r in DBF('" +
            file().string() +
            "', load=True, ignore_missing_memofile=True):\n"
            "    print(r['ARTNUM'].strip(), r['DATUM'].isoformat(), int(r['NSORT']))\n",
        status);
    ASSERT_EQ(status, 0) << out;
    // Record 1001's date depends on kToday, so the expected ISO text is built from the repaired
    // date rather than written out; its NSORT age is the same 3650 days.
    const Date repaired{kToday.julian - 3650};
    int y, m, d;
    splitDate(repaired, y, m, d);
    char iso[16];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", y, m, d);
    EXPECT_NE(out.find("1001 " + std::string(iso) + " 3650\n"), std::string::npos) << out;
    EXPECT_NE(out.find("1008 2021-06-21 2000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("2003 2026-12-12 0\n"), std::string::npos) << out;
}

TEST_F(PassTest, FixedFilterTextsFollowTheSettings) {
    open();
    memvars().set("_INVMINREND", Value(25));
    memvars().set("_INVSTS1", Value(7));
    const PassResult p = runPass(iv(), kToday);
    // With _INVSTS1 at 7 the divisor becomes 107, and with _INVMINREND at 25 the factor becomes
    // 1.25, so the sixth filter follows both settings.
    EXPECT_EQ(p.filters[5], "IIF(iv->stink,(iv->preis/107)*100,iv->preis) < (iv->ekpr*1.25)");
    EXPECT_EQ(fixedFilters(119, 1.3)[5], "IIF(iv->stink,(iv->preis/119)*100,iv->preis) < (iv->ekpr*1.30)");
    // The fossil filter names m->_INVFOSSIL instead of a number, so it uses whatever that variable
    // holds when the filter is evaluated.
    EXPECT_EQ(p.filters[6], "iv->nsort > m->_INVFOSSIL");
}

// Each evaluation: the records it shows in its order, and its count on the button agrees.
TEST_F(PassTest, EachEvaluationShowsItsRecordsInItsOrder) {
    open();
    const PassResult p = runPass(iv(), kToday);
    struct Case {
        int n;
        Rows rows;
        // order is the index expected active after activation; rows lists the records in the
        // sequence that order yields, so evaluation 7 under order 6 gives 1, 8, 3, 10 rather than
        // ascending numbers.
        int order;
    } cases[] = {
        {1, {1, 8}, 1},     {2, {1, 5, 7, 10}, 1}, {3, {2, 9, 12}, 1}, {4, {2, 10}, 1}, {5, {6}, 1},
        {6, {4, 8, 11}, 1}, {7, {1, 8, 3, 10}, 6}, {8, {3, 8, 11}, 1}, {9, {7, 10}, 1}, {10, {3, 6, 10}, 1},
    };
    for (const auto& c : cases) {
        const Activation a = activate(iv(), c.n, p.filters);
        EXPECT_FALSE(a.refused()) << c.n;
        EXPECT_EQ(memvars().number("ifn"), c.n);
        EXPECT_EQ(memvars().text("cFilt1"), p.filters[size_t(c.n - 1)]);
        EXPECT_EQ(iv().currentOrder(), c.order) << c.n;
        // Activation leaves the record pointer on the first record the evaluation shows.
        EXPECT_EQ(iv().recNo(), c.rows.front()) << c.n;
        EXPECT_EQ(rows(), c.rows) << c.n;
    }
    EXPECT_TRUE(raised.empty());
}

TEST_F(PassTest, UserConditionsEmptyUsableAndRefused) {
    open();
    // Each entry is a caption and condition pair, and the third entry is not an array at all;
    // padMacros fills the list up to four entries, and trailing blanks are trimmed from both
    // caption and condition.
    memvars().set("_INVMACRO", Value::array({Value::array({Value("Teuer  "), Value("iv->ekpr > 50  ")}),
                                             Value::array({Value("Leer"), Value("   ")}), Value(Bytes("kaputt"))}));
    padMacros();
    EXPECT_EQ(memvars().get("_INVMACRO").items().size(), 4u);
    const PassResult p = runPass(iv(), kToday);
    EXPECT_EQ(buttonCaption(11, p), "Teuer");
    // Buttons 11 to 14 stand for macro entries 1 to 4, so button 13 is the malformed entry and
    // button 14 the padded one.
    EXPECT_EQ(buttonCaption(13, p), "");  // a malformed entry reads as an empty pair
    EXPECT_EQ(buttonCaption(14, p), "");

    Activation a = activate(iv(), 11, p.filters);
    EXPECT_FALSE(a.refused());
    EXPECT_EQ(memvars().text("cFilt1"), "iv->ekpr > 50");
    EXPECT_EQ(rows(), (Rows{4, 5}));

    // An empty condition: no filter, the order and record of before kept.
    activate(iv(), 7, p.filters);
    // Evaluation 7 has set order 6 and the pointer is moved to record 8, so the checks below can
    // show the empty condition of button 12 keeps both and lifts the filter over all 12 records.
    iv().goTo(8);
    a = activate(iv(), 12, p.filters);
    EXPECT_FALSE(a.refused());
    EXPECT_FALSE(iv().hasFilter());
    EXPECT_EQ(iv().currentOrder(), 6);
    EXPECT_EQ(iv().recNo(), 8u);
    EXPECT_EQ(rows().size(), 12u);

    // The default condition text and other unusable ones are refused and treated as empty.
    for (const char* bad : {"Bedingung", "iv->ekpr >", "iv->ekpr + 1"}) {
        // The fourth entry is replaced in place between activations without a new pass, so
        // activation reads _INVMACRO at the time it runs, not from p.filters.
        memvars().get("_INVMACRO").items()[3] = Value::array({Value("M4"), Value(bad)});
        iv().goTo(5);
        a = activate(iv(), 14, p.filters);
        EXPECT_TRUE(a.refused()) << bad;
        EXPECT_EQ(a.condition, bad);
        EXPECT_EQ(memvars().text("cFilt1"), "");
        EXPECT_FALSE(iv().hasFilter());
        EXPECT_EQ(iv().recNo(), 5u);
        // Only the start of the message is fixed: the condition in brackets and two carriage
        // returns; the reason text after it is not checked.
        EXPECT_EQ(a.status.text.rfind("Die Bedingung [" + std::string(bad) + "] ist fehlerhaft:\r\r", 0), 0u);
    }
    EXPECT_TRUE(raised.empty());
}

TEST_F(PassTest, ActivationDropsTheExtraFilter) {
    open();
    const PassResult p = runPass(iv(), kToday);
    // The extra filter variables are filled with text first, so their being empty afterwards can
    // only come from the activation.
    for (const char* name : {"cFilt2", "cFilt3", "cFilt4"}) memvars().set(name, Value(Bytes("x")));
    activate(iv(), 3, p.filters);
    for (const char* name : {"cFilt2", "cFilt3", "cFilt4"}) EXPECT_EQ(memvars().text(name), "") << name;
}

TEST_F(PassTest, ColumnSumsOfTheActiveEvaluation) {
    open();
    const PassResult p = runPass(iv(), kToday);
    struct Case {
        int n;
        uint32_t count;
        double wert, menge, abga, vjabga;
    } cases[] = {
        {1, 2, 0, 0, 1, 1},
        {4, 2, 0, -4, 0, 0},         // negative stock lowers the quantity, adds no value
        {9, 2, 40, 3, 0, 0},         // deleted records are summed
        {8, 3, 19.93 - 0, 0, 0, 0},  // filled below
    };
    // Evaluation 8's row is filled in after the initializer: stock 2.5 at 4.00 plus 7 at 0.99
    // gives a value of 16.93 and a quantity of 9.5, with outgoing sums 11 and 6 over its three
    // records.
    cases[3] = {8, 3, 2.5 * 4 + 7 * 0.99, 2.5 + 0 + 7, 3 + 1 + 7, 2 + 1 + 3};
    for (const auto& c : cases) {
        activate(iv(), c.n, p.filters);
        std::vector<uint32_t> seen;
        // The callback runs once per record counted, and the same count is stored in the memory
        // variable infmeng.
        const Sums s = columnSums(iv(), [&](uint32_t k) { seen.push_back(k); });
        EXPECT_EQ(s.count, c.count) << c.n;
        EXPECT_NEAR(s.wert.toDouble(), c.wert, 1e-9) << c.n;
        EXPECT_NEAR(s.menge.toDouble(), c.menge, 1e-9) << c.n;
        EXPECT_NEAR(s.abga.toDouble(), c.abga, 1e-9) << c.n;
        EXPECT_NEAR(s.vjabga.toDouble(), c.vjabga, 1e-9) << c.n;
        EXPECT_EQ(memvars().number("infmeng"), c.count);
        EXPECT_EQ(seen.size(), c.count);
    }
    // The value text is fourteen characters wide with thousands separators and two decimals; 7.875
    // rounds to 7.88 in a single step from its three decimals.
    EXPECT_EQ(sumsValueText(Decimal::ofField("1234567.891", 3)), "  1,234,567.89");
    EXPECT_EQ(sumsValueText(Decimal()), "          0.00");
    EXPECT_EQ(sumsValueText(Decimal::ofField("7.875", 3)), "          7.88") << "half away from zero, once";
    EXPECT_EQ(sumsNumberText(Decimal::ofField("128.75", 2)), "129");
    EXPECT_EQ(sumsNumberText(Decimal::whole(-4)), "-4");
    EXPECT_EQ(narrowUtf8(cp850ToUtf8(sumsCountText(200, true))), narrowUtf8(u8"Zähle 200 Sätze"));
    EXPECT_EQ(narrowUtf8(cp850ToUtf8(sumsCountText(2500, false))), narrowUtf8(u8"2500 Sätze"));
}

TEST_F(PassTest, SearchByNumberThenNameUnderTheFilter) {
    open();
    const PassResult p = runPass(iv(), kToday);
    struct Case {
        int evaluation;
        const char* text;
        SeekOutcome outcome;
        int order;
        uint32_t recno;
    } cases[] = {
        {1, "1008      ", SeekOutcome::Found, 1, 8}, {1, "HEID", SeekOutcome::Found, 2, 8},
        {7, "KIR", SeekOutcome::Found, 2, 3},    // name order also in the date-ordered evaluation
        {1, "1002", SeekOutcome::Missed, 1, 1},  // exists, but the evaluation hides it
        {7, "ZZ", SeekOutcome::Missed, 6, 1},        {1, "    ", SeekOutcome::Empty, 1, 1},
    };
    for (const auto& c : cases) {
        activate(iv(), c.evaluation, p.filters);
        const SeekResult r = seekArticle(iv(), c.text);
        EXPECT_EQ(r.outcome, c.outcome) << c.text;
        EXPECT_EQ(r.order, c.order) << c.text;
        EXPECT_EQ(iv().currentOrder(), c.order) << c.text;
        EXPECT_EQ(iv().recNo(), c.recno) << c.text;
    }
    // Trailing blanks of the search term are trimmed before it is put between the brackets.
    EXPECT_EQ(seekMissText("ZZ   "), "Suchbegriff = [ZZ]  nicht gefunden!\r\r");
}

TEST_F(PassTest, DeleteAndOnlineTwiceGiveTheCountsBack) {
    open();
    // p is not const because each toggle adjusts its ndel and nonline counts: the first pair of
    // toggles raises them from 2 and 3 to 3 and 4, and the second pair lowers them back.
    PassResult p = runPass(iv(), kToday);
    activate(iv(), 1, p.filters);
    iv().goTo(8);
    EXPECT_EQ(narrowUtf8(cp850ToUtf8(deleteCaption(iv()))), narrowUtf8(u8"löschen F8"));
    EXPECT_EQ(onlineCaption(iv()), "online   Alt + F5");
    ASSERT_TRUE(toggleDeleted(iv(), p));
    ASSERT_TRUE(toggleOnline(iv(), p));
    EXPECT_EQ(p.ndel, 3u);
    EXPECT_EQ(p.nonline, 4u);
    EXPECT_TRUE(iv().deleted());
    EXPECT_EQ(narrowUtf8(cp850ToUtf8(deleteCaption(iv()))), narrowUtf8(u8"entlöschen F8"));
    EXPECT_EQ(onlineCaption(iv()), "offline  Alt + F5");
    ASSERT_TRUE(toggleDeleted(iv(), p));
    ASSERT_TRUE(toggleOnline(iv(), p));
    EXPECT_EQ(p.ndel, 2u);
    EXPECT_EQ(p.nonline, 3u);
    EXPECT_FALSE(iv().deleted());
    EXPECT_FALSE(iv().get("WEBARTIKEL").logical());
}

// The stocktaking file open read-only: the pass's first write and a toggled flag fail. Each comes
// back in its status with the file's name, the process-wide handler hears nothing, and the counts
// of a flag that was not written stay.
TEST_F(PassTest, WritesThatFailComeBackInTheStatusNotTheErrorBox) {
    open();
    PassResult p = runPass(iv(), kToday);
    ASSERT_TRUE(p.status.ok());
    db::closeAll();
    // The file is reopened exclusive, with the last argument set to true, and under this opening
    // the pass's first write fails.
    ASSERT_TRUE(db::open(stocktake::kStocktakingArea, file(), "IV", db::Share::Exclusive, true));
    const PassResult failed = runPass(iv(), kToday);
    EXPECT_EQ(failed.status.code, Status::Code::Failed);
    EXPECT_NE(failed.status.text.find("INVENT42.DBF"), std::string::npos) << failed.status.text;
    EXPECT_EQ(failed.nrecs, 1u) << "the pass ends at the record it could not write";
    iv().goTo(8);
    // A copy of the counts from the successful pass, kept to show that toggles which fail leave
    // them unchanged.
    const PassResult before = p;
    // Both toggles share one signature, so the same failing checks run over each of them in turn.
    for (auto toggle : {toggleDeleted, toggleOnline}) {
        const Status s = toggle(iv(), p);
        EXPECT_EQ(s.code, Status::Code::Failed);
        EXPECT_FALSE(s.text.empty());
    }
    EXPECT_EQ(p.ndel, before.ndel);
    EXPECT_EQ(p.nonline, before.nonline);
    EXPECT_FALSE(iv().deleted());
    EXPECT_TRUE(raised.empty());
}

TEST_F(PassTest, EmptyFileGivesZeroCounts) {
    open({});
    const PassResult p = runPass(iv(), kToday);
    EXPECT_EQ(p.nrecs, 0u);
    // With no records nold stays 0, so the label shows kToday's own date with 0 days.
    EXPECT_EQ(narrowUtf8(cp850ToUtf8(oldestPurchaseLabel(p, kToday))),
              narrowUtf8(u8"Ältester Einkauf vom: 12.12.2026  0 Tage"));
    activate(iv(), 1, p.filters);
    const Sums s = columnSums(iv());
    EXPECT_EQ(s.count, 0u);
}

}  // namespace
}  // namespace korvan::domain::evaluation::testing
