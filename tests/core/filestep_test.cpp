#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/core/filestep.h"
#include "platform/core/statecheck.h"
#include "platform/core/stepsettling.h"
#include "platform/core/text.h"
#include "tests/core/stepfixture.h"
#include "tests/support/fulldisk.h"
#include "tests/support/powercut.h"
#include "tests/support/settlekills.h"

using namespace korvan;
using namespace korvan::testsupport::steps;

namespace {

class FileStepTree : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/korvan-step-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        start_ = root_ / "start";
        data_ = root_ / "data";
        fs::create_directories(start_);
        fs::create_directories(data_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Every file of a folder with its content.
    static std::map<std::string, std::string> folder(const fs::path& f) {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::directory_iterator(f)) files[e.path().filename().string()] = bytesOf(e.path());
        return files;
    }
    // The old state: a table, a second file, the table's index and another program's index.
    void oldFiles() {
        putBytes(data_ / "TAB.DBF", "old table");
        putBytes(start_ / "SET.XPF", "old settings");
        putBytes(data_ / "TAB1.NTX", "old index");
        putBytes(data_ / "OTHER.NTX", "foreign index");
    }
    // The whole step, new files built under the temporary names.
    Status runStep() {
        FileStep step;
        if (Status s = step.begin(start_, FileStep::Kind::Backup); !s) return s;
        const FileStep::Staged table = step.stage(data_ / "TAB.DBF");
        if (!table) return table.status;
        putBytes(table.temporary, "new table");
        const FileStep::Staged settings = step.stage(start_ / "SET.XPF");
        if (!settings) return settings.status;
        putBytes(settings.temporary, "new settings");
        const FileStep::Staged index = step.stageIndex(data_ / "TAB1.NTX");
        if (!index) return index.status;
        putBytes(index.temporary, "new index");
        if (Status s = step.retire(data_ / "OTHER.NTX"); !s) return s;
        return step.commit();
    }
    std::map<std::string, std::string> oldData() const {
        return {{"TAB.DBF", "old table"}, {"TAB1.NTX", "old index"}, {"OTHER.NTX", "foreign index"}};
    }
    std::map<std::string, std::string> newData() const { return {{"TAB.DBF", "new table"}, {"TAB1.NTX", "new index"}}; }

    fs::path root_, start_, data_;
};

TEST_F(FileStepTree, ACommittedStepLeavesTheNewFilesAndNothingElse) {
    oldFiles();
    ASSERT_TRUE(runStep());
    EXPECT_EQ(folder(data_), newData());
    EXPECT_EQ(folder(start_), (std::map<std::string, std::string>{{"SET.XPF", "new settings"}}));
    EXPECT_TRUE(settleInterruptedSteps(start_).empty());
}

TEST_F(FileStepTree, AStepLeftWithoutCommitChangesNothing) {
    oldFiles();
    {
        FileStep step;
        ASSERT_TRUE(step.begin(start_, FileStep::Kind::Backup));
        const FileStep::Staged table = step.stage(data_ / "TAB.DBF");
        putBytes(table.temporary, "new table");
        const FileStep::Staged copy = step.scratch(start_ / "SET.XPF");
        putBytes(copy.temporary, "scratch");
        ASSERT_TRUE(step.retire(data_ / "OTHER.NTX"));
    }
    EXPECT_EQ(folder(data_), oldData());
    EXPECT_EQ(folder(start_), (std::map<std::string, std::string>{{"SET.XPF", "old settings"}}));
}

TEST_F(FileStepTree, AStagedFileThatWasNeverMadeEndsTheCommitWithTheFilesAsTheyWere) {
    oldFiles();
    FileStep step;
    ASSERT_TRUE(step.begin(start_, FileStep::Kind::Backup));
    const FileStep::Staged table = step.stage(data_ / "TAB.DBF");
    putBytes(table.temporary, "new table");
    ASSERT_TRUE(step.stageIndex(data_ / "TAB1.NTX"));  // its file is never made
    const Status s = step.commit();
    // A missing file is NotFound wherever the file work meets it (fileFailure, status.h).
    EXPECT_EQ(s.code, Status::Code::NotFound);
    EXPECT_NE(s.text.find(cp(u8"die Datei oder der Ordner fehlt")), std::string::npos) << s.text;
    EXPECT_FALSE(step.active());
    EXPECT_EQ(folder(data_), oldData());
}

// A failure is told by the files the step's temporaries stand for: each staged file's, an index's,
// and a scratch file's where it is given; a scratch file without one, and any other file, keep
// their names.
TEST_F(FileStepTree, AFailureNamesTheFilesTheTemporariesStandFor) {
    FileStep step;
    ASSERT_TRUE(step.begin(start_, FileStep::Kind::Backup));
    const FileStep::Staged table = step.stage(data_ / "TAB.DBF");
    const FileStep::Staged index = step.stageIndex(data_ / "TAB.NTX");
    ASSERT_TRUE(table);
    ASSERT_TRUE(index);
    const fs::path memo = fs::path(table.temporary).replace_extension(".dbt");
    ASSERT_TRUE(step.scratchNamed(memo, data_ / "TAB.dbt"));
    ASSERT_TRUE(step.scratchNamed(data_ / "~1_TAB.DBF"));
    const struct {
        std::string text, want;
    } cases[] = {
        {table.temporary.string() + ": voll", (data_ / "TAB.DBF").string() + ": voll"},
        {"(" + index.temporary.string() + ".x)", "(" + (data_ / "TAB.NTX").string() + ")"},
        {memo.string() + " fehlt", (data_ / "TAB.dbt").string() + " fehlt"},
        {(data_ / "~1_TAB.DBF").string() + ": voll", (data_ / "~1_TAB.DBF").string() + ": voll"},
        {(data_ / "TAB.DBF").string() + ": voll", (data_ / "TAB.DBF").string() + ": voll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(step.named(Status::error(Status::Code::Failed, c.text)).text, c.want);
    }
    step.abandon();
    EXPECT_EQ(step.named(Status::error(Status::Code::Failed, cases[0].text)).text, cases[0].want);
}

// A scratch file whose name the caller gives (the memo file a staged table is opened with) goes at
// the step's end, committed or not, and at the next start after a kill; a name that a file holds
// already is refused, and that file stays.
// A record cut after any of its lines holds together for the settling only when each file it
// names lies in a folder it named before: a scratch file or a file set aside in a folder no staged
// file has named yet is a fault of the step that makes it (the record of a kill right after that
// line would read as damaged).
TEST_F(FileStepTree, AFileInAFolderTheRecordHasNotNamedYetIsAFaultOfTheStep) {
    if (!stateChecksOn()) GTEST_SKIP() << "built without KORVAN_STATE_CHECKS";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path other = root_ / "other";
    fs::create_directories(other);
    oldFiles();
    putBytes(other / "MARK.INI", "old mark");
    auto begun = [&](FileStep& step) {
        ASSERT_TRUE(step.begin(start_, FileStep::Kind::Import));
        ASSERT_TRUE(step.stage(data_ / "TAB.DBF"));
    };
    EXPECT_DEATH(
        {
            FileStep step;
            begun(step);
            static_cast<void>(step.scratch(other / "MARK.INI"));
        },
        "state rule broken.*a scratch file lies in a folder the record named before it");
    EXPECT_DEATH(
        {
            FileStep step;
            begun(step);
            static_cast<void>(step.retire(other / "MARK.INI"));
        },
        "state rule broken.*a file set aside lies in a folder the record named before it");
    // Staged there first, the same files are the step's.
    FileStep step;
    begun(step);
    ASSERT_TRUE(step.stage(other / "MARK.INI"));
    EXPECT_TRUE(step.scratch(other / "MARK.INI"));
    EXPECT_TRUE(step.retire(other / "OLD.INI"));
    step.abandon();
    EXPECT_EQ(bytesOf(other / "MARK.INI"), "old mark");
}

TEST_F(FileStepTree, AScratchFileOfAGivenNameGoesWithTheStepAndAfterAKill) {
    // The step with its memo copy; false when a part of it went otherwise.
    auto build = [&](FileStep& step) {
        if (!step.begin(start_, FileStep::Kind::Backup)) return false;
        const FileStep::Staged table = step.stage(data_ / "TAB.DBF");
        if (!table) return false;
        putBytes(table.temporary, "new table");
        if (step.scratchNamed(data_ / "TAB.dbt").code != Status::Code::Failed) return false;
        const fs::path memo = fs::path(table.temporary).replace_extension(".dbt");
        if (!step.scratchNamed(memo)) return false;
        putBytes(memo, "memo copy");
        return true;
    };
    for (const std::string end : {"commit", "abandon", "kill"}) {
        SCOPED_TRACE(end);
        for (const auto& e : fs::directory_iterator(data_)) fs::remove(e.path());
        for (const auto& e : fs::directory_iterator(start_)) fs::remove(e.path());
        oldFiles();
        putBytes(data_ / "TAB.dbt", "someone else's");
        if (end == "kill") {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                FileStep step;
                if (!build(step)) _exit(1);
                ::kill(::getpid(), SIGKILL);
                ::pause();
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(settleInterruptedSteps(start_).size(), 1u);
        } else {
            FileStep step;
            ASSERT_TRUE(build(step));
            if (end == "commit") {
                ASSERT_TRUE(step.commit());
            }
        }
        EXPECT_EQ(folder(data_),
                  (std::map<std::string, std::string>{{"TAB.DBF", end == "commit" ? "new table" : "old table"},
                                                      {"TAB1.NTX", "old index"},
                                                      {"OTHER.NTX", "foreign index"},
                                                      {"TAB.dbt", "someone else's"}}));
        EXPECT_EQ(folder(start_), (std::map<std::string, std::string>{{"SET.XPF", "old settings"}}));
    }
}

// What the writer of a temporary left under the temporary's name and a suffix (an order build's own
// temporary, a table's journal) goes at the next start with the temporary; other names stay.
TEST_F(FileStepTree, WhatAWriterOfATemporaryLeftBesideItGoesAfterAKill) {
    oldFiles();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        FileStep step;
        if (!step.begin(start_, FileStep::Kind::Backup)) _exit(1);
        const FileStep::Staged table = step.stage(data_ / "TAB.DBF");
        const FileStep::Staged index = step.stageIndex(data_ / "TAB1.NTX");
        if (!table || !index) _exit(1);
        putBytes(table.temporary, "new table");
        putBytes(fs::path(table.temporary.string() + ".JRN"), "journal");
        putBytes(fs::path(index.temporary.string() + ".a1B2c3"), "half an index");
        putBytes(data_ / (table.temporary.stem().string() + ".other"), "not the step's");
        ::kill(::getpid(), SIGKILL);
        ::pause();
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_EQ(settleInterruptedSteps(start_).size(), 1u);
    auto files = folder(data_);
    ASSERT_EQ(files.size(), oldData().size() + 1);
    for (const auto& [name, content] : oldData()) EXPECT_EQ(files[name], content) << name;
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const auto& f) { return f.second == "not the step's"; }), 1);
}

TEST_F(FileStepTree, ARecordFolderThatRefusesTheRecordEndsTheStepBeforeAnythingIsMade) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a folder without rights";
    oldFiles();
    fs::permissions(start_, fs::perms::owner_read | fs::perms::owner_exec);
    FileStep step;
    const Status s = step.begin(start_, FileStep::Kind::Backup);
    fs::permissions(start_, fs::perms::owner_all);
    EXPECT_EQ(s.code, Status::Code::Failed);
    EXPECT_FALSE(s.text.empty());
    EXPECT_EQ(folder(data_), oldData());
}

TEST_F(FileStepTree, AFullRecordFolderEndsTheStepBeforeAnythingIsMade) {
    oldFiles();
    const auto answer = testsupport::onTinyDisk(start_, [&] {
        testsupport::fillUp(start_);
        FileStep step;
        const Status s = step.begin(start_, FileStep::Kind::Backup);
        return std::string(s.ok() ? "ok" : "failed") + (fs::is_empty(data_) ? "" : " data kept");
    });
    if (!answer) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(*answer, "failed data kept");
}

// A temporary put on the disk ahead (writeAhead) and written on afterwards is swapped in as last
// written; abandoned, it goes like any other.
TEST_F(FileStepTree, ATemporaryWrittenAheadIsSwappedInAsLastWrittenOrGoes) {
    oldFiles();
    for (const bool commit : {false, true}) {
        FileStep step;
        ASSERT_TRUE(step.begin(start_, FileStep::Kind::Import));
        const FileStep::Staged table = step.stage(data_ / "TAB.DBF");
        ASSERT_TRUE(table);
        putBytes(table.temporary, std::string(1 << 20, 'c'));
        step.writeAhead(table.temporary);
        {
            std::fstream out(table.temporary, std::ios::binary | std::ios::in | std::ios::out);
            out.seekp(1000);
            out << "changed";
        }
        if (!commit) {
            step.abandon();
            EXPECT_EQ(folder(data_), oldData());
            continue;
        }
        ASSERT_TRUE(step.commit());
        const std::string now = bytesOf(data_ / "TAB.DBF");
        ASSERT_EQ(now.size(), size_t(1) << 20);
        EXPECT_EQ(now.substr(995, 17), "cccccchangedccccc");
    }
    EXPECT_TRUE(settleInterruptedSteps(start_).empty());
}

// The files a step replaced or removed give their space back on a thread of their own: the next
// step finds it given back, and so does awaitReleases. On a disk with room for the old files and
// the new ones but not for a third set, every round needs the space the round before gave back.
TEST_F(FileStepTree, TheSpaceOfTheReplacedFilesIsBackBeforeTheNextStep) {
    const auto answer = testsupport::onTinyDisk(
        data_,
        [&] {
            const std::string table(96 * 1024, 't'), index(48 * 1024, 'i');
            putBytes(data_ / "TAB.DBF", table);
            putBytes(data_ / "TAB1.NTX", index);
            const auto freeBytes = [&] {
                struct statvfs v {};
                return ::statvfs(data_.c_str(), &v) == 0 ? uint64_t(v.f_bavail) * v.f_frsize : 0;
            };
            const uint64_t before = freeBytes();
            for (int round = 0; round < 12; ++round) {
                FileStep step;
                if (Status s = step.begin(start_, FileStep::Kind::Backup); !s) return "round " + std::to_string(round);
                const FileStep::Staged t = step.stage(data_ / "TAB.DBF");
                const FileStep::Staged i = step.stageIndex(data_ / "TAB1.NTX");
                if (!t || !i) return "staging in round " + std::to_string(round);
                const std::string mark(1, char('a' + round));
                {
                    std::ofstream out(t.temporary, std::ios::binary);
                    if (!(out << mark << table.substr(1)) || !out.flush())
                        return "no room in round " + std::to_string(round);
                }
                {
                    std::ofstream out(i.temporary, std::ios::binary);
                    if (!(out << mark << index.substr(1)) || !out.flush())
                        return "no room in round " + std::to_string(round);
                }
                if (Status s = step.commit(); !s) return "commit in round " + std::to_string(round);
            }
            awaitReleases();
            const std::string last = bytesOf(data_ / "TAB.DBF");
            return std::string(freeBytes() == before ? "space back" : "space missing") + " " + last.substr(0, 1);
        },
        "320k");
    if (!answer) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(*answer, "space back l");
}

// A process forked while the files of a step are still being given back (a test's child, any fork
// without exec) has no thread to give them back: it owes none, waits for none at its own next step,
// and closes its copies of the held files at once, so that it does not keep their space while it
// lives. The child's alarm ends it should it wait for ever.
TEST_F(FileStepTree, AChildForkedWhileReleasesArePendingOwesNone) {
    static std::atomic<bool> entered{false}, go{false};
    entered = false;
    go = false;
    setReleaseHook([] {
        entered = true;
        while (!go) ::usleep(1000);
    });
    putBytes(data_ / "TAB.DBF", "old table");
    {
        FileStep step;
        ASSERT_TRUE(step.begin(start_, FileStep::Kind::Backup));
        const FileStep::Staged t = step.stage(data_ / "TAB.DBF");
        ASSERT_TRUE(t);
        putBytes(t.temporary, "new table");
        ASSERT_TRUE(step.commit());
    }
    while (!entered) ::usleep(1000);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(60);
        // Its copy of the replaced file is closed already.
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const std::string to = fs::read_symlink(e.path(), ec).string();
            if (to.starts_with(data_.string()) && to.ends_with(" (deleted)")) ::_exit(2);
        }
        awaitReleases();
        FileStep step;
        if (!step.begin(start_, FileStep::Kind::Backup)) ::_exit(3);
        step.abandon();
        ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    go = true;
    awaitReleases();
    setReleaseHook(nullptr);
    EXPECT_TRUE(WIFEXITED(status)) << "the child waited for its parent's releases";
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_EQ(bytesOf(data_ / "TAB.DBF"), "new table");
}

// Every file of a folder copied and put back in its place, as cp -a of the folder does it: the same
// bytes under a new inode.
void copyBack(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder)) {
        const fs::path copy = e.path().string() + ".copy";
        fs::copy_file(e.path(), copy);
        fs::rename(copy, e.path());
    }
}

// The record as the previous version wrote it with the inode of the main file alone: "K1", staged
// files without their targets' identities, no copies or identities, and the main file's inode
// (from its identity) in an M line right before W.
std::string previousVersionRecord(const std::string& record) {
    std::istringstream in(record);
    std::string out, inode;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("K2 ")) {
            // The previous version's head holds no length.
            out += "K1 " + line.substr(3, line.rfind(' ') - 3) + "\n";
        } else if (line.starts_with("S ")) {
            const size_t second = line.find('\t', line.find('\t') + 1);
            out += line.substr(0, second) + "\n";
        } else if (line.starts_with("J ") && inode.empty()) {
            const size_t i = line.find("\ti=") + 3;
            inode = line.substr(i, line.find('\t', i) - i);
        } else if (line == "W") {
            out += "M 0\t" + inode + "\nW\n";
        } else if (!line.starts_with("C ") && !line.starts_with("J ") && !line.starts_with("O ")) {
            out += line + "\n";
        }
    }
    return out;
}

// A step killed after its main file was in place and before the record said so, then its folders
// copied back (new inodes) before the next start: the file at the target is known as the staged one
// by its size and the bytes where it differs from the old one (the same size here), so the step is
// completed. The old file's bytes at the target say it never took effect, and a record of an
// older version (the inode alone) settles as before.
TEST_F(FileStepTree, AMainFileUnderANewInodeIsKnownByWhatItHolds) {
    const struct {
        const char* what;
        bool oldBytesAtTarget;
        bool inodeAlone;
        bool tookEffect;
    } cases[] = {
        {"the new file copied back", false, false, true},
        {"the old file's bytes at the target", true, false, false},
        {"a record with the inode alone", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path& f : {data_, start_})
            for (const auto& e : fs::directory_iterator(f)) fs::remove(e.path());
        oldFiles();
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            setStepActHook(KillAfterMainRename::hook);
            (void)runStep();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(testsupport::killed(status));
        ASSERT_EQ(bytesOf(data_ / "TAB.DBF"), "new table");
        copyBack(data_);
        copyBack(start_);
        if (c.oldBytesAtTarget) putBytes(data_ / "TAB.DBF", "old table");
        if (c.inodeAlone) {
            for (const auto& e : fs::directory_iterator(start_)) {
                if (!e.path().filename().string().starts_with("STEP-")) continue;
                const std::string record = previousVersionRecord(bytesOf(e.path()));
                ASSERT_NE(record.find("\nM 0\t"), std::string::npos) << record;
                putBytes(e.path(), record);
            }
        }
        const std::vector<SettledStep> settled = settleInterruptedSteps(start_);
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_EQ(settled[0].tookEffect, c.tookEffect);
        EXPECT_TRUE(settled[0].status);
        EXPECT_EQ(bytesOf(start_ / "SET.XPF"), c.tookEffect ? "new settings" : "old settings");
    }
}

// ---- What the settling can prove

// The step with a backup killed right after its main file was renamed into place, then another
// program at work before the next start: the start completes the step only when the new file is
// shown in place, takes it back only when the old one is, and else touches nothing that holds
// data: the file in place stays, the step's copy of the old file is kept under a name it answers,
// and nothing is said to be where it is not.
TEST_F(FileStepTree, AFileInPlaceThatIsNeitherTheOldNorTheNewOneKeepsTheCopyOfBefore) {
    const fs::path table = data_ / "TAB.DBF", backup = start_ / "SAVE" / "GEN0.DBF";
    const fs::path kept = start_ / "SAVE" / "GEN0_VORHER.DBF";
    std::string foreignFirst = oldTable(), foreignAt = newTable();
    foreignFirst[10] = 'x';  // the old file with a byte changed in its first block
    foreignAt[4100] = 'x';   // the new file with a byte changed in the block where it differs
    const struct {
        const char* what;
        std::string atTarget;  // put in place of the table (a new inode); "" the table as the kill left it
        bool backupTaken;      // the backup's temporary removed by another program
        bool tookEffect, unproven;
        std::map<std::string, std::string> save;  // the backup folder afterwards
    } cases[] = {
        {"nothing touched", "", false, true, false, {{"GEN0.DBF", oldTable()}}},
        {"the new file copied back", newTable(), false, true, false, {{"GEN0.DBF", oldTable()}}},
        {"the old file copied back", oldTable(), false, false, false, {}},
        {"the backup taken away", "", true, true, false, {}},
        {"the old file with a byte changed in its first block",
         foreignFirst,
         false,
         false,
         true,
         {{"GEN0_VORHER.DBF", oldTable()}}},
        {"the new file with a byte changed where it differs",
         foreignAt,
         false,
         false,
         true,
         {{"GEN0_VORHER.DBF", oldTable()}}},
        {"the old file changed and the backup taken away", foreignFirst, true, false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(cutOffWithAnotherProgramAtWork(start_, data_, c.atTarget, c.backupTaken));
        const std::vector<SettledStep> settled = settleInterruptedSteps(start_);
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_TRUE(settled[0].status) << settled[0].status.text;
        EXPECT_EQ(settled[0].tookEffect, c.tookEffect);
        EXPECT_EQ(settled[0].unproven, c.unproven);
        // The table is the new one, the old one, or what the other program put there, untouched.
        EXPECT_EQ(bytesOf(table), c.atTarget.empty() ? newTable() : c.atTarget);
        std::map<std::string, std::string> save;
        if (fs::is_directory(start_ / "SAVE")) save = folder(start_ / "SAVE");
        EXPECT_EQ(save, c.save);
        // Told only of what is there: the backup it completed, or the copy of before it kept.
        EXPECT_EQ(settled[0].missing,
                  c.tookEffect && c.backupTaken ? std::vector<fs::path>{backup} : std::vector<fs::path>{});
        EXPECT_EQ(settled[0].before, c.save.count("GEN0_VORHER.DBF") ? kept : fs::path());
        EXPECT_TRUE(settled[0].kept.empty());
        EXPECT_EQ(settled[0].found, c.unproven ? table : fs::path());
        EXPECT_TRUE(settleInterruptedSteps(start_).empty());
    }
}

// The same cut-off step with another program's work in place, and then the start's settling killed
// before each of its own acts (a line of its record flushed, a rename, a removal) and a second
// start after it: whatever the first start got done, the file another program put in place stays
// as it is, the bytes of the old table are never without a name (the table itself, the backup, or
// the copy kept beside it), and what the start that completes the settling tells matches the files.
TEST_F(FileStepTree, ASettlingKilledAtEachActNeverLosesTheCopyOfBefore) {
    const fs::path table = data_ / "TAB.DBF", backup = start_ / "SAVE" / "GEN0.DBF";
    const fs::path kept = start_ / "SAVE" / "GEN0_VORHER.DBF";
    std::string foreign = oldTable();
    foreign[10] = 'x';
    const struct {
        const char* what;
        std::string atTarget;  // put in place of the table; "" the table as the kill left it
        bool backupTaken;
        std::string table;  // the table afterwards
        fs::path oldBytes;  // where the old table's bytes are afterwards (none: taken away)
    } cases[] = {
        {"nothing touched", "", false, newTable(), backup},
        {"the old file copied back", oldTable(), false, oldTable(), table},
        {"the backup taken away", "", true, newTable(), {}},
        {"another program's file in place", foreign, false, foreign, kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(cutOffWithAnotherProgramAtWork(start_, data_, c.atTarget, c.backupTaken));
        int status = 0;
        testsupport::KeptFolder keptData(data_), keptStart(start_);
        keptData.keep();
        keptStart.keep();
        long settlings = 0;
        for (long at = 1;; ++at) {
            SCOPED_TRACE("the settling killed before act " + std::to_string(at));
            keptData.put();
            keptStart.put();
            status = testsupport::inChild(at, {}, [&](int) {
                (void)settleInterruptedSteps(start_, true);
                forgetShownSteps(start_);
            });
            const bool whole = !testsupport::killed(status);
            const std::vector<SettledStep> told = settleInterruptedSteps(start_, true);
            forgetShownSteps(start_);
            ++settlings;
            EXPECT_EQ(bytesOf(table), c.table);
            if (!c.oldBytes.empty()) {
                EXPECT_EQ(bytesOf(c.oldBytes), oldTable());
            }
            EXPECT_TRUE(settleInterruptedSteps(start_).empty());
            ASSERT_LE(told.size(), 1u);
            for (const SettledStep& s : told) {
                EXPECT_TRUE(s.status) << s.status.text;
                EXPECT_EQ(s.tookEffect, c.table == newTable());
                EXPECT_EQ(s.unproven, c.oldBytes == kept);
                EXPECT_EQ(s.before, c.oldBytes == kept ? kept : fs::path());
                EXPECT_TRUE(s.kept.empty());
                EXPECT_EQ(s.missing, c.backupTaken ? std::vector<fs::path>{backup} : std::vector<fs::path>{});
            }
            if (whole) {
                EXPECT_TRUE(told.empty());
                break;
            }
            ASSERT_LT(at, 200) << "the settling never ended";
        }
        EXPECT_GT(settlings, 3);
    }
}

// A record that does not hold together (a bit flipped in a name, a line of no known kind, a file
// outside the step's folders, a damaged head or identity): nothing is renamed or removed for it,
// the record stays, and the settling says it is damaged. A line cut off at the end is no damage:
// what it would have named was never made.
TEST_F(FileStepTree, ADamagedRecordRenamesAndRemovesNothing) {
    const std::string table = (data_ / "TAB.DBF").string(), tableTmp = (data_ / "TAB.DBF.1.tmp").string();
    const std::string settings = (start_ / "SET.XPF").string(), settingsTmp = (start_ / "SET.XPF.2.tmp").string();
    const std::string index = (data_ / "TAB1.NTX").string(), indexOld = (data_ / "TAB1.NTX.4.old").string();
    auto record = [&](const std::string& head, const std::string& s1, const std::string& s2, const std::string& r,
                      const std::string& extra, const std::string& m) {
        return head + "\nS " + s1 + "\nS " + s2 + "\nR " + r + "\n" + extra + m + "\nW\n";
    };
    const std::string k = "K1 backup", s1 = table + "\t" + tableTmp, s2 = settings + "\t" + settingsTmp,
                      r = index + "\t" + indexOld;
    const struct {
        const char* what;
        std::string head, s1, s2, r, extra, m;
        bool damaged;
    } cases[] = {
        {"a whole record", k, s1, s2, r, "", "M 0\t1", false},
        {"a bit flipped in a target", k, table.substr(0, table.size() - 1) + "G\t" + tableTmp, s2, r, "", "M 0\t1",
         true},
        {"a bit flipped in a temporary", k, s1, settings + "\t" + (start_ / "SET.XPE.2.tmp").string(), r, "", "M 0\t1",
         true},
        {"a file set aside into another folder", k, s1, s2, index + "\t" + (start_ / "TAB1.NTX.4.old").string(), "",
         "M 0\t1", true},
        {"a scratch file that is no temporary", k, s1, s2, r, "T \t" + index + "\n", "M 0\t1", true},
        {"a folder made above none of its files", k, s1, s2, r, "D " + (root_ / "elsewhere").string() + "\t\n",
         "M 0\t1", true},
        {"a folder made in the start folder, nothing staged in it yet", k, s1, s2, r,
         "D " + (start_ / "SAVE").string() + "\t\nD " + (start_ / "SAVE" / "OLD").string() + "\t\n", "M 0\t1", false},
        {"a folder made in a folder made above none of its files", k, s1, s2, r,
         "D " + (root_ / "elsewhere").string() + "\t\nD " + (root_ / "elsewhere" / "in").string() + "\t\n", "M 0\t1",
         true},
        {"a line of no known kind", k, s1, s2, r, "Q " + index + "\t" + indexOld + "\n", "M 0\t1", true},
        {"a damaged head", "J1 backup", s1, s2, r, "", "M 0\t1", true},
        {"a damaged identity", k, s1, s2, r, "", "M 0\tl", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path& f : {data_, start_})
            for (const auto& e : fs::directory_iterator(f)) fs::remove_all(e.path());
        // The step in effect: its table in place, the settings still to move in, the index aside.
        putBytes(table, "new table");
        putBytes(settings, "old settings");
        putBytes(settingsTmp, "new settings");
        putBytes(indexOld, "old index");
        putBytes(index, "someone's index");
        struct stat st {};
        ASSERT_EQ(::lstat(table.c_str(), &st), 0);
        std::string m = c.m;
        if (m == "M 0\t1") m = "M 0\t" + std::to_string(st.st_ino);
        const fs::path rec = start_ / "STEP-0000000000000001.LOG";
        putBytes(rec, record(c.head, c.s1, c.s2, c.r, c.extra, m));
        const auto data = folder(data_);
        const auto start = folder(start_);
        const std::vector<SettledStep> settled = settleInterruptedSteps(start_);
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_EQ(settled[0].damaged, c.damaged);
        if (c.damaged) {
            EXPECT_FALSE(settled[0].status);
            EXPECT_NE(settled[0].status.text.find(rec.string()), std::string::npos) << settled[0].status.text;
            EXPECT_EQ(folder(data_), data);
            EXPECT_EQ(folder(start_), start);
        } else {
            EXPECT_TRUE(settled[0].status);
            EXPECT_TRUE(settled[0].tookEffect);
            EXPECT_EQ(bytesOf(settings), "new settings");
            EXPECT_FALSE(fs::exists(rec));
        }
    }
}

// The step with a backup under a power cut: killed before each of its acts in turn (and once run to
// its end), then every name change not flushed after it is lost, and the start settles what is
// left. The files are the old ones or the new ones with the backup of the old table in place, the
// start says which (a step told done is never told again), and no file holds less than before.
TEST_F(FileStepTree, APowerCutLosesNoNameTheStartOrTheUserReliesOn) {
    const fs::path journal = root_ / "journal", table = data_ / "TAB.DBF", backup = start_ / "SAVE" / "GEN0.DBF";
    int old = 0, whole = 0, done = 0;
    for (long at = 1;; ++at) {
        SCOPED_TRACE("killed before act " + std::to_string(at));
        for (const fs::path& f : {data_, start_})
            for (const auto& e : fs::directory_iterator(f)) fs::remove_all(e.path());
        putBytes(table, oldTable());
        putBytes(data_ / "TAB1.NTX", "old index");
        const int status =
            testsupport::PowerCut::inChild(journal, root_, at, [&] { return runStepWithBackup(start_, data_).ok(); });
        const bool ended = !testsupport::killed(status);
        if (ended) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        const std::vector<std::string> lost = testsupport::PowerCut::lose();
        std::string losses;
        for (const std::string& l : lost) losses += l + "; ";
        SCOPED_TRACE("lost: " + losses);
        const std::vector<SettledStep> settled = settleInterruptedSteps(start_);
        ASSERT_LE(settled.size(), 1u);
        for (const SettledStep& s : settled) {
            EXPECT_TRUE(s.status) << s.status.text;
            EXPECT_FALSE(s.unproven);
            EXPECT_TRUE(s.missing.empty());
        }
        if (bytesOf(table) == newTable()) {
            ++whole;
            EXPECT_EQ(bytesOf(backup), oldTable());
            EXPECT_TRUE(settled.empty() || settled[0].tookEffect);
        } else {
            ++old;
            EXPECT_EQ(bytesOf(table), oldTable());
            EXPECT_FALSE(fs::exists(start_ / "SAVE"));
            EXPECT_TRUE(settled.empty() || !settled[0].tookEffect);
        }
        if (ended) {
            // Told done: nothing is settled afterwards, whatever the cut lost.
            ++done;
            EXPECT_TRUE(settled.empty());
            EXPECT_EQ(bytesOf(table), newTable());
            break;
        }
        ASSERT_LT(at, 500) << "the step never ended";
    }
    EXPECT_GT(old, 0);
    EXPECT_GT(whole, 1);
    EXPECT_EQ(done, 1);
}

// The record of a step cut off at each point of its life, written as the step writes it, and what
// the next start makes of it.
TEST_F(FileStepTree, ACutOffStepIsTakenBackBeforeItsMainFileMovedAndCompletedAfter) {
    const std::string table = (data_ / "TAB.DBF").string(), tableTmp = (data_ / "TAB.DBF.1.tmp").string();
    const std::string settings = (start_ / "SET.XPF").string(), settingsTmp = (start_ / "SET.XPF.2.tmp").string();
    const std::string index = (data_ / "TAB1.NTX").string(), indexTmp = (data_ / "TAB1.NTX.3.tmp").string();
    const std::string indexOld = (data_ / "TAB1.NTX.4.old").string();
    const std::string record = "K1 backup\nS " + table + "\t" + tableTmp + "\nS " + settings + "\t" + settingsTmp +
                               "\nI " + index + "\t" + indexTmp + "\nR " + index + "\t" + indexOld + "\n";
    const struct {
        const char* when;
        bool swapping;
        std::set<std::string> moved;  // what the swap had done: "aside", "table", "settings", "index"
        bool tookEffect;
        std::map<std::string, std::string> data;
        std::string settings;
    } cases[] = {
        {"building", false, {}, false, {{"TAB.DBF", "old table"}, {"TAB1.NTX", "old index"}}, "old settings"},
        {"swap begun", true, {}, false, {{"TAB.DBF", "old table"}, {"TAB1.NTX", "old index"}}, "old settings"},
        {"index set aside",
         true,
         {"aside"},
         false,
         {{"TAB.DBF", "old table"}, {"TAB1.NTX", "old index"}},
         "old settings"},
        {"main file moved", true, {"aside", "table"}, true, {{"TAB.DBF", "new table"}}, "new settings"},
        {"second file moved", true, {"aside", "table", "settings"}, true, {{"TAB.DBF", "new table"}}, "new settings"},
        {"index moved",
         true,
         {"aside", "table", "settings", "index"},
         true,
         {{"TAB.DBF", "new table"}, {"TAB1.NTX", "new index"}},
         "new settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        for (const auto& e : fs::directory_iterator(data_)) fs::remove(e.path());
        for (const auto& e : fs::directory_iterator(start_)) fs::remove(e.path());
        putBytes(table, "old table");
        putBytes(settings, "old settings");
        putBytes(index, "old index");
        putBytes(tableTmp, "new table");
        putBytes(settingsTmp, "new settings");
        putBytes(indexTmp, "new index");
        struct stat staged {};
        ASSERT_EQ(::lstat(tableTmp.c_str(), &staged), 0);
        putBytes(start_ / "STEP-0000000000000001.LOG",
                 record + (c.swapping ? "M 0\t" + std::to_string(staged.st_ino) + "\nW\n" : ""));
        if (c.moved.count("aside")) fs::rename(index, indexOld);
        if (c.moved.count("table")) fs::rename(tableTmp, table);
        if (c.moved.count("settings")) fs::rename(settingsTmp, settings);
        if (c.moved.count("index")) fs::rename(indexTmp, index);

        const std::vector<SettledStep> settled = settleInterruptedSteps(start_);
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_EQ(settled[0].kind, FileStep::Kind::Backup);
        EXPECT_EQ(settled[0].tookEffect, c.tookEffect);
        EXPECT_TRUE(settled[0].status);
        EXPECT_EQ(folder(data_), c.data);
        EXPECT_EQ(folder(start_), (std::map<std::string, std::string>{{"SET.XPF", c.settings}}));
    }
}

// A folder made for the step, and what the writer of a temporary made beside it (its own
// temporary, a journal) or under a name of its own: after an abandon, a cut-off step taken back, or one completed.
TEST_F(FileStepTree, AFolderTheStepMadeAndTheWritersLeftoversGoUnlessTheStepTookEffect) {
    const fs::path save = start_ / "SAVE" / "GEN";
    auto begin = [&](FileStep& step, fs::path& temporary) {
        ASSERT_TRUE(step.begin(start_, FileStep::Kind::Backup));
        const FileStep::Staged table = step.stage(data_ / "TAB.DBF");
        ASSERT_TRUE(table);
        temporary = table.temporary;
        putBytes(temporary, "new table");
        putBytes(fs::path(temporary.string() + ".JRN"), "journal");
        putBytes(fs::path(temporary.string() + ".a1B2c3"), "a writer's temporary");
        putBytes(temporary.parent_path() / ("." + temporary.filename().string() + ".d4E5f6"), "a hidden one");
        ASSERT_TRUE(step.scratchNamed(data_ / "~1_TAB.DBF"));
        putBytes(data_ / "~1_TAB.DBF", "an engine's temporary of its own name");
        ASSERT_TRUE(step.folder(save));
        ASSERT_TRUE(fs::is_directory(save));
        const FileStep::Staged copy = step.stage(save / "GEN0.DBF");
        ASSERT_TRUE(copy);
        putBytes(copy.temporary, "copy");
    };
    const struct {
        const char* how;
        bool kill;      // the step is cut off (a child killed) instead of abandoned in this process
        bool commit;    // committed before the cut
        bool newFiles;  // the new table, the folder and its file are there afterwards
    } cases[] = {{"abandoned", false, false, false},
                 {"cut off before the swap", true, false, false},
                 {"committed", false, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        fs::remove_all(start_);
        fs::create_directories(start_);
        for (const auto& e : fs::directory_iterator(data_)) fs::remove(e.path());
        putBytes(data_ / "TAB.DBF", "old table");
        if (c.kill) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                FileStep step;
                fs::path temporary;
                begin(step, temporary);
                ::kill(::getpid(), SIGKILL);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            const std::vector<SettledStep> settled = settleInterruptedSteps(start_);
            ASSERT_EQ(settled.size(), 1u);
            EXPECT_FALSE(settled[0].tookEffect);
            EXPECT_TRUE(settled[0].status);
        } else {
            FileStep step;
            fs::path temporary;
            begin(step, temporary);
            if (c.commit) ASSERT_TRUE(step.commit());
            else step.abandon();
        }
        EXPECT_EQ(folder(data_),
                  (std::map<std::string, std::string>{{"TAB.DBF", c.newFiles ? "new table" : "old table"}}));
        if (c.newFiles) {
            EXPECT_EQ(folder(save), (std::map<std::string, std::string>{{"GEN0.DBF", "copy"}}));
        } else {
            EXPECT_FALSE(fs::exists(start_ / "SAVE"));
        }
        EXPECT_TRUE(settleInterruptedSteps(start_).empty());
    }
}

TEST_F(FileStepTree, ARecordALiveStepHoldsIsLeftAlone) {
    oldFiles();
    FileStep step;
    ASSERT_TRUE(step.begin(start_, FileStep::Kind::Backup));
    const FileStep::Staged table = step.stage(data_ / "TAB.DBF");
    putBytes(table.temporary, "new table");
    EXPECT_TRUE(settleInterruptedSteps(start_).empty());
    EXPECT_EQ(bytesOf(table.temporary), "new table");
    ASSERT_TRUE(step.commit());
    EXPECT_EQ(bytesOf(data_ / "TAB.DBF"), "new table");
}

// What a kill left of a file written whole under a temporary name goes once no step is left to
// settle; anything else that only looks like it stays, and so does everything while a record
// remains (its settling may still need its temporaries).
TEST_F(FileStepTree, AWholeFileWritesTemporaryGoesOnceNoStepIsLeft) {
    putBytes(start_ / "SET.XPF", "settings");
    const std::vector<std::pair<std::string, bool>> names = {
        {"SET.XPF.0123456789abcdef.tmp", true},   // a settings save killed before its rename
        {"A.fedcba9876543210.tmp", true},         // any file's
        {"SET.XPF.0123456789ABCDEF.tmp", false},  // not ours: upper-case digits
        {"SET.XPF.0123456789abcde.tmp", false},   // fifteen digits
        {"SET.XPF.0123456789abcdeg.tmp", false},  // not a hex digit
        {".0123456789abcdef.tmp", false},         // no name before the digits
        {"SET.XPF.tmp", false},
        {"SET.XPF.0123456789abcdef.old", false},  // a step's retired file
        {"SET.XPF.0123456789abcdef.tmp.bak", false},
    };
    for (const auto& [name, ours] : names) putBytes(start_ / name, "left");
    fs::create_directory(start_ / "D.0123456789abcdef.tmp");
    putBytes(start_ / "STEP-0123456789abcdef.LOG", "");

    EXPECT_TRUE(removeLeftTemporaries(start_, start_).empty()) << "a record is left";
    EXPECT_EQ(folder(start_).size(), names.size() + 3);

    fs::remove(start_ / "STEP-0123456789abcdef.LOG");
    std::vector<fs::path> removed = removeLeftTemporaries(start_, start_);
    std::sort(removed.begin(), removed.end());
    std::vector<fs::path> wanted;
    for (const auto& [name, ours] : names)
        if (ours) wanted.push_back(start_ / name);
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(removed, wanted);
    for (const auto& [name, ours] : names) EXPECT_EQ(fs::exists(start_ / name), !ours) << name;
    EXPECT_TRUE(fs::is_directory(start_ / "D.0123456789abcdef.tmp"));
    EXPECT_EQ(bytesOf(start_ / "SET.XPF"), "settings");
}

// A step killed at random moments: after the settle every file is old or every file is new (an
// index new or missing), and nothing of the step is left.
TEST_F(FileStepTree, AKillAtAnyMomentLeavesTheOldFilesOrTheNewOnes) {
    // How long the step takes here.
    oldFiles();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(runStep());
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    // The kills fall anywhere in it and a little after. A loaded machine runs the step slower than the
    // measured run: the range widens until kills have fallen after the swap too, and kills right after
    // the start are added until one fell before it.
    unsigned range = unsigned(span.count()) * 5 / 4 + 200;
    std::mt19937 rng(4711);
    int old = 0, done = 0;
    for (int round = 0; round < 300 || ((old == 0 || done == 0) && round < 1500); ++round) {
        if (round >= 300 && round % 100 == 0 && done == 0) range *= 2;
        const unsigned delay = round >= 300 && old == 0 && round % 2 == 0 ? 0 : unsigned(rng() % range);
        for (const auto& e : fs::directory_iterator(data_)) fs::remove(e.path());
        for (const auto& e : fs::directory_iterator(start_)) fs::remove(e.path());
        oldFiles();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Killed at any point: what the step left is read from the files, not from its answer.
            static_cast<void>(runStep());
            _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const std::vector<SettledStep> settled = settleInterruptedSteps(start_);
        ASSERT_LE(settled.size(), 1u);
        for (const SettledStep& s : settled) EXPECT_TRUE(s.status);
        const auto data = folder(data_);
        const auto start = folder(start_);
        if (data.at("TAB.DBF") == "old table") {
            ++old;
            EXPECT_EQ(data, oldData());
            EXPECT_EQ(start, (std::map<std::string, std::string>{{"SET.XPF", "old settings"}}));
            if (!settled.empty()) {
                EXPECT_FALSE(settled[0].tookEffect);
            }
        } else {
            ++done;
            std::map<std::string, std::string> expected = newData();
            if (!data.count("TAB1.NTX")) expected.erase("TAB1.NTX");
            EXPECT_EQ(data, expected);
            EXPECT_EQ(start, (std::map<std::string, std::string>{{"SET.XPF", "new settings"}}));
            if (!settled.empty()) {
                EXPECT_TRUE(settled[0].tookEffect);
            }
        }
    }
    // Both ends were reached, so the kills fell before and after the swap.
    EXPECT_GT(old, 0);
    EXPECT_GT(done, 0);
}

// ---- Two kills in a row: the step, then the next start's settling, each before one of its acts.

// After a kill of the step before each of its acts and a kill of the settling before each of its
// own, the third start finds every file as before the step or every file as the whole step leaves
// it (an index new or missing), and what it tells matches: took effect exactly when the new files
// are in place. Also when the swap fails (its main rename, or the setting aside of an index) and
// the step is killed while it undoes itself.
TEST_F(FileStepTree, TwoKillsInARowEndInTheOldFilesOrTheNewOnesAndTheTruthIsTold) {
    const struct {
        const char* how;
        std::string failRename;  // the step's renames onto names that begin so fail
    } cases[] = {
        {"a swap that goes through", ""},
        {"the main rename fails", "TAB.DBF"},
        {"setting aside the foreign index fails", "OTHER.NTX."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        int old = 0, done = 0;
        auto fresh = [&] {
            for (const fs::path& f : {data_, start_})
                for (const auto& e : fs::directory_iterator(f)) fs::remove_all(e.path());
            oldFiles();
        };
        auto check = [&](const std::string& at, const std::vector<SettledStep>& told) {
            const auto data = folder(data_);
            const auto start = folder(start_);
            std::map<std::string, std::string> withoutIndex = newData();
            withoutIndex.erase("TAB1.NTX");
            const bool isOld =
                data == oldData() && start == std::map<std::string, std::string>{{"SET.XPF", "old settings"}};
            const bool isNew = (data == newData() || data == withoutIndex) &&
                               start == std::map<std::string, std::string>{{"SET.XPF", "new settings"}};
            ASSERT_TRUE(isOld || isNew) << at << ": neither the old files nor the new ones";
            (isOld ? old : done) += 1;
            if (!c.failRename.empty()) {
                EXPECT_TRUE(isOld) << at << ": a failed swap took effect";
            }
            ASSERT_LE(told.size(), 1u) << at;
            for (const SettledStep& s : told) {
                EXPECT_EQ(s.kind, FileStep::Kind::Backup) << at;
                EXPECT_TRUE(s.status) << at;
                EXPECT_EQ(s.tookEffect, isNew) << at << ": told the opposite of what the files are";
            }
        };
        const long runs = testsupport::killStepThenSettling(
            {data_, start_}, start_, fresh, [&] { (void)runStep(); }, c.failRename, check);
        EXPECT_GT(runs, 20);
        EXPECT_GT(old, 0);
        if (c.failRename.empty()) {
            EXPECT_GT(done, 0);
        }
    }
}

// The decision the settling writes into the record (after the last whole line: a line cut off
// while it was written is dropped) is carried out by every later settling, whatever the files
// look like by then.
TEST_F(FileStepTree, TheSettlingsDecisionIsWrittenBeforeItActsAndFollowedAfterwards) {
    oldFiles();
    const fs::path tableTmp = data_ / "TAB.DBF.1.tmp", settingsTmp = start_ / "SET.XPF.2.tmp";
    putBytes(tableTmp, "new table");
    putBytes(settingsTmp, "new settings");
    struct stat st {};
    ASSERT_EQ(::lstat(tableTmp.c_str(), &st), 0);
    const fs::path record = start_ / "STEP-0000000000000001.LOG";
    // The swap began; the step was killed before its main rename, and in the middle of a line.
    putBytes(record, "K1 convert\nS " + (data_ / "TAB.DBF").string() + "\t" + tableTmp.string() + "\nS " +
                         (start_ / "SET.XPF").string() + "\t" + settingsTmp.string() + "\nM 0\t" +
                         std::to_string(st.st_ino) + "\nW\nT \t" + (data_ / "TAB.DBF").string());
    // The settling killed right after it wrote its decision.
    const int status = testsupport::inChild(2, {}, [&](int) { settleInterruptedSteps(start_); });
    ASSERT_TRUE(testsupport::killed(status)) << status;
    const std::string text = bytesOf(record);
    ASSERT_TRUE(text.ends_with("\nW\nU\n")) << text;
    // Whatever happens to the files meanwhile, the next settling follows the decision.
    const std::vector<SettledStep> settled = settleInterruptedSteps(start_);
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].kind, FileStep::Kind::Convert);
    EXPECT_FALSE(settled[0].tookEffect);
    EXPECT_TRUE(settled[0].status);
    EXPECT_EQ(folder(data_), oldData());
    EXPECT_EQ(folder(start_), (std::map<std::string, std::string>{{"SET.XPF", "old settings"}}));
}

// A record an older version of the program left (no inode of the main file, no decision): the
// swap had begun and the main file's temporary is gone. The step took effect when the file at the
// target was made after the record (the staged file renamed there), not when it is the file of
// before (the temporary removed by a step that undid itself and was cut off).
TEST_F(FileStepTree, AnOlderVersionsRecordIsDecidedByWhenTheMainFileWasMade) {
    struct statx probe {};
    putBytes(root_ / "probe", "x");
    if (::statx(AT_FDCWD, (root_ / "probe").c_str(), 0, STATX_BTIME, &probe) != 0 || !(probe.stx_mask & STATX_BTIME))
        GTEST_SKIP() << "this file system keeps no birth times";
    const struct {
        const char* how;
        bool renamed;  // the staged main file is at the target; else its temporary was removed
    } cases[] = {{"the main file was renamed into place", true}, {"the main file's temporary was removed", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        for (const fs::path& f : {data_, start_})
            for (const auto& e : fs::directory_iterator(f)) fs::remove_all(e.path());
        oldFiles();
        const fs::path tableTmp = data_ / "TAB.DBF.1.tmp", settingsTmp = start_ / "SET.XPF.2.tmp";
        const fs::path foreignAside = data_ / "OTHER.NTX.3.old";
        // The record is made before the step builds its files (a file system clock tick apart).
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        putBytes(start_ / "STEP-0000000000000001.LOG",
                 "K1 zero\nS " + (data_ / "TAB.DBF").string() + "\t" + tableTmp.string() + "\nS " +
                     (start_ / "SET.XPF").string() + "\t" + settingsTmp.string() + "\nR " +
                     (data_ / "OTHER.NTX").string() + "\t" + foreignAside.string() + "\nW\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        putBytes(tableTmp, "new table");
        putBytes(settingsTmp, "new settings");
        fs::rename(data_ / "OTHER.NTX", foreignAside);
        if (c.renamed) fs::rename(tableTmp, data_ / "TAB.DBF");
        else fs::remove(tableTmp);
        const std::vector<SettledStep> settled = settleInterruptedSteps(start_);
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_EQ(settled[0].kind, FileStep::Kind::Zero);
        EXPECT_EQ(settled[0].tookEffect, c.renamed);
        EXPECT_TRUE(settled[0].status);
        if (c.renamed) {
            EXPECT_EQ(folder(data_),
                      (std::map<std::string, std::string>{{"TAB.DBF", "new table"}, {"TAB1.NTX", "old index"}}));
            EXPECT_EQ(folder(start_), (std::map<std::string, std::string>{{"SET.XPF", "new settings"}}));
        } else {
            EXPECT_EQ(folder(data_), oldData());
            EXPECT_EQ(folder(start_), (std::map<std::string, std::string>{{"SET.XPF", "old settings"}}));
        }
    }
}

}  // namespace
