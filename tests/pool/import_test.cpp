// DIDAVERO:POOL2INV driven as a user does: start, cancel, a pool that cannot be opened.
#include "fixture.h"
#include "stocktake/stockfixture.h"
#include "support/fulldisk.h"

namespace korvan::pool::testing {
using namespace korvan::domain::pool::testing;
namespace {

using ui::key::Esc;
using ui::key::F2;

class Import : public PoolTest {
protected:
    // Whether a visible dialog shows the text (UTF-8).
    static bool showing(std::u8string_view utf8) {
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (ui::TestDriver::findByCaption(*d, cp(utf8))) return true;
        return false;
    }
    bool shown(const Bytes& t) const {
        for (const Bytes& s : driver->dialogTitles())
            if (s == t) return true;
        return false;
    }
    const Bytes title = cp(u8" Artikelpool in Didavero-Daten übernehmen!");
};

TEST_F(Import, StartAppendsEveryArticleTheFileLacksOnceAtTheCurrentLocation) {
    writePool(data, {gh("A1", "Pool A1"), gh("B2", "Neu"), gh("B2", "Doppelt"), PoolRec{gh("C3", "Geloescht").f, true},
                     gh("LONGNUMBER123", "Lang", "0000100", "0000250", "2", "N")});
    open({{"A1", "Alt", 2}, {"LONGNUMBER1234567", "Lange Nummer"}});
    // A supplier filter hides A1 and the file shows another order: neither matters.
    iv().setFilter([this] { return trim(iv().get("ARTNUM").text()) != "A1"; }, "ARTNUM <> 'A1'");
    iv().setOrder(2);
    lagort = 5;
    bool asked = false, counted = false;
    driver->whenIdle([&] {
        asked = showing(u8"Artikelpool mit 5 Sätzen wird in Didavero übernommen!") && showing(u8"Import starten  F2");
        driver->key(F2);
    });
    driver->whenIdle([&] {
        counted = showing(u8"3 Datensätze wurden importiert !") && showing(u8"beenden  ESC");
        driver->key(Esc);
    });
    app.POOL2INV();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(counted);
    EXPECT_TRUE(shown(title));
    ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    EXPECT_FALSE(db::used(domain::pool::kPoolArea));
    EXPECT_EQ(db::select(), domain::stocktake::kStocktakingArea);
    EXPECT_EQ(iv().currentOrder(), 1);
    EXPECT_FALSE(iv().hasFilter());
    EXPECT_EQ(iv().recCount(), 5u);
    db::closeAll();
    const auto rows = domain::stocktake::testing::readWithDbfread(file(), "ARTBEZ,LAORT,IVNEU,PREIS,EKPR,STINK,STSATZ");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows.at("A1").at("ARTBEZ"), "Alt");
    EXPECT_EQ(rows.at("A1").at("LAORT"), "2.00");
    EXPECT_EQ(rows.at("B2").at("ARTBEZ"), "Neu");  // the first of the two in record order
    EXPECT_EQ(rows.at("C3").at("ARTBEZ"), "Geloescht");
    for (const char* n : {"B2", "C3", "LONGNUMBER123"}) {
        EXPECT_EQ(rows.at(n).at("LAORT"), "5.00") << n;
        EXPECT_EQ(rows.at(n).at("IVNEU"), "J") << n;
        EXPECT_EQ(rows.at(n).at("deleted"), "0") << n;
    }
    EXPECT_EQ(rows.at("LONGNUMBER123").at("PREIS"), "2.50");
    EXPECT_EQ(rows.at("LONGNUMBER123").at("EKPR"), "1.00");
    EXPECT_EQ(rows.at("LONGNUMBER123").at("STINK"), "F");
    EXPECT_EQ(rows.at("LONGNUMBER123").at("STSATZ"), "2.00");
    EXPECT_TRUE(rows.count("LONGNUMBER1234567"));
}

TEST_F(Import, CancelBeforeTheStartImportsNothing) {
    for (bool button : {false, true}) {
        SCOPED_TRACE(button ? "button" : "key");
        db::closeAll();
        for (const auto& e : fs::directory_iterator(data)) fs::remove(e.path());
        writePool(data, {gh("B2", "Neu")});
        open({{"A1"}});
        driver->whenIdle([&] {
            if (!button) {
                driver->key(Esc);
                return;
            }
            for (ui::Dialog* d : ui::Dialog::visibleDialogs())
                if (auto* b = dynamic_cast<ui::PushButton*>(ui::TestDriver::findByCaption(*d, cp(u8"Abbruch ESC"))))
                    driver->click(*b);
        });
        app.POOL2INV();
        EXPECT_EQ(domain::counting::iv().recCount(), 1u);
        EXPECT_TRUE(driver->messages().empty());
    }
}

TEST_F(Import, APoolThatCannotBeOpenedClosesTheDialogAfterItsMessage) {
    domain::settings::setINVGHART(Value(false));
    open({{"A1"}});
    domain::settings::setINVGHART(Value(true));
    driver->answerMessageBox(ui::mb::IdOk);
    app.POOL2INV();  // no idle step: the dialog must not wait
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Datei öffnen:"));
    EXPECT_TRUE(shown(title));
    EXPECT_FALSE(domain::settings::INVGHART());
    EXPECT_EQ(domain::counting::iv().recCount(), 1u);
    EXPECT_EQ(domain::counting::iv().currentOrder(), 1);
}

// An import the stocktaking file cannot take (here no file may grow beyond 64 KiB, as on a disk
// that fills up): the dialog says in a box of its own what failed and that nothing was taken over,
// and closes; the file is as before. Before, the table's error went
// to the program's error box.
TEST_F(Import, AnImportTheFileCannotTakeIsToldAndLeavesTheFileAsBefore) {
    std::vector<PoolRec> pool;
    for (int i = 0; i < 400; ++i) pool.push_back(gh("P" + std::to_string(i), "Pool " + std::to_string(i)));
    writePool(data, pool);
    open({{"A1", "Alt", 2}});
    driver->whenIdle([&] { driver->key(F2); });
    driver->answerMessageBox(ui::mb::IdOk);
    {
        testsupport::FileSizeLimit noRoom(64 * 1024);
        app.POOL2INV();  // no wait after the message: a waiting loop without a queued event would fail the test
    }
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Artikelpool Import:"));
    EXPECT_EQ(driver->messages()[0].text, cp(u8"Der Import wurde abgebrochen:\r\rDie Datei ") +
                                              utf8ToCp850(file().u8string()) +
                                              cp(u8" kann nicht geschrieben werden (die Datei ist zu groß).\r\r"
                                                 u8"Die Datensätze dieses Imports wurden nicht übernommen."));
    EXPECT_EQ(driver->messages()[0].style, ui::mb::Ok | ui::mb::IconStop | ui::mb::Foreground);
    ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    EXPECT_EQ(domain::counting::iv().recCount(), 1u);
}

TEST_F(Import, AnEmptyPoolCountsZero) {
    writePool(data, {});
    open({{"A1"}});
    bool zero = false, none = false;
    driver->whenIdle([&] {
        zero = showing(u8"Artikelpool mit 0 Sätzen wird in Didavero übernommen!");
        driver->key(F2);
    });
    driver->whenIdle([&] {
        none = showing(u8"0 Datensätze wurden importiert !");
        driver->key(Esc);
    });
    app.POOL2INV();
    EXPECT_TRUE(zero);
    EXPECT_TRUE(none);
    EXPECT_EQ(domain::counting::iv().recCount(), 1u);
}

}  // namespace
}  // namespace korvan::pool::testing
