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
#include "support/tempfolder.h"
#include "tests/support/opentable.h"

namespace korvan::domain::count {
namespace {

namespace fs = std::filesystem;

// The changes of the program's paths, as they pass them.
const Change kCountEntry = countOf(2, kBothLimits, true);

TEST(Count, LimitsOfEachPath) {
    struct Case {
        const char* what;
        Quantities before;
        Change change;
        Refusal expected;
    };
    const Case cases[] = {
        // The count entry and new articles: the effective quantity not below 0, IVSTK not above 999999.
        {"count into stock", {5, 0, 3}, countOf(1, kBothLimits, true), Refusal::None},
        {"count down to exactly 0", {5, 2, 1}, countOf(-3, kBothLimits, true), Refusal::None},
        {"count below 0", {5, 2, 1}, countOf(-3.01, kBothLimits, true), Refusal::NegativeStock},
        {"0 at two decimals, not in binary", {0.3, 0.1, 1}, countOf(-0.2, kBothLimits, true), Refusal::None},
        {"the correction counts", {0, 5, 1}, countOf(4, kBothLimits, true), Refusal::NegativeStock},
        {"exactly the upper limit", {999998, 0, 1}, countOf(1, kBothLimits, true), Refusal::None},
        {"a hundredth above it", {999998.99, 0, 1}, countOf(0.02, kBothLimits, true), Refusal::TooLarge},
        {"a record still to be made", {}, countOf(1000000, kBothLimits, true), Refusal::TooLarge},
        // The quick and express scans: only the upper limit, a negative quantity stays possible.
        {"scan on a negative quantity", {0, 5, 1}, countOf(1, kUpperOnly, true), Refusal::None},
        {"scan to exactly the limit", {999998, 0, 1}, countOf(1, kUpperOnly, true), Refusal::None},
        {"scan above the limit", {999999, 0, 1}, countOf(1, kUpperOnly, true), Refusal::TooLarge},
        // One piece on an article created from the pool in the express scan: no limit.
        {"no limits", {999999, 0, 1}, countOf(1, kNoLimits, false), Refusal::None},
        // The correction: not below 0 itself, IVkor not above IVSTK.
        {"correction to exactly 0", {5, 2, 1}, correctionOf(3), Refusal::None},
        {"correction below 0", {5, 2, 1}, correctionOf(3.01), Refusal::NegativeStock},
        {"negative correction", {5, 2, 1}, correctionOf(-1), Refusal::NegativeInput},
        {"correction at two decimals", {0.3, 0.1, 1}, correctionOf(0.2), Refusal::None},
        {"correction ignores the upper limit", {999999.5, 0, 1}, correctionOf(1), Refusal::None},
        // The exchange import: the sums must fit their fields (9.2, 9.2, 8.0).
        {"sums fit", {999998.99, 0, 1}, {1, -99999.99, 99999998, Mode::Add, kFieldWidth}, Refusal::None},
        {"IVSTK sum too wide", {999999, 0, 1}, {1, 0, 1, Mode::Add, kFieldWidth}, Refusal::FieldTooSmall},
        {"IVkor sum too wide", {0, -99999.99, 1}, {0, -0.01, 1, Mode::Add, kFieldWidth}, Refusal::FieldTooSmall},
        {"izaeh sum too wide", {0, 0, 99999999}, {0, 0, 1, Mode::Add, kFieldWidth}, Refusal::FieldTooSmall},
        {"zeroing", {999999.99, -5, 7}, zeroed(), Refusal::None},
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
        {"count from exactly 0", {5, 5, 2}, kCountEntry, 1.5, 2, 3, 3, true},
        {"count from a negative quantity", {0, 1, 2}, countOf(3, kUpperOnly, true), 2, 2, 6, 3, false},
        {"count down to 0", {5, 2, 1}, countOf(-3, kBothLimits, true), 2, 0, -6, 2, false},
        {"count into a new record", {}, countOf(5, kBothLimits, true), 2, 5, 10, 1, true},
        {"correction", {5, 1, 4}, correctionOf(2), 3, 2, -6, 5, false},
        {"correction of 0 is no count", {5, 1, 4}, correctionOf(0), 3, 4, 0, 4, false},
        {"import sums", {1, 0, 1}, {2.5, 0.5, 3, Mode::Add, kFieldWidth}, 2, 3, 4, 4, false},
        {"import of a new record", {}, {4, 1, 2, Mode::Set}, 1, 3, 3, 2, true},
        {"zeroing", {7, 2, 3}, zeroed(), 1, 0, -5, 0, false},
    };
    for (const Case& c : cases) {
        const Outcome o = outcomeOf(c.before, c.change, c.ekpr);
        EXPECT_TRUE(o.stored()) << c.what;
        EXPECT_DOUBLE_EQ(o.before, c.before.effective()) << c.what;
        EXPECT_DOUBLE_EQ(o.after, c.after) << c.what;
        EXPECT_DOUBLE_EQ(o.value.toDouble(), c.value) << c.what;
        EXPECT_DOUBLE_EQ(o.izaeh, c.izaeh) << c.what;
        EXPECT_EQ(o.leftWithoutStock, c.leftWithoutStock) << c.what;
    }
    const Outcome refused = outcomeOf({5, 2, 1}, countOf(-4, kBothLimits, true), 2);
    EXPECT_EQ(refused.refused, Refusal::NegativeStock);
    EXPECT_DOUBLE_EQ(refused.after, 3);
    EXPECT_EQ(refused.value, Decimal());
    EXPECT_DOUBLE_EQ(refused.izaeh, 1);
}

Outcome monitored(Quantities before, Change change, double ekpr, const char* artnum) {
    Outcome o = outcomeOf(before, change, ekpr);
    o.artnum = Value(artnum);
    o.artbez = Value(std::string("Name ") + artnum);
    return o;
}

// Whether a number fits a field is what the field's formatting says, also where the quick answer
// for numbers far inside the field stops: around every power of ten, both signs, every rounding.
TEST(Count, AFieldFitsWhatItsFormattingTakes) {
    int checked = 0;
    for (int width = 1; width <= 14; ++width)
        for (int decimals = 0; decimals <= 3 && decimals < width; ++decimals)
            for (double power = 1; power <= 1e13; power *= 10)
                for (double near : {-0.5, -0.005, -0.0005, 0.0, 0.0004, 0.004, 0.4, 0.5})
                    for (double sign : {1.0, -1.0}) {
                        const double n = sign * (power + near);
                        EXPECT_EQ(fitsField(n, width, decimals), str(n, width, decimals).find('*') == Bytes::npos)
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
         monitored({5, 5, 0}, countOf(2, kBothLimits, true), 1.5, "A"),
         true,
         {103, 93, 3, 11}},
        {"a count from a negative quantity does not",
         monitored({0, 1, 1}, countOf(1, kUpperOnly, true), 2, "B"),
         true,
         {105, 95, 3, 12}},
        {"a count down to 0 lowers the values only",
         monitored({5, 2, 1}, countOf(-3, kBothLimits, true), 2, "C"),
         true,
         {99, 89, 3, 13}},
        {"refused", monitored({5, 2, 1}, countOf(-4, kBothLimits, true), 2, "D"), false, {99, 89, 3, 13}},
        {"a pool creation is no count for the monitor",
         monitored({0, 0, 0}, countOf(1, kNoLimits, false), 2, "E"),
         false,
         {99, 89, 3, 13}},
        {"a correction neither", monitored({5, 0, 0}, correctionOf(1), 2, "F"), false, {99, 89, 3, 13}},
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
        {"count", countOf(2.5, kBothLimits, true), "     7.50", "     2.00", "       4"},
        {"refused count", countOf(-3.5, kBothLimits, true), "     5.00", "     2.00", "       3"},
        {"correction", correctionOf(1), "     5.00", "     3.00", "       4"},
        {"refused correction", correctionOf(-1), "     5.00", "     2.00", "       3"},
        {"correction of 0", correctionOf(0), "     5.00", "     2.00", "       3"},
        {"import sums", {1, 0.25, 2, Mode::Add, kFieldWidth}, "     6.00", "     2.25", "       5"},
        {"refused import sums", {999995, 0, 1, Mode::Add, kFieldWidth}, "     5.00", "     2.00", "       3"},
        {"import of a new record", {4, 1, 2, Mode::Set}, "     4.00", "     1.00", "       2"},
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
        EXPECT_DOUBLE_EQ(o.izaeh, table->num(fields.izaeh)) << c.what;
    }
}

TEST_F(CountTable, AddingLeavesTheFieldsItDoesNotMove) {
    // A field in another spelling than the program writes keeps its bytes when a count does not move it.
    table->putRaw(fields.ivkor, "        2");
    apply(*table, fields, countOf(1, kBothLimits, true));
    EXPECT_EQ(rawOf(fields.ivkor), "        2");
    EXPECT_EQ(rawOf(fields.ivstk), "     6.00");
}

TEST_F(CountTable, MonitoredCountCarriesTheArticle) {
    const Outcome counted = apply(*table, fields, countOf(1, kUpperOnly, true));
    EXPECT_EQ(trim(counted.artnum.text()), "4711");
    EXPECT_EQ(trim(counted.artbez.text()), "Schraube");
    EXPECT_EQ(counted.value, Decimal::ofField("1.25", 2));
    const Outcome quiet = apply(*table, fields, countOf(1, kNoLimits, false));
    EXPECT_TRUE(quiet.artnum.isNil()) << "only a count for the monitor reads the article";
}

}  // namespace
}  // namespace korvan::domain::count
