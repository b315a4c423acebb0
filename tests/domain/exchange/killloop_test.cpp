// The exchange imports (into a file with counts, and as a new stocktaking) and the CSV import
// killed at random moments and inside their writes (a write that crosses a page of its file ends
// there, as the kernel leaves a write a kill interrupts). Right after each kill, before this program
// opens anything again, an independent reader (python3-dbfread) finds the stocktaking file as it was
// or with the whole import, never a part of it; an exchange file is marked as imported only when
// the stocktaking file holds its import, and after the next start exactly then (the mark is a file
// of the import's step). Then the next start puts the step's files in order, the
// open takes the file with orders that agree with it, and nothing of the step is left. The backup
// archive killed at random moments is there whole after the next start, with its copy of the
// stocktaking file, or neither is, and no temporary of it is left.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "domain/exchange/backuparchive.h"
#include "domain/exchange/csvimport.h"
#include "domain/exchange/exchangerun.h"
#include "fixture.h"
#include "platform/core/filestep.h"
#include "platform/core/stepsettling.h"
#include "platform/core/temporaries.h"
#include "platform/table/dbfio.h"
#include "support/dbfview.h"
#include "support/killatrename.h"
#include "support/killinside.h"
#include "support/settlekills.h"

namespace korvan::domain::exchange::testing {
namespace {

// What a backup archive's step left in the start folder, TEMP and INVSAVE (makeBackupFolders) that
// it should not have: a temporary of ours, a record of a step, a hidden file; and the exchange file
// and its mark in TEMP ("*.in?"), which go with the archive and stay as they were without it, as
// does every other file there. Empty when all is as it should be.
std::string backupLeftovers(const fs::path& start, bool archived) {
    std::string out;
    for (const fs::path& folder : {start, start / "TEMP", start / "INVSAVE"})
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string n = e.path().filename().string();
            if (readTemporaryName(n) || n.find(".tmp") != std::string::npos || n.rfind("STEP-", 0) == 0 ||
                n.find(".ZIP.") != std::string::npos || n[0] == '.')
                out += n + " is left; ";
        }
    for (const auto& [name, bytes] : {std::pair{"ZELVANOR.INV", "x"}, std::pair{"ZELVANOR.INI", "y"}}) {
        const fs::path f = start / "TEMP" / name;
        if (archived && fs::exists(f)) out += std::string(name) + " stays beside the archive; ";
        if (!archived && (!fs::exists(f) || fileBytes(f) != bytes)) out += std::string(name) + " went without it; ";
    }
    if (fileBytes(start / "TEMP" / "keep.txt") != "z") out += "keep.txt changed; ";
    return out;
}

class KillLoopTest : public ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        setUpWith(600, 300, 900);
    }

    // The exchange and CSV files: `counted` lines of articles the stocktaking file has, `added` new
    // ones; the stocktaking file of `articles` articles.
    void setUpWith(int counted, int added, int articles) {
        std::vector<Art> lines;
        for (int i = 1; i <= counted; ++i)
            lines.push_back({.artnum = "A" + std::to_string(i), .artbez = "Gezaehlt " + std::to_string(i), .ivstk = 1});
        for (int i = 0; i < added; ++i)
            lines.push_back({.artnum = "N" + std::to_string(i), .artbez = "Neu " + std::to_string(i), .ivstk = 2});
        exchangeFile = stationFile(lines, kWhen);
        csvFile = root / "artikel.csv";
        std::string csv;
        for (const Art& a : lines) csv += a.artnum + ";" + a.artbez + ";Text;1,00;2,00;WG\r\n";
        writeFile(csvFile, csv);
        std::vector<Art> arts;
        for (int i = 1; i <= articles; ++i) arts.push_back({.artnum = "A" + std::to_string(i), .ivstk = double(i % 7)});
        open(arts);
        db::closeAll();
        saved = root / "saved";
        fs::create_directories(saved);
        for (const auto& e : fs::directory_iterator(data)) fs::copy_file(e.path(), saved / e.path().filename());
        old = read();
    }

    void restore() {
        db::closeAll();
        // The start folder is the current one: it stays, what is in it goes.
        for (const fs::path& folder : {data, start})
            for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
        for (const auto& e : fs::directory_iterator(saved)) fs::copy_file(e.path(), data / e.path().filename());
        fs::remove(exchangeFile.parent_path() / "ZELVANOR.INI");
    }

    // The stocktaking file as python3-dbfread reads it: its records and a digest of them.
    std::string read() { return korvan::testing::readerDigest(data / "INVENT42.DBF"); }

    // The run of the kind, as its dialog runs it.
    void import(ImportKind kind) {
        if (kind == ImportKind::Csv) {
            CsvOptions mapped;
            for (int i = 0; i < 6; ++i) mapped.columns[i] = i + 1;
            importCsvIntoStocktaking(csvFile, start, mapped, 6, kWhen.date);
        } else {
            importIntoStocktaking(exchangeFile, kind == ImportKind::Anew, start, data, {}, [] { return kWhen; });
        }
    }

    // Runs the import in a child: killed after `after` microseconds from its start, or (cut > 0)
    // ending itself inside its cut-th write that crosses a page, or (cut < 0) to its end, counting
    // such writes (its exit code then).
    int child(ImportKind kind, long afterMicros, long cut) {
        int ready[2];
        if (::pipe(ready) != 0) return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ScopedErrorHandler breakOut([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
            if (stocktake::openStocktaking(data, false, false).outcome != stocktake::OpenOutcome::Opened) ::_exit(3);
            testsupport::PageCut::arm(cut);
            if (::write(ready[1], "x", 1) != 1) ::_exit(4);
            sequence([&] { import(kind); });
            db::closeAll();
            ::_exit(cut < 0 ? int(std::min<long>(testsupport::PageCut::seen, 250)) : 0);
        }
        ::close(ready[1]);
        char c = 0;
        if (::read(ready[0], &c, 1) == 1 && afterMicros >= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(afterMicros));
            ::kill(pid, SIGKILL);
        }
        ::close(ready[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    // What is left of a step in the data and start folders.
    std::string leftovers() {
        std::string out;
        for (const fs::path& folder : {data, start})
            for (const auto& e : fs::directory_iterator(folder)) {
                const std::string n = e.path().filename().string();
                if (n != "INVENT42.DBF" && n != "INVSAVE" && !n.ends_with(".NTX")) out += n + " ";
            }
        return out;
    }

    // Our open after the settle: the records and counts the reader found, orders that agree.
    std::string opened() {
        const stocktake::OpenResult r = stocktake::openStocktaking(data, false, false);
        if (r.outcome != stocktake::OpenOutcome::Opened) return "not opened: " + narrowUtf8(cp850ToUtf8(r.status.text));
        db::Table& t = iv();
        std::string out;
        for (int n = 1; n <= 6; ++n)
            if (t.order(n)->keyCount() != t.recCount()) out += "order " + std::to_string(n) + " miscounts ";
        if (!t.seek(padr("A1", 20))) out += "A1 not found ";
        db::closeAll();
        return out.empty() ? "in step" : out;
    }

    // Kills the import of the kind at random moments and inside its writes; every outcome is the
    // old file or the whole import.
    void killLoop(ImportKind kind, FileStep::Kind word, int rounds) {
        restore();
        const auto t0 = std::chrono::steady_clock::now();
        const int writes = child(kind, -1, -1);
        const long span =
            long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
        const std::string done = read();
        ASSERT_NE(done, old);
        ASSERT_GT(writes, 0);
        std::mt19937 rng(kind == ImportKind::Csv ? 7 : kind == ImportKind::Anew ? 11 : 13);
        int before = 0, after = 0;
        // A loaded machine runs the step slower than the measured run: the range of the random kills
        // widens until some fell after the swap.
        uint32_t range = uint32_t(span * 5 / 4 + 1);
        for (int round = 0; round < rounds || ((before == 0 || after == 0) && round < rounds * 10); ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            if (round >= rounds && round % rounds == 0 && after == 0) range *= 2;
            restore();
            if (round % 2 == 0) child(kind, long(rng() % range), 0);
            else child(kind, -1, long(1 + rng() % uint32_t(writes)));
            const std::string seen = read();
            const bool marked = fs::exists(exchangeFile.parent_path() / "ZELVANOR.INI");
            ASSERT_TRUE(seen == old || seen == done) << seen << " is neither " << old << " nor " << done;
            if (seen == old) {
                ++before;
                EXPECT_FALSE(marked) << "marked without its counts";
            } else {
                ++after;
            }
            for (const SettledStep& s : settleInterruptedSteps(start)) {
                EXPECT_EQ(s.kind, word);
                EXPECT_TRUE(s.status) << s.status.text;
                EXPECT_EQ(s.tookEffect, seen == done);
            }
            EXPECT_EQ(read(), seen);
            EXPECT_EQ(leftovers(), "");
            if (kind != ImportKind::Csv) {
                // The mark went with the import, and nothing of it is left beside the file.
                EXPECT_EQ(fs::exists(exchangeFile.parent_path() / "ZELVANOR.INI"), seen == done);
                for (const auto& e : fs::directory_iterator(exchangeFile.parent_path()))
                    EXPECT_TRUE(e.path().filename() == "STATION2.INV" || e.path().filename() == "ZELVANOR.INI")
                        << e.path().filename() << " is left";
            }
            EXPECT_EQ(opened(), "in step");
        }
        EXPECT_GT(before, 0);
        EXPECT_GT(after, 0);
    }

    fs::path exchangeFile, csvFile, saved;
    std::string old;
};

TEST_F(KillLoopTest, AnImportIntoAFileWithCountsIsThereWholeOrNotAtAll) {
    killLoop(ImportKind::Added, FileStep::Kind::Import, 30);
}

TEST_F(KillLoopTest, ANewStocktakingFromAnExchangeFileIsThereWholeOrNotAtAll) {
    killLoop(ImportKind::Anew, FileStep::Kind::Import, 30);
}

TEST_F(KillLoopTest, ACsvImportIsThereWholeOrNotAtAll) { killLoop(ImportKind::Csv, FileStep::Kind::Csv, 30); }

TEST_F(KillLoopTest, ABackupArchiveIsThereWholeWithItsCopyOrNotAtAll) {
    const fs::path archive = start / "TEMP" / "INV5001.ZIP", copy = start / "INVSAVE" / "INVENT42.DBF";
    restore();
    makeBackupFolders(start);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(stocktake::openStocktaking(data, false, false).outcome == stocktake::OpenOutcome::Opened);
    ASSERT_TRUE(makeBackupArchive(iv(), start, makeDate(2025, 1, 1)).status);
    const long span =
        long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    db::closeAll();
    const std::string whole = zipListing(archive);
    std::mt19937 rng(17);
    int before = 0, after = 0;
    // The range widens on a loaded machine until kills fell after the swap; kills right after the
    // open are added until one fell before it.
    uint32_t range = uint32_t(span * 5 / 4 + 1);
    for (int round = 0; round < 30 || ((before == 0 || after == 0) && round < 300); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round >= 30 && round % 30 == 0 && after == 0) range *= 2;
        const uint32_t delay = round >= 30 && before == 0 && round % 2 == 0 ? 0 : uint32_t(rng() % range);
        restore();
        makeBackupFolders(start);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            if (stocktake::openStocktaking(data, false, false).outcome != stocktake::OpenOutcome::Opened) ::_exit(3);
            if (::write(ready[1], "x", 1) != 1) ::_exit(4);
            makeBackupArchive(iv(), start, makeDate(2025, 1, 1));
            ::_exit(0);
        }
        ::close(ready[1]);
        char c = 0;
        if (::read(ready[0], &c, 1) == 1) {
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            ::kill(pid, SIGKILL);
        }
        ::close(ready[0]);
        ::waitpid(pid, nullptr, 0);
        for (const SettledStep& s : settleInterruptedSteps(start)) {
            EXPECT_EQ(s.kind, FileStep::Kind::Backup);
            EXPECT_TRUE(s.status) << s.status.text;
        }
        if (fs::exists(archive)) {
            ++after;
            EXPECT_EQ(zipListing(archive), whole);
            EXPECT_EQ(fileBytes(copy), fileBytes(data / "INVENT42.DBF"));
        } else {
            ++before;
            EXPECT_FALSE(fs::exists(copy));
        }
        EXPECT_EQ(backupLeftovers(start, fs::exists(archive)), "");
    }
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 0);
}

// ---- Two kills in a row

// The imports on small files: each killed before each act of its swap (a line of its record
// flushed, a rename, a removal), the next start's settling killed before each of its own, and a
// third start. The stocktaking file is then byte for byte the one of before or the one the whole
// import leaves (dbfread reads the one or the other), an exchange file is marked only with its
// import in place, nothing of the step is left, and the start tells which: took effect exactly
// when the import is in place. The open then takes what the last settling left.
class TwoKillsTest : public KillLoopTest {
protected:
    // The folders in memory (many runs, each with its flushes), the current one the start folder.
    void SetUp() override {
        ExchangeTest::SetUp();
        root = memory.path;
        data = root / "daten";
        start = root / "start";
        for (const fs::path& f : {data, start}) fs::create_directories(f);
        fs::current_path(start);
        korvan::testing::setDefaultSettings(data);
        settings::setINVSTNR(Value(Bytes("002")));
        setUpWith(30, 15, 45);
    }

    testsupport::KillsFolder memory;

    void twoKills(ImportKind kind, FileStep::Kind word) {
        restore();
        const std::string before = fileBytes(data / "INVENT42.DBF");
        auto step = [&] {
            ScopedErrorHandler breakOut([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
            if (stocktake::openStocktaking(data, false, false).outcome != stocktake::OpenOutcome::Opened) ::_exit(3);
            sequence([&] { import(kind); });
            db::closeAll();
        };
        ASSERT_EQ(testsupport::inChild(0, {}, [&](int) { step(); }), 0);
        const std::string after = fileBytes(data / "INVENT42.DBF");
        const std::string done = read();
        ASSERT_NE(after, before);
        ASSERT_NE(done, old);  // dbfread reads the file of before and the imported one apart
        int untouched = 0, imported = 0;
        auto check = [&](const std::string& at, const std::vector<SettledStep>& told) {
            const std::string now = fileBytes(data / "INVENT42.DBF");
            const bool isOld = now == before, isNew = now == after;
            ASSERT_TRUE(isOld || isNew) << at
                                        << ": the stocktaking file is neither the one of before nor the imported one";
            (isOld ? untouched : imported) += 1;
            if (isOld) {
                EXPECT_FALSE(fs::exists(exchangeFile.parent_path() / "ZELVANOR.INI"))
                    << at << ": marked without its counts";
            }
            ASSERT_LE(told.size(), 1u) << at;
            for (const SettledStep& s : told) {
                EXPECT_EQ(s.kind, word) << at;
                EXPECT_TRUE(s.status) << at << ": " << s.status.text;
                EXPECT_EQ(s.tookEffect, isNew) << at << ": told the opposite of what the file is";
            }
            EXPECT_EQ(leftovers(), "") << at;
        };
        const long runs = testsupport::killStepThenSettling(
            {data, start, exchangeFile.parent_path()}, start, [&] { restore(); }, step, {}, check);
        EXPECT_GT(runs, 10);
        EXPECT_GT(untouched, 0);
        EXPECT_GT(imported, 0);
        // The program opens what the last settling left.
        EXPECT_EQ(opened(), "in step");
    }
};

TEST_F(TwoKillsTest, AnImportIntoAFileWithCountsEndsWholeOrNotAtAllAndIsToldSo) {
    twoKills(ImportKind::Added, FileStep::Kind::Import);
}

TEST_F(TwoKillsTest, ACsvImportEndsWholeOrNotAtAllAndIsToldSo) { twoKills(ImportKind::Csv, FileStep::Kind::Csv); }

// The backup archive: after the third start the archive is there whole with its copy of the
// stocktaking file, or neither is, and the start tells which.
TEST_F(TwoKillsTest, ABackupArchiveEndsWholeOrNotAtAllAndIsToldSo) {
    const fs::path archive = start / "TEMP" / "INV5001.ZIP", copy = start / "INVSAVE" / "INVENT42.DBF";
    auto fresh = [&] {
        restore();
        makeBackupFolders(start);
    };
    auto step = [&] {
        if (stocktake::openStocktaking(data, false, false).outcome != stocktake::OpenOutcome::Opened) ::_exit(3);
        makeBackupArchive(iv(), start, makeDate(2025, 1, 1));
        db::closeAll();
    };
    fresh();
    ASSERT_EQ(testsupport::inChild(0, {}, [&](int) { step(); }), 0);
    const std::string whole = zipListing(archive);
    int before = 0, after = 0;
    auto check = [&](const std::string& at, const std::vector<SettledStep>& told) {
        const bool there = fs::exists(archive);
        (there ? after : before) += 1;
        if (there) {
            EXPECT_EQ(zipListing(archive), whole) << at;
            EXPECT_EQ(fileBytes(copy), fileBytes(data / "INVENT42.DBF")) << at;
        } else {
            EXPECT_FALSE(fs::exists(copy)) << at;
        }
        ASSERT_LE(told.size(), 1u) << at;
        for (const SettledStep& s : told) {
            EXPECT_EQ(s.kind, FileStep::Kind::Backup) << at;
            EXPECT_TRUE(s.status) << at << ": " << s.status.text;
            EXPECT_EQ(s.tookEffect, there) << at << ": told the opposite of what the files are";
        }
        EXPECT_EQ(backupLeftovers(start, there), "") << at;
    };
    const long runs = testsupport::killStepThenSettling({data, start}, start, fresh, step, {}, check);
    EXPECT_GT(runs, 10);
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 0);
}

// The archive's copy into the folder the user chose, which holds an older archive of that name
// and a file of another program, and which is not the export folder the settings name (their save
// at the choice failed, or the folder was not there at the next start): after the third start the
// chosen file is the older archive or the whole new one, the start tells which when it tells
// anything, and nothing else is left there after the start's clearing of its folders.
TEST_F(TwoKillsTest, TheArchivesCopyIsInTheChosenFolderWholeOrNotAtAllAndNothingElseStays) {
    const fs::path archive = start / "TEMP" / "INV5001.ZIP", chosen = root / "Sicher",
                   target = chosen / "INV5001_10.ZIP";
    makeBackupFolders(start);
    ASSERT_TRUE(stocktake::openStocktaking(data, false, false).outcome == stocktake::OpenOutcome::Opened);
    ASSERT_TRUE(makeBackupArchive(iv(), start, makeDate(2025, 1, 1)).status);
    db::closeAll();
    const std::string made = fileBytes(archive), older = "an older archive";
    fs::create_directories(root / "Export");
    settings::setINVEXPF(Value(utf8ToCp850((root / "Export").u8string())));
    auto fresh = [&] {
        restore();
        makeBackupFolders(start);
        writeFile(archive, made);
        fs::remove_all(chosen);
        fs::create_directories(chosen);
        writeFile(target, older);
        writeFile(chosen / "notes.txt", "another program's");
    };
    auto step = [&] { (void)FCOPY(archive, target, start); };
    int kept = 0, copied = 0;
    auto check = [&](const std::string& at, const std::vector<SettledStep>& told) {
        // The rest of the start: the clearing of the folders it clears.
        for (const fs::path& folder : {start, start / "TEMP"}) removeLeftTemporaries(folder, start);
        settings::clearTemporariesOfLastRun(start);
        const std::string now = fileBytes(target);
        ASSERT_TRUE(now == older || now == made) << at << ": the chosen file is neither the older archive nor the new";
        (now == made ? copied : kept) += 1;
        EXPECT_EQ(testsupport::namesIn(chosen), (std::set<std::string>{"INV5001_10.ZIP", "notes.txt"})) << at;
        EXPECT_EQ(fileBytes(chosen / "notes.txt"), "another program's") << at;
        EXPECT_EQ(fileBytes(archive), made) << at;
        ASSERT_LE(told.size(), 1u) << at;
        for (const SettledStep& s : told) {
            EXPECT_EQ(s.kind, FileStep::Kind::BackupCopy) << at;
            EXPECT_TRUE(s.status) << at << ": " << s.status.text;
            EXPECT_EQ(s.tookEffect, now == made) << at << ": told the opposite of what the file is";
        }
    };
    const long runs = testsupport::killStepThenSettling({data, start, chosen}, start, fresh, step, {}, check);
    EXPECT_GT(kept, 0);
    EXPECT_GT(copied, 0);
    EXPECT_GT(runs, 0);
}

}  // namespace
}  // namespace korvan::domain::exchange::testing
