// The backup generations of the stocktaking file in INVSAVE of the start folder, the deletion
// backup in INVSAVE of the data folder, and how a backup is found before it is overwritten.
// Deleting and zeroing, which make them first, are tested with their dialogs in tests/stocktake.
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <set>

#include "domain/stocktake/backups.h"
#include "domain/stocktake/conversion.h"
#include "domain/stocktake/folderfixture.h"
#include "platform/core/filestep.h"
#include "platform/core/temporaries.h"
#include "tests/support/fulldisk.h"
#include "tests/support/settlekills.h"

namespace korvan::domain::stocktake::testing {
namespace {

void writeText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Sets a file's time of last change to noon (local time) of a day.
void setFileDay(const fs::path& file, int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    const utimbuf times{std::mktime(&tm), std::mktime(&tm)};
    ASSERT_EQ(::utime(file.c_str(), &times), 0);
}

using Backups = DomainTest;

// The rotation as the steps run it (zeroing, a new stocktaking, a reactivation): the stocktaking
// file staged first as the step's main file (here its own bytes again), the generations after it,
// then the step committed.
Status rotate(const fs::path& start, const fs::path& data) {
    FileStep step;
    if (Status s = step.begin(start, FileStep::Kind::Zero); !s) return s;
    const FileStep::Staged same = step.stage(data / "INVENT42.DBF");
    if (!same) return same.status;
    std::error_code ec;
    fs::copy_file(data / "INVENT42.DBF", same.temporary, ec);
    if (ec) return Status::error(Status::Code::Failed, ec.message());
    if (Status s = stageGenerations(step, start, data); !s) return s;
    return step.commit();
}

TEST_F(Backups, RotationMovesEveryGenerationUpAndKeepsGaps) {
    struct Case {
        std::vector<int> present;
        std::vector<int> after;  // generation numbers present afterwards (00 is the new copy)
    } cases[] = {
        {{0, 1, 3}, {0, 1, 2, 4}},
        {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {{}, {0}},
        {{6}, {0, 7}},
        {{7}, {0, 7}},
    };
    writeText(data / "INVENT42.DBF", "current");
    for (const Case& c : cases) {
        const fs::path save = start / "INVSAVE";
        fs::remove_all(save);
        fs::create_directories(save);
        for (int g : c.present) writeText(save / ("INVENT0" + std::to_string(g) + ".DBF"), "gen" + std::to_string(g));
        ASSERT_TRUE(rotate(start, data).ok());
        for (int g = 0; g < 8; ++g) {
            const fs::path f = save / ("INVENT0" + std::to_string(g) + ".DBF");
            const bool expected = std::find(c.after.begin(), c.after.end(), g) != c.after.end();
            ASSERT_EQ(fs::exists(f), expected) << g;
            if (!expected) continue;
            // Generation g now holds what g - 1 held (07 stays when there was no 06); 00 holds the
            // stocktaking file.
            const bool kept = g == 7 && c.present == std::vector<int>{7};
            EXPECT_EQ(fileBytes(f), g == 0 ? "current" : "gen" + std::to_string(kept ? 7 : g - 1)) << g;
        }
    }
}

TEST_F(Backups, RotationMakesTheFolderInTheStepWhenItIsMissing) {
    writeText(data / "INVENT42.DBF", "current");
    fs::remove_all(start / "INVSAVE");
    ASSERT_TRUE(rotate(start, data).ok());
    EXPECT_EQ(fileBytes(start / "INVSAVE" / "INVENT00.DBF"), "current");
}

TEST_F(Backups, DeletionBackupHoldsEveryRecordWhateverTheFilterAndKeepsTheOrder) {
    const std::vector<Rec> recs = {
        {"D1", "a", "Meier", 0, 1}, {"D2", "b", "Zott", 0, 2, 0, 0, 0, 0, true}, {"D3", "c", "Meier", 0, 3}};
    writeStocktaking(data, recs);
    ASSERT_EQ(openStocktaking(data, false, false).outcome, OpenOutcome::Opened);
    // An older backup is replaced by the complete new one.
    fs::create_directories(data / "INVSAVE");
    writeText(data / "INVSAVE" / "INVENTSS.DBF", "older");
    iv().setFilter([this] { return trim(iv().get("LIFERANT").text()) == "Zott"; }, "LIFERANT='Zott'");
    iv().setOrder(3);
    std::vector<uint32_t> before;
    const Status result = writeDeletionBackup(iv(), data, [&](uint32_t r) { before.push_back(r); });
    ASSERT_TRUE(result.ok()) << result.text;
    EXPECT_TRUE(result.text.empty());
    EXPECT_EQ(before, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_FALSE(iv().hasFilter());
    EXPECT_EQ(iv().currentOrder(), 3);
    EXPECT_EQ(readRows(data / "INVSAVE" / "INVENTSS.DBF"),
              (std::vector<Row>{{false, "D1", 1, 0, 0}, {true, "D2", 2, 0, 0}, {false, "D3", 3, 0, 0}}));
}

TEST_F(Backups, DeletionBackupThatCannotBeWrittenSaysWhy) {
    writeStocktaking(data, {{"D1"}});
    ASSERT_EQ(openStocktaking(data, false, false).outcome, OpenOutcome::Opened);
    writeText(data / "INVSAVE", "a file where the folder belongs");
    const Status result = writeDeletionBackup(iv(), data);
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.text.empty());
    EXPECT_EQ(iv().recCount(), 1u);
}

// A deletion backup that does not fit into a full data folder says so and leaves no folder of its
// own behind; the file stays as it was.
TEST_F(Backups, ADeletionBackupOnAFullDataFolderLeavesNoBackupFolder) {
    const fs::path disk = root / "disk";
    fs::create_directories(disk);
    const auto answer = korvan::testsupport::onTinyDisk(
        disk,
        [&]() -> std::string {
            std::vector<Rec> recs;
            for (int i = 0; i < 60; ++i) recs.push_back({"D" + std::to_string(i)});
            writeStocktaking(disk, recs);
            if (openStocktaking(disk, false, false).outcome != OpenOutcome::Opened) return "not opened";
            korvan::testsupport::fillUp(disk);
            const Status result = writeDeletionBackup(iv(), disk);
            std::string out = result.ok() ? "written" : "refused";
            if (result.text.find("voll") == std::string::npos) out += " without the reason: " + result.text;
            if (fs::exists(disk / "INVSAVE")) out += " INVSAVE left";
            if (iv().recCount() != 60) out += " records changed";
            db::closeAll();
            return out;
        },
        "256k");
    if (!answer) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(*answer, "refused");
}

TEST_F(Backups, ABackupIsAnnouncedWithItsDateOnlyWhenItIsAFile) {
    const fs::path save = data / "invsave";  // copied from another system in lower case
    fs::create_directories(save);
    writeText(save / "inventss.dbf", "backup");
    setFileDay(save / "inventss.dbf", 2024, 3, 15);
    fs::create_directories(data / "INVENTSS.EUR");
    writeText(data / "INVENTSS.DM", "converted");
    struct Case {
        fs::path file;
        bool present;
    } cases[] = {
        {deletionBackupFile(data), true},
        {deletionBackupFile(start), false},  // none there
        {conversionBackupFile(data, "DM "), true},
        {conversionBackupFile(data, "EUR"), false},  // a folder of that name
        {conversionBackupFile(data, "D/M"), false},  // no name at all
        {conversionBackupFile(data, "   "), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        const BackupOnDisk found = backupOnDisk(c.file);
        EXPECT_EQ(found.present, c.present);
        EXPECT_EQ(found.date.empty(), !c.present);
    }
    EXPECT_EQ(backupOnDisk(deletionBackupFile(data)).date, makeDate(2024, 3, 15));
}

// A kill before each act of the deletion's backup copy (each of its files made, each rename into
// place), then a kill of the next start's clearing before each of its own acts, then a start that
// runs through: INVSAVE of the data folder holds the older backup or the whole new one, and none
// of the copy's temporaries (a full copy among them) is left.
TEST_F(Backups, KillsOfTheDeletionBackupAndOfTheNextStartLeaveNoTemporary) {
    using namespace korvan::testsupport;
    std::vector<Rec> recs;
    for (int i = 0; i < 40; ++i) recs.push_back({"K" + std::to_string(i), "Artikel", "Meier", 0, double(i)});
    writeStocktaking(data, recs);
    ASSERT_EQ(openStocktaking(data, false, false).outcome, OpenOutcome::Opened);
    db::closeAll();
    const fs::path save = data / "INVSAVE";
    const auto fresh = [&] {
        fs::remove_all(save);
        fs::create_directories(save);
        writeText(save / "INVENTSS.DBF", "older");
    };
    const auto check = [&](const std::string& at) {
        SCOPED_TRACE(at);
        std::set<std::string> left;
        for (const auto& e : fs::directory_iterator(save)) left.insert(e.path().filename().string());
        for (const std::string& n : left) EXPECT_FALSE(readTemporaryName(n)) << n << " is left";
        const std::string bytes = fileBytes(save / "INVENTSS.DBF");
        if (bytes != "older") {
            EXPECT_EQ(readRows(save / "INVENTSS.DBF").size(), recs.size());
        }
    };
    long doubles = 0, leftByKill = 0;
    for (long first = 1;; ++first) {
        fresh();
        const int status = inChild(first, {}, [&](int) {
            if (openStocktaking(data, false, false).outcome != OpenOutcome::Opened) ::_exit(3);
            if (!writeDeletionBackup(iv(), data)) ::_exit(4);
            db::closeAll();
        });
        if (!killed(status)) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            check("the backup ran to its end");
            EXPECT_EQ(readRows(save / "INVENTSS.DBF").size(), recs.size());
            break;
        }
        for (const auto& e : fs::directory_iterator(save))
            if (readTemporaryName(e.path().filename().string())) ++leftByKill;
        KeptFolder kept(save);
        kept.keep();
        for (long second = 1;; ++second) {
            if (second > 1) kept.put();
            const std::string at =
                "backup killed before act " + std::to_string(first) + ", start before act " + std::to_string(second);
            const int cleared = inChild(second, {}, [&](int) { settings::clearTemporariesOfLastRun(start); });
            ++doubles;
            if (!killed(cleared)) {
                ASSERT_TRUE(WIFEXITED(cleared) && WEXITSTATUS(cleared) == 0) << cleared;
                check(at + " (went through)");
                break;
            }
            settings::clearTemporariesOfLastRun(start);
            check(at);
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(leftByKill, 0) << "the kills met the copy's temporaries";
    EXPECT_GT(doubles, 2);
}

}  // namespace
}  // namespace korvan::domain::stocktake::testing
