// The full re-open under the supplier filter, the import and export entry, and the stock sums.
#include <algorithm>
#include <functional>

#include "domain/stocktake/stocksums.h"
#include "env/environment.h"
#include "exchange/exchange.h"
#include "fixture.h"
#include "platform/core/number.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"

namespace korvan::stocktake::testing {
using namespace korvan::domain::stocktake::testing;
namespace {

class Reopen : public StocktakeTest {
protected:
    void SetUp() override {
        StocktakeTest::SetUp();
        domain::settings::setINVAFILTER(Value::array(
            {Value(cp(u8"Alle Datensätze")), Value(cp(u8"Datensätze ohne Lieferant")), Value("Meier"), Value("Zott")}));
        writeStocktaking(data, {{"1", "a", "Meier"},
                                {"2", "b", "Meierhofer"},
                                {"3", "c", "MEIER"},
                                {"4", "d", "", 0, 0, 0, 0, 0, 0, true},
                                {"5", "e", ""},
                                {"6", "f", "Kunz"}});
    }
};

TEST_F(Reopen, SupplierFilterShowsTheRecordsOfItsCase) {
    struct Case {
        const char8_t* filter;
        uint32_t visible;
        const char* filterText;
    } cases[] = {
        {u8"", 6, ""},
        {u8"Alle Datensätze", 6, ""},
        {u8"Datensätze ohne Lieferant", 2, "EMPTY(iv->liferant)"},
        {u8"Meier", 2, "iv->liferant = Trim(m->_INVCFILTER )"},  // Meierhofer too, not MEIER
        {u8"Kunz", 1, "iv->liferant = Trim(m->_INVCFILTER )"},   // in no entry: still a prefix filter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrowUtf8(c.filter));
        domain::settings::setINVCFILTER(Value(cp(c.filter)));
        app.OPEN();
        ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
        EXPECT_EQ(iv().filterText(), c.filterText);
        EXPECT_EQ(iv().count(), c.visible);
        EXPECT_EQ(fsleText(), cp(c.filter) + " (" + std::to_string(c.visible) + cp(u8" Sätze)"));
        EXPECT_EQ(iv().currentOrder(), 1);
        EXPECT_EQ(title(), cp(u8" Didavero Muster Müller   vom ") + dtoc(today()) + cp(u8"   6 Sätze"));
        EXPECT_NE(app.mainWindow.hBrowse, nullptr);
    }
    EXPECT_TRUE(driver->messages().empty());
}

TEST_F(Reopen, TheFilterFollowsTheSettingAtEveryEvaluation) {
    domain::settings::setINVCFILTER(Value("Meier"));
    app.OPEN();
    EXPECT_EQ(iv().count(), 2u);
    domain::settings::setINVCFILTER(Value("Kunz"));
    EXPECT_EQ(iv().count(), 1u);
}

TEST_F(Reopen, MissingMerchandiseFolderIsReportedAndCleared) {
    domain::settings::setINVQUELL(Value(utf8ToCp850((root / "wawi").u8string())));
    driver->answerMessageBox(ui::mb::IdCancel);
    app.OPEN();
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].text, cp(u8"Verzeichnis  ") + utf8ToCp850((root / "wawi").u8string()) +
                                              cp(u8"  nicht gefunden!") + "\r\r" +
                                              cp(u8"Vururar-Pfad wird zurückgesetzt."));
    EXPECT_EQ(domain::settings::INVQUELL(), Bytes(80, ' '));
    EXPECT_TRUE(db::used(domain::stocktake::kStocktakingArea));
}

TEST_F(Reopen, ImportGoesBackToTheRecordOrToTheTopAndShowsToday) {
    app.OPEN();
    iv().goTo(4);
    env().exchangeDialog = [](bool) {};
    app.EXPO(false);
    EXPECT_EQ(iv().recNo(), 4u);
    env().exchangeDialog = [](bool) { db::area(domain::stocktake::kStocktakingArea).zap(); };
    app.EXPO(false);
    env().exchangeDialog = {};
    EXPECT_EQ(iv().recNo(), 1u);
    EXPECT_TRUE(iv().eof());  // emptied: the top of an empty file
    EXPECT_EQ(title(), cp(u8" Didavero Muster Müller   vom ") + dtoc(today()) + cp(u8"   0 Sätze"));
}

// An import fills the stocktaking file: the monitor's totals are those of the file afterwards, as the
// stock sums set them (six records without stock, then two more with 3 counts). Before, they went on
// from the file as it was, so counting drove "Artikel ohne Bestand" below zero. An export changes
// nothing and leaves the running totals alone.
TEST_F(Reopen, AnImportSetsTheMonitorTotalsFromTheFile) {
    app.OPEN();
    env().exchangeDialog = [](bool lExport) {
        if (lExport) return;
        db::Table& t = db::area(domain::stocktake::kStocktakingArea);
        appendRecords(t, {{"7", "g", "", 0, 4, 0, 2, 2.5}, {"8", "h", "", 0, 0, 0, 1}});
    };
    struct Case {
        bool lExport;
        double value, noStock, counts;
    } cases[] = {{true, 99, -61, 61}, {false, 4 * 2.5, 7, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lExport);
        app.monitor.mond1 = 99;
        app.monitor.mond3 = -61;
        app.monitor.mond4 = 61;
        app.EXPO(c.lExport);
        EXPECT_DOUBLE_EQ(app.monitor.mond1, c.value);
        EXPECT_EQ(app.monitor.mond3, c.noStock);
        EXPECT_EQ(app.monitor.mond4, c.counts);
    }
    env().exchangeDialog = {};
}

// The menu's import (the exchange run, then the reorganising open) and a plain export leave the
// main window's supplier filter on and shown with the records it lets through now.
TEST_F(Reopen, ImportAndExportKeepTheFilterShown) {
    domain::settings::setINVCFILTER(Value("Meier"));
    const struct {
        const char* name;
        bool exportRun;
        std::function<void()> run;
        uint32_t visible;
    } cases[] = {
        {"export", true, [] {}, 2},
        {"import adding a record of the supplier", false,
         [] {
             db::Table& t = db::area(domain::stocktake::kStocktakingArea);
             t.appendBlank();
             t.put("ARTNUM", Value("7"));
             t.put("LIFERANT", Value("Meier"));
         },
         3},
        {"import starting the file anew", false,
         [this] {
             db::close(domain::stocktake::kStocktakingArea);
             ASSERT_EQ(domain::stocktake::openStocktaking(data, false, false).outcome,
                       domain::stocktake::OpenOutcome::Opened);
         },
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.OPEN();
        env().exchangeDialog = [&](bool) { c.run(); };
        app.EXPO(c.exportRun);
        env().exchangeDialog = {};
        if (!c.exportRun) app.IVOPEN(app.mainWindow.MDIALOG, true);
        ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
        EXPECT_EQ(iv().filterText(), "iv->liferant = Trim(m->_INVCFILTER )");
        EXPECT_EQ(iv().count(), c.visible);
        EXPECT_EQ(fsleText(), "Meier (" + std::to_string(c.visible) + cp(u8" Sätze)"));
    }
    // Without a filter the reorganising open shows the first entry, as before.
    domain::settings::setINVCFILTER(Value(cp(u8"Alle Datensätze")));
    app.OPEN();
    app.IVOPEN(app.mainWindow.MDIALOG, true);
    EXPECT_FALSE(iv().hasFilter());
    EXPECT_EQ(fsleText(), cp(u8"Alle Datensätze"));
}

// Hand-computed sums: quantity = IVSTK - IVkor; value at EKPR, mean value at midlek (EKPR when 0).
class Sums : public StocktakeTest {
protected:
    void SetUp() override {
        StocktakeTest::SetUp();
        domain::settings::setINVWSYM(Value("EUR"));
        domain::settings::setINVAFILTER(
            Value::array({Value(cp(u8"Alle Datensätze")), Value(cp(u8"Datensätze ohne Lieferant"))}));
        writeStocktaking(data, {{"1", "a", "Meier", 0, 5, 1, 2, 2.00, 1.50},
                                {"2", "b", "Zott", 7, 3, 0, 1, 10.00, 0},
                                {"3", "c", "Meier", 7, 3, 3, 3, 5.00, 0},
                                {"4", "d", "Meier", 7, 2, 0, 1, 1.25, 1.00, true},
                                {"5", "e", "Zott", 0, 0, 1, 0, 4.00, 0}});
    }
};

TEST_F(Sums, TotalsMatchHandComputedValues) {
    struct Case {
        const char* filter;
        double location;
        double value, mean, noStock, counts;
    } cases[] = {
        {"", 0, 40.50, 38.00, 2, 7},      // every record, the deleted one included
        {"", 7, 32.50, 32.00, 1, 5},      // location 7 only; location 0 left out
        {"Meier", 0, 10.50, 8.00, 1, 6},  // the supplier filter's records only
        {"Meier", 7, 2.50, 2.00, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " " + std::to_string(c.location));
        domain::settings::setINVCFILTER(Value(c.filter));
        app.OPEN();
        lagort = c.location;
        iv().setOrder(2);
        iv().goTo(3);
        EXPECT_TRUE(app.ISUMMS(true));
        EXPECT_NEAR(app.monitor.mond1, c.value, 1e-9);
        EXPECT_NEAR(app.monitor.mond2, c.mean, 1e-9);
        EXPECT_EQ(app.monitor.mond3, c.noStock);
        EXPECT_EQ(app.monitor.mond4, c.counts);
        EXPECT_EQ(iv().currentOrder(), 1);  // order 1 on the same record
        EXPECT_EQ(iv().recNo(), 3u);
    }
}

TEST_F(Sums, ResultWindowShowsTheTotalsUntilEsc) {
    domain::settings::setINVWSYM(Value("DM "));  // a symbol shorter than its three characters
    app.OPEN();
    domain::settings::setINVLORT(Value(true));
    lagort = 7;
    std::vector<Bytes> shown;
    Bytes dialogTitle;
    driver->whenIdle([&] {
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (d->title().rfind(cp(u8" Summen"), 0) == 0) {
                dialogTitle = d->title();
                EXPECT_EQ(d->size(), (ui::Size{320, 170}));
                for (const auto& child : d->drawingArea()->children())
                    if (auto* s = dynamic_cast<ui::Static*>(child.get())) shown.push_back(s->caption());
            }
        driver->key(ui::key::Esc);
    });
    EXPECT_TRUE(app.ISUMMS());
    EXPECT_EQ(dialogTitle, cp(u8" Summen Ermittlung:    Lager-Ort = 7"));
    const std::vector<Bytes> expected = {
        cp(u8"Warenwert DM netto: "),  "        32.50", cp(u8"Wert mittlerer Ek. :"),  "        32.00",
        cp(u8"Gesamtanzahl Artikel:"), "            5", cp(u8"Artikel ohne Bestand:"), "            1"};
    EXPECT_EQ(shown, expected);
}

// 45 records of 2.50 at 0.07: the exact value 7.875 is shown as 7.88 in the sums window and in the
// monitor's totals (45 x 250 x 7 ten-thousandths, rounded half away from zero by the test).
TEST_F(Sums, FortyFiveRecordsShowTheExactSumRoundedOnce) {
    std::vector<Rec> recs;
    for (int i = 1; i <= 45; ++i)
        recs.push_back({std::to_string(1000 + i), "x", cp(u8"Bäcker Weiß"), 0, 2.50, 0, 1, 0.07});
    writeStocktaking(data, recs);
    app.OPEN();
    const long long units = 45 * 250 * 7;
    const std::string expected =
        std::to_string((units + 50) / 100 / 100) + "." + std::to_string((units + 50) / 100 % 100);
    std::vector<Bytes> shown;
    driver->whenIdle([&] {
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (d->title().rfind(cp(u8" Summen"), 0) == 0)
                for (const auto& child : d->drawingArea()->children())
                    if (auto* s = dynamic_cast<ui::Static*>(child.get())) shown.push_back(alltrim(s->caption()));
        driver->key(ui::key::Esc);
    });
    EXPECT_TRUE(app.ISUMMS());
    ASSERT_EQ(shown.size(), 8u);
    EXPECT_EQ(shown[1], expected);
    EXPECT_EQ(shown[3], expected);
    EXPECT_EQ(shown[5], "113");  // 112.5 pieces
    EXPECT_EQ(expected, "7.88");
    EXPECT_EQ(transform(Value(app.monitor.mond1, 2), "999,999,999.99"), "          7.88") << "as the monitor shows it";
}

}  // namespace
}  // namespace korvan::stocktake::testing
