// Deleting and zeroing a stocktaking through their dialogs; the backup generations themselves are
// tested in tests/domain/stocktake.
#include <algorithm>
#include <fstream>
#include <optional>

#include "domain/stocktake/backups.h"
#include "fixture.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"
#include "support/filebytes.h"
#include "support/fulldisk.h"

namespace korvan::stocktake::testing {
using namespace korvan::domain::stocktake::testing;
namespace {

// Replaces the whole content of the file with the text; the tests use it to put a plain file where
// a backup folder has to be made, so making that folder fails.
void writeText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

using Backups = StocktakeTest;

// The three cases run one after another on the same file: a No at the first question, a Yes then a
// No, and two Yes answers. Only the last may zero the counts and create generation zero under the
// start folder's INVSAVE.
TEST_F(Backups, ZeroingAfterTwoYesAnswersKeepsTheCountsInGenerationZero) {
    // A2 is written with the mark that readRows reports as true, so the zeroing is shown to reach
    // marked records as well.
    writeStocktaking(data, {{"A1", "x", "L", 3, 5, 1, 2}, {"A2", "y", "L", 0, 7, 0, 1, 0, 0, true}});
    const std::vector<Row> counted = {{false, "A1", 5, 1, 2}, {true, "A2", 7, 0, 1}};
    struct Case {
        std::vector<int> answers;
        bool zeroed;
    } cases[] = {
        {{ui::mb::IdNo}, false}, {{ui::mb::IdYes, ui::mb::IdNo}, false}, {{ui::mb::IdYes, ui::mb::IdYes}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.size());
        app.IVOPEN(app.mainWindow.MDIALOG);
        // Answers are queued before INVNULL runs, and each message box it raises takes the next
        // one in order.
        for (int a : c.answers) driver->answerMessageBox(a);
        // Counting from here keeps the indexes to this case's boxes, since the driver's message
        // list grows across the cases.
        const size_t before = driver->messages().size();
        app.INVNULL();
        // One box per answer: a No at the first question ends the run without the second question,
        // so the messages grow by 1, 2 and 2.
        ASSERT_EQ(driver->messages().size(), before + c.answers.size());
        EXPECT_EQ(driver->messages()[before].text, cp(u8"Wollen Sie alle gezählten Bestandswerte auf Null setzen?"));
        EXPECT_EQ(driver->messages()[before].title, cp(u8"Bestände löschen:"));
        EXPECT_EQ(driver->messages()[before].style, ui::mb::YesNo | ui::mb::IconQuestion);
        // The second question names the folder the generation goes to, built from the start path
        // in CP850 bytes.
        if (c.answers.size() == 2) {
            EXPECT_EQ(driver->messages()[before + 1].text,
                      cp(u8"Aktuelle Didavero-Datei wird nach  ") + utf8ToCp850(start.u8string()) + "/INVSAVE" +
                          cp(u8" gesichert!") + "\r\r" +
                          cp(u8"wirklich alle gezählten Bestandswerte auf Null setzen?"));
        }
        const std::vector<Row> zeroed = {{false, "A1", 0, 0, 0}, {true, "A2", 0, 0, 0}};
        EXPECT_EQ(readRows(data / "INVENT42.DBF"), c.zeroed ? zeroed : counted);
        // The first two cases run before the third, so this also shows that no generation is
        // written when the zeroing is declined.
        EXPECT_EQ(fs::exists(start / "INVSAVE" / "INVENT00.DBF"), c.zeroed);
    }
    // Generation zero keeps the counts from before the zeroing, not the zeros now in the file.
    EXPECT_EQ(readRows(start / "INVSAVE" / "INVENT00.DBF"), counted);
}

// With a plain file named INVSAVE in the start folder, the generation cannot be written. After the
// two Yes answers a third box, answered Ok, says nothing was zeroed, and the file stays open with
// its counts.
TEST_F(Backups, ZeroingStopsWhenTheGenerationCannotBeWritten) {
    writeStocktaking(data, {{"A1", "x", "L", 0, 5, 1, 2}});
    writeText(start / "INVSAVE", "a file where the folder belongs");
    app.IVOPEN(app.mainWindow.MDIALOG);
    driver->answerMessageBox(ui::mb::IdYes);
    driver->answerMessageBox(ui::mb::IdYes);
    driver->answerMessageBox(ui::mb::IdOk);
    app.INVNULL();
    ASSERT_EQ(driver->messages().size(), 3u);
    EXPECT_NE(driver->messages()[2].text.find(cp(u8"nicht auf Null gesetzt")), std::string::npos);
    EXPECT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    EXPECT_EQ(readRows(data / "INVENT42.DBF"), (std::vector<Row>{{false, "A1", 5, 1, 2}}));
}

// The supplier filter is set after the file is written and before OPEN. Only A1 is then visible in
// the main window, while the deletion's backup must still take all three records.
class Deletion : public StocktakeTest {
protected:
    void SetUp() override {
        StocktakeTest::SetUp();
        domain::settings::setINVAFILTER(
            Value::array({Value(cp(u8"Alle Datensätze")), Value(cp(u8"Datensätze ohne Lieferant"))}));
        writeStocktaking(data, all);
        domain::settings::setINVCFILTER(Value("Meier"));  // the backup holds every record all the same
        app.OPEN();
    }
    // Each key gets its own idle callback, so successive keys go to successive waits: F2, F2
    // answers the deletion dialog's first screen and then its second.
    void press(std::initializer_list<int> keys) {
        for (int k : keys) driver->whenIdle([this, k] { driver->key(k); });
    }
    const std::vector<Rec> all = {
        {"A1", "x", "Meier", 0, 5}, {"A2", "y", "Zott", 0, 1, 0, 0, 0, 0, true}, {"A3", "z", "Zott"}};
    const std::vector<Row> allRows = {{false, "A1", 5, 0, 0}, {true, "A2", 1, 0, 0}, {false, "A3", 0, 0, 0}};
    // The deletion's backup lies under the data folder, unlike the zeroing's generations under the
    // start folder.
    fs::path backup() const { return data / "INVSAVE" / "INVENTSS.DBF"; }
};

// Esc at the first screen makes INVDEL return false; no backup is made and the file stays open
// with every record.
TEST_F(Deletion, CancelBeforeTheStartCopiesAndDeletesNothing) {
    press({ui::key::Esc});
    EXPECT_FALSE(app.INVDEL());
    EXPECT_EQ(driver->dialogTitles().at(driver->dialogTitles().size() - 2), cp(u8" Didavero-Daten löschen!"));
    EXPECT_FALSE(fs::exists(backup()));
    EXPECT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    EXPECT_EQ(readRows(data / "INVENT42.DBF"), allRows);
}

// The first wait looks at the dialog and starts with F2; the second looks and cancels with Esc.
// The backup already exists after that cancel, so it is written between the two screens, and the
// file keeps its records.
TEST_F(Deletion, BackupIsWrittenBeforeTheSecondQuestion) {
    std::vector<std::vector<Bytes>> screens;  // the dialog's texts at each wait
    // Collects the captions of the deletion dialog's static texts and buttons as they stand at
    // this wait.
    auto look = [&] {
        std::vector<Bytes> texts;
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (d->title() == cp(u8" Didavero-Daten löschen!"))
                for (const auto& child : d->drawingArea()->children()) {
                    if (auto* s = dynamic_cast<ui::Static*>(child.get())) texts.push_back(s->caption());
                    if (auto* b = dynamic_cast<ui::PushButton*>(child.get())) texts.push_back(b->caption());
                }
        screens.push_back(texts);
    };
    driver->whenIdle([&] {
        look();
        driver->key(ui::key::F2);
    });
    driver->whenIdle([&] {
        look();
        driver->key(ui::key::Esc);
    });
    // INVDEL returns true here although the second question was cancelled.
    EXPECT_TRUE(app.INVDEL());
    ASSERT_EQ(screens.size(), 2u);
    auto shows = [](const std::vector<Bytes>& texts, std::u8string_view utf8) {
        return std::find(texts.begin(), texts.end(), cp(utf8)) != texts.end();
    };
    // The shown path is the data folder in CP850 bytes followed by forward slashes.
    const std::string backupName = utf8ToCp850(data.u8string()) + "/INVSAVE/INVENTSS.DBF";
    EXPECT_TRUE(shows(screens[0], u8"Löschen starten  F2"));
    EXPECT_TRUE(shows(screens[0], u8"Abbruch ESC"));
    const Bytes placeText = cp(u8"Sicherung wird als  ") + backupName + cp(u8" abgelegt!");
    EXPECT_TRUE(std::find(screens[0].begin(), screens[0].end(), placeText) != screens[0].end());
    EXPECT_TRUE(shows(screens[1], u8"Jetzt Daten Löschen F2"));
    EXPECT_TRUE(shows(screens[1], u8"Abbruch   ESC"));
    EXPECT_TRUE(shows(screens[1], u8"Jetzt Daten löschen ?"));
    EXPECT_EQ(readRows(backup()), allRows);
    EXPECT_EQ(readRows(data / "INVENT42.DBF"), allRows);
}

// Two F2 presses confirm both screens. The file stays open with no records and its eight orders,
// and the backup holds what was there.
TEST_F(Deletion, ConfirmedDeletionEmptiesTheFileAfterACompleteBackup) {
    press({ui::key::F2, ui::key::F2});
    EXPECT_TRUE(app.INVDEL());
    ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    EXPECT_EQ(iv().recCount(), 0u);
    EXPECT_EQ(iv().orderCount(), 8);
    EXPECT_EQ(readRows(backup()), allRows);
    EXPECT_EQ(readRows(data / "INVENT42.DBF"), std::vector<Row>{});
}

// With a plain file named INVSAVE in the data folder the backup fails; the single box, answered
// Ok, says nothing is deleted, and the file keeps every record.
TEST_F(Deletion, NothingIsDeletedWhenTheBackupCannotBeWritten) {
    writeText(data / "INVSAVE", "a file where the folder belongs");
    press({ui::key::F2});
    driver->answerMessageBox(ui::mb::IdOk);
    EXPECT_TRUE(app.INVDEL());
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_NE(driver->messages()[0].text.find(cp(u8"werden nicht gelöscht")), std::string::npos);
    EXPECT_EQ(readRows(data / "INVENT42.DBF"), allRows);
}

// The deletion confirmed while no file may grow (as on a full start or data folder): the backup is
// there, the empty file cannot take the file's place, which the dialog's own box says with the
// reason; the file keeps its bytes and stays open with its records. Before, the file was emptied in
// place and the reorganisation after it said that the file stayed as it was.
TEST_F(Deletion, ADeletionThatCannotBeMadeIsToldAndTheFileStaysAsItWas) {
    // Kept to show afterwards that the file's bytes did not change at all, not only its records.
    const std::string before = korvan::testing::fileBytes(data / "INVENT42.DBF");
    std::optional<korvan::testsupport::FileSizeLimit> full;
    driver->whenIdle([this] { driver->key(ui::key::F2); });
    // The size limit starts only at the second wait, after the first F2 has written the backup, so
    // it hits just the step after the second question.
    driver->whenIdle([this, &full] {
        full.emplace(200);
        driver->key(ui::key::F2);
    });
    driver->answerMessageBox(ui::mb::IdOk);
    EXPECT_TRUE(app.INVDEL());
    // Lifts the limit before the files are read for the checks.
    full.reset();
    ASSERT_EQ(driver->messages().size(), 1u);
    const Bytes& text = driver->messages()[0].text;
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Didavero-Daten löschen:"));
    // rfind at position 0 returning 0 means the text starts with this line followed by a carriage
    // return.
    EXPECT_EQ(text.rfind(cp(u8"Die Didavero-Daten wurden nicht gelöscht:") + "\r", 0), 0u) << text;
    EXPECT_NE(text.find(cp(u8"die Datei ist zu groß")), Bytes::npos) << text;
    EXPECT_NE(text.find(cp(u8"\r\rDie Didavero-Datei bleibt unverändert.")), Bytes::npos) << text;
    ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    EXPECT_EQ(iv().recCount(), 3u);
    EXPECT_EQ(korvan::testing::fileBytes(data / "INVENT42.DBF"), before);
    EXPECT_EQ(readRows(backup()), allRows);
}

}  // namespace
}  // namespace korvan::stocktake::testing
