// The counting paths without any window: the scan dialog's lookup, the quick and the express
// scan, the count entry's quantity and the save step. What the dialogs show of them is tested in
// tests/counting.
#include <string>
#include <vector>

#include "domain/counting/scans.h"
#include "fixture.h"
#include "support/decimals.h"

namespace korvan::domain::counting::testing {
namespace {

using korvan::testing::dec;

class Scans : public DomainCountingTest {
protected:
    void SetUp() override {
        DomainCountingTest::SetUp();
        history = Value::array();
        // The pool stands in as a hook: it appends the article of the code it is given.
        hooks.createFromPool = [this](const Bytes& code) {
            asked.push_back(code);
            if (trim(code) != "777") return false;
            iv().appendBlank();
            iv().put("ARTNUM", Value(trim(code)));
            iv().put("ARTBEZ", Value(Bytes("Pool-Artikel")));
            return true;
        };
    }
    MonitorFeed feed() { return {totals, history}; }
    // The file afresh: records as given, settings as given.
    void start(const std::vector<Rec>& recs, bool locations, bool link, bool autoNew) {
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        settings::setINVLORT(Value(locations));
        settings::setINVEAN2(Value(link));
        settings::setINVAUTOA(Value(autoNew));
        asked.clear();
        open(recs);
    }

    count::Totals totals;
    Value history;
    ScanHooks hooks;
    std::vector<Bytes> asked;  // codes the pool was asked for
};

TEST_F(Scans, TheScanDialogsLookupAnswersWhatItFoundAndWhere) {
    struct Case {
        const char* what;
        std::vector<Rec> recs;
        bool locations, link, autoNew;
        const char* code;
        Found found;
        uint32_t record;
        double location;
        const char* mainCode;  // empty: not linked
        int order;             // the order to stand in afterwards (the file stood in order 2)
        std::vector<Bytes> asked;
    };
    const Case cases[] = {
        {"plain", {{"1000"}, {"4711"}}, false, false, true, "4711", Found::Yes, 2, 0, "", 1, {}},
        {"copied for the location", {{"4711", "Kaffee", 2}}, true, false, false, "4711", Found::Yes, 2, 5, "", 1, {}},
        {"linked",
         {{"A100", "Haupt"}, {"B200", "Zweit", 0, 0, 0, 0, 0, "A100"}},
         false,
         true,
         false,
         "B200",
         Found::Yes,
         1,
         0,
         "A100",
         1,
         {}},
        {"link off",
         {{"A100", "Haupt"}, {"B200", "Zweit", 0, 0, 0, 0, 0, "A100"}},
         false,
         false,
         false,
         "B200",
         Found::Yes,
         2,
         0,
         "",
         1,
         {}},
        {"from the pool", {{"1000"}}, false, false, true, "777", Found::Created, 2, 0, "", 2, {"777"}},
        {"missed", {{"4711"}}, false, false, true, "999", Found::No, 0, 0, "", 2, {"999"}},
        {"missed, creation off", {{"4711"}}, false, false, false, "777", Found::No, 0, 0, "", 2, {}},
        {"a number's beginning", {{"4711"}}, false, false, false, "47", Found::No, 0, 0, "", 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.recs, c.locations, c.link, c.autoNew);
        iv().setOrder(2);
        const ScannedCode scanned = lookupScanned(c.code, c.locations ? 5 : 0, hooks);
        EXPECT_EQ(scanned.found, c.found);
        EXPECT_EQ(scanned.record, c.record);
        EXPECT_EQ(scanned.location, c.location);
        EXPECT_EQ(scanned.linked, *c.mainCode != '\0');
        EXPECT_EQ(trim(scanned.mainCode), c.mainCode);
        EXPECT_EQ(scanned.order, c.order);
        EXPECT_EQ(asked, c.asked);
        if (c.found != Found::No) {
            EXPECT_EQ(iv().recNo(), c.record);
        }
    }
}

// The scan dialog counts on the record the lookup left current only when it is the article of the
// code it goes on with (the main article's code after a link); a main article whose number only
// begins with that code goes to the main window's search instead.
TEST_F(Scans, TheScanDialogCountsOnlyOnTheArticleOfTheCode) {
    struct Case {
        const char* what;
        std::vector<Rec> recs;
        const char* code;
        bool stands;
    };
    const Case cases[] = {
        {"plain", {{"4711"}}, "4711", true},
        {"linked", {{"A100", "Haupt"}, {"B200", "Zweit", 0, 0, 0, 0, 0, "A100"}}, "B200", true},
        {"linked to a longer number",
         {{"1234567890123XY", "Haupt"}, {"B200", "Zweit", 0, 0, 0, 0, 0, "1234567890123"}},
         "B200",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.recs, false, true, false);
        const ScannedCode scanned = lookupScanned(c.code, 0, hooks);
        ASSERT_EQ(scanned.found, Found::Yes);
        EXPECT_EQ(standsOnArticle(scanned.linked ? padr(scanned.mainCode, 13) : Bytes(c.code)), c.stands);
    }
    iv().goBottom();
    iv().skip(1);
    EXPECT_FALSE(standsOnArticle("B200")) << "at the end of the file";
}

TEST_F(Scans, TheQuickScanStoresThePendingQuantityOnTheArticleItNames) {
    start({{"1000", "Brot", 0, 2}, {"4711", "Kaffee", 0, 3, 0, 1, 2.0}, {"B200", "Zweit", 0, 0, 0, 0, 0, "4711"}},
          false, true, true);
    QuickScan scan("*");
    // Quantity barcodes add up; nothing is stored meanwhile.
    for (const char* code : {"*5", "*2.5"}) EXPECT_TRUE(scan.enter(code, 0, feed(), hooks).quantity) << code;
    EXPECT_EQ(scan.pending(), dec(7.5));
    EXPECT_EQ(field(2, "IVSTK"), 3);

    // The second code leads to the main article, which takes the sum as one count for the monitor.
    iv().goTo(1);
    ScanEntry entry = scan.enter("B200", 0, feed(), hooks);
    EXPECT_EQ(entry.found, Found::Yes);
    EXPECT_TRUE(entry.linked);
    EXPECT_EQ(trim(entry.code), "4711");
    EXPECT_TRUE(entry.counted);
    EXPECT_TRUE(entry.stored.outcome.stored());
    EXPECT_TRUE(entry.stored.monitorChanged);
    EXPECT_EQ(scan.pending(), Decimal());
    EXPECT_EQ(iv().recNo(), 2u);
    EXPECT_EQ(field(2, "IVSTK"), 10.5);
    EXPECT_EQ(field(2, "IZAEH"), 2);
    EXPECT_EQ(field(3, "IVSTK"), 0);
    EXPECT_DOUBLE_EQ(totals.counts, 1);
    EXPECT_EQ(totals.value, Decimal::whole(15));

    // An article without a pending quantity is found and nothing is stored; nor is a pending sum
    // below 0, which the article's entry drops all the same.
    entry = scan.enter("1000", 0, feed(), hooks);
    EXPECT_EQ(entry.found, Found::Yes);
    EXPECT_FALSE(entry.counted);
    EXPECT_EQ(field(1, "IZAEH"), 0);
    for (const char* code : {"*3", "*-2", "*-2"}) scan.enter(code, 0, feed(), hooks);
    entry = scan.enter("1000", 0, feed(), hooks);
    EXPECT_FALSE(entry.counted);
    EXPECT_EQ(scan.pending(), Decimal());
    EXPECT_EQ(field(1, "IVSTK"), 2);
    EXPECT_EQ(field(1, "IZAEH"), 0);

    // A code the file and the pool lack drops the pending quantity, counts nothing and goes back.
    scan.enter("*4", 0, feed(), hooks);
    iv().goTo(3);
    entry = scan.enter("999", 0, feed(), hooks);
    EXPECT_EQ(entry.found, Found::No);
    EXPECT_EQ(trim(entry.code), "999");
    EXPECT_EQ(iv().recNo(), 3u);
    EXPECT_EQ(scan.pending(), Decimal());
    EXPECT_EQ(asked, std::vector<Bytes>{padr("999", 20)});

    // The pool's article takes the pending quantity, no count for the monitor.
    scan.enter("*6", 0, feed(), hooks);
    entry = scan.enter("777", 0, feed(), hooks);
    EXPECT_EQ(entry.found, Found::Created);
    EXPECT_TRUE(entry.counted);
    EXPECT_FALSE(entry.stored.monitorChanged);
    const uint32_t created = recordOf("777", 0);
    ASSERT_EQ(created, 4u);
    EXPECT_EQ(field(created, "IVSTK"), 6);
    EXPECT_DOUBLE_EQ(totals.counts, 1);
}

// Quantity barcodes with any number of decimals add up exactly, and the article's count is the
// exact sum rounded once into its field, where binary sums fall a hundredth short.
TEST_F(Scans, TheQuickScanAddsQuantitiesOfAnyDecimalsExactly) {
    struct Case {
        double held;  // IVSTK before
        std::vector<const char*> codes;
        const char* ivstk;  // the field's bytes afterwards
    };
    const Case cases[] = {
        {0, {"*0.25", "*0.205"}, "     0.46"},
        {0.25, {"*0.205"}, "     0.46"},
        {-0.1, {"*2.675"}, "     2.58"},
        {-2, {"*2.675"}, "     0.68"},
        {1, {"*0.1", "*0.2", "*0.005"}, "     1.31"},
        {0, {"*1.0049999", "*0.0000001"}, "     1.01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ivstk);
        start({{"4711", "Kaffee", 0, c.held}}, false, false, false);
        QuickScan scan("*");
        for (const char* code : c.codes) EXPECT_TRUE(scan.enter(code, 0, feed(), hooks).quantity) << code;
        const ScanEntry entry = scan.enter("4711", 0, feed(), hooks);
        EXPECT_TRUE(entry.stored.outcome.stored());
        iv().goTo(1);
        EXPECT_EQ(std::string(iv().raw(iv().fieldPos("IVSTK"))), c.ivstk);
    }
}

TEST_F(Scans, TheQuickScansUpperLimitRefusesAndDropsTheQuantity) {
    start({{"4711", "Kaffee", 0, 999000}}, false, false, false);
    QuickScan scan("");
    // Without a prefix every entry is a quantity.
    EXPECT_TRUE(scan.enter("4711", 0, feed(), hooks).quantity);
    EXPECT_EQ(scan.pending(), Decimal::whole(4711));
    QuickScan withPrefix("M");
    withPrefix.enter("M1000", 0, feed(), hooks);
    const ScanEntry entry = withPrefix.enter("4711", 0, feed(), hooks);
    EXPECT_EQ(entry.found, Found::Yes);
    EXPECT_TRUE(entry.counted);
    EXPECT_EQ(entry.stored.outcome.refused, Refusal::TooLarge);
    EXPECT_FALSE(entry.stored.monitorChanged);
    EXPECT_EQ(withPrefix.pending(), Decimal());
    EXPECT_EQ(field(1, "IVSTK"), 999000);
    EXPECT_EQ(field(1, "IZAEH"), 0);
}

TEST_F(Scans, TheExpressScanCountsOnePieceAndGoesBack) {
    struct Case {
        const char* what;
        bool link;
        const char* code;
        Found found;
        uint32_t counted;  // the record that took the piece (0: none)
        uint32_t home;     // where the file stands afterwards
        bool linked;
    };
    // The file stands on record 4 when each code is scanned.
    const Case cases[] = {
        {"first record of the article, whatever its location", false, "4711", Found::Yes, 1, 4, false},
        {"linked: counted on the main article, back on the one scanned", true, "B200", Found::Yes, 1, 3, true},
        {"link off", false, "B200", Found::Yes, 3, 4, false},
        {"missed", false, "999", Found::No, 0, 4, false},
        {"from the pool", false, "777", Found::Created, 5, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start({{"4711", "Kaffee", 2, 1}, {"4711", "Kaffee", 7}, {"B200", "Zweit", 0, 0, 0, 0, 0, "4711"}, {"1000"}},
              true, c.link, true);
        totals = {};
        iv().goTo(4);
        const ScanEntry entry = expressScan(c.code, feed(), hooks);
        EXPECT_EQ(entry.found, c.found);
        EXPECT_EQ(entry.linked, c.linked);
        EXPECT_EQ(entry.counted, c.found != Found::No);
        EXPECT_EQ(entry.home, c.found == Found::Created ? 4u : c.home);
        EXPECT_EQ(iv().recNo(), c.home);
        for (uint32_t r = 1; r <= iv().recCount(); ++r)
            EXPECT_EQ(field(r, "IZAEH"), r == c.counted ? 1 : 0) << "record " << r;
        if (c.found == Found::Yes) {
            EXPECT_EQ(trim(entry.artnum), c.linked ? "4711" : trim(Bytes(c.code)));
            EXPECT_EQ(entry.ivstk, Decimal::whole(c.counted == 1 ? 2 : 1));
            EXPECT_DOUBLE_EQ(totals.counts, 1);
        } else {
            EXPECT_DOUBLE_EQ(totals.counts, 0) << "a created record is no count for the monitor";
        }
        if (c.found != Found::Yes) {
            EXPECT_EQ(asked, std::vector<Bytes>{padr(c.code, 13)});
        }
    }
}

TEST_F(Scans, TheExpressScanKeepsItsUpperLimit) {
    start({{"4711", "Kaffee", 0, 999999}}, false, false, false);
    const ScanEntry entry = expressScan("4711", feed(), hooks);
    EXPECT_EQ(entry.stored.outcome.refused, Refusal::TooLarge);
    EXPECT_TRUE(entry.artnum.empty());
    EXPECT_EQ(field(1, "IVSTK"), 999999);
    EXPECT_EQ(field(1, "IZAEH"), 0);
}

TEST_F(Scans, TheCountEntryChecksBothLimitsAndStoresNothingForZero) {
    start({{"4711", "Kaffee", 0, 5, 1, 2, 2.0}}, false, false, false);
    const count::Fields fields = ivFields();
    const std::pair<double, Refusal> checks[] = {
        {-4, Refusal::None}, {-4.01, Refusal::NegativeStock}, {999994, Refusal::None}, {999995, Refusal::TooLarge}};
    for (auto [q, refusal] : checks) EXPECT_EQ(checkEntered(fields, dec(q)), refusal) << q;

    ScanEntry entry = storeEntered(fields, Decimal(), feed());
    EXPECT_FALSE(entry.counted);
    EXPECT_EQ(field(1, "IZAEH"), 2);
    iv().goTo(1);
    entry = storeEntered(fields, Decimal::whole(3), feed());
    EXPECT_TRUE(entry.counted);
    EXPECT_TRUE(entry.stored.monitorChanged);
    EXPECT_EQ(field(1, "IVSTK"), 8);
    EXPECT_EQ(field(1, "IZAEH"), 3);
    EXPECT_EQ(totals.value, Decimal::whole(6));
}

TEST_F(Scans, EveryTwentiethSaveReopensTheFileOnTheRecordItStoodOn) {
    start({{"1000"}, {"4711"}}, false, false, false);
    int saves = 17;
    int opens = 0;
    const auto reopen = [&] {
        ++opens;
        EXPECT_FALSE(db::used(stocktake::kStocktakingArea)) << "every work area is closed first";
        ASSERT_TRUE(db::open(stocktake::kStocktakingArea, file(), "IV", db::Share::Exclusive));
        iv().goTop();
    };
    std::vector<bool> reopened;
    for (int i = 0; i < 4; ++i) {
        iv().goTo(2);
        const SaveOutcome saved = saveStoredCount(saves, reopen);
        EXPECT_TRUE(saved.status.ok()) << saved.status.text;
        EXPECT_FALSE(saved.lost);
        reopened.push_back(saved.reopened);
        EXPECT_EQ(db::select(), stocktake::kStocktakingArea);
        EXPECT_EQ(iv().recNo(), 2u);
    }
    EXPECT_EQ(reopened, (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(saves, 1);

    // An open that ends without the file leaves it closed, and says so.
    saves = kSavesPerReopen - 1;
    const SaveOutcome lost = saveStoredCount(saves, [] {});
    EXPECT_TRUE(lost.lost);
    EXPECT_FALSE(lost.reopened);
    EXPECT_FALSE(db::used(stocktake::kStocktakingArea));
}

TEST_F(Scans, TheEnteredMarginIsALossUnlessAboveZero) {
    start({{"4711"}}, false, false, false);
    iv().goTo(1);
    struct Case {
        const char* sales;
        const char* purchase;
        double margin;
        bool loss;
    } cases[] = {{"  12.50", "10", 2.5, false}, {"10", "10.00", 0, true}, {"9", "10", -1, true}, {"", "", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sales) + "/" + c.purchase);
        const Margin m = enteredMargin(c.sales, c.purchase);
        EXPECT_NEAR(m.value, c.margin, 1e-9);
        EXPECT_EQ(m.loss, c.loss);
    }
}

}  // namespace
}  // namespace korvan::domain::counting::testing
