// A new stocktaking from stock files in the merchandise program's layout: product group, net
// prices, book stock, deleted stock records, the supplier list, stock file variants, a bad record,
// and the cases that must leave the old stocktaking alone.
#include <algorithm>
#include <map>

#include "controls/xbpget.h"
#include "domain/stocktake/stockfixture.h"
#include "platform/core/filestep.h"
#include "platform/core/stepsettling.h"
#include "platform/ui/browse.h"
#include "platform/ui/keys.h"
#include "stocktake/fixture.h"
#include "tests/support/fulldisk.h"
#include "tests/support/opentable.h"

namespace korvan::stocktake::testing {
using namespace korvan::domain::stocktake::testing;
namespace {

struct NewRow {
    bool deleted;
    std::string artnum;
    double ekpr;
    double ivstk;
    double laort;
    std::string ibild;
    friend bool operator==(const NewRow&, const NewRow&) = default;
};

void PrintTo(const NewRow& r, std::ostream* os) {
    *os << (r.deleted ? "*" : " ") << r.artnum << " ekpr " << r.ekpr << " ivstk " << r.ivstk << " laort " << r.laort
        << " bild '" << r.ibild << "'";
}

class NewStocktaking : public StocktakeTest {
protected:
    void SetUp() override {
        StocktakeTest::SetUp();
        lager = makeStockFolder(root);
        domain::settings::setINVLSOLL(Value(false));
        writeStocktaking(data, {{"OLD1", "alt", "", 0, 5}});
        app.OPEN();
    }

    ui::Dialog* dialog() const {
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (d->title() == cp(u8" Didavero neu:")) return d;
        return nullptr;
    }
    std::vector<Bytes> texts() const {
        std::vector<Bytes> out;
        if (ui::Dialog* d = dialog())
            for (const auto& child : d->drawingArea()->children()) {
                if (auto* s = dynamic_cast<ui::Static*>(child.get())) out.push_back(s->caption());
                if (auto* b = dynamic_cast<ui::PushButton*>(child.get())) out.push_back(b->caption());
            }
        return out;
    }
    bool shows(std::u8string_view utf8) const {
        const auto t = texts();
        return std::find(t.begin(), t.end(), cp(utf8)) != t.end();
    }
    // Starts the run with the product group typed into its field, then ends the done phase.
    void run(const std::string& group) {
        driver->whenIdle([this, group] {
            ui::Dialog* d = dialog();
            ASSERT_NE(d, nullptr);
            std::vector<controls::XBPGET*> fields;
            for (const auto& child : d->drawingArea()->children())
                if (auto* f = dynamic_cast<controls::XBPGET*>(child.get())) fields.push_back(f);
            ASSERT_EQ(fields.size(), 2u);
            fields[1]->setFocus();
            driver->type(group);
            driver->key(ui::key::F2);
        });
        driver->whenIdle([this] {
            doneTexts = texts();
            driver->key(ui::key::Esc);
        });
    }
    std::vector<NewRow> rows() {
        db::closeAll();
        std::vector<NewRow> out;
        bool refused = false;
        auto t = db::OpenForTests::open(data / "INVENT42.DBF", db::Share::Shared, true, "CHK", refused);
        if (!t) return out;
        for (t->goTop(); !t->eof(); t->skip(1))
            out.push_back({t->deleted(), trim(t->get("ARTNUM").text()), t->get("EKPR").num(), t->get("IVSTK").num(),
                           t->get("LAORT").num(), trim(t->get("IBild1").text())});
        return out;
    }
    std::vector<Bytes> suppliers() const {
        std::vector<Bytes> out;
        for (const Value& v : *domain::settings::INVAFILTER()) out.push_back(v.text());
        return out;
    }

    fs::path lager;
    std::vector<Bytes> doneTexts;
    const std::vector<StockRec> stock = {
        {"A1", "AB", "Meyer", 20, 30, 10, 10, 12},        {"A2", "ABC", "", 5, 9, 0, 3, 1},
        {"A3", " AB", "MEYER", 7, 9, 100, 4, 0, 0, true}, {"A4", "ab", "Zander", 1, 2},
        {"A5", "XY", "Adler", 2, 3, 0, 0, 0, 0, true},
    };
};

TEST_F(NewStocktaking, CopiesTheGroupWithNetPricesBookStockAndSuppliers) {
    struct Case {
        std::string group;
        bool bookStock;
        std::vector<NewRow> rows;
        std::vector<std::string> suppliers;  // after the two fixed entries
        const char8_t* done;
    };
    const std::vector<Case> cases = {
        {"",
         false,
         {{false, "A1", 18, 0, 0, ""},
          {false, "A2", 5, 0, 0, ""},
          {false, "A3", 0, 0, 0, ""},
          {false, "A4", 1, 0, 0, ""},
          {false, "A5", 2, 0, 0, ""}},
         {"Adler", "Meyer", "Zander"},
         u8"Didavero wurde erstellt!"},
        {"AB",
         true,
         {{false, "A1", 18, -2, 0, ""}, {false, "A2", 5, 2, 0, ""}},
         {"Meyer"},
         u8"Didavero mit Soll-Bestand wurde erstellt!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("group '" + c.group + "'");
        writeStockFile(lager / "MLAGER.DBF", stock);
        domain::settings::setINVLSOLL(Value(c.bookStock));
        if (!db::used(domain::stocktake::kStocktakingArea)) app.OPEN();
        run(c.group);
        EXPECT_TRUE(app.INVNEU().logical());
        EXPECT_TRUE(std::find(doneTexts.begin(), doneTexts.end(), cp(c.done)) != doneTexts.end());
        EXPECT_TRUE(std::find(doneTexts.begin(), doneTexts.end(), cp(u8"Ende   ESC")) != doneTexts.end());
        EXPECT_TRUE(driver->messages().empty());
        // The file is open again with its orders, and the title counts its records.
        ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
        EXPECT_EQ(iv().orderCount(), 8);
        EXPECT_NE(title().find(" " + std::to_string(c.rows.size()) + cp(u8" Sätze")), std::string::npos);

        std::vector<Bytes> expected = {cp(u8"Alle Datensätze"), cp(u8"Datensätze ohne Lieferant")};
        for (const auto& s : c.suppliers) expected.push_back(padr(s, 30));
        EXPECT_EQ(suppliers(), expected);
        EXPECT_EQ(rows(), c.rows);
    }
    // The stocktaking there before the first run is the second generation now, with its counts.
    const auto older = readRows(start / "INVSAVE" / "INVENT01.DBF");
    EXPECT_EQ(older, (std::vector<Row>{{false, "OLD1", 5, 0, 0}}));
    EXPECT_EQ(readRows(start / "INVSAVE" / "INVENT00.DBF").size(), 5u);
}

TEST_F(NewStocktaking, StockFileVariantsCopyPicturesOnlyWhenTheFieldExists) {
    struct Case {
        const char* name;
        StockLayout layout;
        std::string expectedPicture;
    };
    StockLayout picture, extras, memo;
    picture.picture = true;
    extras.extras = true;
    memo.memo = true;
    memo.picture = true;
    for (const Case& c : std::vector<Case>{
             {"plain", {}, ""}, {"picture", picture, "a1.jpg"}, {"extras", extras, ""}, {"memo", memo, "a1.jpg"}}) {
        SCOPED_TRACE(c.name);
        std::vector<StockRec> recs = {{"A1", "AB", "Meyer", 20, 30, 10}, {"B7", "XY", "", 3, 4}};
        recs[0].picture = "a1.jpg";
        writeStockFile(lager / "MLAGER.DBF", recs, c.layout);
        const std::string before = fileBytes(lager / "MLAGER.DBF");
        if (!db::used(domain::stocktake::kStocktakingArea)) app.OPEN();
        run("");
        EXPECT_TRUE(app.INVNEU().logical());
        EXPECT_TRUE(driver->messages().empty());
        EXPECT_EQ(rows(),
                  (std::vector<NewRow>{{false, "A1", 18, 0, 0, c.expectedPicture}, {false, "B7", 3, 0, 0, ""}}));
        // The stock file is only read.
        EXPECT_EQ(fileBytes(lager / "MLAGER.DBF"), before);
    }
}

TEST_F(NewStocktaking, ABadStockRecordIsReportedAndTheCopyGoesOn) {
    StockLayout wide;
    wide.ekprWidth = 14;  // a price the stocktaking's field cannot take
    writeStockFile(lager / "MLAGER.DBF", {{"A1", "AB", "", 20}, {"A2", "AB", "", 123456789.5}, {"A3", "AB", "", 4}},
                   wide);
    driver->answerMessageBox(ui::mb::IdOk);
    run("");
    EXPECT_TRUE(app.INVNEU().logical());
    ASSERT_EQ(driver->messages().size(), 1u);
    const ui::ShownMessage& m = driver->messages()[0];
    EXPECT_EQ(m.title, cp(u8"Fehler bei Invenur neu"));
    EXPECT_EQ(m.style, 65552);
    const Bytes head = cp(u8"Datensatz  Artikel   [ A2 ]  ist fehlerhaft!") + "\n\nFehler: ";
    EXPECT_EQ(m.text.substr(0, head.size()), head);
    EXPECT_NE(m.text.find("PUT\n\n"), std::string::npos);
    EXPECT_TRUE(m.text.ends_with(cp(u8"überprüfen und korrigieren Sie den Datensatz!") + "\n\n"));
    // The failed record stays with what was written before the failure; the next one is copied.
    const auto r = rows();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], (NewRow{false, "A1", 20, 0, 0, ""}));
    EXPECT_EQ(r[1].artnum, "A2");
    EXPECT_EQ(r[1].ekpr, 0);
    EXPECT_EQ(r[2], (NewRow{false, "A3", 4, 0, 0, ""}));
}

// A browse standing in for the main one: the new stocktaking refreshes it after the copy of a bad
// record and once more when the file is made, and the test looks at the dialog then.
struct WatchedBrowse {
    ui::Dialog holder{nullptr, nullptr, {0, 0}, {200, 200}};
    ui::Browse* grid = new ui::Browse(holder.drawingArea(), {0, 0}, {100, 100});
    WatchedBrowse() {
        grid->nav.skip = [](int) { return 0; };
        grid->nav.goTop = [] {};
        grid->nav.goBottom = [] {};
        grid->nav.physicalPos = [] { return 1L; };
        grid->nav.logicalPos = [] { return 1L; };
        grid->nav.firstPos = [] { return 1L; };
        grid->nav.lastPos = [] { return 1L; };
    }
};

TEST_F(NewStocktaking, TheStatusLineTellsTheFileIsMadeInBoldBeforeTheEnd) {
    writeStockFile(lager / "MLAGER.DBF", stock);
    WatchedBrowse watched;
    std::vector<Bytes> atRefresh;
    Bytes statusFont;
    watched.grid->onStable = [&] {
        atRefresh = texts();
        for (const auto& child : dialog()->drawingArea()->children())
            if (auto* st = dynamic_cast<ui::Static*>(child.get());
                st && st->caption() == cp(u8"Neue Didavero wurde erstellt"))
                statusFont = st->fontName();
    };
    app.mainWindow.hBrowse = watched.grid;
    run("");
    EXPECT_TRUE(app.INVNEU().logical());
    app.mainWindow.hBrowse = nullptr;
    EXPECT_TRUE(std::find(atRefresh.begin(), atRefresh.end(), cp(u8"Neue Didavero wurde erstellt")) != atRefresh.end());
    EXPECT_EQ(statusFont, "9.Arial Fett");
    EXPECT_TRUE(std::find(doneTexts.begin(), doneTexts.end(), cp(u8"Didavero wurde erstellt!")) != doneTexts.end());
}

// The new file cannot be made (a file-size limit stands for a full data folder): the message says
// so with the system's reason, and the stocktaking file, its orders, the backup generations and
// the supplier list stay as they were; nothing of the step is left in a folder.
TEST_F(NewStocktaking, ANewFileThatCannotBeMadeLeavesTheStocktakingItsBackupsAndTheSupplierList) {
    std::vector<StockRec> many;
    for (int i = 1; i <= 300; ++i) many.push_back({"N" + std::to_string(i), "AB", i % 2 ? "Meyer" : "Adler"});
    writeStockFile(lager / "MLAGER.DBF", many);
    const std::vector<Bytes> before = suppliers();
    db::closeAll();
    std::map<std::string, std::string> dataBefore;
    for (const auto& e : fs::directory_iterator(data)) dataBefore[e.path().filename().string()] = fileBytes(e.path());
    app.OPEN();
    driver->answerMessageBox(ui::mb::IdOk);
    run("");
    {
        // Every file the program writes may grow to 32 KB: the settings file does, the new
        // stocktaking file of 300 records does not.
        korvan::testsupport::FileSizeLimit limit(32 * 1024);
        EXPECT_FALSE(app.INVNEU().logical());
    }
    ASSERT_EQ(driver->messages().size(), 1u);
    const ui::ShownMessage& m = driver->messages()[0];
    EXPECT_EQ(m.title, cp(u8"Didavero Neu:"));
    EXPECT_NE(m.text.find(cp(u8"Die neue Didavero-Datei konnte nicht erstellt werden:")), std::string::npos) << m.text;
    EXPECT_NE(m.text.find(cp(u8"die Datei ist zu groß")), std::string::npos) << m.text;
    EXPECT_NE(m.text.find(cp(u8"bleiben unverändert")), std::string::npos) << m.text;
    EXPECT_EQ(suppliers(), before) << "the list stays as it was";
    EXPECT_TRUE(std::find(doneTexts.begin(), doneTexts.end(), cp(u8"Didavero wurde erstellt!")) == doneTexts.end())
        << "no success is claimed";
    ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea)) << "the old file is open again";
    EXPECT_EQ(iv().orderCount(), 8);
    db::closeAll();
    std::map<std::string, std::string> dataAfter;
    for (const auto& e : fs::directory_iterator(data)) dataAfter[e.path().filename().string()] = fileBytes(e.path());
    EXPECT_EQ(dataAfter, dataBefore);
    EXPECT_FALSE(fs::exists(start / "INVSAVE"));
    EXPECT_TRUE(settleInterruptedSteps(start).empty());
}

TEST_F(NewStocktaking, MissingStockFileOrCancelLeavesTheStocktakingAsItWas) {
    struct Case {
        const char* name;
        int key;
        bool message;
        bool settingsSaved;
    };
    for (const Case& c :
         std::vector<Case>{{"missing stock file", ui::key::F2, true, true}, {"cancel", ui::key::Esc, false, false}}) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(domain::settings::settingsFile(start), ec);
        if (!db::used(domain::stocktake::kStocktakingArea)) app.OPEN();
        if (c.message) driver->answerMessageBox(ui::mb::IdOk);
        // A currency typed and taken with Enter stays in memory whatever ends the dialog.
        domain::settings::setINVWSYM(Value(Bytes("EUR")));
        driver->whenIdle([this] {
            driver->type("chf");
            driver->key(ui::key::Enter);
        });
        driver->whenIdle([this, &c] { driver->key(c.key); });
        const size_t shown = driver->messages().size();
        EXPECT_FALSE(app.INVNEU().logical());
        EXPECT_EQ(domain::settings::INVWSYM(), "CHF");
        EXPECT_EQ(readRows(data / "INVENT42.DBF"), (std::vector<Row>{{false, "OLD1", 5, 0, 0}}));
        EXPECT_FALSE(fs::exists(start / "INVSAVE" / "INVENT00.DBF"));
        EXPECT_EQ(fs::exists(domain::settings::settingsFile(start)), c.settingsSaved);
        ASSERT_EQ(driver->messages().size(), shown + (c.message ? 1 : 0));
        if (c.message) {
            const ui::ShownMessage& m = driver->messages().back();
            EXPECT_EQ(m.title, cp(u8"Didavero Neu:"));
            EXPECT_EQ(m.style, 16);
            EXPECT_EQ(m.text, cp(u8"Datei  ") + utf8ToCp850(lager.u8string()) +
                                  cp(u8"/MLAGER.DBF  kann nicht geöffnet werden!") + "\r\r" +
                                  cp(u8"bitte  Pfad  und  Dateiname  Lager  überprüfen."));
        }
    }
}

// Tab and Down leave the currency field for the product group and go on to the buttons; Shift+Tab
// and Up go back.
TEST_F(NewStocktaking, TabAndDownMoveThroughTheFieldsAndButtons) {
    std::vector<std::string> focused;
    auto note = [&] {
        ui::Window* w = ui::Window::focusWindow();
        if (auto* f = dynamic_cast<controls::XBPGET*>(w))
            focused.push_back(trim(f->buffer()).empty() ? "field" : "field " + trim(f->buffer()));
        else if (auto* b = dynamic_cast<ui::PushButton*>(w)) focused.push_back(narrowUtf8(cp850ToUtf8(b->caption())));
        else focused.push_back("?");
    };
    driver->whenIdle([&] {
        driver->type("chf");
        driver->key(ui::key::Tab);
    });
    driver->whenIdle([&] {
        note();
        driver->type("wg1");
        driver->key(ui::key::Down);
    });
    driver->whenIdle([&] {
        note();
        driver->key(ui::key::Tab);
    });
    driver->whenIdle([&] {
        note();
        driver->key(ui::key::Up);
    });
    driver->whenIdle([&] {
        note();
        driver->key(ui::key::ShiftTab);
    });
    driver->whenIdle([&] {
        note();
        driver->key(ui::key::Up);
    });
    driver->whenIdle([&] {
        note();
        driver->key(ui::key::Esc);
    });
    EXPECT_FALSE(app.INVNEU().logical());
    EXPECT_EQ(focused, (std::vector<std::string>{"field", "Didavero neu starten  F2", "Abbruch ESC",
                                                 "Didavero neu starten  F2", "field WG1", "field CHF"}));
    EXPECT_EQ(domain::settings::INVWSYM(), "CHF");
}

// The monitor's totals are those of the new file once it is made: before, they were set while the
// file was still empty, and counting then drove "Artikel ohne Bestand" below zero.
TEST_F(NewStocktaking, TheMonitorTotalsAreThoseOfTheNewFile) {
    struct Case {
        std::string group;
        bool bookStock;
        double value, noStock;
    } cases[] = {
        {"", false, 0, 5}, {"AB", true, 2 * 5, 1},  // A1 with -2 pieces, A2 with 2 at the net price 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("group '" + c.group + "'");
        writeStockFile(lager / "MLAGER.DBF", stock);
        domain::settings::setINVLSOLL(Value(c.bookStock));
        if (!db::used(domain::stocktake::kStocktakingArea)) app.OPEN();
        app.monitor.mond1 = 123;
        app.monitor.mond3 = -61;
        app.monitor.mond4 = 61;
        run(c.group);
        EXPECT_TRUE(app.INVNEU().logical());
        EXPECT_DOUBLE_EQ(app.monitor.mond1, c.value);
        EXPECT_EQ(app.monitor.mond3, c.noStock);
        EXPECT_EQ(app.monitor.mond4, 0);
    }
}

}  // namespace
}  // namespace korvan::stocktake::testing
