// Backup viewer: the file choice and its refusals, the sums, the viewer's window and loop, and the
// reactivation that makes a backup the stocktaking file again.
#include <unistd.h>

#include <fstream>
#include <set>

#include "domain/stocktake/stocksums.h"
#include "frame/frame.h"
#include "platform/ui/browse.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/menu.h"
#include "stocktake/readsave.h"
#include "viewerfixture.h"

namespace korvan::stocktake::testing {
using namespace korvan::domain::stocktake::testing;
namespace {

// Builds a data folder whose live stocktaking file holds two records and a start folder whose
// INVSAVE backup INVENT00.DBF holds five, adds three menus and a delete button to the main window,
// then opens the application so every test starts in the main window on the live file.
class Viewer : public StocktakeTest {
protected:
    void SetUp() override {
        StocktakeTest::SetUp();
        domain::settings::setINVAFILTER(
            Value::array({Value(cp(u8"Alle Datensätze")), Value(cp(u8"Datensätze ohne Lieferant"))}));
        // Both tables are written before app.OPEN() at the end of SetUp, so the opened area sees
        // these records.
        writeStocktaking(data, live);
        fs::create_directories(start / "INVSAVE");
        writeTableAt(generation(), backupRecs);
        auto* menus = main->menuBar();
        // TearDown passes nullptr again, so the registered menu bar does not outlive this
        // fixture's main window.
        program::APPMENU(menus);
        // menusEnabled() reports these three menus in this order; the viewer tests expect the
        // first two turned off and the third left on.
        for (const char* title : {"~Datei", "~Optionen", "~Hilfe"}) menus->addMenu(title)->addItem("x", [] {});
        // The viewer hides this button and the tests check that it is visible again afterwards.
        app.mainWindow.delbtn = new ui::PushButton(main->drawingArea(), {2, 1}, {100, 20}, "x");
        main->show();
        app.mainWindow.delbtn->show();
        app.OPEN();
    }
    void TearDown() override {
        program::APPMENU(nullptr);
        StocktakeTest::TearDown();
    }
    fs::path generation() const { return start / "INVSAVE" / "INVENT00.DBF"; }
    // Menu indices run from 1 to count(), so the vector's first entry is "~Datei".
    std::vector<bool> menusEnabled() const {
        std::vector<bool> out;
        for (int i = 1; i <= main->menuBar()->count(); ++i) out.push_back(main->menuBar()->menu(i)->isEnabled());
        return out;
    }

    // liveRows is what readRows gives for these two records, used to prove the live file was left
    // alone.
    const std::vector<Rec> live = {{"L1", "x", "Meier", 0, 1}, {"L2", "y", "Zott", 0, 2}};
    const std::vector<Row> liveRows = {{false, "L1", 1, 0, 0}, {false, "L2", 2, 0, 0}};
    // Counted quantities 4, 0, -3, 2 (deleted) and 0.5: sums 6.50 and 4 x 2.50 + 2 x 10 + 0.5 x 3 = 31.50.
    const std::vector<Rec> backupRecs = {
        {"A1", "Apfel", "Meier", 0, 5, 1, 1, 2.5},   {"A2", "Birne", "Zott", 0, 3, 3, 1, 9},
        {"A3", "Kiwi", "", 0, 1, 4, 1, 7},           {"A4", "Melone", "Meier", 0, 2, 0, 1, 10, 0, true},
        {"A5", "Pflaume", "Huber", 0, 0.5, 0, 1, 3},
    };
    // Each Row starts with the deleted flag, which is set only for A4, the record built with a
    // trailing true.
    const std::vector<Row> backupRows = {{false, "A1", 5, 1, 1},
                                         {false, "A2", 3, 3, 1},
                                         {false, "A3", 1, 4, 1},
                                         {true, "A4", 2, 0, 1},
                                         {false, "A5", 0.5, 0, 1}};
};

// Each case queues a file dialog answer and, for refusals, the OK that closes the message box,
// then calls READSAVE and checks whether the path comes back or which single message was shown.
TEST_F(Viewer, FileChoiceAcceptsBackupsByTheirNameAndRefusesTheRest) {
    fs::create_directories(data / "INVSAVE");
    writeTableAt(data / "INVSAVE" / "INVENTSS.DBF", backupRecs);
    // A folder named like the program must not let a file through whose own name is no backup.
    fs::create_directories(root / "INVENTUR");
    writeTableAt(root / "INVENTUR" / "MLAGER.DBF", backupRecs);
    // A table with only ARTNUM and ARTBEZ lacks the stocktaking layout, so it gets the "keine
    // Didavero-Datei" refusal with a stop icon.
    writeTableAt(start / "INVSAVE" / "INVENT05.DBF", {{"S1"}}, {{"ARTNUM", 'C', 20, 0}, {"ARTBEZ", 'C', 50, 0}});
    // A file that is no table at all gets the same refusal as the two-field table.
    std::ofstream(start / "INVSAVE" / "INVENT06.DBF") << "no table";
    const std::string notABackup = " ist keine Sicherungs-Datei";
    const std::string liveFile = " ist die aktuelle Didavero-Datei und keine Sicherungs-Datei";
    const std::string foreign = " ist keine Didavero-Datei und kann nicht gezeigt werden";
    struct Case {
        fs::path file;
        bool accepted;
        std::string message;  // after the upper-cased path
        int style;
    } cases[] = {
        {generation(), true, "", 0},
        {data / "INVSAVE" / "INVENTSS.DBF", true, "", 0},
        {data / "INVENT42.DBF", false, liveFile, ui::mb::IconStop},
        {root / "INVENTUR" / "MLAGER.DBF", false, notABackup, ui::mb::IconQuestion},
        {start / "INVSAVE" / "INVENT07.DBF", false, notABackup, ui::mb::IconQuestion},  // missing
        {start / "INVSAVE" / "INVENT05.DBF", false, foreign, ui::mb::IconStop},
        {start / "INVSAVE" / "INVENT06.DBF", false, foreign, ui::mb::IconStop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        driver->answerFileDialog(c.file.string());
        // The answer has to be queued before READSAVE, because the refusal box is modal and would
        // otherwise wait.
        if (!c.accepted) driver->answerMessageBox(ui::mb::IdOk);
        // The count is taken after queuing, so only the messages READSAVE shows are measured.
        const size_t before = driver->messages().size();
        const auto picked = READSAVE(app.mainWindow.MDIALOG);
        EXPECT_EQ(picked.has_value(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(*picked, c.file);
            EXPECT_EQ(driver->messages().size(), before);
            continue;
        }
        ASSERT_EQ(driver->messages().size(), before + 1);
        // The expected text is the CP850 upper-cased full path followed directly by the case's
        // message, which starts with a space.
        EXPECT_EQ(driver->messages().back().text,
                  upper(utf8ToCp850(c.file.u8string())) + utf8ToCp850(utf8Of(c.message)));
        EXPECT_EQ(driver->messages().back().title, cp(u8" Sicherungs-Datei zeigen"));
        EXPECT_EQ(driver->messages().back().style, c.style);
    }
    // Only the first request is checked; it shows the dialog's title, starting folder
    // start/INVSAVE and the proposed name mask.
    const ui::FileDialogRequest& req = driver->fileDialogs().front();
    EXPECT_EQ(req.title, cp(u8" Sicherungs-Datei zeigen"));
    EXPECT_EQ(fs::path(req.folder), start / "INVSAVE");
    EXPECT_EQ(req.proposedName, "INVENT??.DBF");
}

// A cancelled dialog and a refused choice both have to leave the title, the button, the menus and
// the open IV area exactly as they were.
TEST_F(Viewer, ChoiceCancelledOrRefusedLeavesTheMainWindowAsItWas) {
    const std::string titleBefore = title();
    for (std::optional<std::string> answer :
         {std::optional<std::string>(), std::optional((data / "INVENT42.DBF").string())}) {
        driver->answerFileDialog(answer);
        if (answer) driver->answerMessageBox(ui::mb::IdOk);
        app.RESAVE();
        EXPECT_EQ(title(), titleBefore);
        EXPECT_TRUE(app.mainWindow.delbtn->isVisible());
        EXPECT_EQ(menusEnabled(), (std::vector<bool>{true, true, true}));
        ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
        EXPECT_EQ(iv().alias(), "IV");
    }
    EXPECT_EQ(readRows(data / "INVENT42.DBF"), liveRows);
}

// Three cases: F4 answered No keeps the live file; F4 by key or by the "Aktivieren F4" button
// answered Yes replaces it with the backup.
TEST_F(Viewer, ShowsTheBackupAndReactivatesItOnlyAfterYes) {
    struct Case {
        bool byButton;  // F4 through the "Aktivieren F4" button
        std::vector<int> answers;
        bool replaced;
    } cases[] = {{false, {ui::mb::IdNo}, false}, {false, {ui::mb::IdYes}, true}, {true, {ui::mb::IdYes}, true}};
    const std::vector<Row> zeroRecords;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replaced);
        // Each case starts again from the two live records, since an earlier case may have
        // replaced the file.
        db::closeAll();
        writeStocktaking(data, live);
        app.OPEN();
        std::vector<Bytes> barTexts;
        std::vector<bool> menusDuring;
        bool buttonHidden = false;
        std::vector<Bytes> firstRow;
        std::vector<Bytes> headings;
        std::string viewerTitle;
        std::vector<uint32_t> positions;
        driver->answerFileDialog(generation().string());
        // The whenIdle callbacks run in the order queued while RESAVE's loop waits; this first one
        // captures the viewer's window before any key is pressed.
        driver->whenIdle([&] {
            viewerTitle = title();
            barTexts = captionsBelow(*app.mainWindow.oxbp1);
            menusDuring = menusEnabled();
            buttonHidden = !app.mainWindow.delbtn->isVisible();
            ASSERT_NE(app.stocktakeFile.rbrowse, nullptr);
            for (int i = 1; i <= app.stocktakeFile.rbrowse->columnCount(); ++i)
                headings.push_back(app.stocktakeFile.rbrowse->column(i).heading);
            const auto rows = app.stocktakeFile.rbrowse->visibleRows();
            ASSERT_FALSE(rows.empty());
            for (const auto& cell : rows.front()) firstRow.push_back(cell.text);
            driver->key(ui::key::Down);
        });
        // k is captured by value because the loop variable is gone when the callbacks run. Each
        // callback records the position and then sends its key: after the first Down the record is
        // 2, so the record numbers are 2, 3, 4, then End gives 5 and Home gives 1.
        for (int k : {ui::key::Down, ui::key::Down, ui::key::End, ui::key::Home})
            driver->whenIdle([&, k] {
                positions.push_back(db::area(domain::stocktake::kStocktakingArea).recNo());
                driver->key(k);
            });
        driver->whenIdle([&] {
            positions.push_back(db::area(domain::stocktake::kStocktakingArea).recNo());
            // The answers are queued before F4, so the overwrite question is answered as soon as
            // it appears.
            for (int a : c.answers) driver->answerMessageBox(a);
            if (c.byButton)
                driver->click(
                    *static_cast<ui::PushButton*>(ui::TestDriver::findByCaption(*main, cp(u8"Aktivieren F4"))));
            else driver->key(ui::key::F4);
        });
        // Only a declined reactivation leaves the viewer open, so only then is Esc needed to leave
        // it.
        if (!c.replaced) driver->whenIdle([&] { driver->key(ui::key::Esc); });
        const size_t before = driver->messages().size();
        const std::string backupBytes = fileBytes(generation());
        // -7 marks the earlier totals; it stays only if no reactivation recomputes them.
        app.monitor.mond3 = -7;  // running totals of the file shown before
        app.RESAVE();
        // A reactivated backup sets the monitor's totals as the stock sums of it do; declined, the
        // running totals go on.
        EXPECT_EQ(app.monitor.mond3, c.replaced ? domain::stocktake::computeStockTotals(iv(), 0).noStock : -7);

        EXPECT_EQ(fileBytes(generation()), backupBytes);  // the viewer never writes the backup
        // The title holds the upper-cased backup path without extension, today's date and the
        // backup's five records.
        EXPECT_EQ(viewerTitle, cp(u8" Sicherungs- Datei   ") +
                                   upper(utf8ToCp850((start / "INVSAVE" / "INVENT00").u8string())) + "  vom " +
                                   dtoc(today()) + cp(u8"  mit 5  Sätzen"));
        EXPECT_TRUE(shows(barTexts, u8"Artikelmenge: 6.50"));
        EXPECT_TRUE(shows(barTexts, u8"Warenwert: 31.50"));
        EXPECT_TRUE(shows(barTexts, u8"zurück ESC"));
        // While the viewer runs, only the third menu, "~Hilfe", stays enabled.
        EXPECT_EQ(menusDuring, (std::vector<bool>{false, false, true}));
        EXPECT_TRUE(buttonHidden);
        ASSERT_EQ(headings.size(), 16u);
        EXPECT_EQ(headings[0], cp(u8" Artikelnummer"));
        EXPECT_EQ(headings[6], cp(u8"Zählung"));
        EXPECT_EQ(headings[15], cp(u8"Lieferant"));
        ASSERT_EQ(firstRow.size(), 16u);
        EXPECT_EQ(firstRow[0], "A1");
        EXPECT_EQ(firstRow[1], "Apfel");
        EXPECT_EQ(firstRow[3], "N0");
        // Down three times, then End and Home reach the last and the first record.
        EXPECT_EQ(positions, (std::vector<uint32_t>{2, 3, 4, 5, 1}));

        // Exactly one message is shown: the overwrite question, which counts the two records of
        // the live file.
        ASSERT_EQ(driver->messages().size(), before + 1);
        EXPECT_EQ(driver->messages()[before].text, cp(u8"Achtung! Didavero mit 2 Sätzen bereits vorhanden!") + "\r\r" +
                                                       cp(u8"wollen die bestehende Didavero wirklich überschreiben?"));
        EXPECT_EQ(driver->messages()[before].title, cp(u8"Sicherungs Datei reaktivieren:"));
        // DefButton2 makes No the default answer of the question.
        EXPECT_EQ(driver->messages()[before].style, ui::mb::YesNo | ui::mb::IconWarning | ui::mb::DefButton2);

        // The main window is back, on the stocktaking file.
        EXPECT_EQ(app.stocktakeFile.rbrowse, nullptr);
        EXPECT_EQ(menusEnabled(), (std::vector<bool>{true, true, true}));
        EXPECT_TRUE(app.mainWindow.delbtn->isVisible());
        ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
        EXPECT_EQ(iv().alias(), "IV");
        // Five records after the backup replaced the live file, two when it was declined.
        const uint32_t expected = c.replaced ? 5 : 2;
        EXPECT_NE(title().find("   " + std::to_string(expected) + cp(u8" Sätze")), std::string::npos) << title();
        // Orders 1 to 6 must each hold exactly as many keys as there are records, which a stale
        // order would not.
        ASSERT_EQ(iv().orderCount(), 8);
        // Orders built over the records in the file now (a stale order would hold the old keys).
        for (int n : {1, 2, 3, 4, 5, 6}) {
            iv().setOrder(n);
            EXPECT_EQ(iv().keyCount(), expected) << n;
        }
        iv().setOrder(1);
        // The key is the article number padded to 20 characters plus "  0"; A4, the backup's
        // deleted record, is still found after a replacement.
        EXPECT_EQ(iv().seek(padr(c.replaced ? "A4" : "L1", 20) + "  0"), true);
        EXPECT_EQ(readRows(data / "INVENT42.DBF"), c.replaced ? backupRows : liveRows);
    }
}

// A backup that lacks five later fields is accepted and shown, while one whose PREIS field has
// another type is refused.
TEST_F(Viewer, ABackupOfAnOlderLayoutIsShownThroughACopyAndReactivatedFromIt) {
    // An older record: the supplier, online flag, label count and sort fields came later.
    std::vector<db::FieldSpec> older;
    for (const db::FieldSpec& f : domain::stocktake::stocktakingFields())
        if (!std::set<std::string>{"Liferant", "WebArtikel", "etikett", "nSort", "cSort"}.count(f.name))
            older.push_back(f);
    const fs::path backup = start / "INVSAVE" / "INVENT03.DBF";
    writeTableAt(backup, backupRecs, older);
    const fs::path foreign = start / "INVSAVE" / "INVENT04.DBF";
    std::vector<db::FieldSpec> wrongType = older;
    for (db::FieldSpec& f : wrongType)
        if (f.name == std::string("PREIS")) f.type = 'C';
    writeTableAt(foreign, {{"F1"}}, wrongType);
    // A missing field is no refusal, but a field of another type is.
    EXPECT_EQ(domain::stocktake::checkBackupChoice(backup, data), domain::stocktake::BackupRefusal::None);
    EXPECT_EQ(domain::stocktake::checkBackupChoice(foreign, data), domain::stocktake::BackupRefusal::NotStocktaking)
        << "a field of another type";

    for (bool reactivate : {false, true}) {
        SCOPED_TRACE(reactivate);
        db::closeAll();
        writeStocktaking(data, live);
        app.OPEN();
        const std::string backupBytes = fileBytes(backup);
        std::string viewerTitle;
        std::vector<Bytes> barTexts;
        std::vector<Bytes> firstRow;
        driver->answerFileDialog(backup.string());
        driver->whenIdle([&] {
            viewerTitle = title();
            barTexts = captionsBelow(*app.mainWindow.oxbp1);
            ASSERT_NE(app.stocktakeFile.rbrowse, nullptr);
            const auto rows = app.stocktakeFile.rbrowse->visibleRows();
            ASSERT_FALSE(rows.empty());
            for (const auto& cell : rows.front()) firstRow.push_back(cell.text);
            if (reactivate) {
                driver->answerMessageBox(ui::mb::IdYes);
                driver->key(ui::key::F4);
            } else {
                driver->key(ui::key::Esc);
            }
        });
        const size_t before = driver->messages().size();
        app.RESAVE();
        // Neither showing nor reactivating writes to the older backup itself.
        EXPECT_EQ(fileBytes(backup), backupBytes) << "the backup itself never changes";
        EXPECT_NE(viewerTitle.find(upper(utf8ToCp850((start / "INVSAVE" / "INVENT03").u8string()))), std::string::npos)
            << viewerTitle;
        EXPECT_NE(viewerTitle.find(cp(u8"  mit 5  Sätzen")), std::string::npos);
        EXPECT_TRUE(shows(barTexts, u8"Artikelmenge: 6.50"));
        EXPECT_TRUE(shows(barTexts, u8"Warenwert: 31.50"));
        ASSERT_EQ(firstRow.size(), 16u);
        EXPECT_EQ(firstRow[0], "A1");
        // The supplier column comes last and is blank, because the older record has no such field.
        EXPECT_EQ(trim(firstRow[15]), "") << "the supplier the older record lacks";
        // Reactivation adds only its overwrite question; merely viewing adds no message at all.
        EXPECT_EQ(driver->messages().size(), before + (reactivate ? 1 : 0)) << "no refusal";
        ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
        EXPECT_EQ(iv().alias(), "IV");
        // After either path the stocktaking area has the full current layout and all eight orders.
        EXPECT_TRUE(domain::stocktake::hasStocktakingLayout(iv()));
        EXPECT_EQ(iv().orderCount(), 8);
        EXPECT_EQ(readRows(data / "INVENT42.DBF"), reactivate ? backupRows : liveRows);
    }
    // No copy is left behind.
    std::error_code ec;
    // The copy is made under a folder named after the process id, which must be gone once RESAVE
    // returns.
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / ("korvan-backup-" + std::to_string(::getpid())), ec));
}

// Closing the main window while the viewer is open ends the viewer, reopens the stocktaking file
// and leaves a Close event for the main window queued.
TEST_F(Viewer, ClosingTheMainWindowEndsTheViewerFirstAndPassesTheCloseOn) {
    driver->answerFileDialog(generation().string());
    driver->whenIdle([&] { driver->close(*main); });
    app.RESAVE();
    ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    EXPECT_EQ(iv().alias(), "IV");
    EXPECT_EQ(app.stocktakeFile.rbrowse, nullptr);
    const auto next = ui::nextAppEvent();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->code, ui::event::Close);
    EXPECT_EQ(next->target(), main.get());
    // The pending Close is taken off the queue here, once its target has been checked.
    ui::appEvent();
    EXPECT_EQ(readRows(data / "INVENT42.DBF"), liveRows);
}

TEST_F(Viewer, BackupHeldElsewhereIsReportedAndTheStocktakingFileReopened) {
    // Area 30 holds the backup exclusively, so the viewer's own open of it fails.
    ASSERT_TRUE(db::open(30, generation(), "HOLD", db::Share::Exclusive));
    // The stocktaking area is made current again, as RESAVE would normally find it.
    db::select(domain::stocktake::kStocktakingArea);
    driver->answerFileDialog(generation().string());
    driver->answerMessageBox(ui::mb::IdOk);
    const size_t before = driver->messages().size();
    app.RESAVE();
    ASSERT_EQ(driver->messages().size(), before + 1);
    // The message is the upper-cased path followed by the "cannot be opened, used by another
    // program" text; OK closes it.
    EXPECT_EQ(driver->messages().back().text,
              upper(utf8ToCp850(generation().u8string())) +
                  cp(u8" kann nicht geöffnet werden.\r\rDie Datei wird von einem anderen "
                     u8"Programm benutzt."));
    ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    EXPECT_EQ(iv().alias(), "IV");
    EXPECT_EQ(menusEnabled(), (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(app.mainWindow.delbtn->isVisible());
    EXPECT_EQ(readRows(data / "INVENT42.DBF"), liveRows);
}

// A backup with no records shows 0.00 sums and, reactivated with Yes, leaves an empty stocktaking
// file with every order file in place.
TEST_F(Viewer, EmptyBackupGivesAnEmptyStocktakingFileWithAllOrders) {
    writeTableAt(generation(), {});
    driver->answerFileDialog(generation().string());
    std::vector<Bytes> barTexts;
    driver->whenIdle([&] {
        barTexts = captionsBelow(*app.mainWindow.oxbp1);
        driver->answerMessageBox(ui::mb::IdYes);
        driver->key(ui::key::F4);
    });
    app.RESAVE();
    EXPECT_TRUE(shows(barTexts, u8"Artikelmenge: 0.00"));
    EXPECT_TRUE(shows(barTexts, u8"Warenwert: 0.00"));
    ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    EXPECT_EQ(iv().recCount(), 0u);
    EXPECT_TRUE(domain::stocktake::allOrderFilesPresent(data));
}

}  // namespace
}  // namespace korvan::stocktake::testing
