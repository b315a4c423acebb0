// Currency conversion through its dialog: the backup copy, the division of both prices over every
// record, and the refusals that change nothing. The list and the checks of a chosen line are tested
// in tests/domain/stocktake.

#include "domain/stocktake/conversion.h"
#include "domain/stocktake/stocksums.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "support/command.h"
#include "viewerfixture.h"

namespace korvan::stocktake::testing {
using namespace korvan::domain::stocktake::testing;
namespace {

using korvan::testing::runPython;

// One line of the conversion table as the setting holds it: source currency, factor as text and
// target currency.
Value row(const char* from, const char* factor, const char* to) {
    return Value::array({Value(from), Value(factor), Value(to)});
}
// Wraps the lines in the shared array that the conversion setting takes.
ArrayRef rows(std::vector<Value> r) { return std::make_shared<Array>(std::move(r)); }

// The currency is DM with one filled table line, DM to EUR at 1.95583, and the list shows that
// line and its reverse. The three records get the prices in dm, A2 carries the mark, and the
// supplier filter leaves only A1 visible.
class Conversion : public StocktakeTest {
protected:
    void SetUp() override {
        StocktakeTest::SetUp();
        domain::settings::setINVAFILTER(Value::array(
            {Value(cp(u8"Alle Datensätze")), Value(cp(u8"Datensätze ohne Lieferant")), Value("Meier"), Value("Zott")}));
        domain::settings::setINVWSYM(Value("DM "));
        domain::settings::setINVCONV(Value(rows({row("DM ", "  1.95583", "EUR"), row("", "", ""), row("", "", "")})));
        writeStocktaking(data,
                         {{"A1", "x", "Meier"}, {"A2", "y", "Zott", 0, 0, 0, 0, 0, 0, true}, {"A3", "z", "Zott"}});
        setPrices(data / "INVENT42.DBF", dm);
        // Only A1 passes the supplier filter; the conversion takes every record all the same.
        domain::settings::setINVCFILTER(Value("Meier"));
        app.OPEN();
    }
    // Returns the first visible dialog whose title starts with the conversion title, or null; the
    // rest of the title carries the current currency.
    ui::Dialog* dialog() const {
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (d->title().rfind(cp(u8" Währungskonvertierung:"), 0) == 0) return d;
        return nullptr;
    }
    // Returns the first list box in that dialog, or null when no such dialog is open.
    ui::ListBox* list() const {
        ui::Dialog* d = dialog();
        if (d)
            for (const auto& child : d->drawingArea()->children())
                if (auto* l = dynamic_cast<ui::ListBox*>(child.get())) return l;
        return nullptr;
    }
    // Marks a line of the list, then presses F2 with the answers queued for the boxes that follow.
    void choose(int line, std::vector<int> answers) {
        // Runs at the dialog's next wait. The answers are queued before F2 so that the boxes F2
        // raises take them in order.
        driver->whenIdle([this, line, answers] {
            ASSERT_NE(list(), nullptr);
            list()->setSelected(line);
            for (int a : answers) driver->answerMessageBox(a);
            driver->key(ui::key::F2);
        });
    }
    void press(int key) {
        driver->whenIdle([this, key] { driver->key(key); });
    }
    // The backup is named after the currency being left and lies in the data folder, so converting
    // back writes INVENTSS.EUR beside INVENTSS.DM.
    fs::path backup(const char* currency) const { return data / (std::string("INVENTSS.") + currency); }

    // 100.00 / 1.95583 = 51.129.. and 19.56 / 1.95583 = 10.0009..: the worked example.
    const std::vector<std::pair<double, double>> dm = {{100.00, 19.56}, {51.13, 0}, {0.01, 1.00}};
    // Each price is divided by 1.95583 to two places: 51.13 / 1.95583 = 26.142 gives 26.14, 0.01 /
    // 1.95583 = 0.0051 gives 0.01, and 1.00 / 1.95583 = 0.511 gives 0.51.
    const std::vector<std::pair<double, double>> eur = {{51.13, 10.00}, {26.14, 0}, {0.01, 0.51}};
    // Back with 0.51129: 51.13 becomes 100.00 again.
    const std::vector<std::pair<double, double>> back = {{100.00, 19.56}, {51.13, 0}, {0.02, 1.00}};
};

// The file is put on order 2 at record 3. The first wait reads the screen and the list, then
// confirms with Yes and F2; the second reads the screen after the conversion and leaves with Esc.
TEST_F(Conversion, ForwardLineConvertsEveryRecordAfterTheBackupThenSwitchesTheCurrency) {
    ASSERT_EQ(iv().count(), 1u);
    iv().setOrder(2);
    iv().goTo(3);
    std::vector<Bytes> before, after, lines;
    driver->whenIdle([&] {
        before = captionsBelow(*dialog()->drawingArea());
        for (int i = 1; i <= list()->count(); ++i) lines.push_back(list()->item(i));
        EXPECT_EQ(list()->selected(), 1);
        driver->answerMessageBox(ui::mb::IdYes);
        driver->key(ui::key::F2);
    });
    driver->whenIdle([&] {
        after = captionsBelow(*dialog()->drawingArea());
        EXPECT_EQ(dialog()->title(), cp(u8" Währungskonvertierung:      aktuelle Währung = EUR"));
        driver->key(ui::key::Esc);
    });
    const size_t messagesBefore = driver->messages().size();
    // Set far off so that the check below shows the conversion set the monitor's value anew.
    app.monitor.mond1 = 1e6;  // the totals at the old prices
    EXPECT_TRUE(app.INVCONVERT().logical());
    // The monitor's value is that of the converted prices, as the stock sums set it.
    const uint32_t shown = iv().recNo();
    EXPECT_DOUBLE_EQ(app.monitor.mond1, domain::stocktake::computeStockTotals(iv(), 0).value.toDouble());
    iv().goTo(shown);

    // The path goes through CP850 and back, the form in which the dialog shows it.
    const std::string backupText = narrowUtf8(cp850ToUtf8(utf8ToCp850(data.u8string()))) + "/INVENTSS.DM";
    EXPECT_EQ(lines, (std::vector<Bytes>{"DM  /    1.95583 = EUR ", "EUR /    0.51129 = DM  "}));
    EXPECT_TRUE(shows(before, u8"Sicherung wird als  " + utf8Of(backupText) + u8" abgelegt!"));
    EXPECT_TRUE(shows(before, u8"Konvertierung starten  F2"));
    EXPECT_TRUE(shows(before, u8"Abbruch ESC"));
    EXPECT_TRUE(shows(after, u8"Preise wurden nach  EUR  konvertiert !"));
    EXPECT_TRUE(shows(after, u8"Ende   ESC"));
    ASSERT_EQ(driver->messages().size(), messagesBefore + 1);
    EXPECT_EQ(driver->messages().back().text, cp(u8"Preis-Konvertierung von DM\r\rnach EUR mit Faktor  / 1.95583\r\r"
                                                 u8"wirklich durchführen?"));
    EXPECT_EQ(driver->messages().back().title, cp(u8"Preiskonvertierung:"));
    EXPECT_EQ(driver->messages().back().style, ui::mb::YesNo | ui::mb::IconQuestion | ui::mb::DefButton2);

    // Back in the main window: order 1, the former record, the supplier filter still in force.
    EXPECT_EQ(iv().currentOrder(), 1);
    EXPECT_EQ(iv().recNo(), 3u);
    EXPECT_EQ(iv().count(), 1u);
    EXPECT_EQ(domain::settings::INVWSYM(), "EUR");
    // This file in the start folder appears only when a conversion goes through; the refusal tests
    // below check that it is absent.
    EXPECT_TRUE(fs::exists(start / "ZAVOINV.XPF"));

    // An independent reader sees the converted prices of every record, the deleted one included.
    const std::string read =
        runPython({"-c",
                   "import sys, dbfread\n"
                   "t = dbfread.DBF(sys.argv[1])\n"
                   "for r in sorted(list(t) + list(t.deleted), key=lambda r: r[\"ARTNUM\"]):\n"
                   "    print(\"%s %.2f %.2f\" % (r[\"ARTNUM\"].strip(), r[\"EKPR\"], r[\"PREIS\"]))\n",
                   (data / "INVENT42.DBF").string()});
    // dbfread lists marked records apart in deleted, so the script joins both lists and sorts them
    // by ARTNUM to print every record once.
    EXPECT_EQ(read, "A1 51.13 10.00\nA2 26.14 0.00\nA3 0.01 0.51\n");
    EXPECT_EQ(pricesOf(data / "INVENT42.DBF"), eur);
    EXPECT_EQ(pricesOf(backup("DM")), dm);
    // readRows shows the same marks and counts in the backup as in the converted file, so the
    // backup took every record.
    EXPECT_EQ(readRows(backup("DM")), readRows(data / "INVENT42.DBF"));  // every record, marks kept
}

// After one DM to EUR conversion, the first line is chosen again and refused with a stop box
// answered Ok. The dialog stays open, and the second line then converts back to DM.
TEST_F(Conversion, SameDirectionAgainIsRefusedAndTheReverseLineConvertsBack) {
    choose(1, {ui::mb::IdYes});
    press(ui::key::Esc);
    ASSERT_TRUE(app.INVCONVERT().logical());
    const auto dmBackup = fs::last_write_time(backup("DM"));

    choose(1, {ui::mb::IdOk});
    choose(2, {ui::mb::IdYes});
    std::vector<Bytes> texts;
    driver->whenIdle([&] {
        texts = captionsBelow(*dialog()->drawingArea());
        driver->key(ui::key::Esc);
    });
    const size_t messagesBefore = driver->messages().size();
    EXPECT_TRUE(app.INVCONVERT().logical());
    ASSERT_EQ(driver->messages().size(), messagesBefore + 2);
    EXPECT_EQ(driver->messages()[messagesBefore].text, cp(u8"Aktuelle Währung ist EUR und nicht DM  ..."));
    EXPECT_EQ(driver->messages()[messagesBefore].style, ui::mb::IconStop);
    EXPECT_EQ(domain::settings::INVWSYM(), "DM ");
    EXPECT_TRUE(shows(texts, u8"Preise wurden nach  DM   konvertiert !"));
    // 51.13 / 0.51129 = 100.002 gives 100.00, but 0.01 comes back as 0.02, since 0.01 / 0.51129 =
    // 0.0196.
    EXPECT_EQ(pricesOf(data / "INVENT42.DBF"), back);
    EXPECT_EQ(pricesOf(backup("EUR")), eur);
    EXPECT_EQ(fs::last_write_time(backup("DM")), dmBackup);  // another currency's backup is left alone
}

// Each way out must leave the currency, the prices, the DM backup and the start folder's file
// untouched; the backup is only made after a Yes to the confirmation.
TEST_F(Conversion, CancelRefusalsAndNoLeaveEverythingAsItWas) {
    struct Case {
        const char* name;
        std::function<void()> drive;
        std::vector<std::string> messages;  // UTF-8
    } cases[] = {
        {"Esc", [&] { press(ui::key::Esc); }, {}},
        {"close button", [&] { driver->whenIdle([&] { driver->close(*dialog()); }); }, {}},
        {"reverse line",
         [&] {
             choose(2, {ui::mb::IdOk});
             press(ui::key::Esc);
         },
         {narrowUtf8(u8"Aktuelle Währung ist DM und nicht EUR ...")}},
        {"confirmation answered No",
         [&] {
             choose(1, {ui::mb::IdNo});
             press(ui::key::Esc);
         },
         {narrowUtf8(u8"Preis-Konvertierung von DM\r\rnach EUR mit Faktor  / 1.95583\r\rwirklich durchführen?")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reopens the stocktaking file when an earlier case left its work area closed.
        if (!db::used(domain::stocktake::kStocktakingArea)) app.OPEN();
        c.drive();
        const size_t before = driver->messages().size();
        EXPECT_FALSE(app.INVCONVERT().logical());
        ASSERT_EQ(driver->messages().size(), before + c.messages.size());
        for (size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_EQ(driver->messages()[before + i].text, utf8ToCp850(utf8Of(c.messages[i])));
        // Closing the dialog with its button also leaves a Close event in the application queue.
        // It is checked and taken off so that a later case does not receive it.
        if (std::string(c.name) == "close button") {
            const auto next = ui::nextAppEvent();
            ASSERT_TRUE(next.has_value());
            EXPECT_EQ(next->code, ui::event::Close);
            ui::appEvent();
        }
        EXPECT_EQ(domain::settings::INVWSYM(), "DM ");
        EXPECT_FALSE(fs::exists(backup("DM")));
        EXPECT_FALSE(fs::exists(start / "ZAVOINV.XPF"));
        EXPECT_EQ(pricesOf(data / "INVENT42.DBF"), dm);
    }
}

// With EUR current and the reverse line chosen, A2's 5999999.99 divided by 0.51129 grows past what
// the price field holds. The check stops the run before the backup, so neither the file nor the
// currency changes.
TEST_F(Conversion, PriceThatWouldNotFitItsFieldStopsBeforeAnythingChanges) {
    db::closeAll();
    // The file is closed first because its prices are rewritten. Only the first two records get
    // new prices, and A3 keeps 0.01 and 1.00 from the fixture.
    setPrices(data / "INVENT42.DBF", {{100.00, 19.56}, {5999999.99, 0}});
    domain::settings::setINVWSYM(Value("EUR"));
    app.OPEN();
    // Yes confirms the conversion, and Ok closes the box that names the record that does not fit.
    choose(2, {ui::mb::IdYes, ui::mb::IdOk});
    press(ui::key::Esc);
    const size_t before = driver->messages().size();
    EXPECT_FALSE(app.INVCONVERT().logical());
    ASSERT_EQ(driver->messages().size(), before + 2);
    EXPECT_NE(driver->messages().back().text.find(cp(u8"[A2] ist für das Preisfeld zu groß")), std::string::npos);
    EXPECT_EQ(domain::settings::INVWSYM(), "EUR");
    EXPECT_FALSE(fs::exists(backup("EUR")));
    EXPECT_EQ(pricesOf(data / "INVENT42.DBF"),
              (std::vector<std::pair<double, double>>{{100.00, 19.56}, {5999999.99, 0}, {0.01, 1.00}}));
}

TEST_F(Conversion, BackupThatCannotBeWrittenKeepsPricesAndCurrency) {
    // A folder with content stands at the backup's path, so the copy cannot be made there.
    fs::create_directories(backup("DM") / "occupied");  // a folder where the copy should go
    choose(1, {ui::mb::IdYes, ui::mb::IdOk});
    press(ui::key::Esc);
    const size_t before = driver->messages().size();
    EXPECT_FALSE(app.INVCONVERT().logical());
    ASSERT_EQ(driver->messages().size(), before + 2);
    EXPECT_EQ(driver->messages().back().text.rfind(cp(u8"Die Sicherungs-Datei ") + utf8ToCp850(data.u8string()) +
                                                       cp(u8"/INVENTSS.DM konnte nicht erstellt werden.\r\rDie Währung "
                                                          u8"bleibt DM."),
                                                   0),
              0u);
    EXPECT_EQ(domain::settings::INVWSYM(), "DM ");
    EXPECT_FALSE(fs::exists(start / "ZAVOINV.XPF"));
    EXPECT_EQ(pricesOf(data / "INVENT42.DBF"), dm);
}

// With no records the backup is still made, empty, and the currency switches to EUR.
TEST_F(Conversion, EmptyFileGivesAnEmptyBackupAndStillSwitchesTheCurrency) {
    db::closeAll();
    writeStocktaking(data, {});
    app.OPEN();
    choose(1, {ui::mb::IdYes});
    press(ui::key::Esc);
    EXPECT_TRUE(app.INVCONVERT().logical());
    EXPECT_EQ(domain::settings::INVWSYM(), "EUR");
    EXPECT_TRUE(readRows(backup("DM")).empty());
    EXPECT_TRUE(fs::exists(backup("DM")));
}

}  // namespace
}  // namespace korvan::stocktake::testing
