// The backup viewer's file work: the sums of a backup, the checks of a picked file, the opening of
// a backup for the viewer (through a copy when its layout is older), and the reactivation that makes
// a backup the stocktaking file again. The viewer's windows are tested in tests/stocktake.
#include <fstream>

#include "domain/stocktake/backupview.h"
#include "domain/stocktake/folderfixture.h"
#include "platform/core/decimal.h"
#include "platform/core/number.h"
#include "tests/support/opentable.h"

namespace korvan::domain::stocktake::testing {
namespace {

// The live stocktaking file (opened once, so its orders exist) and the newest backup generation.
class BackupWork : public DomainTest {
protected:
    void SetUp() override {
        DomainTest::SetUp();
        writeStocktaking(data, live);
        fs::create_directories(start / "INVSAVE");
        writeTableAt(generation(), backupRecs);
        ASSERT_EQ(openStocktaking(data, false, false).outcome, OpenOutcome::Opened);
    }
    fs::path generation() const { return start / "INVSAVE" / "INVENT00.DBF"; }

    const std::vector<Rec> live = {{"L1", "x", "Meier", 0, 1}, {"L2", "y", "Zott", 0, 2}};
    // Counted quantities 4, 0, -3, 2 (deleted) and 0.5: sums 6.50 and 4 x 2.50 + 2 x 10 + 0.5 x 3 = 31.50.
    const std::vector<Rec> backupRecs = {
        {"A1", "Apfel", "Meier", 0, 5, 1, 1, 2.5},   {"A2", "Birne", "Zott", 0, 3, 3, 1, 9},
        {"A3", "Kiwi", "", 0, 1, 4, 1, 7},           {"A4", "Melone", "Meier", 0, 2, 0, 1, 10, 0, true},
        {"A5", "Pflaume", "Huber", 0, 0.5, 0, 1, 3},
    };
    const std::vector<Row> backupRows = {{false, "A1", 5, 1, 1},
                                         {false, "A2", 3, 3, 1},
                                         {false, "A3", 1, 4, 1},
                                         {true, "A4", 2, 0, 1},
                                         {false, "A5", 0.5, 0, 1}};
};

TEST_F(BackupWork, SumsTakeEveryPositiveCountedQuantityDeletedRecordsIncluded) {
    db::closeAll();
    bool refused = false;
    auto t = db::OpenForTests::open(generation(), db::Share::Exclusive, true, "SV", refused);
    ASSERT_TRUE(t);
    std::vector<uint32_t> steps;
    t->goTo(3);
    const BackupSums sums = sumBackup(*t, [&](uint32_t n) { steps.push_back(n); });
    EXPECT_EQ(sums.value, Decimal::ofField("31.50", 2));
    EXPECT_EQ(sums.quantity, Decimal::ofField("6.50", 2));
    EXPECT_EQ(steps, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(t->recNo(), 1u);
}

// The sums are exact at the fields' decimals and rounded once, where they are shown: many counts whose
// worth ends on half a cent (67 counts of 0.50 at 99.99: 3,349.665; 127 of 1.50 at 0.01: 1.905), and
// a count and a price as wide as their fields, whose product has 17 digits.
TEST_F(BackupWork, SumsAreExactAndRoundedOnceWhereShown) {
    db::closeAll();
    struct Case {
        int records;
        double stock, price;
        const char *value, *quantity;
    } cases[] = {{67, 0.5, 99.99, "3349.67", "33.50"},
                 {127, 1.5, 0.01, "1.91", "190.50"},
                 {1, 786836.77, 8188553.76, "6443055191489.76", "786836.77"}};
    for (const Case& c : cases) {
        const fs::path file = start / "INVSAVE" / "INVENT05.DBF";
        writeTableAt(file, std::vector<Rec>(size_t(c.records), Rec{"S", "Artikel", "", 0, c.stock, 0, 1, c.price}));
        bool refused = false;
        auto t = db::OpenForTests::open(file, db::Share::Exclusive, true, "SV", refused);
        ASSERT_TRUE(t);
        const BackupSums sums = sumBackup(*t);
        EXPECT_EQ(ltrim(str(sums.value, 30, 2)), c.value) << c.records << " x " << c.stock << " at " << c.price;
        EXPECT_EQ(ltrim(str(sums.quantity, 30, 2)), c.quantity) << c.records << " x " << c.stock;
    }
}

TEST_F(BackupWork, ReactivationRefusesTheLiveFileAndForeignTablesWithoutTouchingIt) {
    const std::string liveBytes = (db::closeAll(), fileBytes(data / "INVENT42.DBF"));
    ASSERT_EQ(openStocktaking(data, false, false).outcome, OpenOutcome::Opened);
    ASSERT_TRUE(fs::exists(data / "IV1.NTX"));
    db::closeAll();
    writeTableAt(root / "INVENT09.DBF", {{"S1"}}, {{"ARTNUM", 'C', 20, 0}, {"ARTBEZ", 'C', 50, 0}});
    struct Case {
        fs::path file;
        ReactivateOutcome outcome;
    } cases[] = {{data / "INVENT42.DBF", ReactivateOutcome::LiveFile},
                 {root / "INVENT09.DBF", ReactivateOutcome::NotStocktaking}};
    for (const Case& c : cases) {
        bool refused = false;
        auto t = db::OpenForTests::open(c.file, db::Share::Exclusive, false, "SV", refused);
        ASSERT_TRUE(t);
        EXPECT_EQ(reactivateBackup(*t, data).outcome, c.outcome);
        t.reset();
        EXPECT_EQ(fileBytes(data / "INVENT42.DBF"), liveBytes);
        EXPECT_TRUE(fs::exists(data / "IV1.NTX"));
    }
    // Copied in place: nothing but the stocktaking file and its orders is left in the data folder.
    bool refused = false;
    auto t = db::OpenForTests::open(generation(), db::Share::Exclusive, false, "SV", refused);
    ASSERT_TRUE(t);
    std::vector<uint32_t> seen;
    const ReactivateResult replaced = reactivateBackup(*t, data, [&](uint32_t r) { seen.push_back(r); });
    EXPECT_EQ(replaced.outcome, ReactivateOutcome::Replaced);
    EXPECT_TRUE(replaced.status.ok());
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    t.reset();
    for (const auto& e : fs::directory_iterator(data))
        EXPECT_TRUE(e.path().extension() == ".NTX" || e.path().filename() == "INVENT42.DBF") << e.path();
    // The eight orders came with the copy, built for its records: the next open builds none.
    EXPECT_TRUE(allOrderFilesPresent(data));
    const OpenResult reopened = openStocktaking(data, false, false);
    ASSERT_EQ(reopened.outcome, OpenOutcome::Opened);
    EXPECT_FALSE(reopened.ordersRebuilt);
    iv().setOrder(1);
    EXPECT_EQ(iv().keyCount(), 5u);
    EXPECT_EQ(readRows(data / "INVENT42.DBF"), backupRows);
}

// The viewer opens a backup of the current layout itself, an older one through a copy that goes with
// the view, and names a file that is no table unreadable; the backup itself is never written.
TEST_F(BackupWork, ABackupIsOpenedForTheViewerItselfOrThroughACopyOfAnOlderLayout) {
    db::closeAll();
    const fs::path older = root / "INVENT03.DBF";
    writeTableAt(older, {{"O1", "Alt"}, {"O2", "Alter"}},
                 {{"ARTNUM", 'C', 20, 0}, {"ARTBEZ", 'C', 50, 0}, {"IVSTK", 'N', 9, 2}});
    const fs::path noTable = root / "INVENT04.DBF";
    std::ofstream(noTable) << "no table";
    const std::string olderBytes = fileBytes(older);
    fs::path copyPath;
    {
        BackupForView view;
        ASSERT_EQ(view.open(generation()).outcome, ViewOpenOutcome::Opened);
        EXPECT_EQ(iv().alias(), kBackupAlias);
        EXPECT_EQ(iv().path(), generation());
        EXPECT_EQ(iv().recCount(), 5u);
        ASSERT_EQ(view.open(older).outcome, ViewOpenOutcome::Opened);
        EXPECT_EQ(iv().alias(), kBackupAlias);
        EXPECT_TRUE(hasStocktakingLayout(iv()));
        EXPECT_EQ(iv().recCount(), 2u);
        copyPath = iv().path();
        EXPECT_NE(copyPath, older);
        EXPECT_TRUE(fs::exists(copyPath));
        db::closeAll();
        const ViewOpenResult unreadable = view.open(noTable);
        EXPECT_EQ(unreadable.outcome, ViewOpenOutcome::Unreadable);
        EXPECT_FALSE(unreadable.status.ok());
        EXPECT_EQ(unreadable.status.text, viewOpenText(ViewOpenOutcome::Unreadable, noTable));
    }
    EXPECT_FALSE(fs::exists(copyPath)) << "the copy goes with the view";
    EXPECT_EQ(fileBytes(older), olderBytes);
}

// The viewer's reactivation: every work area is closed afterwards, whatever the outcome, and a
// reactivation that does not replace the file says so naming the file the user picked.
TEST_F(BackupWork, TheShownBackupReplacesTheFileOrTellsWhyNotAndClosesEveryArea) {
    db::closeAll();
    const std::string liveBytes = fileBytes(data / "INVENT42.DBF");
    writeTableAt(root / "INVENT09.DBF", {{"S1"}}, {{"ARTNUM", 'C', 20, 0}, {"ARTBEZ", 'C', 50, 0}});
    writeTableAt(root / "OTHER.DBF", {{"O1"}}, {{"ARTNUM", 'C', 20, 0}, {"ARTBEZ", 'C', 50, 0}});
    auto shown = [&](const fs::path& f) { return utf8ToCp850(f.u8string()); };
    // A folder in the place of the first order file cannot be replaced by the new one: the
    // reactivation fails before anything takes the place of the file.
    auto blockFirstOrder = [&] {
        fs::remove(data / "IV1.NTX");
        fs::create_directories(data / "IV1.NTX" / "x");
    };
    struct Case {
        fs::path backup;
        fs::path picked;  // the file the user chose (the backup may be its copy)
        std::function<void()> prepare;
        ReactivateOutcome outcome;
        Bytes message;  // its beginning
    } cases[] = {
        {data / "INVENT42.DBF",
         root / "invent42.dbf",
         {},
         ReactivateOutcome::LiveFile,
         upper(shown(root / "invent42.dbf")) + cp(u8" ist die aktuelle Didavero-Datei und wird nicht kopiert.")},
        {root / "INVENT09.DBF",
         root / "INVENT09.DBF",
         {},
         ReactivateOutcome::NotStocktaking,
         upper(shown(root / "INVENT09.DBF")) + cp(u8" ist keine Didavero-Datei und wird nicht aktiviert.")},
        {generation(), root / "Invent03.dbf", blockFirstOrder, ReactivateOutcome::Failed,
         upper(shown(root / "Invent03.dbf")) + cp(u8" konnte nicht aktiviert werden.") + "\r\r" +
             cp(u8"Die bestehende Didavero-Datei bleibt unverändert.") + "\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backup.string());
        if (c.prepare) c.prepare();
        db::select(kStocktakingArea);
        ASSERT_TRUE(db::open(kStocktakingArea, c.backup, kBackupAlias, db::Share::Exclusive, false));
        ASSERT_TRUE(db::open(3, root / "OTHER.DBF", "O", db::Share::Shared, true));
        const ReactivateResult result = reactivateShownBackup(iv(), c.picked, data);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_FALSE(result.status.ok());
        EXPECT_EQ(result.status.text.substr(0, c.message.size()), c.message);
        if (c.outcome == ReactivateOutcome::Failed)
            EXPECT_GT(result.status.text.size(), c.message.size()) << "a failure tells why";
        else EXPECT_EQ(result.status.text, c.message);
        EXPECT_FALSE(db::used(kStocktakingArea));
        EXPECT_FALSE(db::used(3));
        EXPECT_EQ(fileBytes(data / "INVENT42.DBF"), liveBytes);
    }
    fs::remove_all(data / "IV1.NTX");
    db::select(kStocktakingArea);
    ASSERT_TRUE(db::open(kStocktakingArea, generation(), kBackupAlias, db::Share::Exclusive, false));
    const ReactivateResult result = reactivateShownBackup(iv(), generation(), data);
    EXPECT_EQ(result.outcome, ReactivateOutcome::Replaced);
    EXPECT_TRUE(result.status.ok());
    EXPECT_TRUE(result.status.text.empty());
    EXPECT_FALSE(db::used(kStocktakingArea));
    EXPECT_EQ(readRows(data / "INVENT42.DBF"), backupRows);
}

// What the user reads about a refused choice or a backup the viewer could not open names the file
// as the user picked it, in capitals.
TEST(BackupTexts, RefusalsAndFailedOpensNameThePickedFile) {
    const fs::path picked = fs::path(u8"/daten/Säve/invent01.dbf");
    const Bytes shown = cp(u8"/DATEN/SÄVE/INVENT01.DBF");
    struct Case {
        Bytes text;
        Bytes expected;
    } cases[] = {
        {backupRefusalText(BackupRefusal::None, picked), {}},
        {backupRefusalText(BackupRefusal::NotABackup, picked), shown + " ist keine Sicherungs-Datei"},
        {backupRefusalText(BackupRefusal::LiveFile, picked),
         shown + " ist die aktuelle Didavero-Datei und keine Sicherungs-Datei"},
        {backupRefusalText(BackupRefusal::NotStocktaking, picked),
         shown + " ist keine Didavero-Datei und kann nicht gezeigt werden"},
        {viewOpenText(ViewOpenOutcome::Opened, picked), {}},
        {viewOpenText(ViewOpenOutcome::HeldElsewhere, picked),
         shown + cp(u8" kann nicht geöffnet werden.\r\rDie Datei wird von einem anderen Programm benutzt.")},
        {viewOpenText(ViewOpenOutcome::Unreadable, picked),
         shown + cp(u8" kann nicht geöffnet werden.\r\rDie Datei ist keine lesbare Tabelle.")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

}  // namespace
}  // namespace korvan::domain::stocktake::testing
