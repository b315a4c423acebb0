// The backup run without its dialog: the archive, the target asked through the hook, the block
// copy and the outcomes the dialog shows.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "domain/common/interruptedsteps.h"
#include "domain/exchange/backuparchive.h"
#include "fixture.h"
#include "platform/core/filestep.h"
#include "platform/core/oserror.h"
#include "platform/core/stepsettling.h"
#include "tests/support/fulldisk.h"

namespace korvan::domain::exchange::testing {
namespace {

class BackupArchiveTest : public ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        open({{.artnum = "A", .ivstk = 1}, {.artnum = "B", .ivstk = 2}});
        save = makeBackupFolders(start);
        fs::create_directories(root / "Sicher");
    }
    fs::path save;
};

TEST_F(BackupArchiveTest, AMissingBackupFolderIsMade) {
    fs::remove_all(save);
    const ArchiveResult r = makeBackupArchive(iv(), start, makeDate(2025, 1, 1));
    ASSERT_TRUE(r.status.ok()) << r.status.text;
    EXPECT_EQ(r.archive, start / "TEMP" / "INV5001.ZIP");
    db::closeAll();
    EXPECT_EQ(fileBytes(save / "INVENT42.DBF"), fileBytes(data / "INVENT42.DBF"));
    EXPECT_EQ(zipListing(r.archive), "INVENT42.DBF " + md5(data / "INVENT42.DBF") + "\n");
}

// A copy into the backup folder that cannot be written (a file-size limit stands for a full start
// folder) says why and leaves nothing: no backup folder it made, no part of a copy, no record.
TEST_F(BackupArchiveTest, ACopyThatCannotBeWrittenLeavesNoBackupFolderBehind) {
    fs::remove_all(save);
    ArchiveResult r;
    {
        korvan::testsupport::FileSizeLimit limit(1000);
        r = makeBackupArchive(iv(), start, makeDate(2025, 1, 1));
    }
    EXPECT_FALSE(r.status.ok());
    EXPECT_NE(r.status.text.find(cp(u8"die Datei ist zu groß")), std::string::npos) << r.status.text;
    EXPECT_FALSE(fs::exists(save));
    for (const auto& e : fs::directory_iterator(start))
        EXPECT_EQ(e.path().filename().string().rfind("STEP-", 0), std::string::npos) << e.path();
    EXPECT_TRUE(settleInterruptedSteps(start).empty());
}

// The whole run: the file in record order at its first record whatever order it was on, the hooks
// in the dialog's order, the archive copied to the target byte for byte.
TEST_F(BackupArchiveTest, TheRunMakesTheArchiveThenCopiesItToTheTargetAsked) {
    iv().setOrder(1);
    iv().goBottom();
    std::vector<std::string> steps;
    uint64_t copyBlocks = 0, lastBlock = 0;
    BackupRunHooks hooks;
    hooks.archive.copyStart = [&](uint64_t) { steps.push_back("copy INVSAVE"); };
    hooks.archive.packStart = [&] { steps.push_back("pack"); };
    hooks.target = [&]() -> std::optional<fs::path> {
        steps.push_back("target");
        EXPECT_TRUE(fs::exists(start / "TEMP" / "INV5001.ZIP"));
        return root / "Sicher" / "INV5001_10.ZIP";
    };
    hooks.copy.start = [&](uint64_t blocks) {
        steps.push_back("copy target");
        copyBlocks = blocks;
    };
    hooks.copy.block = [&](uint64_t block) { lastBlock = block; };
    const BackupRun r = backUpStocktaking(start, makeDate(2025, 1, 1), hooks);
    ASSERT_EQ(r.outcome, BackupOutcome::Saved) << r.status.text;
    EXPECT_EQ(steps, (std::vector<std::string>{"copy INVSAVE", "pack", "target", "copy target"}));
    EXPECT_EQ(r.archive, start / "TEMP" / "INV5001.ZIP");
    EXPECT_EQ(r.target, root / "Sicher" / "INV5001_10.ZIP");
    EXPECT_EQ(fileBytes(r.target), fileBytes(r.archive));
    const uint64_t size = fs::file_size(r.archive);
    EXPECT_EQ(copyBlocks, size / 1024);
    EXPECT_EQ(lastBlock, (size + 1023) / 1024);
    EXPECT_EQ(iv().currentOrder(), 0);
    EXPECT_EQ(iv().recNo(), 1u);
    EXPECT_TRUE(r.status.text.empty());
}

// The program cut off while the user chooses where the archive goes (the archive in place, the
// copy not begun): the next start tells the copy's step as broken off before it changed a file, and
// where the archive lies; it never tells the backup complete.
TEST_F(BackupArchiveTest, ACutWhileTheTargetIsChosenIsToldAsACopyNotMade) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        BackupRunHooks hooks;
        hooks.target = []() -> std::optional<fs::path> {
            ::kill(::getpid(), SIGKILL);
            return std::nullopt;
        };
        (void)backUpStocktaking(start, makeDate(2025, 1, 1), hooks);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<SettledStep> told = settleInterruptedSteps(start, true);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, FileStep::Kind::BackupCopy);
    EXPECT_TRUE(told[0].beforeAnyFile);
    EXPECT_EQ(told[0].source, start / "TEMP" / "INV5001.ZIP");
    const Bytes text = common::interruptedStepsText(told);
    EXPECT_NE(text.find(cp(u8"Das Archiv der Sicherung liegt als ") +
                        utf8ToCp850((start / "TEMP" / "INV5001.ZIP").u8string())),
              Bytes::npos)
        << text;
    EXPECT_EQ(text.find(cp(u8"vollständig erstellt")), Bytes::npos) << text;
    EXPECT_TRUE(fs::exists(start / "TEMP" / "INV5001.ZIP"));
}

// What goes wrong comes back with the text the dialog shows; nothing is copied after a failure.
TEST_F(BackupArchiveTest, EveryOutcomeWithItsText) {
    const fs::path readOnly = root / "nur-lesen";
    fs::create_directories(readOnly);
    struct Case {
        const char* name;
        BackupOutcome outcome;
        std::string messageStart;  // empty: no message
    };
    const Case cases[] = {
        {"not open", BackupOutcome::NotOpen, cp(u8"Die Didavero-Datei ist nicht geöffnet.")},
        {"no archive", BackupOutcome::NoArchive, "Das Archiv konnte nicht erstellt werden:\r\r"},
        {"no target", BackupOutcome::NoTarget, ""},
        {"not copied", BackupOutcome::NotCopied,
         "Das Archiv konnte nicht nach " + (readOnly / "X.ZIP").string() + " kopiert werden:\r\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open({{.artnum = "A", .ivstk = 1}});
        fs::remove_all(start / "TEMP");
        if (c.outcome == BackupOutcome::NotOpen) db::closeAll();
        if (c.outcome == BackupOutcome::NoArchive) writeFile(start / "TEMP", "a file where the folder belongs");
        bool readOnlyMade = true;
        if (c.outcome == BackupOutcome::NotCopied) readOnlyMade = makeReadOnly(readOnly, true);
        if (!readOnlyMade) {
            makeReadOnly(readOnly, false);
            continue;  // the file system cannot make a folder read-only
        }
        int asked = 0;
        BackupRunHooks hooks;
        hooks.target = [&]() -> std::optional<fs::path> {
            ++asked;
            if (c.outcome == BackupOutcome::NotCopied) return readOnly / "X.ZIP";
            return std::nullopt;
        };
        const BackupRun r = backUpStocktaking(start, makeDate(2025, 1, 1), hooks);
        if (c.outcome == BackupOutcome::NotCopied) makeReadOnly(readOnly, false);
        EXPECT_EQ(r.outcome, c.outcome) << r.status.text;
        EXPECT_EQ(r.status.text.rfind(c.messageStart, 0), 0u) << r.status.text;
        EXPECT_EQ(r.status.text.empty(), c.messageStart.empty()) << r.status.text;
        const bool archiveMade = c.outcome == BackupOutcome::NoTarget || c.outcome == BackupOutcome::NotCopied;
        EXPECT_EQ(asked, archiveMade ? 1 : 0);
        EXPECT_EQ(fs::exists(start / "TEMP" / "INV5001.ZIP"), archiveMade);
        EXPECT_TRUE(fs::is_empty(readOnly));
    }
}

TEST_F(BackupArchiveTest, TheBlockCopyCountsKilobytes) {
    struct Case {
        std::size_t size;
        uint64_t announced;  // whole blocks
        uint64_t last;       // the last block reported
    };
    const Case cases[] = {{0, 0, 0}, {1023, 0, 1}, {1024, 1, 1}, {2500, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string content;
        for (std::size_t i = 0; i < c.size; ++i) content += char(i % 253);
        writeFile(root / "src", content);
        uint64_t announced = 99, last = 0;
        const Status copied = FCOPY(root / "src", root / "dst", start,
                                    {[&](uint64_t n) { announced = n; }, [&](uint64_t b) { last = b; }});
        ASSERT_TRUE(copied.ok()) << copied.text;
        EXPECT_EQ(announced, c.announced);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(fileBytes(root / "dst"), content);
    }
    // A source that is missing: nothing known of its size, the target stays as it was.
    uint64_t announced = 99;
    const Status missing = FCOPY(root / "missing", root / "dst", start, {[&](uint64_t n) { announced = n; }, {}});
    EXPECT_EQ(announced, 0u);
    EXPECT_EQ(missing.code, Status::Code::NotFound);
    EXPECT_EQ(missing.text, utf8ToCp850(fileReason(root / "missing", ENOENT)));
    EXPECT_EQ(fs::file_size(root / "dst"), 2500u);
}

}  // namespace
}  // namespace korvan::domain::exchange::testing
