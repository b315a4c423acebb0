// The steps the main window asks for on the stocktaking file: the open for counting with the order
// of its steps, the sums of what the supplier filter lets through, and the order, record and filter
// the file is shown in. What the windows show of them is tested in tests/stocktake and tests/frame.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/stocktake/folderfixture.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stocksums.h"

namespace korvan::domain::stocktake::testing {
namespace {

// Order 1 (article number) begins with record 2, order 2 (name) with record 3; two suppliers
// begin with "Meier", one record has none.
const std::vector<Rec> kRecords = {{"3", "b", "Meier", 0, 5, 1, 2, 2.00},
                                   {"1", "c", "", 0, 3, 0, 1, 10.00},
                                   {"2", "a", "Meierhofer", 0, 2, 0, 1, 1.00},
                                   {"4", "d", "Zott", 0, 0, 0, 0, 4.00}};

class Views : public DomainTest {
protected:
    void SetUp() override {
        DomainTest::SetUp();
        writeStocktaking(data, kRecords);
        writeTableAt(root / "OTHER.DBF", {{"9"}});
        settings::setINVAFILTER(
            Value::array({Value(cp(u8"Alle Datensätze")), Value("ohne Lieferant"), Value("Meier"), Value("Zott")}));
    }
    void openFile() { ASSERT_EQ(openStocktaking(data, false, false).outcome, OpenOutcome::Opened); }
    // Another table open and current, as the pool or a list leaves one.
    void openOther(int area) {
        ASSERT_TRUE(db::open(area, root / "OTHER.DBF").ok());
        db::select(area);
    }
};

// The open closes every work area first, opens the file, shows it under the supplier filter in
// order 1, looks at the pool, and closes what the pool opened: the file is current at the end.
TEST_F(Views, OpenForCountingRunsItsStepsInOrder) {
    openOther(5);
    settings::setINVCFILTER(Value("Meier"));
    std::vector<std::string> ran;
    CountingOpenSteps steps;
    steps.openFile = [&] {
        ran.push_back("open");
        EXPECT_FALSE(db::used(5));
        openFile();
    };
    steps.shown = [&](db::Table& t, const SupplierFilterShown& filter) {
        ran.push_back("shown");
        EXPECT_EQ(&t, stocktaking());
        EXPECT_EQ(db::select(), kStocktakingArea);
        EXPECT_EQ(t.currentOrder(), 1);
        EXPECT_EQ(filter.filter, "Meier");
        EXPECT_EQ(filter.visible, 2u);
    };
    steps.openPool = [&] {
        ran.push_back("pool");
        openOther(7);
    };
    EXPECT_TRUE(openForCounting(steps).ok());
    EXPECT_EQ(ran, (std::vector<std::string>{"open", "shown", "pool"}));
    EXPECT_FALSE(db::used(7));
    EXPECT_EQ(db::select(), kStocktakingArea);
    EXPECT_TRUE(iv().hasFilter());
    EXPECT_EQ(iv().count(), 2u);
}

// An open that ended without the file (the user left) shows nothing and does not look at the pool.
TEST_F(Views, OpenForCountingWithoutTheFileShowsNothing) {
    openOther(5);
    bool shown = false, pool = false;
    const Status status = openForCounting({.openFile = [] {},
                                           .shown = [&](db::Table&, const SupplierFilterShown&) { shown = true; },
                                           .openPool = [&] { pool = true; }});
    EXPECT_EQ(status.code, Status::Code::NotFound);
    EXPECT_FALSE(status.text.empty());
    EXPECT_FALSE(shown);
    EXPECT_FALSE(pool);
    EXPECT_FALSE(db::used(5));
}

// The supplier filter the settings choose, with the records it lets through.
TEST_F(Views, FilterBySupplierCountsWhatItLetsThrough) {
    openFile();
    struct Case {
        const char* filter;
        uint32_t visible;
    } cases[] = {{"Alle", 4}, {"ohne", 1}, {"Meier", 2}, {"Zott", 1}, {"", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        settings::setINVCFILTER(Value(c.filter));
        iv().goTo(4);
        const SupplierFilterShown shown = filterBySupplier(iv());
        EXPECT_EQ(shown.filter, c.filter);
        EXPECT_EQ(shown.visible, c.visible);
        EXPECT_EQ(iv().recNo(), 4u);
    }
}

// The sums take what the filter lets through in order 1 and leave the file current, in order 1 on
// the record it stood on; begin learns the number of records first.
TEST_F(Views, SumsOfTheCurrentFilterLeaveTheFileOnItsRecord) {
    openFile();
    settings::setINVCFILTER(Value("Meier"));
    ASSERT_TRUE(showBySupplier().has_value());
    iv().setOrder(2);
    iv().goTo(3);
    openOther(5);
    uint32_t records = 0, steps = 0;
    const FilterSums sums = sumsOfCurrentFilter(
        0, [&](uint32_t n) { records = n; }, [&](uint32_t n) { steps = n; });
    ASSERT_TRUE(sums.status.ok());
    EXPECT_EQ(records, 4u);
    EXPECT_EQ(steps, 2u);
    EXPECT_NEAR(sums.totals.value.toDouble(), 4 * 2.00 + 2 * 1.00, 1e-9);
    EXPECT_EQ(sums.totals.counts, 3);
    EXPECT_EQ(db::select(), kStocktakingArea);
    EXPECT_EQ(iv().currentOrder(), 1);
    EXPECT_EQ(iv().recNo(), 3u);
}

// A pass that breaks off (an order file found damaged) goes on to the caller, with the file back on
// the record it began on; without the file nothing is summed.
TEST_F(Views, SumsBrokenOffOrWithoutTheFile) {
    bool began = false;
    const FilterSums none = sumsOfCurrentFilter(0, [&](uint32_t) { began = true; });
    EXPECT_EQ(none.status.code, Status::Code::NotFound);
    EXPECT_FALSE(began);

    openFile();
    iv().goTo(4);
    EXPECT_THROW(sumsOfCurrentFilter(0, {},
                                     [](uint32_t n) {
                                         if (n == 2) throw std::runtime_error("break");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(iv().currentOrder(), 1);
    EXPECT_EQ(iv().recNo(), 4u);
    EXPECT_FALSE(iv().eof());
}

// Each view makes the file current and changes only what it names; none does anything while the
// file is not open.
TEST_F(Views, EachViewChangesWhatItNames) {
    struct Case {
        const char* name;
        std::function<void()> step;
        int order;
        uint32_t recno;
        bool filtered;
        bool current;
    };
    const Case cases[] = {
        {"showByArticleNumber", [] { showByArticleNumber(); }, 1, 4, true, true},
        {"showInOrder", [] { showInOrder(3); }, 3, 4, true, true},
        {"showFromTop", [] { showFromTop(); }, 2, 3, true, true},
        {"showAllSuppliers", [] { showAllSuppliers(); }, 2, 4, false, true},
        {"showBySupplier",
         [] {
             settings::setINVCFILTER(Value("ohne"));
             if (const std::optional<SupplierFilterShown> shown = showBySupplier()) {
                 EXPECT_EQ(shown->visible, 1u);
             }
         },
         2, 4, true, true},
        {"closeOrders", [] { closeOrders(); }, 0, 4, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::closeAll();
        c.step();  // the file is not open: nothing happens
        EXPECT_EQ(currentOrder(), 0);
        EXPECT_FALSE(filterOn());
        EXPECT_FALSE(showBySupplier().has_value());

        settings::setINVCFILTER(Value("Meier"));
        openFile();
        ASSERT_TRUE(showBySupplier().has_value());  // records 1 and 3
        iv().setOrder(2);
        iv().goTo(4);
        openOther(5);
        c.step();
        EXPECT_EQ(currentOrder(), c.order);
        EXPECT_EQ(iv().recNo(), c.recno);
        EXPECT_EQ(filterOn(), c.filtered);
        EXPECT_EQ(db::select() == kStocktakingArea, c.current);
    }
}

}  // namespace
}  // namespace korvan::domain::stocktake::testing
