// The quick scan with prefix quantities and the express scan, driven as a scanner types.
#include "fixture.h"
#include "support/pooltables.h"

namespace korvan::counting::testing {
using namespace korvan::domain::counting::testing;
namespace {

using ui::key::Esc;

class QuickScan : public CountingTest {
protected:
    // The caption of the message line of the open scan window (found by its known texts).
    bool showing(std::u8string_view utf8) {
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (ui::TestDriver::findByCaption(*d->drawingArea(), cp(utf8))) return true;
        return false;
    }
    void fresh(const std::vector<Rec>& recs) {
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        open(recs);
    }
};

// What the quantities add up to and which entry stores them is the domain's
// (tests/domain/counting/scans_test.cpp); here: the message line, the monitor and the disk.
TEST_F(QuickScan, PrefixQuantitiesAddUpAndTheArticleStoresThemAsOneCount) {
    struct Case {
        std::vector<std::string> entries;
        double ivstk;
        double izaeh;
        const char* line;  // the message line at the end (UTF-8)
    } cases[] = {
        {{"*5", "*3", "4711"}, 8, 1, "Artikel  [4711]  gescannt!"},
        {{"*2", "999"}, 0, 0, "Artikel  [999]  nicht gefunden!"},
        {{"*2", "4711", "*1", "4711"}, 3, 2, "Artikel  [4711]  gescannt!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries.front() + " .. " + c.entries.back() + " " + std::to_string(c.entries.size()));
        fresh({{"1000"}, {"4711", "Kaffee", 0, 0, 0, 0, 1.5}});
        app.monitor.mond1 = app.monitor.mond4 = 0;
        for (const std::string& e : c.entries) steps({{e}});
        bool lineShown = false;
        driver->whenIdle([&] {
            lineShown = showing(utf8Of(c.line));
            driver->key(Esc);
        });
        app.SSCAN();
        EXPECT_TRUE(lineShown);
        const uint32_t rec = recordOf("4711", 0);
        EXPECT_EQ(field(rec, "IVSTK"), c.ivstk);
        EXPECT_EQ(field(rec, "IZAEH"), c.izaeh);
        EXPECT_EQ(app.monitor.mond4, c.izaeh);
        EXPECT_DOUBLE_EQ(app.monitor.mond1, c.ivstk * 1.5);
        EXPECT_EQ(diskField(file(), rec, "IVSTK"), alltrim(str(c.ivstk, 9, 2)));
        EXPECT_TRUE(app.mainSearch.cSeek.empty());
        EXPECT_EQ(domain::counting::iv().currentOrder(), 1);
    }
}

// The limit itself is the count module's; here: the refusal is told once and the next entry of
// the article stores nothing.
TEST_F(QuickScan, TheUpperLimitRefusesAndDropsThePendingQuantity) {
    open({{"4711", "Kaffee", 0, 999990, 0, 1}});
    driver->answerMessageBox(ui::mb::IdOk);
    steps({{"*10"}, {"4711"}, {"4711"}, key(Esc)});
    app.SSCAN();
    EXPECT_EQ(field(1, "IVSTK"), 999990);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages().back().text, cp(u8"Mengen-Eingabe zu groß !"));
}

TEST_F(QuickScan, AnEmptyPrefixMakesEveryEntryAQuantity) {
    domain::settings::setINVPRFIX(Value("   "));
    open({{"4711"}});
    steps({{"4711"}, {"4711"}, key(Esc)});
    app.SSCAN();
    EXPECT_EQ(field(1, "IVSTK"), 0);
    EXPECT_EQ(field(1, "IZAEH"), 0);
}

TEST_F(QuickScan, StorageLocationsCopyTheRecordForTheCurrentLocationOnce) {
    domain::settings::setINVLORT(Value(true));
    open({{"4711", "Kaffee", 2, 4, 0, 1}});
    lagort = 3;
    steps({{"*2"}, {"4711"}, {"*1"}, {"4711"}, key(Esc)});
    app.SSCAN();
    ASSERT_EQ(domain::counting::iv().recCount(), 2u);
    EXPECT_EQ(field(recordOf("4711", 3), "IVSTK"), 3);
    EXPECT_EQ(field(recordOf("4711", 2), "IVSTK"), 4);
}

TEST_F(QuickScan, APoolArticleTakesThePendingQuantityUnderTheSameLimit) {
    open({{"1000"}});
    domain::settings::setINVAUTOA(Value(true));
    domain::settings::setINVGHART(Value(true));
    domain::settings::setINVGHOWN(Value(false));
    // The quick scan passes the code padded to 20: the pool still finds its 13-character number.
    domain::pool::testing::writePool(data,
                                     {domain::pool::testing::gh("777", "A"), domain::pool::testing::gh("888", "B"),
                                      domain::pool::testing::gh("999", "C")});
    driver->answerMessageBox(ui::mb::IdOk);
    steps({{"*4"}, {"777"}, {"*1000000"}, {"888"}, {"999"}, key(Esc)});
    app.SSCAN();
    ASSERT_EQ(domain::counting::iv().recCount(), 4u);
    for (const char* n : {"777", "888", "999"}) {
        const uint32_t rec = recordOf(n, 0);
        ASSERT_NE(rec, 0u) << n;
        domain::counting::iv().goTo(rec);
        EXPECT_EQ(domain::counting::iv().get("IVNEU").text(), "J") << n;
    }
    EXPECT_EQ(field(recordOf("777", 0), "IVSTK"), 4);
    EXPECT_EQ(field(recordOf("777", 0), "IZAEH"), 1);
    EXPECT_EQ(field(recordOf("888", 0), "IVSTK"), 0);  // refused: above 999999
    EXPECT_EQ(field(recordOf("999", 0), "IZAEH"), 0);  // no pending quantity
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].text, cp(u8"Mengen-Eingabe zu groß !"));
    EXPECT_EQ(app.monitor.mond4, 0);  // pool creations leave the monitor alone
}

TEST_F(QuickScan, BothScansCountARecordWhoseCorrectionIsAboveItsCount) {
    // After an import or an edit IVkor may exceed IVSTK; the scans check only the upper limit.
    struct Case {
        bool express;
        std::vector<std::string> entries;
        const char* ivstk;  // on the disk afterwards
    } cases[] = {{false, {"*3", "4711"}, "5.00"}, {true, {"4711"}, "3.00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.express ? "express" : "quick");
        fresh({{"4711", "Kaffee", 0, 2, 5, 1}});
        for (const std::string& e : c.entries) steps({{e}});
        steps({key(Esc)});
        if (c.express) app.XSCAN();
        else app.SSCAN();
        EXPECT_EQ(diskField(file(), 1, "IVSTK"), c.ivstk);
        EXPECT_EQ(diskField(file(), 1, "IZAEH"), "2");
        EXPECT_TRUE(driver->messages().empty());
    }
}

class ExpressScan : public QuickScan {};

TEST_F(ExpressScan, EveryScanCountsOnePieceAndReachesTheDisk) {
    open({{"1000"}, {"4711", "Kaffee", 0, 0, 0, 0, 2.0}, {"5000"}});
    domain::counting::iv().goTo(3);
    steps({{"4711"}, {"4711"}, {"4711"}});
    bool lines = false;
    driver->whenIdle([&] {
        lines = showing(u8"Zählung:      3");
        driver->key(Esc);
    });
    app.XSCAN();
    EXPECT_TRUE(lines);
    const uint32_t rec = recordOf("4711", 0);
    EXPECT_EQ(field(rec, "IVSTK"), 3);
    EXPECT_EQ(field(rec, "IZAEH"), 3);
    EXPECT_EQ(diskField(file(), rec, "IVSTK"), "3.00");
    EXPECT_EQ(diskField(file(), rec, "IZAEH"), "3");
    EXPECT_EQ(app.monitor.mond4, 3);
    EXPECT_DOUBLE_EQ(app.monitor.mond1, 6);
    EXPECT_EQ(app.monitor.mond3, -1);  // only the first piece found the article without stock
    EXPECT_EQ(nSaveCount, 0);          // the express scan never reaches the reopen
    EXPECT_EQ(app.monitor.amond.items().size(), 4u);
}

TEST_F(ExpressScan, CountsIntoTheLowestLocationAndFollowsTheLink) {
    domain::settings::setINVLORT(Value(true));
    domain::settings::setINVEAN2(Value(true));
    open({{"A100", "Haupt", 4}, {"A100", "Haupt", 9}, {"B200", "Zweit", 1, 0, 0, 0, 0, "A100"}, {"C300", "Drei", 6}});
    lagort = 5;
    steps({{"B200"}});
    bool banner = false;
    driver->whenIdle([&] {
        banner = showing(u8"Artikel:  verknüpft mit A100") && lLinked;
        driver->scan("C300");
    });
    steps({key(Esc)});
    app.XSCAN();
    EXPECT_TRUE(banner);
    EXPECT_EQ(domain::counting::iv().recCount(), 4u);  // no record is made for the current location
    EXPECT_EQ(field(recordOf("A100", 4), "IVSTK"), 1);
    EXPECT_EQ(field(recordOf("A100", 9), "IVSTK"), 0);
    EXPECT_EQ(field(recordOf("B200", 1), "IVSTK"), 0);
    EXPECT_EQ(field(recordOf("C300", 6), "IVSTK"), 1);
}

TEST_F(ExpressScan, AMissShowsTheCodeAndCountsNothing) {
    open({{"4711"}});
    bool line = false;
    steps({{"12345"}});
    driver->whenIdle([&] {
        line = showing(u8"Artikel  [12345]  nicht gefunden!");
        driver->key(Esc);
    });
    app.XSCAN();
    EXPECT_TRUE(line);
    EXPECT_EQ(field(1, "IVSTK"), 0);
    EXPECT_TRUE(driver->messages().empty());
}

TEST_F(ExpressScan, TheUpperLimitHoldsHereToo) {
    open({{"4711", "Kaffee", 0, 999999, 0, 1}});
    driver->answerMessageBox(ui::mb::IdOk);
    steps({{"4711"}, key(Esc)});
    app.XSCAN();
    EXPECT_EQ(field(1, "IVSTK"), 999999);
    EXPECT_EQ(field(1, "IZAEH"), 1);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Mengen-Eingabe:"));
}

// The sounds of both scans, in their order: 0 for a quantity, a hit and each half of a pool
// creation, 4 for a link (after the hit's 0 in the express scan, before it in the quick scan) and for
// a miss, 0 again before the message of a quantity too large.
TEST_F(ExpressScan, BothScansPlayTheirSoundsInTheirOrder) {
    struct Case {
        const char* what;
        bool express;
        std::vector<Rec> recs;
        std::vector<std::string> entries;
        std::vector<std::string> sounds;
    };
    const std::vector<Rec> plain{{"4711", "Kaffee"}};
    const std::vector<Rec> linked{{"A100", "Haupt"}, {"B200", "Zweit", 0, 0, 0, 0, 0, "A100"}};
    const std::vector<Rec> full{{"4711", "Kaffee", 0, 999999, 0, 1}};
    const Case cases[] = {
        {"quick: quantity and hit", false, plain, {"*2", "4711"}, {"0", "0"}},
        {"quick: link", false, linked, {"*1", "B200"}, {"0", "4", "0"}},
        {"quick: too large", false, full, {"*5", "4711"}, {"0", "0", "0"}},
        {"quick: miss", false, plain, {"*2", "999"}, {"0", "4"}},
        {"quick: from the pool", false, plain, {"*2", "777"}, {"0", "0", "0"}},
        {"express: hit", true, plain, {"4711"}, {"0"}},
        {"express: link", true, linked, {"B200"}, {"0", "4"}},
        {"express: too large", true, full, {"4711"}, {"0", "0"}},
        {"express: miss", true, plain, {"999"}, {"4"}},
        {"express: from the pool", true, plain, {"777"}, {"0", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The open looks for the pool when it is on: the pool is written after the file.
        domain::settings::setINVGHART(Value(false));
        domain::settings::setINVAUTOA(Value(false));
        fresh(c.recs);
        domain::settings::setINVEAN2(Value(true));
        domain::settings::setINVAUTOA(Value(true));
        domain::settings::setINVGHART(Value(true));
        domain::settings::setINVGHOWN(Value(false));
        domain::pool::testing::writePool(data, {domain::pool::testing::gh("777", "Pool-Artikel")});
        if (c.recs[0].ivstk > 0) driver->answerMessageBox(ui::mb::IdOk);
        for (const std::string& e : c.entries) steps({{e}});
        steps({key(Esc)});
        const std::size_t before = driver->sounds().size();
        if (c.express) app.XSCAN();
        else app.SSCAN();
        std::vector<std::string> played;
        for (std::size_t i = before; i < driver->sounds().size(); ++i) {
            const std::string& s = driver->sounds()[i];
            const std::size_t at = s.find("ZAVO");
            if (at != std::string::npos) played.push_back(s.substr(at + 4, s.find('.', at) - at - 4));
        }
        EXPECT_EQ(played, c.sounds);
    }
}

}  // namespace
}  // namespace korvan::counting::testing
