// Opening and maintaining the stocktaking file: creation, restructure, pack, zero, order rebuilds,
// the file held by another process and the missing data folder.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>

#include "env/environment.h"
#include "fixture.h"
#include "platform/ui/msgbox.h"
#include "support/asnobody.h"
#include "tests/support/opentable.h"

namespace korvan::stocktake::testing {
using namespace korvan::domain::stocktake::testing;
namespace {

using Open = StocktakeTest;

// Closes every work area first: the program holds the order files exclusively.
std::vector<std::pair<std::string, uint32_t>> keysOf(const fs::path& file) {
    db::closeAll();
    auto ntx = db::NtxFile::open(file.string());
    return ntx->dump();
}

TEST_F(Open, FirstStartCreatesTheFileAndEightEmptyOrders) {
    EXPECT_TRUE(app.IVOPEN(app.mainWindow.MDIALOG));
    ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    EXPECT_EQ(iv().alias(), "IV");
    EXPECT_EQ(iv().recordLength(), 381);
    EXPECT_EQ(iv().recCount(), 0u);
    ASSERT_EQ(iv().orderCount(), 8);
    EXPECT_EQ(iv().currentOrder(), 1);
    const auto& orders = domain::stocktake::stocktakingOrders();
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const auto& def = orders[size_t(n - 1)];
        auto* o = iv().order(n);
        EXPECT_EQ(o->fileName(), std::string(def.file));
        EXPECT_EQ(o->keyText(), std::string(def.keyText));
        EXPECT_EQ(o->unique(), def.unique);
        EXPECT_EQ(o->handFilled(), def.handFilled);
        EXPECT_TRUE(fs::exists(data / (std::string(def.file) + ".NTX")));
    }
    EXPECT_EQ(iv().order(1)->keyLength(), 23);
    EXPECT_EQ(iv().order(3)->keyLength(), 63);
    EXPECT_EQ(iv().order(4)->keyLength(), 33);
    EXPECT_EQ(iv().order(8)->keyLength(), 30);
    EXPECT_EQ(title(), cp(u8" Didavero Muster Müller   vom ") + dtoc(today()) + cp(u8"   0 Sätze"));
    EXPECT_EQ(app.stocktakeFile.idatei, utf8ToCp850(data.u8string()) + "/INVENT42.DBF");
    EXPECT_EQ(fsleText(), cp(u8"Alle Datensätze"));
    ASSERT_FALSE(driver->dialogTitles().empty());
    EXPECT_EQ(driver->dialogTitles().front(), cp(u8" Öffne Didavero-Datei ..."));
    EXPECT_TRUE(driver->messages().empty());
}

TEST_F(Open, AnotherRecordLengthIsRestructuredKeepingRecordsMarksAndNumbers) {
    // An older layout: fewer fields, one field the current layout no longer has.
    std::vector<db::FieldSpec> old = {{"ARTNUM", 'C', 20, 0},
                                      {"ARTBEZ", 'C', 50, 0},
                                      {"IVSTK", 'N', 9, 2},
                                      {"ALTFELD", 'C', 5, 0},
                                      {"LIFERANT", 'C', 30, 0}};
    writeStocktaking(
        data, {{"A1", "Eins", "X", 0, 3}, {"A2", "Zwei", "Y", 0, 4, 0, 0, 0, 0, true}, {"A3", "Drei", "Z", 0, 5}}, old);
    const auto before = readRows(data / "INVENT42.DBF");
    app.IVOPEN(app.mainWindow.MDIALOG);
    ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    EXPECT_EQ(iv().recordLength(), 381);
    // The orders were missing, so they were built over the restructured records.
    iv().setOrder(1);
    EXPECT_TRUE(iv().seek("A3"));
    EXPECT_EQ(iv().recNo(), 3u);
    const auto after = readRows(data / "INVENT42.DBF");
    ASSERT_EQ(after.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(after[i].deleted, before[i].deleted) << i;
        EXPECT_EQ(after[i].artnum, before[i].artnum) << i;
        EXPECT_EQ(after[i].ivstk, before[i].ivstk) << i;
        EXPECT_EQ(after[i].ivkor, 0) << i;
    }
    // ITEMP.DBF keeps the records in the old layout.
    ASSERT_TRUE(fs::exists(data / "ITEMP.DBF"));
    bool refused = false;
    auto itemp = db::OpenForTests::open(data / "ITEMP.DBF", db::Share::Shared, true, "OLD", refused);
    ASSERT_TRUE(itemp);
    EXPECT_EQ(itemp->fieldPos("ALTFELD"), 4);
    EXPECT_EQ(itemp->recCount(), 3u);
    EXPECT_FALSE(fs::exists(data / "INVENT42.TMP"));
}

TEST_F(Open, RestructureThatCannotClearITEMPLeavesTheFileUntouched) {
    writeStocktaking(data, {{"A1"}, {"A2"}}, {{"ARTNUM", 'C', 20, 0}, {"ARTBEZ", 'C', 50, 0}});
    const std::string before = fileBytes(data / "INVENT42.DBF");
    // A folder of that name with something in it cannot be removed.
    fs::create_directories(data / "ITEMP.DBF" / "x");
    const domain::stocktake::OpenResult r = domain::stocktake::openStocktaking(data, false, false);
    EXPECT_EQ(r.outcome, domain::stocktake::OpenOutcome::Failed);
    EXPECT_NE(r.status.text.find("ITEMP.DBF"), std::string::npos);
    EXPECT_FALSE(db::used(domain::stocktake::kStocktakingArea));
    EXPECT_EQ(fileBytes(data / "INVENT42.DBF"), before);
    EXPECT_FALSE(fs::exists(data / "INVENT42.TMP"));
}

TEST_F(Open, RestructureKeepsOrderFilesThatArePresent) {
    writeStocktaking(data, {{"A1"}});
    app.IVOPEN(app.mainWindow.MDIALOG);
    db::closeAll();
    const auto built = fs::last_write_time(data / "IV2.NTX");
    fs::last_write_time(data / "IV2.NTX", built - std::chrono::hours(1));
    // The same records in a layout one byte longer at the end.
    std::vector<db::FieldSpec> longer = domain::stocktake::stocktakingFields();
    longer.push_back({"EXTRA", 'C', 1, 0});
    fs::remove(data / "INVENT42.DBF");
    writeStocktaking(data, {{"A1"}}, longer);
    app.IVOPEN(app.mainWindow.MDIALOG);
    ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    EXPECT_EQ(iv().recordLength(), 381);
    EXPECT_EQ(fs::last_write_time(data / "IV2.NTX"), built - std::chrono::hours(1));
}

TEST_F(Open, ReorganisationRemovesDeletedRecordsAndRebuildsTheOrders) {
    writeStocktaking(
        data, {{"A1"}, {"A2", "x", "", 0, 0, 0, 0, 0, 0, true}, {"A3"}, {"A4", "x", "", 0, 0, 0, 0, 0, 0, true}});
    app.IVOPEN(app.mainWindow.MDIALOG);
    ASSERT_EQ(iv().recCount(), 4u);
    app.IVOPEN(app.mainWindow.MDIALOG, true);
    EXPECT_EQ(driver->dialogTitles().back(), cp(u8" Reorganisiere Didavero-Datei ..."));
    ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    iv().setOrder(1);
    ASSERT_TRUE(iv().seek("A3"));
    EXPECT_EQ(iv().recNo(), 2u);  // record numbers closed up and the order follows them
    EXPECT_EQ(iv().keyCount(), 2u);
    EXPECT_NE(title().find(cp(u8"   2 Sätze")), std::string::npos);
    EXPECT_EQ(readRows(data / "INVENT42.DBF"), (std::vector<Row>{{false, "A1", 0, 0, 0}, {false, "A3", 0, 0, 0}}));
    EXPECT_FALSE(fs::exists(data / "ZAVOTEMP.DBF"));
}

TEST_F(Open, ZeroingClearsTheCountsOfEveryRecordAndKeepsTheRest) {
    writeStocktaking(data, {{"A1", "x", "L", 3, 5, 1, 2, 1.5}, {"A2", "y", "L", 0, 7, 0, 1, 2, 0, true}});
    app.IVOPEN(app.mainWindow.MDIALOG, false, true);
    EXPECT_EQ(driver->dialogTitles().back(), cp(u8" Öffne Didavero-Datei ..."));
    iv().goTo(1);
    EXPECT_EQ(iv().get("LAORT").num(), 3);
    EXPECT_EQ(iv().get("EKPR").num(), 1.5);
    EXPECT_EQ(readRows(data / "INVENT42.DBF"), (std::vector<Row>{{false, "A1", 0, 0, 0}, {true, "A2", 0, 0, 0}}));
}

TEST_F(Open, AMissingOrderFileRebuildsAllEightAndEmptiesTheJoker) {
    writeStocktaking(data, {{"B1", "Birne"}, {"A1", "Apfel"}});
    app.IVOPEN(app.mainWindow.MDIALOG);
    // The Joker search adds keys by hand; a plain open keeps them.
    iv().setOrder("AJOKER");
    iv().goTo(2);
    iv().orderKeyAdd();
    db::closeAll();
    app.IVOPEN(app.mainWindow.MDIALOG);
    EXPECT_EQ(keysOf(data / "AJOKER.NTX").size(), 1u);
    const auto iv5Before = fs::last_write_time(data / "IV5.NTX");

    db::closeAll();
    fs::remove(data / "IV3.NTX");
    fs::last_write_time(data / "IV5.NTX", iv5Before - std::chrono::hours(1));
    app.IVOPEN(app.mainWindow.MDIALOG);
    ASSERT_TRUE(fs::exists(data / "IV3.NTX"));
    EXPECT_GT(fs::last_write_time(data / "IV5.NTX"), iv5Before - std::chrono::hours(1));  // rebuilt too
    EXPECT_TRUE(keysOf(data / "AJOKER.NTX").empty());
    EXPECT_EQ(keysOf(data / "IV3.NTX").size(), 2u);
    EXPECT_EQ(keysOf(data / "IV2.NTX").front().second, 2u);  // APFEL before BIRNE
}

TEST_F(Open, OrdersLeftByAKilledProgramAreRebuiltAndHandFilledKeysKept) {
    writeStocktaking(data, {{"A1", "Apfel"}, {"B1", "Birne"}, {"C1", "Kirsche"}});
    app.IVOPEN(app.mainWindow.MDIALOG);
    iv().setOrder("AJOKER");
    iv().goTo(2);
    iv().orderKeyAdd();
    const uint32_t artnum = iv().field(iv().fieldPos("ARTNUM")).offset;
    const size_t at = size_t(iv().headerLength()) + 2 * size_t(iv().recordLength()) + artnum;
    db::closeAll();
    // As a kill leaves it: record 3's new article number reached the file, its keys did not, and
    // every order still carries the mark of the program that was writing it.
    auto poke = [](const fs::path& p, size_t off, const std::string& bytes) {
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(off));
        f.write(bytes.data(), std::streamsize(bytes.size()));
    };
    poke(data / "INVENT42.DBF", at, "Q7");
    for (const auto& e : fs::directory_iterator(data))
        if (e.path().extension() == ".NTX") poke(e.path(), 1024 - 32 + 3, std::string(1, '\1'));

    app.IVOPEN(app.mainWindow.MDIALOG);
    ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    EXPECT_TRUE(driver->messages().empty());
    iv().setOrder(1);
    EXPECT_TRUE(iv().seek("Q7"));
    EXPECT_EQ(iv().recNo(), 3u);
    EXPECT_FALSE(iv().seek("C1"));
    EXPECT_EQ(iv().keyCount(), 3u);
    EXPECT_EQ(keysOf(data / "AJOKER.NTX").size(), 1u);
    EXPECT_EQ(keysOf(data / "IV1.NTX").size(), 3u);
}

TEST_F(Open, DeletedTableTakesItsMaintainedOrderFilesWithIt) {
    app.IVOPEN(app.mainWindow.MDIALOG);
    db::closeAll();
    fs::remove(data / "INVENT42.DBF");
    const auto jokerTime = fs::last_write_time(data / "AJOKER.NTX");
    fs::last_write_time(data / "AJOKER.NTX", jokerTime - std::chrono::hours(1));
    app.IVOPEN(app.mainWindow.MDIALOG);
    ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    EXPECT_EQ(iv().orderCount(), 8);
    // All eight were built anew, the Joker file included, since IV1 had gone.
    EXPECT_GT(fs::last_write_time(data / "AJOKER.NTX"), jokerTime - std::chrono::hours(1));
}

TEST_F(Open, SupplierOrderHoldsOneKeyPerSupplierWhateverTheCase) {
    writeStocktaking(
        data, {{"1", "a", "Meier"}, {"2", "b", "MEIER"}, {"3", "c", ""}, {"4", "d", "meier"}, {"5", "e", "Zott"}});
    app.IVOPEN(app.mainWindow.MDIALOG);
    const auto keys = keysOf(data / "IV8.NTX");
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(trim(keys[0].first), "");
    EXPECT_EQ(trim(keys[1].first), "MEIER");
    EXPECT_EQ(keys[1].second, 1u);  // the first record that reached it
    EXPECT_EQ(trim(keys[2].first), "ZOTT");
}

TEST_F(Open, AFileHeldByAnotherProcessIsReportedAndNeverRestructured) {
    // A short layout that would be restructured if the open went on.
    writeStocktaking(data, {{"A1"}}, {{"ARTNUM", 'C', 20, 0}, {"ARTBEZ", 'C', 50, 0}});
    const auto sizeBefore = fs::file_size(data / "INVENT42.DBF");
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool refused = false;
        auto t = db::OpenForTests::open(data / "INVENT42.DBF", db::Share::Exclusive, false, "IV", refused);
        char c = t ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    const domain::stocktake::OpenResult direct = domain::stocktake::openStocktaking(data, false, false);
    EXPECT_EQ(direct.outcome, domain::stocktake::OpenOutcome::InUse);

    driver->answerMessageBox(ui::mb::IdRetry);   // still held: asked again
    driver->answerMessageBox(ui::mb::IdCancel);  // the user leaves
    app.IVOPEN(app.mainWindow.MDIALOG);
    ASSERT_EQ(driver->messages().size(), 2u);
    EXPECT_NE(driver->messages()[0].text.find(cp(u8"anderen Station")), std::string::npos);
    EXPECT_EQ(driver->messages()[0].title, cp(u8"Didavero öffnen:"));
    EXPECT_EQ(driver->messages()[0].style, ui::mb::RetryCancel | ui::mb::IconStop);
    EXPECT_EQ(endRequests, 1);
    EXPECT_FALSE(db::used(domain::stocktake::kStocktakingArea));

    c = 'x';
    (void)!write(release[1], &c, 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(fs::file_size(data / "INVENT42.DBF"), sizeBefore);
    EXPECT_FALSE(fs::exists(data / "ITEMP.DBF"));
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);

    // Once the other program has let go, the same open goes through.
    app.IVOPEN(app.mainWindow.MDIALOG);
    ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    EXPECT_EQ(iv().recordLength(), 381);
}

// A data folder that is not there (a server share not mounted) is named in a question: [Ja] tries
// the same folder again, [Nein] opens the settings and tries the folder they hold, [Abbrechen] ends.
// Nothing is made anywhere meanwhile, and the folder setting changes only in the settings.
TEST_F(Open, MissingDataFolderAsksToTryAgainToOpenTheSettingsOrToEnd) {
    const fs::path missing = root / "server" / "daten";
    const Bytes question = cp(u8"Verzeichnis  ") + utf8ToCp850(missing.u8string()) + cp(u8"  nicht gefunden!") +
                           "\r\r" + cp(u8"bitte  Laufwerk und Daten-Pfad Didavero überprüfen.") + "\r\r" +
                           cp(u8"[Ja] sucht das Verzeichnis noch einmal,") + "\r" +
                           cp(u8"[Nein] öffnet die Einstellungen,") + "\r" + cp(u8"[Abbrechen] beendet Didavero.");
    const struct {
        const char* name;
        std::vector<int> answers;
        int correctedInDialog;  // the settings dialog that names the existing folder (0: none)
        int dialogs, ends;
        bool opened;
    } cases[] = {
        {"try again while it is missing, then end", {ui::mb::IdYes, ui::mb::IdYes, ui::mb::IdCancel}, 0, 0, 1, false},
        {"settings left unchanged, then corrected there", {ui::mb::IdNo, ui::mb::IdNo}, 2, 2, 0, true},
        {"end", {ui::mb::IdCancel}, 0, 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db::closeAll();
        driver.reset();
        driver = std::make_unique<ui::TestDriver>();
        settingsDialogs = endRequests = 0;
        domain::settings::setINVPFAD(Value(padr(utf8ToCp850(missing.u8string()), 80)));
        env().settingsDialog = [&] {
            if (++settingsDialogs == c.correctedInDialog)
                domain::settings::setINVPFAD(Value(utf8ToCp850(data.u8string())));
        };
        for (int a : c.answers) driver->answerMessageBox(a);
        EXPECT_TRUE(app.IVOPEN(app.mainWindow.MDIALOG));
        ASSERT_EQ(driver->messages().size(), c.answers.size());
        for (const auto& m : driver->messages()) {
            EXPECT_EQ(m.text, question);
            EXPECT_EQ(m.title, cp(u8"Didavero öffnen:"));
            EXPECT_EQ(m.style, ui::mb::YesNoCancel | ui::mb::IconStop);
        }
        EXPECT_EQ(settingsDialogs, c.dialogs);
        EXPECT_EQ(endRequests, c.ends);
        EXPECT_EQ(db::used(domain::stocktake::kStocktakingArea), c.opened);
        if (c.opened) {
            EXPECT_EQ(iv().path(), data / "INVENT42.DBF");
        } else {
            EXPECT_EQ(domain::settings::INVPFAD(), padr(utf8ToCp850(missing.u8string()), 80)) << "the setting stays";
        }
        EXPECT_FALSE(fs::exists(root / "server"));
        EXPECT_TRUE(fs::is_empty(start)) << "nothing is made in the start folder";
    }
}

// A missing data folder set the Windows way is named as this machine writes it, so that a user
// who copies it from the question finds where it should be.
TEST_F(Open, AMissingDataFolderSetTheWindowsWayIsNamedAsThisMachineWritesIt) {
    const fs::path missing = root / "server" / "daten";
    std::string windows = "C:" + missing.string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    domain::settings::setINVPFAD(Value(padr(windows, 80)));
    driver->answerMessageBox(ui::mb::IdCancel);
    EXPECT_TRUE(app.IVOPEN(app.mainWindow.MDIALOG));
    ASSERT_EQ(driver->messages().size(), 1u);
    const Bytes named = cp(u8"Verzeichnis  ") + utf8ToCp850(missing.u8string()) + cp(u8"  nicht gefunden!");
    EXPECT_EQ(driver->messages()[0].text.substr(0, named.size()), named) << driver->messages()[0].text;
}

TEST_F(Open, ADataFolderNamedWithUmlautsIsUsedWhereItIs) {
    // The setting is code page 850 text, the folder's name on the disk UTF-8.
    const fs::path folder = root / u8"Daten Größe";
    fs::create_directories(folder);
    domain::settings::setINVPFAD(Value(utf8ToCp850(folder.u8string())));
    EXPECT_TRUE(app.IVOPEN(app.mainWindow.MDIALOG));
    EXPECT_TRUE(driver->messages().empty());
    ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    EXPECT_EQ(iv().path(), folder / "INVENT42.DBF");
    EXPECT_TRUE(fs::exists(folder / "IV1.NTX"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 3)
        << "daten, start and the new one";
}

// The monitor's running totals follow the file whenever it is rebuilt, zeroed or replaced; before,
// "Artikel ohne Bestand" went on from the old file's totals and became negative.
TEST_F(Open, TheMonitorTotalsAreRecomputedWhenTheFileIsRebuiltOrZeroed) {
    struct Case {
        const char* name;
        bool reorg, zero;
        double value, noStock, counts;
    } cases[] = {
        {"zeroing", false, true, 0, 3, 0},
        {"reorganisation", true, false, 3 * 1.5 + 7 * 2, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        writeStocktaking(data, {{"A1", "x", "", 0, 3, 0, 1, 1.5}, {"A2", "y", "", 0, 7, 0, 2, 2}, {"A3", "z"}});
        app.monitor.mond1 = 99;
        app.monitor.mond3 = -29;
        app.monitor.mond4 = 40;
        app.IVOPEN(app.mainWindow.MDIALOG, c.reorg, c.zero);
        ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
        EXPECT_DOUBLE_EQ(app.monitor.mond1, c.value);
        EXPECT_EQ(app.monitor.mond3, c.noStock);
        EXPECT_EQ(app.monitor.mond4, c.counts);
        EXPECT_EQ(iv().recNo(), 1u) << "the file stays on its first record";
    }
    // A plain open (as after every twentieth count) leaves the running totals alone.
    db::closeAll();
    app.monitor.mond3 = 17;
    app.IVOPEN(app.mainWindow.MDIALOG);
    EXPECT_EQ(app.monitor.mond3, 17);
}

// A damaged stocktaking file is said to be damaged, in German, with its newest backup; [Ja] shows
// the backups, [Nein] leads to the settings and a new try, Cancel ends the program and leaves the
// file as it was.
TEST_F(Open, ADamagedFileIsNamedWithItsNewestBackupAndLeadsToTheSettings) {
    writeStocktaking(data, {{"A1"}, {"A2"}, {"A3"}});
    const fs::path file = data / "INVENT42.DBF";
    // The header's record length is not what the fields add up to.
    {
        std::string b = fileBytes(file);
        b[10] = char(100);
        b[11] = 0;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << b;
    }
    const std::string before = fileBytes(file);
    const fs::path saves = start / "INVSAVE";
    fs::create_directories(saves);
    std::ofstream(saves / "INVENT01.DBF") << "alt";
    std::ofstream(saves / "INVENT00.DBF") << "neu";
    fs::last_write_time(saves / "INVENT01.DBF", fs::last_write_time(saves / "INVENT00.DBF") - std::chrono::hours(48));

    const domain::stocktake::OpenResult direct = domain::stocktake::openStocktaking(data, false, false);
    EXPECT_EQ(direct.outcome, domain::stocktake::OpenOutcome::Failed);
    EXPECT_TRUE(direct.damaged());
    db::closeAll();

    driver->answerMessageBox(ui::mb::IdNo);
    driver->answerMessageBox(ui::mb::IdCancel);
    app.IVOPEN(app.mainWindow.MDIALOG);
    ASSERT_EQ(driver->messages().size(), 2u);
    const ui::ShownMessage& m = driver->messages()[0];
    const std::string text = narrowUtf8(cp850ToUtf8(m.text));
    EXPECT_NE(text.find(narrowUtf8(u8"ist beschädigt")), std::string::npos) << text;
    EXPECT_NE(text.find((saves / "INVENT00.DBF").string() + " vom "), std::string::npos) << text;
    EXPECT_NE(text.find("Die Sicherungen liegen im Ordner " + saves.string()), std::string::npos) << text;
    EXPECT_EQ(text.find("Corruption"), std::string::npos) << text;
    EXPECT_EQ(text.find("Zugriffsrechte"), std::string::npos) << "a damaged file is no matter of rights";
    EXPECT_NE(text.find("[Ja] zeigt die Sicherungen"), std::string::npos) << text;
    EXPECT_EQ(m.style, ui::mb::YesNoCancel | ui::mb::IconStop);
    EXPECT_EQ(settingsDialogs, 1);
    EXPECT_EQ(endRequests, 1);
    EXPECT_EQ(fileBytes(file), before);
}

// The way the message about a damaged file offers can be taken: [Ja] opens the choice of a backup
// (the backup viewer), and without a choice the open tries again and asks again.
TEST_F(Open, TheBackupsCanBeReachedFromTheMessageAboutADamagedFile) {
    writeStocktaking(data, {{"A1"}, {"A2"}});
    const fs::path file = data / "INVENT42.DBF";
    {
        std::string b = fileBytes(file);
        b[10] = char(100);
        b[11] = 0;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << b;
    }
    driver->answerMessageBox(ui::mb::IdYes);
    driver->answerFileDialog(std::nullopt);
    driver->answerMessageBox(ui::mb::IdCancel);
    app.IVOPEN(app.mainWindow.MDIALOG);
    ASSERT_EQ(driver->fileDialogs().size(), 1u);
    EXPECT_EQ(driver->fileDialogs()[0].title, cp(u8" Sicherungs-Datei zeigen"));
    EXPECT_EQ(driver->messages().size(), 2u) << "asked again after the viewer";
    EXPECT_EQ(endRequests, 1);
    EXPECT_EQ(settingsDialogs, 0);
}

// A data folder whose file cannot be opened (here a folder stands in its place, which refuses root
// too) offers the settings; choosing another data folder there opens that one.
TEST_F(Open, AFileThatCannotBeOpenedOffersTheSettingsInsteadOfLockingTheUserOut) {
    const fs::path blocked = root / "gesperrt";
    fs::create_directories(blocked / "INVENT42.DBF");
    domain::settings::setINVPFAD(Value(utf8ToCp850(blocked.u8string())));
    env().settingsDialog = [this] {
        ++settingsDialogs;
        domain::settings::setINVPFAD(Value(utf8ToCp850(data.u8string())));
    };
    driver->answerMessageBox(ui::mb::IdOk);
    EXPECT_TRUE(app.IVOPEN(app.mainWindow.MDIALOG));
    ASSERT_EQ(driver->messages().size(), 1u);
    const std::string text = narrowUtf8(cp850ToUtf8(driver->messages()[0].text));
    EXPECT_NE(text.find(narrowUtf8(u8"kann nicht geöffnet werden")), std::string::npos) << text;
    EXPECT_NE(text.find(narrowUtf8(u8"[OK] öffnet die Einstellungen")), std::string::npos) << text;
    EXPECT_EQ(text.find(narrowUtf8(u8"beschädigt")), std::string::npos) << text;
    EXPECT_EQ(settingsDialogs, 1);
    EXPECT_EQ(endRequests, 0);
    ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    EXPECT_EQ(app.stocktakeFile.idatei, utf8ToCp850(data.u8string()) + "/INVENT42.DBF");
}

// A read-only data folder as a user without rights sees it (a child process that gave up root):
// the open fails, names the missing rights, and changes nothing.
TEST_F(Open, AReadOnlyDataFolderIsRefusedWithTheRightsNamed) {
    writeStocktaking(data, {{"A1"}});
    db::closeAll();
    ::chmod(root.c_str(), 0755);
    ::chmod((data / "INVENT42.DBF").c_str(), 0444);
    ::chmod(data.c_str(), 0555);
    const std::optional<int> code = testsupport::exitCodeAsNobody([&] {
        const domain::stocktake::OpenResult r = domain::stocktake::openStocktaking(data, false, false);
        if (r.outcome != domain::stocktake::OpenOutcome::Failed) return 101;
        if (r.damaged()) return 102;
        return narrowUtf8(cp850ToUtf8(r.status.text)).find("es fehlen die Zugriffsrechte") != std::string::npos ? 0
                                                                                                                : 103;
    });
    ::chmod(data.c_str(), 0755);
    ::chmod((data / "INVENT42.DBF").c_str(), 0644);
    ASSERT_TRUE(code.has_value());
    if (*code == testsupport::kCannotDropRoot) GTEST_SKIP() << "cannot drop to user nobody here";
    EXPECT_EQ(*code, 0) << "101: not refused; 102: called damaged; 103: the rights are not named";
    EXPECT_FALSE(fs::exists(data / "IV1.NTX"));
}

// Recovering from a missing data folder through the settings dialog opens the file of the folder
// chosen there, and the title shows that file's date (it showed an empty date).
TEST_F(Open, TheTitleAfterRecoveringFromAMissingFolderShowsTheFilesDate) {
    writeStocktaking(data, {{"A1"}, {"A2"}});
    db::closeAll();
    domain::settings::setINVPFAD(Value(utf8ToCp850((root / "fehlt").u8string())));
    env().settingsDialog = [this] {
        ++settingsDialogs;
        domain::settings::setINVPFAD(Value(utf8ToCp850(data.u8string())));
    };
    driver->answerMessageBox(ui::mb::IdNo);  // the settings
    app.OPEN();
    ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    EXPECT_EQ(settingsDialogs, 1);
    EXPECT_EQ(title(),
              cp(u8" Didavero Muster Müller   vom ") + dtoc(db::fileDate(data / "INVENT42.DBF")) + cp(u8"   2 Sätze"));
}

}  // namespace
}  // namespace korvan::stocktake::testing
