// The backup viewer's file work: the sums of a backup, the checks of a picked file, the opening of
// a backup for the viewer (through a copy when its layout is older), and the reactivation that makes
// a backup the stocktaking file again. The viewer's windows are tested in tests/stocktake.
#include <fstream>

#include "domain/stocktake/backupview.h"
#include "domain/stocktake/folderfixture.h"

namespace korvan::stocktake::testing {
namespace {

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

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
    auto t = db::Table::open(generation(), db::Share::Exclusive, true, "SV", refused);
    ASSERT_TRUE(t);
    std::vector<uint32_t> steps;
    t->goTo(3);
    const BackupSums sums = sumBackup(*t, [&](uint32_t n) { steps.push_back(n); });
    EXPECT_NEAR(sums.value, 31.5, 1e-9);
    EXPECT_NEAR(sums.quantity, 6.5, 1e-9);
    EXPECT_EQ(steps, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(t->recNo(), 1u);
}

TEST_F(BackupWork, ReactivationRefusesTheLiveFileAndForeignTablesWithoutTouchingIt) {
    const std::string liveBytes = (db::closeAll(), bytesOf(data / "INVENT42.DBF"));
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
        auto t = db::Table::open(c.file, db::Share::Exclusive, false, "SV", refused);
        ASSERT_TRUE(t);
        EXPECT_EQ(reactivateBackup(*t, data), c.outcome);
        t.reset();
        EXPECT_EQ(bytesOf(data / "INVENT42.DBF"), liveBytes);
        EXPECT_TRUE(fs::exists(data / "IV1.NTX"));
    }
    // Copied in place: nothing but the stocktaking file and its orders is left in the data folder.
    bool refused = false;
    auto t = db::Table::open(generation(), db::Share::Exclusive, false, "SV", refused);
    ASSERT_TRUE(t);
    std::vector<uint32_t> seen;
    EXPECT_EQ(reactivateBackup(*t, data, [&](uint32_t r) { seen.push_back(r); }), ReactivateOutcome::Replaced);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    t.reset();
    for (const auto& e : fs::directory_iterator(data))
        EXPECT_TRUE(e.path().extension() == ".NTX" || e.path().filename() == "INVENT42.DBF") << e.path();
    EXPECT_FALSE(fs::exists(data / "IV1.NTX"));
    EXPECT_EQ(readRows(data / "INVENT42.DBF"), backupRows);
}

// The viewer opens a backup of the current layout itself, an older one through a copy that goes with
// the view, and names a file that is no table unreadable; the backup itself is never written.
TEST_F(BackupWork, ABackupIsOpenedForTheViewerItselfOrThroughACopyOfAnOlderLayout) {
    db::closeAll();
    const fs::path older = root / "INVENT03.DBF";
    writeTableAt(older, {{"O1", "Alt"}, {"O2", "Alter"}}, {{"ARTNUM", 'C', 20, 0}, {"ARTBEZ", 'C', 50, 0}, {"IVSTK", 'N', 9, 2}});
    const fs::path noTable = root / "INVENT04.DBF";
    std::ofstream(noTable) << "no table";
    const std::string olderBytes = bytesOf(older);
    fs::path copyPath;
    {
        BackupForView view;
        ASSERT_EQ(view.open(generation()), ViewOpenOutcome::Opened);
        EXPECT_EQ(iv().alias(), kBackupAlias);
        EXPECT_EQ(iv().path(), generation());
        EXPECT_EQ(iv().recCount(), 5u);
        ASSERT_EQ(view.open(older), ViewOpenOutcome::Opened);
        EXPECT_EQ(iv().alias(), kBackupAlias);
        EXPECT_TRUE(hasStocktakingLayout(iv()));
        EXPECT_EQ(iv().recCount(), 2u);
        copyPath = iv().path();
        EXPECT_NE(copyPath, older);
        EXPECT_TRUE(fs::exists(copyPath));
        db::closeAll();
        EXPECT_EQ(view.open(noTable), ViewOpenOutcome::Unreadable);
    }
    EXPECT_FALSE(fs::exists(copyPath)) << "the copy goes with the view";
    EXPECT_EQ(bytesOf(older), olderBytes);
}

}  // namespace
}  // namespace korvan::stocktake::testing
