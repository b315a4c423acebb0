#include <algorithm>
#include <cerrno>
#include <functional>

#include "domain/exchange/backuparchive.h"
#include "exchange/exchange.h"
#include "fixture.h"
#include "frame/commands.h"
#include "platform/core/number.h"
#include "platform/core/oserror.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"
#include "support/captions.h"
#include "support/fulldisk.h"
#include "tests/support/opentable.h"

namespace korvan::exchange::testing {
using namespace korvan::domain::exchange::testing;
namespace {

// The dialogs driven through the test driver: keys typed while their loops wait, file dialogs and
// message boxes answered, captions read while the dialog is up.
class DialogTest : public ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        driver = std::make_unique<ui::TestDriver>();
        domain::settings::setINVWSYM(Value(Bytes("EUR")));
    }
    void TearDown() override {
        driver.reset();
        ExchangeTest::TearDown();
    }
    static ui::Dialog* shown() {
        const auto all = ui::Dialog::visibleDialogs();
        return all.empty() ? nullptr : all.back();
    }
    // Every caption of the dialog shown now.
    static std::vector<Bytes> texts() {
        ui::Dialog* d = shown();
        return d ? korvan::testing::captionsBelow(*d->drawingArea()) : std::vector<Bytes>{};
    }
    static bool has(const std::vector<Bytes>& all, const Bytes& text) {
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    // Types the keys, one per wait, keeping what the dialog showed at each.
    void keys(std::initializer_list<int> codes, std::function<void()> first = {}) {
        bool isFirst = true;
        for (int code : codes) {
            std::function<void()> before = isFirst ? first : std::function<void()>();
            isFirst = false;
            driver->whenIdle([this, code, before] {
                if (before) before();
                seen.push_back(texts());
                driver->key(code);
            });
        }
    }
    void tickOption(bool on) {
        auto* box = dynamic_cast<ui::CheckBox*>(ui::TestDriver::findByCaption(
            *shown()->drawingArea(), cp(u8" Didavero neu, Import-Daten nicht addieren! ")));
        ASSERT_NE(box, nullptr);
        box->setData(on);
    }

    std::unique_ptr<ui::TestDriver> driver;
    std::vector<std::vector<Bytes>> seen;
};

TEST_F(DialogTest, TheExportCopiesTheFileToTheChosenTargetAndRemembersItsFolder) {
    open({{.artnum = "A", .ivstk = 1}, {.artnum = "B", .ivstk = 2}});
    fs::create_directories(root / "Transfer");
    const fs::path target = root / "Transfer" / "Station2.inv";
    driver->answerFileDialog(target.string());
    keys({ui::key::F2, ui::key::Esc});
    INVEXPO(true);

    const fs::path temp = start / "TEMP" / "ZELVANOR.INV";
    ASSERT_TRUE(fs::exists(temp));
    EXPECT_EQ(fileBytes(target), fileBytes(temp));
    EXPECT_EQ(lines(fileBytes(target)), 3u);
    const double kb = double(fs::file_size(temp)) / 1024.0;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(has(seen[0], cp(u8"Export starten  F2")));
    EXPECT_TRUE(has(seen[1], cp(u8"Export wurde mit ") + ltrim(str(kb, 12, 2)) + cp(u8" KB  ausgeführt ...")));
    EXPECT_TRUE(has(seen[1], cp(u8"Beenden  ESC")));
    EXPECT_TRUE(has(seen[1], cp(u8"Daten werden nach ") + utf8ToCp850((start / "TEMP").u8string()) + cp(u8" gepackt!")))
        << "the folder as this machine names it";
    EXPECT_EQ(driver->dialogTitles().front(), cp(u8"Didavero-Export     aktuelle Währung = EUR"));
    ASSERT_EQ(driver->fileDialogs().size(), 1u);
    EXPECT_EQ(driver->fileDialogs()[0].title, cp(u8"Didavero-Export nach:"));
    EXPECT_EQ(driver->fileDialogs()[0].proposedName, "ZELVANOR.INV");
    // The folder keeps its letter case and ends with a backslash.
    EXPECT_EQ(trim(domain::settings::INVEXPF()), domain::settings::programFolder(root / "Transfer") + "\\");
    EXPECT_TRUE(driver->messages().empty());
    EXPECT_EQ(iv().currentOrder(), 1);
    EXPECT_EQ(iv().recNo(), 1u);
}

TEST_F(DialogTest, AnExportIntoAReadOnlyFolderIsReportedAndNotASuccess) {
    open({{.artnum = "A", .ivstk = 1}});
    const fs::path folder = root / "nur-lesen";
    fs::create_directories(folder);
    if (!makeReadOnly(folder, true)) GTEST_SKIP() << "the file system cannot make a folder read-only";
    driver->answerFileDialog((folder / "ZELVANOR.INV").string());
    driver->answerMessageBox(ui::mb::IdOk);
    keys({ui::key::F2, ui::key::Esc});
    INVEXPO(true);
    makeReadOnly(folder, false);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Didavero-Export:"));
    EXPECT_EQ(driver->messages()[0].text.rfind(cp(u8"Die Export-Datei konnte nicht nach "), 0), 0u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(has(seen[1], cp(u8"Export wurde abgebrochen ...")));
    EXPECT_FALSE(fs::exists(folder / "ZELVANOR.INV"));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(DialogTest, AnEmptyFileHasNothingToExport) {
    open({});
    keys({ui::key::F2, ui::key::Esc});
    INVEXPO(true);
    EXPECT_TRUE(driver->fileDialogs().empty());
    EXPECT_TRUE(has(seen[1], cp(u8"keine Daten zum Export vorhanden!")));
    EXPECT_FALSE(fs::exists(start / "TEMP" / "ZELVANOR.INV"));
}

TEST_F(DialogTest, ASecondImportOfTheSameFileAsksFirst) {
    const domain::exchange::Moment when{makeDate(2025, 3, 5), 9, 7};
    const fs::path file =
        stationFile({{.artnum = "A", .ivstk = 2, .izaeh = 1}, {.artnum = "N", .ivstk = 1, .izaeh = 1}}, when);
    open({{.artnum = "A", .ivstk = 1, .izaeh = 1}});

    driver->answerFileDialog(file.string());
    keys({ui::key::F2, ui::key::F2, ui::key::Esc});
    INVEXPO(false);
    EXPECT_TRUE(driver->messages().empty());
    EXPECT_TRUE(has(seen[1], cp(u8"Export von 007 2 Sätze vom 05.03.2025 09:07  importieren?")));
    EXPECT_TRUE(has(seen[2], cp(u8"Daten-Import ausgeführt ... ") + utf8ToCp850(file.u8string())));
    EXPECT_TRUE(has(seen[2], cp(u8"         3 Datensätze wurden importiert  ...")));
    EXPECT_EQ(fileBytes(file.parent_path() / "ZELVANOR.INI"), " !!importiert am " + dtoc(today()) + "!!");
    EXPECT_EQ(trim(domain::settings::INVIMPF()), domain::settings::programFolder(file.parent_path()) + "\\");
    const std::vector<std::string> once = describeAll(iv());
    ASSERT_EQ(once.size(), 3u);
    iv().goTop();
    EXPECT_EQ(readArt(iv()).ivstk, 3);  // order 1, first record: A

    // No to the question: nothing changes, and the file is not marked again.
    driver->answerFileDialog(file.string());
    driver->answerMessageBox(ui::mb::IdNo);
    seen.clear();
    keys({ui::key::F2, ui::key::Esc});
    INVEXPO(false);
    ASSERT_EQ(driver->messages().size(), 1u);
    iv().goTo(2);
    const Bytes description = trim(iv().get("ARTBEZ").text());
    EXPECT_EQ(driver->messages()[0].text,
              cp(u8"Achtung:    [") + ansiToCp850(description) +
                  cp(u8"]  wurde bereits importiert!\n\nSollen die Daten trotzdem Importiert werden ?"));
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Invenur Import:"));
    EXPECT_EQ(driver->messages()[0].style, ui::mb::YesNo | ui::mb::IconStop | ui::mb::Foreground | ui::mb::DefButton2);
    EXPECT_EQ(describeAll(iv()), once);

    // Yes: a second header record, and the counts are added again.
    driver->answerFileDialog(file.string());
    driver->answerMessageBox(ui::mb::IdYes);
    keys({ui::key::F2, ui::key::F2, ui::key::Esc});
    INVEXPO(false);
    EXPECT_EQ(iv().recCount(), 4u);
    iv().goTo(1);
    EXPECT_EQ(readArt(iv()).ivstk, 5);
    iv().goTo(3);
    EXPECT_EQ(readArt(iv()).ivstk, 2);
}

TEST_F(DialogTest, ANewStocktakingFromTheFileKeepsTheOldOneAsBackup) {
    const domain::exchange::Moment when{makeDate(2025, 3, 5), 9, 7};
    const fs::path file =
        stationFile({{.artnum = "X", .ivstk = 2, .izaeh = 1}, {.artnum = "Y", .ivstk = 1, .izaeh = 1}}, when);
    // X is in the old file too: the new one must not count into anything of the old.
    open({{.artnum = "X", .ivstk = 7}, {.artnum = "OLD2", .ivstk = 2}});
    driver->answerFileDialog(file.string());
    keys({ui::key::F2, ui::key::F2, ui::key::Esc}, [this] { tickOption(true); });
    INVEXPO(false);
    EXPECT_TRUE(driver->messages().empty());
    std::vector<std::pair<std::string, double>> counted;
    iv().setOrder(0);
    for (iv().goTop(); !iv().eof(); iv().skip()) counted.emplace_back(readArt(iv()).artnum, readArt(iv()).ivstk);
    EXPECT_EQ(counted, (std::vector<std::pair<std::string, double>>{{"_05.03.2025 09:07", 0}, {"X", 2}, {"Y", 1}}));
    // Every order knows the new records only (order 7 is filled by hand, order 8 holds one key
    // per supplier).
    for (int order = 1; order <= 8; ++order) {
        iv().setOrder(order);
        EXPECT_EQ(iv().keyCount(), order == 7 ? 0u : order == 8 ? 1u : 3u) << order;
    }
    iv().goTop();
    const std::string header = readArt(iv()).artbez;
    EXPECT_EQ(header.rfind("Import von 007 2 S\xE4tze neu ", 0), 0u) << header;
    // The replaced stocktaking is the newest backup generation.
    bool refused = false;
    auto saved = db::OpenForTests::open(start / "INVSAVE" / "INVENT00.DBF", db::Share::Shared, true, "S", refused);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->recCount(), 2u);
}

TEST_F(DialogTest, CancelInAFaultyLineQuestionStopsTheReadingAndStillMarksTheFile) {
    open({});
    const fs::path file = root / "Transfer" / "kaputt.inv";
    fs::create_directories(file.parent_path());
    writeFile(file,
              "_01.02.2025 10:00;Export von 7 3 S\xE4tze;;;;;;;20250201;;;;;;;;;;;;\r"
              "A;a;;;;F;1;;;;1.00;0.00;1;;;0;0.00;\r"
              "B;b;;;;F;1;;;;x;0.00;1;;;0;0.00;\r"
              "C;c;;;;F;1;;;;1.00;0.00;1;;;0;0.00;\r");
    driver->answerFileDialog(file.string());
    driver->answerMessageBox(ui::mb::IdCancel);
    keys({ui::key::F2, ui::key::F2});  // no closing wait after Cancel
    INVEXPO(false);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, cp(u8"3. Fehler bei Invenur neu"));
    EXPECT_EQ(driver->messages()[0].style, ui::mb::OkCancel | ui::mb::IconStop | ui::mb::Foreground);
    EXPECT_EQ(iv().recCount(), 2u);  // the header and A
    EXPECT_EQ(fileBytes(file.parent_path() / "ZELVANOR.INI"), " !!importiert am " + dtoc(today()) + "!!");
    EXPECT_EQ(driver->idleStepsLeft(), 0);
}

// The chosen file is gone when the import starts (with a new stocktaking asked for): the dialog
// says it cannot be read and the import is cancelled; the stocktaking file stays as it was.
// Before, it was emptied and the dialog reported the import as done.
TEST_F(DialogTest, AFileGoneBeforeTheStartIsToldAndChangesNothing) {
    const fs::path file = stationFile({{.artnum = "X", .ivstk = 2, .izaeh = 1}}, {makeDate(2025, 3, 5), 9, 7});
    open({{.artnum = "X", .ivstk = 7}, {.artnum = "OLD2", .ivstk = 2}});
    const std::vector<std::string> before = describeAll(iv());
    driver->answerFileDialog(file.string());
    driver->answerMessageBox(ui::mb::IdOk);
    keys({ui::key::F2});
    // The second wait: the option ticked and the file removed before F2 starts the import.
    keys({ui::key::F2, ui::key::Esc}, [&] {
        tickOption(true);
        fs::remove(file);
    });
    INVEXPO(false);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Didavero-Import:"));
    EXPECT_EQ(driver->messages()[0].text,
              cp(u8"Die Import-Datei konnte nicht gelesen werden:\r\r") + utf8ToCp850(fileReason(file, ENOENT)));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(has(seen[2], cp(u8"Import wurde abgebrochen  ...")));
    EXPECT_FALSE(has(seen[2], cp(u8"Daten-Import ausgeführt ... ") + utf8ToCp850(file.u8string())));
    EXPECT_EQ(describeAll(iv()), before);
    EXPECT_FALSE(fs::exists(start / "INVSAVE"));
    EXPECT_FALSE(fs::exists(file.parent_path() / "ZELVANOR.INI"));
    EXPECT_EQ(driver->idleStepsLeft(), 0);
}

// The import is done, but the mark beside the file could not be written (a folder stands where it
// belongs): the dialog says so after the import, as a warning, and does not pass it over as a
// success. Before, nothing was shown.
TEST_F(DialogTest, AMarkThatCannotBeWrittenIsShownAfterTheImport) {
    const fs::path file = stationFile({{.artnum = "A", .ivstk = 2, .izaeh = 1}}, {makeDate(2025, 3, 5), 9, 7});
    open({});
    const fs::path mark = file.parent_path() / "ZELVANOR.INI";
    fs::create_directories(mark / "inside");
    driver->answerFileDialog(file.string());
    driver->answerMessageBox(ui::mb::IdOk);
    keys({ui::key::F2, ui::key::F2, ui::key::Esc});
    INVEXPO(false);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Didavero-Import:"));
    EXPECT_EQ(driver->messages()[0].text.rfind(cp(u8"Die Daten wurden importiert, die Datei konnte aber nicht als "
                                                  u8"importiert markiert werden:\r\r") +
                                                   utf8ToCp850(mark.u8string()),
                                               0),
              0u)
        << driver->messages()[0].text;
    EXPECT_EQ(driver->messages()[0].style, ui::mb::Ok | ui::mb::IconWarning | ui::mb::Foreground);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(has(seen[2], cp(u8"Daten-Import ausgeführt ... ") + utf8ToCp850(file.u8string())));
    EXPECT_TRUE(has(seen[2], cp(u8"         2 Datensätze wurden importiert  ...")));
    EXPECT_EQ(iv().recCount(), 2u);
    EXPECT_TRUE(fs::is_directory(mark / "inside"));
    EXPECT_EQ(driver->idleStepsLeft(), 0);
}

// A file that cannot be read to its end (/proc/self/mem: it opens, but its first read fails): the
// dialog says that the file was not read to its end and nothing of it was imported, and ends as a
// cancelled import. Before, it reported the import as done (and then that the mark could not be
// written).
TEST_F(DialogTest, AFileNotReadToItsEndIsToldAndNotMarked) {
    open({{.artnum = "A", .ivstk = 1}});
    driver->answerFileDialog("/proc/self/mem");
    driver->answerMessageBox(ui::mb::IdOk);
    keys({ui::key::F2, ui::key::F2, ui::key::Esc});
    INVEXPO(false);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Didavero-Import:"));
    EXPECT_EQ(driver->messages()[0].text,
              cp(u8"Die Import-Datei /proc/self/mem konnte nicht vollständig gelesen werden.\r\r"
                 u8"Es wurde nichts importiert, die Didavero-Datei ist unverändert."));
    EXPECT_EQ(driver->messages()[0].style, ui::mb::Ok | ui::mb::IconWarning | ui::mb::Foreground);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(has(seen[2], cp(u8"         1 Datensätze wurden importiert  ...")));
    EXPECT_TRUE(has(seen[2], cp(u8"Import wurde abgebrochen  ...")));
    EXPECT_FALSE(has(seen[2], cp(u8"Daten-Import ausgeführt ... /proc/self/mem")));
    EXPECT_EQ(describeAll(iv()).size(), 1u);
    EXPECT_EQ(driver->idleStepsLeft(), 0);
}

// An import the stocktaking file cannot take (here no file may grow beyond 64 KiB, as on a disk
// that fills up): the dialog tells what failed in its own box and ends as a cancelled import; the
// file is as before, the exchange file is not marked, and the dialog answers that the file is
// unchanged, so that the menu's reorganisation (which could not be written either) does not
// follow. Before, the table's error went to the program's error box.
TEST_F(DialogTest, AnImportTheFileCannotTakeIsToldAndLeavesTheFileAsBefore) {
    std::vector<Art> lines;
    for (int i = 0; i < 400; ++i) lines.push_back({.artnum = "X" + std::to_string(i), .ivstk = 1});
    const fs::path file = stationFile(lines, {makeDate(2025, 3, 5), 9, 7});
    open({{.artnum = "A", .ivstk = 1}, {.artnum = "B", .ivstk = 2}});
    const std::vector<std::string> before = describeAll(iv());
    driver->answerFileDialog(file.string());
    driver->answerMessageBox(ui::mb::IdOk);
    keys({ui::key::F2, ui::key::F2, ui::key::Esc});
    bool changed = true;
    {
        testsupport::FileSizeLimit noRoom(64 * 1024);
        changed = INVEXPO(false);
    }
    EXPECT_FALSE(changed);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Didavero-Import:"));
    EXPECT_EQ(driver->messages()[0].text, cp(u8"Der Import wurde abgebrochen:\r\rDie Datei ") +
                                              utf8ToCp850((data / "INVENT42.DBF").u8string()) +
                                              cp(u8" kann nicht geschrieben werden (die Datei ist zu groß).\r\r"
                                                 u8"Es wurde nichts importiert, die Didavero-Datei ist unverändert."));
    EXPECT_EQ(driver->messages()[0].style, ui::mb::Ok | ui::mb::IconWarning | ui::mb::Foreground);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(has(seen[2], cp(u8"Import wurde abgebrochen  ...")));
    EXPECT_EQ(describeAll(iv()), before);
    EXPECT_FALSE(fs::exists(file.parent_path() / "ZELVANOR.INI"));
    EXPECT_EQ(driver->idleStepsLeft(), 0);
}

TEST_F(DialogTest, EscOrClosingBeforeTheStartChangesNothing) {
    open({{.artnum = "A", .ivstk = 1}});
    for (int way = 0; way < 2; ++way) {
        if (way == 0) keys({ui::key::Esc});
        else driver->whenIdle([this] { driver->close(*shown()); });
        INVEXPO(false);
        EXPECT_EQ(driver->idleStepsLeft(), 0);
        EXPECT_TRUE(driver->fileDialogs().empty());
        EXPECT_EQ(driver->dialogTitles().back(), cp(u8"Didavero-Import     aktuelle Währung = EUR"));
        EXPECT_TRUE(ui::Dialog::visibleDialogs().empty());
        EXPECT_EQ(iv().recCount(), 1u);
    }
}

// The backup: an INVSAVE with generations and the stock file's backup, a TEMP with an exchange file.
class BackupTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        open({{.artnum = "A", .ivstk = 1}, {.artnum = "B", .ivstk = 2}});
        save = makeBackupFolders(start);
        fs::create_directories(root / "Sicher");
    }
    fs::path save;
};

TEST_F(BackupTest, TheArchiveHoldsTheTablesOfTheBackupFolderByteForByte) {
    const Date d = today();
    const Bytes name = domain::exchange::proposedArchiveName(d, domain::exchange::now().hour);
    // Cancel in the target dialog keeps the dialog and the archive; a second Enter saves.
    const fs::path archive = start / "TEMP" / (domain::exchange::archiveBaseName(d) + ".ZIP");
    driver->answerFileDialog(std::nullopt);
    driver->answerFileDialog((root / "Sicher" / name).string());
    bool keptAfterCancel = false;
    keys({ui::key::Enter});
    driver->whenIdle([&] {
        keptAfterCancel = fs::exists(archive) && shown() != nullptr;
        seen.push_back(texts());
        driver->key(ui::key::Enter);
    });
    IDATASAVE(nullptr);
    EXPECT_TRUE(keptAfterCancel);

    ASSERT_TRUE(fs::exists(archive));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(has(seen[0], cp(u8"Datensicherung in Archiv: ") + name));
    EXPECT_TRUE(has(seen[1], cp(u8"Achtung!  Sicherung wurde abgebrochen ...")));
    EXPECT_EQ(driver->dialogTitles().front(), cp(u8"Datensicherung: "));
    ASSERT_EQ(driver->fileDialogs().size(), 2u);
    EXPECT_EQ(driver->fileDialogs()[0].title, cp(u8"Didavero-Datensicherung nach:"));
    EXPECT_EQ(driver->fileDialogs()[0].proposedName, narrowUtf8(cp850ToUtf8(name)));
    EXPECT_EQ(fileBytes(root / "Sicher" / name), fileBytes(archive));
    EXPECT_EQ(trim(domain::settings::INVEXPF()), domain::settings::programFolder(root / "Sicher") + "\\");

    db::closeAll();
    EXPECT_EQ(fileBytes(save / "INVENT42.DBF"), fileBytes(data / "INVENT42.DBF"));
    EXPECT_EQ(zipListing(root / "Sicher" / name),
              "INVENT00.DBF " + md5(save / "INVENT00.DBF") + "\n" + "INVENT01.DBF " + md5(save / "INVENT01.DBF") +
                  "\n" + "INVENT42.DBF " + md5(data / "INVENT42.DBF") + "\n" + "MLAGER.DBF " +
                  md5(save / "MLAGER.DBF") + "\n" + "MLAGER.DBT " + md5(save / "MLAGER.DBT") + "\n");
    EXPECT_FALSE(fs::exists(start / "TEMP" / "ZELVANOR.INV"));
    EXPECT_FALSE(fs::exists(start / "TEMP" / "ZELVANOR.INI"));
    EXPECT_TRUE(fs::exists(start / "TEMP" / "keep.txt"));
}

// A backup archive that does not fit on the disk of TEMP is refused with the archive named and the
// reason in German (the system's English text reached the message), and no archive is left.
TEST_F(BackupTest, AFullDiskIsToldInGerman) {
    const fs::path temp = start / "TEMP";
    const std::optional<std::string> message = testsupport::onTinyDisk(temp, [&] {
        testsupport::fillUp(temp);
        const domain::exchange::ArchiveResult r =
            domain::exchange::makeBackupArchive(iv(), start, makeDate(2025, 1, 1));
        if (r.status.ok()) return std::string("made");
        return narrowUtf8(cp850ToUtf8(r.status.text)) + (fs::exists(r.archive) ? " (an archive is left)" : "");
    });
    if (!message) GTEST_SKIP() << "no mount namespace for a tiny file system here";
    EXPECT_EQ(*message, (temp / "INV5001.ZIP").string() + ": das Laufwerk ist voll");
}

TEST_F(BackupTest, EscAndTheCloseButtonEndWithoutABackup) {
    for (int way = 0; way < 2; ++way) {
        if (way == 0) keys({ui::key::Esc});
        else driver->whenIdle([this] { driver->close(*shown()); });
        IDATASAVE(nullptr);
        EXPECT_TRUE(driver->fileDialogs().empty());
        EXPECT_FALSE(fs::exists(save / "INVENT42.DBF"));
        EXPECT_TRUE(fs::exists(start / "TEMP" / "ZELVANOR.INV"));
    }
}

TEST_F(BackupTest, AFailedCopyToTheTargetIsReportedAndTheDialogStays) {
    const fs::path folder = root / "nur-lesen";
    fs::create_directories(folder);
    if (!makeReadOnly(folder, true)) GTEST_SKIP() << "the file system cannot make a folder read-only";
    driver->answerFileDialog((folder / "X.ZIP").string());
    driver->answerMessageBox(ui::mb::IdOk);
    keys({ui::key::Enter, ui::key::Esc});
    IDATASAVE(nullptr);
    makeReadOnly(folder, false);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Datensicherung:"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(has(seen[1], cp(u8"Achtung!  Sicherung wurde abgebrochen ...")));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(BackupTest, TheProgramEndsBackupEntryIsThisDialog) {
    frame::resetCommands();
    keys({ui::key::Esc});
    frame::commands().IDATASAVE(nullptr);
    EXPECT_EQ(driver->dialogTitles(), std::vector<Bytes>{cp(u8"Datensicherung: ")});
}

}  // namespace
}  // namespace korvan::exchange::testing
