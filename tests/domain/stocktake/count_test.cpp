// The counted quantity without any window: the limits of each path at two decimals, the effective
// quantity IVSTK - IVkor, articles without stock, the monitor totals and history, and what a change
// writes into a stocktaking record. The dialogs that show refusals are tested in tests/counting.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "domain/stocktake/count.h"
#include "domain/stocktake/folderfixture.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/number.h"
#include "support/decimals.h"
#include "support/tempfolder.h"
#include "tests/support/opentable.h"

namespace korvan::domain::count {
namespace {

namespace fs = std::filesystem;
using korvan::testing::dec;

// What a record holds, as the test writes it.
Quantities held(double ivstk, double ivkor, double izaeh) { return {dec(ivstk), dec(ivkor), dec(izaeh)}; }
// The quantities an import adds or sets, as the test writes them.
Change quantities(double counted, double correction, double counts, Mode mode, Limits limits = kNoLimits) {
    return {dec(counted), dec(correction), dec(counts), mode, limits};
}

// The changes of the program's paths, as they pass them.
const Change kCountEntry = countOf(dec(2), kBothLimits, true);

TEST(Count, LimitsOfEachPath) {
    struct Case {
        const char* what;
        Quantities before;
        Change change;
        Refusal expected;
    };
    const Case cases[] = {
        // The count entry and new articles: the effective quantity not below 0, IVSTK not above 999999.
        {"count into stock", held(5, 0, 3), countOf(dec(1), kBothLimits, true), Refusal::None},
        {"count down to exactly 0", held(5, 2, 1), countOf(dec(-3), kBothLimits, true), Refusal::None},
        {"count below 0", held(5, 2, 1), countOf(dec(-3.01), kBothLimits, true), Refusal::NegativeStock},
        {"0 at two decimals, not in binary", held(0.3, 0.1, 1), countOf(dec(-0.2), kBothLimits, true), Refusal::None},
        {"the correction counts", held(0, 5, 1), countOf(dec(4), kBothLimits, true), Refusal::NegativeStock},
        {"exactly the upper limit", held(999998, 0, 1), countOf(dec(1), kBothLimits, true), Refusal::None},
        {"a hundredth above it", held(999998.99, 0, 1), countOf(dec(0.02), kBothLimits, true), Refusal::TooLarge},
        {"a record still to be made", {}, countOf(dec(1000000), kBothLimits, true), Refusal::TooLarge},
        // The quick and express scans: only the upper limit, a negative quantity stays possible.
        {"scan on a negative quantity", held(0, 5, 1), countOf(dec(1), kUpperOnly, true), Refusal::None},
        {"scan to exactly the limit", held(999998, 0, 1), countOf(dec(1), kUpperOnly, true), Refusal::None},
        {"scan above the limit", held(999999, 0, 1), countOf(dec(1), kUpperOnly, true), Refusal::TooLarge},
        // One piece on an article created from the pool in the express scan: no limit.
        {"no limits", held(999999, 0, 1), countOf(dec(1), kNoLimits, false), Refusal::None},
        // The correction: not below 0 itself, IVkor not above IVSTK.
        {"correction to exactly 0", held(5, 2, 1), correctionOf(dec(3)), Refusal::None},
        {"correction below 0", held(5, 2, 1), correctionOf(dec(3.01)), Refusal::NegativeStock},
        {"negative correction", held(5, 2, 1), correctionOf(dec(-1)), Refusal::NegativeInput},
        {"correction at two decimals", held(0.3, 0.1, 1), correctionOf(dec(0.2)), Refusal::None},
        {"correction ignores the upper limit", held(999999.5, 0, 1), correctionOf(dec(1)), Refusal::None},
        // The exchange import: the sums must fit their fields (9.2, 9.2, 8.0).
        {"sums fit", held(999998.99, 0, 1), quantities(1, -99999.99, 99999998, Mode::Add, kFieldWidth), Refusal::None},
        {"IVSTK sum too wide", held(999999, 0, 1), quantities(1, 0, 1, Mode::Add, kFieldWidth), Refusal::FieldTooSmall},
        {"IVkor sum too wide", held(0, -99999.99, 1), quantities(0, -0.01, 1, Mode::Add, kFieldWidth),
         Refusal::FieldTooSmall},
        {"izaeh sum too wide", held(0, 0, 99999999), quantities(0, 0, 1, Mode::Add, kFieldWidth),
         Refusal::FieldTooSmall},
        {"zeroing", held(999999.99, -5, 7), zeroed(), Refusal::None},
    };
    for (const Case& c : cases) EXPECT_EQ(check(c.before, c.change), c.expected) << c.what;
}

TEST(Count, OutcomeOfEachPath) {
    struct Case {
        const char* what;
        Quantities before;
        Change change;
        double ekpr;
        double after, value, izaeh;
        bool leftWithoutStock;
    };
    const Case cases[] = {
        {"count from exactly 0", held(5, 5, 2), kCountEntry, 1.5, 2, 3, 3, true},
        {"count from a negative quantity", held(0, 1, 2), countOf(dec(3), kUpperOnly, true), 2, 2, 6, 3, false},
        {"count down to 0", held(5, 2, 1), countOf(dec(-3), kBothLimits, true), 2, 0, -6, 2, false},
        {"count into a new record", {}, countOf(dec(5), kBothLimits, true), 2, 5, 10, 1, true},
        {"correction", held(5, 1, 4), correctionOf(dec(2)), 3, 2, -6, 5, false},
        {"correction of 0 is no count", held(5, 1, 4), correctionOf(dec(0)), 3, 4, 0, 4, false},
        {"import sums", held(1, 0, 1), quantities(2.5, 0.5, 3, Mode::Add, kFieldWidth), 2, 3, 4, 4, false},
        {"import of a new record", {}, quantities(4, 1, 2, Mode::Set), 1, 3, 3, 2, true},
        {"zeroing", held(7, 2, 3), zeroed(), 1, 0, -5, 0, false},
    };
    for (const Case& c : cases) {
        const Outcome o = outcomeOf(c.before, c.change, dec(c.ekpr));
        EXPECT_TRUE(o.stored()) << c.what;
        EXPECT_EQ(o.before, c.before.effective()) << c.what;
        EXPECT_EQ(o.after, dec(c.after)) << c.what;
        EXPECT_EQ(o.value, dec(c.value)) << c.what;
        EXPECT_EQ(o.izaeh, dec(c.izaeh)) << c.what;
        EXPECT_EQ(o.leftWithoutStock, c.leftWithoutStock) << c.what;
    }
    const Outcome refused = outcomeOf(held(5, 2, 1), countOf(dec(-4), kBothLimits, true), dec(2));
    EXPECT_EQ(refused.refused, Refusal::NegativeStock);
    EXPECT_EQ(refused.after, dec(3));
    EXPECT_EQ(refused.value, Decimal());
    EXPECT_EQ(refused.izaeh, dec(1));
}

Outcome monitored(Quantities before, Change change, double ekpr, const char* artnum) {
    Outcome o = outcomeOf(before, change, dec(ekpr));
    o.artnum = Value(artnum);
    o.artbez = Value(std::string("Name ") + artnum);
    return o;
}

// Whether a number fits a field is what the field's formatting of it as a double says, around
// every power of ten, both signs, every rounding.
TEST(Count, AFieldFitsWhatItsFormattingTakes) {
    int checked = 0;
    for (int width = 1; width <= 14; ++width)
        for (int decimals = 0; decimals <= 3 && decimals < width; ++decimals)
            for (double power = 1; power <= 1e13; power *= 10)
                for (double near : {-0.5, -0.005, -0.0005, 0.0, 0.0004, 0.004, 0.4, 0.5})
                    for (double sign : {1.0, -1.0}) {
                        const double n = sign * (power + near);
                        EXPECT_EQ(fitsField(dec(n), width, decimals), str(n, width, decimals).find('*') == Bytes::npos)
                            << n << " in " << width << "," << decimals;
                        ++checked;
                    }
    EXPECT_GT(checked, 5000);
}

TEST(Count, MonitorTotals) {
    Totals totals{Decimal::whole(100), Decimal::whole(90), 4, 10};
    Value history = Value::array({Value::array({Value("Artikel"), Value("Bezeichnung"), Value(0)})});
    struct Step {
        const char* what;
        Outcome outcome;
        bool counts;
        struct {
            double value, meanValue;
            int noStock, counts;
        } expected;
    };
    const Step steps[] = {
        {"a count from exactly 0 leaves the articles without stock",
         monitored(held(5, 5, 0), countOf(dec(2), kBothLimits, true), 1.5, "A"),
         true,
         {103, 93, 3, 11}},
        {"a count from a negative quantity does not",
         monitored(held(0, 1, 1), countOf(dec(1), kUpperOnly, true), 2, "B"),
         true,
         {105, 95, 3, 12}},
        {"a count down to 0 lowers the values only",
         monitored(held(5, 2, 1), countOf(dec(-3), kBothLimits, true), 2, "C"),
         true,
         {99, 89, 3, 13}},
        {"refused", monitored(held(5, 2, 1), countOf(dec(-4), kBothLimits, true), 2, "D"), false, {99, 89, 3, 13}},
        {"a pool creation is no count for the monitor",
         monitored(held(0, 0, 0), countOf(dec(1), kNoLimits, false), 2, "E"),
         false,
         {99, 89, 3, 13}},
        {"a correction neither", monitored(held(5, 0, 0), correctionOf(dec(1)), 2, "F"), false, {99, 89, 3, 13}},
    };
    std::size_t entries = 1;
    for (const Step& s : steps) {
        EXPECT_EQ(addToMonitor(totals, history, s.outcome), s.counts) << s.what;
        EXPECT_DOUBLE_EQ(totals.value.toDouble(), s.expected.value) << s.what;
        EXPECT_DOUBLE_EQ(totals.meanValue.toDouble(), s.expected.meanValue) << s.what;
        EXPECT_DOUBLE_EQ(totals.noStock, s.expected.noStock) << s.what;
        EXPECT_DOUBLE_EQ(totals.counts, s.expected.counts) << s.what;
        if (s.counts) ++entries;
        ASSERT_EQ(history.items().size(), entries) << s.what;
    }
    // The history gains {number, name, izaeh after the count}, izaeh without decimals.
    const Array& last = history.items().back().items();
    EXPECT_EQ(last[0].text(), "C");
    EXPECT_EQ(last[1].text(), "Name C");
    EXPECT_DOUBLE_EQ(last[2].num(), 2);
    EXPECT_EQ(last[2].decimals(), 0);

    Value none;
    Totals fresh;
    EXPECT_TRUE(addToMonitor(fresh, none, monitored({}, kCountEntry, 1, "G")));
    ASSERT_TRUE(none.isArray()) << "a missing history starts anew";
    EXPECT_EQ(none.items().size(), 1u);
}

// A stocktaking file with records in a folder of its own.
class CountTable : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path.empty());
        folder = temp.path;
        stocktake::testing::writeStocktaking(
            folder, {{.artnum = "4711", .artbez = "Schraube", .ivstk = 5, .ivkor = 2, .izaeh = 3, .ekpr = 1.25}});
        bool refused = false;
        table = db::OpenForTests::open(folder / "INVENT42.DBF", db::Share::Exclusive, false, "IV", refused);
        ASSERT_TRUE(table);
        table->goTo(1);
        fields = Fields::of(*table);
    }
    void TearDown() override { table.reset(); }
    std::string rawOf(int pos) { return std::string(table->raw(pos)); }

    korvan::testing::TempFolder temp;
    fs::path folder;
    std::unique_ptr<db::Table> table;
    Fields fields;
};

TEST_F(CountTable, PositionsAreThoseOfTheLayout) {
    const Fields f = Fields::of(*table);
    for (auto [pos, name] : {std::pair{f.ivstk, "IVSTK"},
                             {f.ivkor, "IVKOR"},
                             {f.izaeh, "IZAEH"},
                             {f.ekpr, "EKPR"},
                             {f.artnum, "ARTNUM"},
                             {f.artbez, "ARTBEZ"}}) {
        ASSERT_GT(pos, 0) << name;
        EXPECT_EQ(upper(table->fieldName(pos)), name);
    }
}

TEST_F(CountTable, ApplyWritesWhatEachPathChanges) {
    struct Case {
        const char* what;
        Change change;
        const char* ivstk;  // the fields' bytes afterwards
        const char* ivkor;
        const char* izaeh;
    };
    const Case cases[] = {
        {"count", countOf(dec(2.5), kBothLimits, true), "     7.50", "     2.00", "       4"},
        {"refused count", countOf(dec(-3.5), kBothLimits, true), "     5.00", "     2.00", "       3"},
        {"correction", correctionOf(dec(1)), "     5.00", "     3.00", "       4"},
        {"refused correction", correctionOf(dec(-1)), "     5.00", "     2.00", "       3"},
        {"correction of 0", correctionOf(dec(0)), "     5.00", "     2.00", "       3"},
        {"import sums", quantities(1, 0.25, 2, Mode::Add, kFieldWidth), "     6.00", "     2.25", "       5"},
        {"refused import sums", quantities(999995, 0, 1, Mode::Add, kFieldWidth), "     5.00", "     2.00", "       3"},
        {"import of a new record", quantities(4, 1, 2, Mode::Set), "     4.00", "     1.00", "       2"},
        {"zeroing", zeroed(), "     0.00", "     0.00", "       0"},
    };
    for (const Case& c : cases) {
        table->putNum(fields.ivstk, 5);
        table->putNum(fields.ivkor, 2);
        table->putNum(fields.izaeh, 3);
        const Outcome o = apply(*table, fields, c.change);
        EXPECT_EQ(rawOf(fields.ivstk), c.ivstk) << c.what;
        EXPECT_EQ(rawOf(fields.ivkor), c.ivkor) << c.what;
        EXPECT_EQ(rawOf(fields.izaeh), c.izaeh) << c.what;
        EXPECT_DOUBLE_EQ(o.izaeh.toDouble(), table->num(fields.izaeh)) << c.what;
    }
}

TEST_F(CountTable, AddingLeavesTheFieldsItDoesNotMove) {
    // A field in another spelling than the program writes keeps its bytes when a count does not move it.
    table->putRaw(fields.ivkor, "        2");
    apply(*table, fields, countOf(dec(1), kBothLimits, true));
    EXPECT_EQ(rawOf(fields.ivkor), "        2");
    EXPECT_EQ(rawOf(fields.ivstk), "     6.00");
}

// A number of hundredths as IVSTK and IVkor hold it (9 places, 2 decimals), written here from the
// integer, apart from the program's own formatting.
std::string countFieldText(long long hundredths) {
    const long long whole = (hundredths < 0 ? -hundredths : hundredths) / 100;
    const long long cents = (hundredths < 0 ? -hundredths : hundredths) % 100;
    std::string text =
        (hundredths < 0 ? "-" : "") + std::to_string(whole) + (cents < 10 ? ".0" : ".") + std::to_string(cents);
    return std::string(9 - text.size(), ' ') + text;
}

// Thousandths rounded to hundredths, half away from zero.
long long hundredthsOf(long long thousandths) {
    return thousandths < 0 ? -((-thousandths + 5) / 10) : (thousandths + 5) / 10;
}

// A count on every stock from -10 to 10 in quarters, of every quantity from 0.005 to 9.995 in
// hundredths (each one a half hundredth, where a binary sum falls on either side), and a correction
// of the same quantity on IVkor holding that stock: the field holds the exact sum rounded once, as
// a model in whole thousandths says, and the outcome the monitor takes says what the fields hold.
TEST_F(CountTable, CountsAndCorrectionsAreTheExactSumsRoundedOnce) {
    struct Path {
        const char* what;
        bool correction;
    };
    for (const Path& path : {Path{"count", false}, Path{"correction", true}}) {
        int pairs = 0, off = 0;
        std::string examples;
        for (long long quarters = -40; quarters <= 40; ++quarters)
            for (long long q = 5; q <= 9995; q += 10) {
                const long long held = quarters * 250;  // thousandths
                const std::string heldText = countFieldText(held / 10);
                // A correction needs room below the count: IVSTK well above any IVkor here.
                table->putRaw(fields.ivstk, path.correction ? "   100.00" : heldText);
                table->putRaw(fields.ivkor, path.correction ? heldText : "     0.00");
                const std::string typed = std::to_string(q / 1000) + "." + std::to_string(1000 + q % 1000).substr(1);
                const Decimal quantity = Decimal::ofField(typed, 0);
                const Outcome o = apply(*table, fields,
                                        path.correction ? correctionOf(quantity) : countOf(quantity, kNoLimits, true));
                ++pairs;
                const std::string expected = countFieldText(hundredthsOf(held + q));
                const std::string written = rawOf(path.correction ? fields.ivkor : fields.ivstk);
                // The outcome (what the monitor adds) is the effective quantity the fields hold.
                const Decimal sum = Decimal::ofField(expected, 2);
                const Decimal effective = path.correction ? Decimal::whole(100) - sum : sum;
                if (!o.stored() || written != expected || o.after != effective) {
                    if (++off <= 5)
                        examples += " " + heldText.substr(heldText.find_first_not_of(' ')) + " + " + typed + " -> " +
                                    written.substr(written.find_first_not_of(' ')) + ";";
                }
            }
        EXPECT_EQ(pairs, 81000) << path.what;
        EXPECT_EQ(off, 0) << path.what << ": pairs off by a hundredth, e.g." << examples;
    }
}

TEST_F(CountTable, MonitoredCountCarriesTheArticle) {
    const Outcome counted = apply(*table, fields, countOf(dec(1), kUpperOnly, true));
    EXPECT_EQ(trim(counted.artnum.text()), "4711");
    EXPECT_EQ(trim(counted.artbez.text()), "Schraube");
    EXPECT_EQ(counted.value, Decimal::ofField("1.25", 2));
    const Outcome quiet = apply(*table, fields, countOf(dec(1), kNoLimits, false));
    EXPECT_TRUE(quiet.artnum.isNil()) << "only a count for the monitor reads the article";
}

}  // namespace
}  // namespace korvan::domain::count
