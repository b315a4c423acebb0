// The settling of cut-off whole steps: its decision over what it read (the table at the head of
// stepsettling.cpp), and on real files that it decides only from what is on the disk after its
// flushes, moves nothing over a file it did not make, keeps the data of before where it cannot
// prove it in a file that stays, tells a step whose record could not take its told name again,
// and keeps the data of before of a damaged record out of the names a clearing removes.

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/filestep.h"
#include "platform/core/stepsettling.h"
#include "platform/core/temporaries.h"
#include "tests/core/stepfixture.h"
#include "tests/support/asnobody.h"
#include "tests/support/fileholder.h"
#include "tests/support/powercut.h"
#include "tests/support/settlekills.h"

using namespace korvan;
using namespace korvan::testsupport::steps;

namespace {

namespace settle = korvan::settling;

// ---- The decision, over readings made by hand

// A reading of a record of this version whose step staged a main file, the copy of the file it
// replaces, a new second file, an index, and set aside an old index and a backup generation, in a
// folder it made; every file there, every target the file it replaces.
settle::Reading aStep() {
    using R = settle::FileSeen::Role;
    settle::Reading r;
    r.version = kStepRecordVersion;
    r.swapBegun = true;
    r.mainNamed = true;
    r.mainThere = true;
    r.main = settle::MainSeen::Old;
    const R roles[] = {R::Main, R::Copy, R::New, R::Index, R::Stale, R::SetAside, R::Folder};
    for (const R role : roles) {
        settle::FileSeen f;
        f.role = role;
        f.file = "f" + std::to_string(r.files.size());
        f.target = "t" + std::to_string(r.files.size());
        f.there = true;
        f.targetFree = true;
        f.beforeCopy = role == R::Copy;
        r.files.push_back(f);
    }
    return r;
}

// The acts of a decision, one letter a file in the order of aStep()'s files: M moved in, R moved in
// with the file it replaces kept, B moved back, K kept (k: as a new file), D dropped, F the folder
// removed, - nothing.
std::string actsOf(const settle::Decision& d, size_t files) {
    std::string out(files, '-');
    for (const settle::Act& a : d.acts) {
        switch (a.kind) {
        case settle::Act::Kind::MoveIn: out[a.file] = 'M'; break;
        case settle::Act::Kind::MoveBack: out[a.file] = 'B'; break;
        case settle::Act::Kind::Keep: out[a.file] = a.before ? 'K' : 'k'; break;
        case settle::Act::Kind::Drop: out[a.file] = 'D'; break;
        case settle::Act::Kind::DropFolder: out[a.file] = 'F'; break;
        case settle::Act::Kind::MoveInKeeping: out[a.file] = 'R'; break;
        case settle::Act::Kind::None: out[a.file] = '?'; break;
        }
    }
    return out;
}

// Each row of the table, and the acts of its decision file by file: main, copy of before, new file,
// index, old index set aside, generation set aside, folder made.
TEST(StepSettlingDecision, EachRowDecidesFromWhatWasReadAndActsOnlyOnWhatItShows) {
    using R = settle::FileSeen::Role;
    using M = settle::MainSeen;
    const struct {
        const char* what;
        std::function<void(settle::Reading&)> change;
        settle::Row row;
        char outcome;
        std::string acts;
    } cases[] = {
        {"the swap had not begun", [](settle::Reading& r) { r.swapBegun = false; }, settle::Row::Building, 'U',
         "DKDDBBF"},
        {"... and the copy's source still holds its bytes",
         [](settle::Reading& r) {
             r.swapBegun = false;
             r.files[1].inSource = true;
         },
         settle::Row::Building, 'U', "DDDDBBF"},
        {"the main file still under its temporary name", [](settle::Reading&) {}, settle::Row::NotMoved, 'U',
         "DKDDBBF"},
        {"... with another program's files at the names set aside",
         [](settle::Reading& r) { r.files[4].targetFree = r.files[5].targetFree = false; }, settle::Row::NotMoved, 'U',
         "DKDDKKF"},
        {"... where the names set aside hold their bytes again",
         [](settle::Reading& r) {
             r.files[4].targetFree = r.files[5].targetFree = false;
             r.files[4].atName = r.files[5].atName = true;
         },
         settle::Row::NotMoved, 'U', "DKDDDDF"},
        {"... a new file another program wrote into", [](settle::Reading& r) { r.files[2].own = false; },
         settle::Row::NotMoved, 'U', "DKkDBBF"},
        {"... the copy already under the free name a settling cut off chose for it",
         [](settle::Reading& r) { r.files[1].inKept = true; }, settle::Row::NotMoved, 'U', "DDDDBBF"},
        {"cut off before the main file's temporary was made, the main file changed since",
         [](settle::Reading& r) {
             r.swapBegun = false;
             r.mainThere = false;
             r.main = M::Neither;
             r.files[0].there = false;
             r.files[1].inSource = true;
             r.files[4].there = r.files[5].there = false;
         },
         settle::Row::Building, 'U', "DDDD--F"},
        {"the new main file in place",
         [](settle::Reading& r) {
             r.mainThere = false;
             r.main = M::New;
             r.files[0].there = false;
         },
         settle::Row::Moved, 'E', "-MMDDK-"},
        {"... with a file at the new file's target whose bytes no file the settling keeps holds",
         [](settle::Reading& r) {
             r.mainThere = false;
             r.main = M::New;
             r.files[0].there = false;
             r.files[2].replaceable = false;
         },
         settle::Row::Moved, 'E', "-MRDDK-"},
        {"... with another program's files where the copy and the new file go",
         [](settle::Reading& r) {
             r.mainThere = false;
             r.main = M::New;
             r.files[0].there = false;
             r.files[1].targetFree = r.files[2].targetFree = false;
             r.files[5].inPlace = true;
         },
         settle::Row::Moved, 'E', "-KkDDD-"},
        {"the old main file in place, its temporary gone",
         [](settle::Reading& r) {
             r.mainThere = false;
             r.files[0].there = false;
         },
         settle::Row::Undone, 'U', "DKDDBBF"},
        {"neither the old nor the new main file in place",
         [](settle::Reading& r) {
             r.mainThere = false;
             r.main = M::Neither;
             r.files[0].there = false;
         },
         settle::Row::Neither, 'X', "DKDDDBF"},
        {"the record's own decision, whatever the files show",
         [](settle::Reading& r) {
             r.decided = 'E';
             r.main = M::Old;
         },
         settle::Row::Decided, 'E', "MMMDDK-"},
        {"a record that does not hold together", [](settle::Reading& r) { r.together = false; }, settle::Row::Damaged,
         'Z', "-K--KK-"},
        {"a record a settling found damaged", [](settle::Reading& r) { r.decided = 'Z'; }, settle::Row::Damaged, 'Z',
         "-K--KK-"},
        {"cut before the swap began while the main file moved",
         [](settle::Reading& r) {
             r.swapBegun = false;
             r.mainThere = false;
             r.main = M::Neither;
             r.files[0].there = false;
         },
         settle::Row::Damaged, 'Z', "-K--KK-"},
        {"... the old index set aside back at its name",
         [](settle::Reading& r) {
             r.together = false;
             r.files[4].atName = true;
         },
         settle::Row::Damaged, 'Z', "-K---K-"},
        {"a head cut off, the step's temporaries known by their names",
         [](settle::Reading& r) {
             r.version = 0;
             r.mainNamed = false;
             r.unnamedTemporaries = true;
             for (settle::FileSeen& f : r.files)
                 f.named = f.role == R::Copy || f.role == R::Stale || f.role == R::SetAside;
             r.files.erase(
                 std::remove_if(r.files.begin(), r.files.end(), [](const settle::FileSeen& f) { return !f.named; }),
                 r.files.end());
         },
         settle::Row::Damaged, 'Z', "KKK"},
        {"a head cut off, nothing of the step there",
         [](settle::Reading& r) {
             r.version = 0;
             r.mainNamed = false;
             r.files.clear();
         },
         settle::Row::Empty, 0, ""},
        {"a head and nothing named",
         [](settle::Reading& r) {
             r.mainNamed = false;
             r.swapBegun = false;
             r.files.clear();
         },
         settle::Row::HeadOnly, 'U', ""},
        {"a record of the previous version",
         [](settle::Reading& r) {
             r.version = 1;
             r.legacy = 'X';
         },
         settle::Row::Previous, 'X', "DKDDDBF"},
        {"a record of the previous version that took effect",
         [](settle::Reading& r) {
             r.version = 1;
             r.legacy = 'E';
             r.mainThere = false;
             r.files[0].there = false;
         },
         settle::Row::Previous, 'E', "-MMDDK-"},
        {"a folder the record names out of reach",
         [](settle::Reading& r) {
             r.waits = SettledStep::Wait::Folder;
             r.files.clear();
         },
         settle::Row::Waiting, 0, ""},
        {"the main file held by another program, whatever the record decided",
         [](settle::Reading& r) {
             r.decided = 'E';
             r.waits = SettledStep::Wait::InUse;
             r.files.clear();
         },
         settle::Row::Waiting, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settle::Reading r = aStep();
        c.change(r);
        const settle::Decision d = settle::decide(r);
        EXPECT_EQ(d.row, c.row);
        EXPECT_EQ(d.outcome, c.outcome);
        EXPECT_EQ(actsOf(d, r.files.size()), c.acts);
        EXPECT_EQ(settle::decisionFault(r, d), "");
    }
}

// Every cell of the act table, for a file of its role with every combination of what can be shown
// of it: the decision acts as the table says, and (written here apart from the table) never drops
// a file but on its proof, moves nothing over a file not shown to be the one it replaces, keeps a
// file whose bytes no other file holds where it replaces it, moves back only into a free name, and
// for a damaged record only moves data of before into free names.
TEST(StepSettlingDecision, EveryCellActsOnlyOnItsProof) {
    using R = settle::FileSeen::Role;
    using K = settle::Act::Kind;
    EXPECT_EQ(settle::actTableFault(), "");
    const R roles[] = {R::Main, R::New, R::Copy, R::Index, R::Scratch, R::Stale, R::Retired, R::SetAside, R::Folder};
    std::set<std::pair<int, char>> cells;
    for (const char outcome : {'E', 'U', 'X', 'Z'}) {
        for (const R role : roles) {
            for (unsigned bits = 0; bits < 256; ++bits) {
                settle::FileSeen f;
                f.role = role;
                f.file = "temp";
                f.target = "target";
                f.there = bits & 1;
                f.targetFree = bits & 2;
                f.replaceable = bits & 4;
                f.inPlace = bits & 8;
                f.inSource = bits & 16;
                f.own = bits & 32;
                f.atName = bits & 64;
                f.inKept = bits & 128;
                if (f.inKept) f.keptAs = "kept";
                settle::Reading r;
                r.version = kStepRecordVersion;
                r.swapBegun = true;
                r.mainNamed = true;
                if (outcome == 'Z') r.together = false;
                else r.decided = outcome;
                r.files = {f};
                const settle::Decision d = settle::decide(r);
                SCOPED_TRACE(std::string("outcome ") + outcome + ", role " + std::to_string(int(role)) + ", facts " +
                             std::to_string(bits));
                ASSERT_EQ(d.outcome, outcome);
                EXPECT_EQ(settle::decisionFault(r, d), "");
                const settle::Choice* choice = settle::choiceFor(outcome, f);
                ASSERT_NE(choice, nullptr);
                cells.insert({int(role), outcome});
                ASSERT_LE(d.acts.size(), 1u);
                const K act = d.acts.empty() ? K::None : d.acts.front().kind;
                EXPECT_EQ(act, choice->act);
                const bool made = role == R::Main || role == R::New || role == R::Index || role == R::Scratch;
                const bool derived = role == R::Index || role == R::Stale;
                switch (act) {
                case K::Drop: {
                    // What a drop may rely on, by role and outcome.
                    const bool proven =
                        (!f.there && made) || f.inKept || role == R::Scratch || role == R::Index ||
                        (derived && outcome == 'E') || (role == R::Stale && outcome == 'X' && f.targetFree) ||
                        (role == R::Retired && outcome == 'E') ||
                        ((role == R::Main || role == R::New) && outcome != 'E' && f.own && f.targetFree) ||
                        (role == R::Copy && outcome != 'E' && f.inSource) ||
                        (role == R::SetAside && outcome == 'E' && f.inPlace) ||
                        ((role == R::Stale || role == R::Retired || role == R::SetAside) && outcome != 'E' && f.atName);
                    EXPECT_TRUE(proven) << "a drop without its proof";
                    EXPECT_NE(outcome, 'Z');
                    break;
                }
                case K::MoveIn: EXPECT_TRUE(f.there && f.targetFree && f.replaceable); break;
                case K::MoveInKeeping: EXPECT_TRUE(f.there && f.targetFree && !f.replaceable); break;
                case K::MoveBack: EXPECT_TRUE(f.there && f.targetFree && outcome != 'E'); break;
                case K::Keep: EXPECT_TRUE(f.there); break;
                case K::DropFolder: EXPECT_EQ(role, R::Folder); break;
                case K::None:
                    // A file that holds data of before, there and set aside or a copy, with no act
                    // stays where it is: only where its bytes are at its place, or the step is
                    // complete and keeps it.
                    if (f.there && outcome != 'Z' && (role == R::SetAside || role == R::Copy)) {
                        ADD_FAILURE() << "data of before left under a name a clearing removes";
                    }
                    break;
                }
                if (outcome == 'Z') {
                    EXPECT_TRUE(act == K::Keep || act == K::None);
                }
            }
        }
    }
    EXPECT_EQ(cells.size(), 4u * std::size(roles));
}

// ---- On the files

// A step of two new files beside a table's old index: the main file in the data folder and a second
// one (in the data folder, or in second), with the main file's index built anew.
Status runTwoFileStep(const fs::path& start, const fs::path& data, const fs::path& second = {}) {
    FileStep step;
    if (Status s = step.begin(start, FileStep::Kind::Import); !s) return s;
    const FileStep::Staged table = step.stage(data / "TAB.DBF");
    if (!table) return table.status;
    std::ofstream(table.temporary, std::ios::binary) << "new table";
    const FileStep::Staged more = step.stage((second.empty() ? data : second) / "MORE.DBF");
    if (!more) return more.status;
    std::ofstream(more.temporary, std::ios::binary) << "new more";
    const FileStep::Staged index = step.stageIndex(data / "TAB1.NTX");
    if (!index) return index.status;
    std::ofstream(index.temporary, std::ios::binary) << "new index";
    return step.commit();
}

class StepSettling : public ::testing::Test {
protected:
    void SetUp() override {
        // In memory where there is a memory file system: the settlings flush folders many times.
        std::error_code ec;
        std::string tmpl =
            (fs::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp") + std::string("/korvan-settle-XXXXXX");
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        start_ = root_ / "start";
        data_ = root_ / "data";
        fresh();
    }
    void TearDown() override {
        setStepActHook(nullptr);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void fresh() {
        std::error_code ec;
        fs::remove_all(start_, ec);
        fs::remove_all(data_, ec);
        fs::create_directories(start_);
        fs::create_directories(data_);
    }
    // Every file of the start and the data folder that holds these bytes (not the copies a test
    // keeps of them beside, testsupport::KeptFolder).
    std::vector<fs::path> holding(const std::string& bytes) const {
        std::vector<fs::path> found;
        for (const fs::path& folder : {start_, data_})
            for (const auto& e : fs::recursive_directory_iterator(folder))
                if (e.is_regular_file() && bytesOf(e.path()) == bytes) found.push_back(e.path());
        return found;
    }
    // The step of two new files on old ones, killed right after its main file was renamed into
    // place.
    void cutOffTwoFileStep() {
        fresh();
        putBytes(data_ / "TAB.DBF", "old table");
        putBytes(data_ / "MORE.DBF", "old more");
        KillAfterMainRename::renamed = false;
        ASSERT_TRUE(killedIn(KillAfterMainRename::hook, [&] { (void)runTwoFileStep(start_, data_); }));
    }
    fs::path record() const {
        for (const auto& e : fs::directory_iterator(start_))
            if (e.path().filename().string().starts_with("STEP-")) return e.path();
        return {};
    }
    // A start after the user removed the record by hand: the settling and the clearing of every
    // temporary a kill left in the scene's folders.
    void startAfterTheRecordWasRemoved() {
        for (const auto& e : fs::directory_iterator(start_))
            if (e.path().filename().string().starts_with("STEP-")) fs::remove_all(e.path());
        (void)settleInterruptedSteps(start_, true);
        forgetShownSteps(start_);
        for (const fs::path& f : {start_, start_ / "SAVE", data_})
            if (fs::is_directory(f)) (void)removeLeftTemporaries(f, start_);
    }

    fs::path root_, start_, data_;
};

// The journal of a power cut (powercut.h) kept for every act, and the child killed at the act right
// after the rename onto `name`: the rename is done, its folder not yet flushed.
struct KillAfterRenameOf {
    static inline std::string name;
    static inline bool renamed = false;
    static int hook(StepAct act, const fs::path& file) {
        if (renamed) {
            ::kill(::getpid(), SIGKILL);
            ::pause();
        }
        const int answer = testsupport::PowerCut::hook(act, file);
        if (act == StepAct::Rename && file.filename() == name) renamed = true;
        return answer;
    }
};

// A kill right after a rename whose folder was not flushed yet (the main file's, with the second
// file in another folder; or the second file's, beside the main file, after the record said the
// step took effect), then the start, then a power cut that loses every name change not flushed
// after it: the start flushes every folder its record names before it decides, so the step it
// told completed is complete after the cut.
TEST_F(StepSettling, TheStartFlushesTheStepsFoldersBeforeItDecides) {
    const struct {
        const char* renamed;
        bool secondInStart;
    } cases[] = {{"TAB.DBF", true}, {"MORE.DBF", false}};
    for (const auto& c : cases) {
        const char* renamed = c.renamed;
        SCOPED_TRACE(std::string("killed right after the rename onto ") + renamed);
        fresh();
        const fs::path more = (c.secondInStart ? start_ : data_) / "MORE.DBF";
        putBytes(data_ / "TAB.DBF", "old table");
        putBytes(more, "old more");
        putBytes(data_ / "TAB1.NTX", "old index");
        testsupport::PowerCut::arm(root_ / "journal", root_);
        setStepActHook(nullptr);
        KillAfterRenameOf::name = renamed;
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            KillAfterRenameOf::renamed = false;
            setStepActHook(KillAfterRenameOf::hook);
            (void)runTwoFileStep(start_, data_, c.secondInStart ? start_ : fs::path());
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(testsupport::killed(status));
        // The start, its acts journaled as the step's were; then the cut.
        setStepActHook(testsupport::PowerCut::hook);
        const std::vector<SettledStep> told = settleInterruptedSteps(start_, true);
        forgetShownSteps(start_);
        const std::vector<std::string> lost = testsupport::PowerCut::lose();
        std::string losses;
        for (const std::string& l : lost) losses += l + "; ";
        SCOPED_TRACE("lost: " + losses);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].tookEffect);
        EXPECT_TRUE(told[0].missing.empty());
        EXPECT_EQ(bytesOf(data_ / "TAB.DBF"), "new table");
        EXPECT_EQ(bytesOf(more), "new more");
        EXPECT_TRUE(settleInterruptedSteps(start_).empty());
    }
}

// The step killed right after its main file was renamed into place, then another program writes a
// file where one of the step's staged files goes (its second new file, or the backup of the file
// of before): the start completes the step but moves nothing over that file; the step's file is
// kept beside it under a free name that it tells, and the completed step's own words are not said.
TEST_F(StepSettling, AFileAnotherProgramPutsAtAStagedTargetIsNeverOverwritten) {
    const struct {
        const char* what;
        bool withBackup;         // the zeroing in small, else the step of two new files
        fs::path foreign, kept;  // relative to the root
        std::string keptBytes;
        bool before;
    } cases[] = {
        {"the second new file's target", false, "data/MORE.DBF", "data/MORE_NEU.DBF", "new more", false},
        {"the backup's target", true, "start/SAVE/GEN0.DBF", "start/SAVE/GEN0_VORHER.DBF", oldTable(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.withBackup) {
            ASSERT_NO_FATAL_FAILURE(cutOffWithAnotherProgramAtWork(start_, data_, "", false));
        } else {
            ASSERT_NO_FATAL_FAILURE(cutOffTwoFileStep());
        }
        putBytes(root_ / c.foreign, "another program's");
        const std::vector<SettledStep> told = settleInterruptedSteps(start_);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].status) << told[0].status.text;
        EXPECT_TRUE(told[0].tookEffect);
        EXPECT_EQ(bytesOf(root_ / c.foreign), "another program's");
        EXPECT_EQ(bytesOf(root_ / c.kept), c.keptBytes);
        ASSERT_EQ(told[0].aside.size(), 1u);
        EXPECT_EQ(told[0].aside[0].kept, root_ / c.kept);
        EXPECT_EQ(told[0].aside[0].at, root_ / c.foreign);
        EXPECT_EQ(told[0].aside[0].before, c.before);
        EXPECT_TRUE(settleInterruptedSteps(start_).empty());
    }
}

// Makes the old table unreadable when the swap flushes the data folder (before it records the
// identities), and kills the step right after its main rename.
struct UnreadableAtTheSwap {
    static inline bool renamed = false;
    static inline fs::path table, data;
    static int hook(StepAct act, const fs::path& file) {
        if (act == StepAct::Flush && file == data) ::chmod(table.c_str(), 0);
        if (act == StepAct::Rename && file == table) renamed = true;
        else if (act == StepAct::Line && renamed) ::kill(::getpid(), SIGKILL);
        return 0;
    }
};

// The file the main file replaces cannot be read when the swap begins (mode 000 for the step's
// user), so the record holds no identity of it from then; the step is killed after its main rename
// and another program puts a file of the same size in its place. The start proves the old file by
// the identity it had when it was staged: the file in place is not it, so nothing is taken back or
// completed, that file stays, and the step's copy of the file of before is kept and told.
TEST_F(StepSettling, AnOldFileUnreadableAtTheSwapIsProvenByItsIdentityWhenStaged) {
    putBytes(data_ / "TAB.DBF", oldTable());
    putBytes(data_ / "TAB1.NTX", "old index");
    for (const auto& e : fs::recursive_directory_iterator(root_)) ASSERT_EQ(::chown(e.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(root_.c_str(), 65534, 65534), 0);
    UnreadableAtTheSwap::table = data_ / "TAB.DBF";
    UnreadableAtTheSwap::data = data_;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setuid(65534) != 0) ::_exit(testsupport::kCannotDropRoot);
        setStepActHook(UnreadableAtTheSwap::hook);
        (void)runStepWithBackup(start_, data_);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == testsupport::kCannotDropRoot)
        GTEST_SKIP() << "root cannot be given up here";
    ASSERT_TRUE(testsupport::killed(status)) << status;
    ASSERT_NE(bytesOf(record()).find("\nO " + (data_ / "TAB.DBF").string() + "\t?\n"), std::string::npos)
        << "the old file was read at the swap: " << bytesOf(record());
    std::string foreign = oldTable();
    foreign[8000] = 'x';
    putBytes(data_ / "copy", foreign);
    fs::rename(data_ / "copy", data_ / "TAB.DBF");
    const std::vector<SettledStep> told = settleInterruptedSteps(start_);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].unproven);
    EXPECT_FALSE(told[0].tookEffect);
    EXPECT_EQ(bytesOf(data_ / "TAB.DBF"), foreign);
    EXPECT_EQ(told[0].before, start_ / "SAVE" / "GEN0_VORHER.DBF");
    EXPECT_TRUE(told[0].kept.empty());
    EXPECT_EQ(bytesOf(start_ / "SAVE" / "GEN0_VORHER.DBF"), oldTable());
}

// The record of a settled step cannot take its told name (an error of the disk, or another
// program's folder of that name): the step is told now, and its record stays, so that a start
// that ends before its message tells it at the next start; once shown it is told no more.
TEST_F(StepSettling, ARecordThatCannotTakeItsToldNameIsToldAgain) {
    struct FailTold {
        static int hook(StepAct act, const fs::path& file) {
            return act == StepAct::Rename && file.extension() == ".TELL" ? EIO : 0;
        }
    };
    for (const bool folderInTheWay : {false, true}) {
        SCOPED_TRACE(folderInTheWay ? "another program's folder of the told name" : "the rename fails");
        ASSERT_NO_FATAL_FAILURE(cutOffTwoFileStep());
        const fs::path rec = record();
        fs::path told = rec;
        told.replace_extension(".TELL");
        if (folderInTheWay) fs::create_directory(told);
        else setStepActHook(FailTold::hook);
        // The first start settles and ends before its message.
        const std::vector<SettledStep> first = settleInterruptedSteps(start_, true);
        setStepActHook(nullptr);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_TRUE(first[0].tookEffect);
        EXPECT_EQ(bytesOf(data_ / "MORE.DBF"), "new more");
        // The next start tells it again, and once it was shown, no start does.
        const std::vector<SettledStep> second = settleInterruptedSteps(start_, true);
        ASSERT_EQ(second.size(), 1u);
        EXPECT_TRUE(second[0].tookEffect);
        forgetShownSteps(start_);
        EXPECT_TRUE(settleInterruptedSteps(start_, true).empty());
        EXPECT_EQ(bytesOf(data_ / "TAB.DBF"), "new table");
    }
}

// A start that ended after its settling and before its message leaves the step to be told at the
// next one; by then another program has put a file of its own in place of the step's main file:
// the step is told again as the files show it then, with that file named instead of the step's
// words.
TEST_F(StepSettling, AStepToldAtALaterStartIsCheckedOnTheFilesThen) {
    ASSERT_NO_FATAL_FAILURE(cutOffTwoFileStep());
    const std::vector<SettledStep> first = settleInterruptedSteps(start_, true);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].tookEffect);
    EXPECT_TRUE(first[0].missing.empty());
    putBytes(data_ / "copy", "another program's table");
    fs::rename(data_ / "copy", data_ / "TAB.DBF");
    const std::vector<SettledStep> again = settleInterruptedSteps(start_, true);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].tookEffect);
    EXPECT_EQ(again[0].missing, std::vector<fs::path>{data_ / "TAB.DBF"});
    EXPECT_EQ(bytesOf(data_ / "TAB.DBF"), "another program's table");
}

// A zeroing in small with backup generations, rotated as the program rotates them: the old table
// becomes GEN0, GEN0 becomes GEN1, and GEN2 (GEN1 missing) is set aside and becomes GEN3; each a
// second name of the file it is a copy of.
Status runZeroingWithGenerations(const fs::path& start, const fs::path& data) {
    const fs::path save = start / "SAVE";
    FileStep step;
    if (Status s = step.begin(start, FileStep::Kind::Zero); !s) return s;
    const FileStep::Staged table = step.stage(data / "TAB.DBF");
    if (!table) return table.status;
    std::ofstream(table.temporary, std::ios::binary) << newTable();
    const std::pair<const char*, fs::path> copies[] = {
        {"GEN3.DBF", save / "GEN2.DBF"}, {"GEN1.DBF", save / "GEN0.DBF"}, {"GEN0.DBF", data / "TAB.DBF"}};
    for (const auto& [name, from] : copies) {
        const FileStep::Staged copy = step.stageCopy(save / name, from);
        if (!copy) return copy.status;
        if (::link(from.c_str(), copy.temporary.c_str()) != 0) return fileFailure(copy.temporary, errno);
        if (std::string_view(name) == "GEN3.DBF")
            if (Status s = step.retire(save / "GEN2.DBF"); !s) return s;
    }
    return step.commit();
}

// Kills a child before its rename onto a file of that name.
struct KillBeforeRenameOf {
    static inline std::string name;
    static int hook(StepAct act, const fs::path& file) {
        if (act == StepAct::Rename && file.filename() == name) ::kill(::getpid(), SIGKILL);
        return 0;
    }
};

// The user counted after the last backup: the backups GEN0 and GEN2 are of the table's size and
// differ from it only in its last block. The zeroing in small is killed
// - right at its main rename: the step is taken back, as the files show, whatever file of the same
//   size a backup holds (its copy of before is the one its record names), and every file is as
//   before;
// - right at it too, and another program writes a new GEN2 where the step had set GEN2 aside: the
//   generation set aside is kept under a free name beside it and told, nothing is said unchanged;
// - after its record said it took effect, and another program puts the old table back in place:
//   the step is completed as its record says, but the table is named as not the step's.
TEST_F(StepSettling, TheCopyOfBeforeAndWhatWasSetAsideAreKnownByTheirNames) {
    std::string counted = oldTable();
    counted.back() = 'c';
    const struct {
        const char* what;
        const char* killedBefore;  // the rename the step is killed before
        const char* written;       // what another program writes then (relative to the root)
        std::string bytes;
        bool tookEffect;
    } cases[] = {
        {"killed at the main rename", "TAB.DBF", nullptr, {}, false},
        {"a new GEN2 where the step had set GEN2 aside", "TAB.DBF", "start/SAVE/GEN2.DBF", "another program's", false},
        {"the old table put back after the step took effect", "GEN3.DBF", "data/TAB.DBF", oldTable(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        fs::create_directories(start_ / "SAVE");
        putBytes(data_ / "TAB.DBF", oldTable());
        putBytes(start_ / "SAVE" / "GEN0.DBF", counted);
        putBytes(start_ / "SAVE" / "GEN2.DBF", counted + "2");
        std::map<std::string, std::string> before;
        for (const fs::path& f : {data_, start_ / "SAVE"})
            for (const auto& e : fs::directory_iterator(f)) before[e.path().filename().string()] = bytesOf(e.path());
        KillBeforeRenameOf::name = c.killedBefore;
        ASSERT_TRUE(killedIn(KillBeforeRenameOf::hook, [&] { (void)runZeroingWithGenerations(start_, data_); }));
        if (c.written) putBytes(root_ / c.written, c.bytes);
        const std::vector<SettledStep> told = settleInterruptedSteps(start_);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].status) << told[0].status.text;
        EXPECT_FALSE(told[0].unproven);
        EXPECT_EQ(told[0].tookEffect, c.tookEffect);
        std::map<std::string, std::string> now;
        for (const fs::path& f : {data_, start_ / "SAVE"})
            for (const auto& e : fs::directory_iterator(f)) now[e.path().filename().string()] = bytesOf(e.path());
        if (!c.written) {
            EXPECT_EQ(now, before);
            EXPECT_TRUE(told[0].changed.empty());
            EXPECT_TRUE(told[0].aside.empty());
        } else if (!c.tookEffect) {
            EXPECT_EQ(now["GEN2.DBF"], "another program's");
            EXPECT_EQ(now["GEN2_VORHER.DBF"], counted + "2");
            EXPECT_EQ(now["TAB.DBF"], oldTable());
            ASSERT_EQ(told[0].aside.size(), 1u);
            EXPECT_EQ(told[0].aside[0].kept, start_ / "SAVE" / "GEN2_VORHER.DBF");
            EXPECT_EQ(told[0].aside[0].at, start_ / "SAVE" / "GEN2.DBF");
        } else {
            EXPECT_EQ(now["TAB.DBF"], oldTable());
            EXPECT_EQ(now["GEN0.DBF"], oldTable());
            EXPECT_EQ(told[0].missing, std::vector<fs::path>{data_ / "TAB.DBF"});
        }
        EXPECT_TRUE(settleInterruptedSteps(start_).empty());
    }
}

// The zeroing in small killed right after its main rename, then its record cut at every byte
// before the line that says the swap began (a disk error, a partial copy): nothing is overwritten
// or removed for it, the old table's and the old index's bytes are moved out of the names a
// clearing of temporaries removes, and the start names where they lie; the user removes the record by hand, and the next
// start's clearing loses nothing.
TEST_F(StepSettling, ARecordCutBeforeTheSwapKeepsTheDataOfBefore) {
    ASSERT_NO_FATAL_FAILURE(cutOffWithAnotherProgramAtWork(start_, data_, "", false));
    const std::string whole = bytesOf(record());
    const std::string name = record().filename().string();
    const size_t swap = whole.find("\nW\n");
    ASSERT_NE(swap, std::string::npos);
    const size_t dataNamed = whole.find('\n', whole.find("\nS ") + 1);
    testsupport::KeptFolder keptData(data_), keptStart(start_);
    keptData.keep();
    keptStart.keep();
    size_t damaged = 0;
    for (size_t cut = 0; cut <= swap + 1; ++cut) {
        SCOPED_TRACE("the record cut after " + std::to_string(cut) + " bytes: " + whole.substr(0, cut));
        keptData.put();
        keptStart.put();
        putBytes(start_ / name, whole.substr(0, cut));
        const std::vector<SettledStep> told = settleInterruptedSteps(start_, true);
        forgetShownSteps(start_);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(bytesOf(data_ / "TAB.DBF"), newTable());
        damaged += told[0].damaged;
        EXPECT_TRUE(told[0].damaged);
        // The old index set aside beside the table is found once a whole line names the data folder.
        std::multiset<std::string> kept;
        for (const fs::path& k : told[0].kept) kept.insert(bytesOf(k));
        EXPECT_EQ(kept.size(), cut > dataNamed ? 2u : 1u);
        EXPECT_EQ(kept.count(oldTable()), 1u);
        EXPECT_EQ(kept.count("old index"), cut > dataNamed ? 1u : 0u);
        for (const fs::path& k : told[0].kept) EXPECT_FALSE(readTemporaryName(k.filename().string())) << k;
        startAfterTheRecordWasRemoved();
        EXPECT_FALSE(holding(oldTable()).empty()) << "the old table is in no file";
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(damaged, swap + 2);
}

// The same step's whole record with one letter changed (a line's letter, its head, a temporary's
// name): the record is damaged; the old table's and the old index's bytes are kept out of the names
// a clearing removes
// and named, and removing the record by hand afterwards loses nothing.
TEST_F(StepSettling, ARecordWithALetterChangedKeepsTheDataOfBefore) {
    ASSERT_NO_FATAL_FAILURE(cutOffWithAnotherProgramAtWork(start_, data_, "", false));
    const std::string whole = bytesOf(record());
    const std::string name = record().filename().string();
    testsupport::KeptFolder keptData(data_), keptStart(start_);
    keptData.keep();
    keptStart.keep();
    const size_t copyLine = whole.find("\nC ") + 1, gen0 = whole.find("GEN0.DBF.");
    const struct {
        const char* what;
        size_t at;
        char letter;
    } cases[] = {
        {"the head", 0, 'J'},
        {"the copy's line", copyLine, 'Q'},
        {"the backup's temporary", gen0 + 1, 'F'},
        {"the line that begins the swap", whole.find("\nW\n") + 1, 'V'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        keptData.put();
        keptStart.put();
        std::string changed = whole;
        ASSERT_LT(c.at, changed.size());
        changed[c.at] = c.letter;
        putBytes(start_ / name, changed);
        const std::vector<SettledStep> told = settleInterruptedSteps(start_, true);
        forgetShownSteps(start_);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].damaged);
        EXPECT_EQ(bytesOf(data_ / "TAB.DBF"), newTable());
        std::multiset<std::string> kept;
        for (const fs::path& k : told[0].kept) kept.insert(bytesOf(k));
        EXPECT_EQ(kept.size(), 2u);
        EXPECT_EQ(kept.count(oldTable()), 1u);
        EXPECT_EQ(kept.count("old index"), 1u);
        EXPECT_TRUE(fs::exists(start_ / name)) << "a damaged record stays";
        startAfterTheRecordWasRemoved();
        EXPECT_FALSE(holding(oldTable()).empty()) << "the old table is in no file";
    }
}

}  // namespace

// Kills the step at its second line: its record holds its head and names no file.
struct KillBeforeTheFirstFileIsNamed {
    static inline int lines = 0;
    static int hook(StepAct act, const fs::path&) {
        if (act == StepAct::Line && ++lines == 2) ::kill(::getpid(), SIGKILL);
        return 0;
    }
};

// A step killed before its record named any file, its main file then appended to by another
// program: the settling cannot know that file as the one of before, so it says that the step
// changed no file and left nothing, not that the file is unchanged.
TEST_F(StepSettling, AStepKilledBeforeItNamedAFileClaimsNoFileUnchanged) {
    putBytes(data_ / "TAB.DBF", "old table");
    KillBeforeTheFirstFileIsNamed::lines = 0;
    ASSERT_TRUE(killedIn(KillBeforeTheFirstFileIsNamed::hook, [&] { (void)runTwoFileStep(start_, data_); }));
    putBytes(data_ / "TAB.DBF", "old table, and more of another program");
    const std::vector<SettledStep> told = settleInterruptedSteps(start_, true);
    forgetShownSteps(start_);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0].tookEffect);
    EXPECT_TRUE(told[0].beforeAnyFile) << "told as a step that had named its files";
    EXPECT_EQ(bytesOf(data_ / "TAB.DBF"), "old table, and more of another program");
    EXPECT_FALSE(fs::exists(data_ / "MORE.DBF"));
}

// A kill right after the main file's rename, another program writing into that file in place, and
// a power cut that takes the rename back: that program's bytes are under the step's temporary name.
// The start does not remove them as a new file of a step taken back; it keeps them under a free
// name and names it.
TEST_F(StepSettling, AnotherProgramsBytesInATemporaryARenameLostLeftAreKept) {
    putBytes(data_ / "TAB.DBF", "old table");
    putBytes(data_ / "MORE.DBF", "old more");
    testsupport::PowerCut::arm(root_ / "journal", root_);
    setStepActHook(nullptr);
    KillAfterRenameOf::name = "TAB.DBF";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        KillAfterRenameOf::renamed = false;
        setStepActHook(KillAfterRenameOf::hook);
        (void)runTwoFileStep(start_, data_);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(testsupport::killed(status));
    {
        std::fstream other(data_ / "TAB.DBF", std::ios::in | std::ios::out | std::ios::binary);
        other.seekp(4);
        other << "OTHER";
    }
    (void)testsupport::PowerCut::lose();
    setStepActHook(nullptr);
    ASSERT_EQ(bytesOf(data_ / "TAB.DBF"), "old table") << "the cut did not take the rename back";
    const std::vector<SettledStep> told = settleInterruptedSteps(start_, true);
    forgetShownSteps(start_);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0].tookEffect);
    EXPECT_EQ(holding("new OTHER").size(), 1u) << "the other program's bytes are in no file";
    ASSERT_EQ(told[0].written.size(), 1u);
    EXPECT_EQ(bytesOf(told[0].written[0]), "new OTHER");
    EXPECT_FALSE(readTemporaryName(told[0].written[0].filename().string()));
}

// ---- What the settling waits for, keeps and tells apart

// The step's files as a user sees them, below root: each file's path and bytes.
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = bytesOf(e.path());
    return files;
}

// A zeroing with two backup generations in small: the table replaced, the newest generation moved
// to the second one and the old table to the newest (second names), an exchange file that goes with
// the step, the table's index built anew.
Status runRotation(const fs::path& start, const fs::path& data) {
    FileStep step;
    if (Status s = step.begin(start, FileStep::Kind::Zero); !s) return s;
    const FileStep::Staged table = step.stage(data / "TAB.DBF");
    if (!table) return table.status;
    putBytes(table.temporary, newTable());
    const fs::path save = start / "SAVE";
    for (const auto& [to, from] :
         {std::pair{save / "GEN1.DBF", save / "GEN0.DBF"}, {save / "GEN0.DBF", data / "TAB.DBF"}}) {
        const FileStep::Staged copy = step.stageCopy(to, from);
        if (!copy) return copy.status;
        if (::link(from.c_str(), copy.temporary.c_str()) != 0) return fileFailure(copy.temporary, errno);
    }
    if (Status s = step.retire(data / "EXCH.INV"); !s) return s;
    const FileStep::Staged index = step.stageIndex(data / "TAB1.NTX");
    if (!index) return index.status;
    putBytes(index.temporary, "new index");
    return step.commit();
}

// Kills the step before its act of this kind on a file of this name (the n-th such act), or, with
// after, right after it (at the next act).
struct KillAround {
    static inline StepAct act = StepAct::Rename;
    static inline std::string name;
    static inline bool after = false, done = false;
    static int hook(StepAct a, const fs::path& file) {
        if (done) {
            ::kill(::getpid(), SIGKILL);
            ::pause();
        }
        if (a == act && file.filename().string().starts_with(name)) {
            if (!after) {
                ::kill(::getpid(), SIGKILL);
                ::pause();
            }
            done = true;
        }
        return 0;
    }
    static void at(StepAct a, const std::string& n, bool afterIt) {
        act = a;
        name = n;
        after = afterIt;
        done = false;
    }
};

class StepSettlingCells : public StepSettling {
protected:
    // The rotation's files before the step.
    void rotationScene() {
        fresh();
        fs::create_directories(start_ / "SAVE");
        putBytes(data_ / "TAB.DBF", oldTable());
        putBytes(data_ / "TAB1.NTX", "old index");
        putBytes(data_ / "EXCH.INV", "exchange");
        putBytes(start_ / "SAVE" / "GEN0.DBF", "generation 0");
        putBytes(start_ / "SAVE" / "GEN1.DBF", "generation 1");
    }
    // The rotation's scene, the step killed as KillAround says.
    void rotationKilled(StepAct act, const std::string& name, bool after) {
        rotationScene();
        KillAround::at(act, name, after);
        ASSERT_TRUE(killedIn(KillAround::hook, [&] { (void)runRotation(start_, data_); }));
    }
    // Every content of before (and the other program's) is still in some file of the scene.
    void expectHeld(const std::vector<std::string>& contents) {
        for (const std::string& c : contents) EXPECT_FALSE(holding(c).empty()) << "\"" << c << "\" is in no file";
    }
    std::string text(const std::vector<SettledStep>& told) {
        const Bytes t = told.empty() ? Bytes() : told[0].status.text;
        return std::string(t.begin(), t.end());
    }
};

// A folder the record names away at the start (a drive not connected, a share not mounted): nothing
// is decided or done, the record stays and no temporary is cleared; the step waits for it, and once
// the folder is back the next start completes the step with every file of before in place.
TEST_F(StepSettlingCells, AFolderOutOfReachStopsTheRecordUntilItIsBack) {
    for (const bool mountPoint : {false, true})
        for (const char* away : {"start/SAVE", "data"}) {
            // Moved away; or a mount point without its share: the folder there, empty.
            SCOPED_TRACE(std::string(away) + (mountPoint ? ", not mounted" : ", away"));
            // Killed at the first generation's rename: the step took effect.
            ASSERT_NO_FATAL_FAILURE(rotationKilled(StepAct::Rename, "GEN1.DBF", false));
            const fs::path folder = root_ / away, elsewhere = root_ / "elsewhere";
            fs::rename(folder, elsewhere);
            if (mountPoint) fs::create_directory(folder);
            const auto start = treeOf(start_),
                       data = fs::exists(data_) ? treeOf(data_) : std::map<std::string, std::string>{};
            const std::vector<SettledStep> waiting = settleInterruptedSteps(start_, true);
            forgetShownSteps(start_);
            for (const fs::path& f : {start_, data_}) {
                if (fs::is_directory(f)) {
                    EXPECT_TRUE(removeLeftTemporaries(f, start_).empty());
                }
            }
            ASSERT_EQ(waiting.size(), 1u);
            EXPECT_EQ(waiting[0].waits, SettledStep::Wait::Folder);
            EXPECT_EQ(waiting[0].waitsFor, folder);
            EXPECT_FALSE(waiting[0].tookEffect);
            EXPECT_FALSE(waiting[0].damaged);
            EXPECT_EQ(treeOf(start_), start);
            if (fs::exists(data_)) {
                EXPECT_EQ(treeOf(data_), data);
            }
            ASSERT_FALSE(record().empty());
            EXPECT_EQ(record().extension(), ".LOG");
            if (mountPoint) fs::remove(folder);
            fs::rename(elsewhere, folder);
            const std::vector<SettledStep> told = settleInterruptedSteps(start_, true);
            forgetShownSteps(start_);
            ASSERT_EQ(told.size(), 1u);
            EXPECT_TRUE(told[0].status) << text(told);
            EXPECT_TRUE(told[0].tookEffect);
            EXPECT_TRUE(told[0].missing.empty());
            EXPECT_EQ(bytesOf(data_ / "TAB.DBF"), newTable());
            EXPECT_EQ(bytesOf(start_ / "SAVE" / "GEN0.DBF"), oldTable());
            EXPECT_EQ(bytesOf(start_ / "SAVE" / "GEN1.DBF"), "generation 0");
            EXPECT_TRUE(record().empty());
        }
}

// A record already settled and told, shown again at a later start while a folder it names is away:
// it takes its first name again and waits, rather than being told from what cannot be seen.
TEST_F(StepSettlingCells, AToldStepWhoseFolderIsAwayWaitsAndIsToldOnceItIsBack) {
    ASSERT_NO_FATAL_FAILURE(rotationKilled(StepAct::Rename, "GEN1.DBF", false));
    ASSERT_EQ(settleInterruptedSteps(start_, true).size(), 1u);  // told, not shown
    fs::rename(start_ / "SAVE", root_ / "elsewhere");
    const std::vector<SettledStep> waiting = settleInterruptedSteps(start_, true);
    forgetShownSteps(start_);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].waits, SettledStep::Wait::Folder);
    fs::rename(root_ / "elsewhere", start_ / "SAVE");
    const std::vector<SettledStep> told = settleInterruptedSteps(start_, true);
    forgetShownSteps(start_);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].tookEffect);
    EXPECT_TRUE(told[0].missing.empty());
    EXPECT_TRUE(record().empty());
}

// The step's main file in place, killed before its record said so; then a cleaner of "*.tmp" files
// removes the second generation's copy (of the newest generation), or, killed at the second
// generation's rename, another program writes a file of its own where the second generation went.
// The newest generation's bytes are then in no other file: the start completes the rotation but
// keeps them as GEN0_VORHER.DBF, and names it.
TEST_F(StepSettlingCells, AStagedFileNeverReplacesAFileWhoseBytesAreInNoOtherFile) {
    for (const bool cleaner : {true, false}) {
        SCOPED_TRACE(cleaner ? "a cleaner of temporaries" : "another program's second generation");
        if (cleaner) {
            rotationScene();
            KillAfterMainRename::renamed = false;
            ASSERT_TRUE(killedIn(KillAfterMainRename::hook, [&] { (void)runRotation(start_, data_); }));
            for (const auto& e : fs::directory_iterator(start_ / "SAVE"))
                if (e.path().filename().string().starts_with("GEN1.DBF.") && e.path().extension() == ".tmp")
                    fs::remove(e.path());
        } else {
            ASSERT_NO_FATAL_FAILURE(rotationKilled(StepAct::Rename, "GEN0.DBF", false));
            putBytes(root_ / "theirs", "another program's");
            fs::rename(root_ / "theirs", start_ / "SAVE" / "GEN1.DBF");
        }
        const std::vector<SettledStep> told = settleInterruptedSteps(start_, true);
        forgetShownSteps(start_);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].status) << text(told);
        EXPECT_TRUE(told[0].tookEffect);
        EXPECT_EQ(bytesOf(start_ / "SAVE" / "GEN0.DBF"), oldTable());
        EXPECT_EQ(bytesOf(start_ / "SAVE" / "GEN0_VORHER.DBF"), "generation 0");
        EXPECT_NE(std::find(told[0].kept.begin(), told[0].kept.end(), start_ / "SAVE" / "GEN0_VORHER.DBF"),
                  told[0].kept.end());
        expectHeld({"generation 0", newTable(), oldTable()});
        if (!cleaner) expectHeld({"another program's"});
    }
}

// Killed once the exchange file was set aside, before the main file moved; another program puts a
// new exchange file where it was. The step is taken back, the other program's file stays, and the
// exchange file of before is kept under a free name and named.
TEST_F(StepSettlingCells, AFileSetAsideStaysWhenItsNameIsTaken) {
    ASSERT_NO_FATAL_FAILURE(rotationKilled(StepAct::Rename, "EXCH.INV.", true));
    putBytes(data_ / "EXCH.INV", "a new exchange file");
    const std::vector<SettledStep> told = settleInterruptedSteps(start_, true);
    forgetShownSteps(start_);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].status) << text(told);
    EXPECT_FALSE(told[0].tookEffect);
    EXPECT_EQ(bytesOf(data_ / "EXCH.INV"), "a new exchange file");
    EXPECT_EQ(bytesOf(data_ / "EXCH_VORHER.INV"), "exchange");
    ASSERT_EQ(told[0].aside.size(), 1u);
    EXPECT_EQ(told[0].aside[0].kept, data_ / "EXCH_VORHER.INV");
    EXPECT_EQ(told[0].aside[0].at, data_ / "EXCH.INV");
    EXPECT_EQ(bytesOf(data_ / "TAB.DBF"), oldTable());
    EXPECT_EQ(bytesOf(data_ / "TAB1.NTX"), "old index");
}

// Killed after the main file's line was written, before its temporary was made; then another
// program changes the main file in place (a second station counting into it). Nothing of the step
// had moved: it is told as not carried out, with the file another program changed, not as a
// damaged record, and the record goes.
TEST_F(StepSettlingCells, AStepCutOffBeforeItsTemporaryIsNotCarriedOut) {
    putBytes(data_ / "TAB.DBF", oldTable());
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        FileStep step;
        if (step.begin(start_, FileStep::Kind::Settings) && step.stage(data_ / "TAB.DBF")) ::kill(::getpid(), SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(testsupport::killed(status));
    {
        std::fstream other(data_ / "TAB.DBF", std::ios::in | std::ios::out | std::ios::binary);
        other.seekp(100);
        other << 'x';
    }
    const std::string changed = bytesOf(data_ / "TAB.DBF");
    const std::vector<SettledStep> told = settleInterruptedSteps(start_, true);
    forgetShownSteps(start_);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].status) << text(told);
    EXPECT_FALSE(told[0].damaged);
    EXPECT_FALSE(told[0].tookEffect);
    EXPECT_EQ(told[0].changed, std::vector<fs::path>{data_ / "TAB.DBF"});
    EXPECT_EQ(bytesOf(data_ / "TAB.DBF"), changed);
    EXPECT_TRUE(record().empty());
    EXPECT_TRUE(settleInterruptedSteps(start_, true).empty());
}

// The main file held by another program (an open a write lease shows, as a file server's oplock; or
// an open with no lock), or unreadable for the program's user: nothing is decided or done and the
// record stays, whatever row the record is in; once it is let go the next start settles the step.
TEST_F(StepSettlingCells, AMainFileHeldOrUnreadableStopsTheRecord) {
    for (const testsupport::Hold how : {testsupport::Hold::WriteLease, testsupport::Hold::OpenNoLock}) {
        for (const bool tookEffect : {false, true}) {
            SCOPED_TRACE(std::string(testsupport::nameOf(how)) + (tookEffect ? ", in effect" : ", swap begun"));
            // Killed before the main file's rename (taken back), or at the first generation's
            // rename (in effect).
            ASSERT_NO_FATAL_FAILURE(rotationKilled(StepAct::Rename, tookEffect ? "GEN1.DBF" : "TAB.DBF", false));
            const auto before = treeOf(root_);
            std::vector<SettledStep> waiting;
            {
                testsupport::Holder holder(data_ / "TAB.DBF", how, testsupport::Holder::LetGo::WritesNothing);
                ASSERT_TRUE(holder.held());
                waiting = settleInterruptedSteps(start_, true);
                forgetShownSteps(start_);
            }
            ASSERT_EQ(waiting.size(), 1u);
            EXPECT_EQ(waiting[0].waits, SettledStep::Wait::InUse);
            EXPECT_EQ(waiting[0].waitsFor, data_ / "TAB.DBF");
            EXPECT_EQ(treeOf(root_), before);
            const std::vector<SettledStep> told = settleInterruptedSteps(start_, true);
            forgetShownSteps(start_);
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].waits, SettledStep::Wait::None);
            EXPECT_EQ(told[0].tookEffect, tookEffect);
            EXPECT_TRUE(told[0].changed.empty());
            EXPECT_EQ(bytesOf(data_ / "TAB.DBF"), tookEffect ? newTable() : oldTable());
        }
    }
    // Unreadable for the program's user: the scene belongs to that user, the file to nobody else.
    ASSERT_NO_FATAL_FAILURE(rotationKilled(StepAct::Rename, "GEN1.DBF", false));
    for (const auto& e : fs::recursive_directory_iterator(root_)) ASSERT_EQ(::chown(e.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(root_.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod((data_ / "TAB.DBF").c_str(), 0), 0);
    const auto before = treeOf(root_);
    const std::optional<int> waited = testsupport::exitCodeAsNobody([&] {
        const std::vector<SettledStep> s = settleInterruptedSteps(start_, true);
        return s.size() == 1 && s[0].waits == SettledStep::Wait::Unreadable && s[0].waitsFor == data_ / "TAB.DBF" ? 0
                                                                                                                  : 1;
    });
    ASSERT_TRUE(waited);
    if (*waited == testsupport::kCannotDropRoot) GTEST_SKIP() << "root cannot be given up here";
    EXPECT_EQ(*waited, 0);
    ASSERT_EQ(::chmod((data_ / "TAB.DBF").c_str(), 0644), 0);
    EXPECT_EQ(treeOf(root_), before);
    const std::vector<SettledStep> told = settleInterruptedSteps(start_, true);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].tookEffect);
}

// Neither the old nor the new main file in place, and no copy of it staged by the step: a copy of
// the file of before made before the step began (the deletion's backup) is found on the disk and
// named; only where no file holds those bytes is the copy told not found.
TEST_F(StepSettlingCells, TheFileOfBeforeIsLookedForBeforeItIsToldNotFound) {
    for (const bool backup : {true, false}) {
        SCOPED_TRACE(backup ? "a backup of the file of before" : "none");
        fresh();
        putBytes(data_ / "TAB.DBF", oldTable());
        if (backup) {
            fs::create_directories(data_ / "SAVE");
            putBytes(data_ / "SAVE" / "TABSS.DBF", oldTable());
        }
        KillAfterMainRename::renamed = false;
        ASSERT_TRUE(killedIn(KillAfterMainRename::hook, [&] {
            FileStep step;
            if (!step.begin(start_, FileStep::Kind::Delete)) return;
            const FileStep::Staged empty = step.stage(data_ / "TAB.DBF");
            if (!empty) return;
            putBytes(empty.temporary, "empty table");
            (void)step.commit();
        }));
        putBytes(root_ / "theirs", "empty table, changed");
        fs::rename(root_ / "theirs", data_ / "TAB.DBF");
        const std::vector<SettledStep> told = settleInterruptedSteps(start_, true);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].unproven);
        EXPECT_EQ(told[0].found, data_ / "TAB.DBF");
        EXPECT_EQ(told[0].before, backup ? data_ / "SAVE" / "TABSS.DBF" : fs::path());
    }
}

// The folders of the settling's renames and removals cannot be flushed: its record stays under its
// first name (a power cut may still take back what was done) and the next start settles the step
// again, to the same end, and tells it.
// The flushes before the settling's first rename or removal pass; those after it fail.
struct FlushesFailAfterTheDecision {
    static inline bool decided = false;
    static inline fs::path spared;  // a folder whose flushes still work
    static int hook(StepAct act, const fs::path& file) {
        if (act == StepAct::Rename || act == StepAct::Remove) decided = true;
        return decided && act == StepAct::Flush && file != spared ? EIO : 0;
    }
};

TEST_F(StepSettlingCells, AFlushThatFailsKeepsTheRecord) {
    // Every flush failing once the settling acts, or only those of the folders it acted in (the
    // record's folder flushed as ever).
    for (const bool recordFolderToo : {true, false}) {
        SCOPED_TRACE(recordFolderToo ? "every folder" : "the step's folders");
        ASSERT_NO_FATAL_FAILURE(rotationKilled(StepAct::Rename, "GEN1.DBF", false));
        using AfterDecision = FlushesFailAfterTheDecision;
        AfterDecision::decided = false;
        AfterDecision::spared = recordFolderToo ? fs::path() : start_;
        setStepActHook(AfterDecision::hook);
        const std::vector<SettledStep> failed = settleInterruptedSteps(start_, true);
        setStepActHook(nullptr);
        forgetShownSteps(start_);
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_FALSE(failed[0].status);
        ASSERT_FALSE(record().empty());
        EXPECT_EQ(record().extension(), ".LOG");
        const std::vector<SettledStep> told = settleInterruptedSteps(start_, true);
        forgetShownSteps(start_);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].status) << text(told);
        EXPECT_TRUE(told[0].tookEffect);
        EXPECT_EQ(bytesOf(start_ / "SAVE" / "GEN0.DBF"), oldTable());
        EXPECT_TRUE(record().empty());
    }
}

// A file system that refuses rename flags (EINVAL, as network file systems may answer): in a child
// process every renameat2() with a flag is answered so (a seccomp filter), and the settling still
// moves a file set aside back into its free name, keeps one whose name is taken, and gives its
// record the told name, never replacing a file.
#if defined(__x86_64__)
bool refuseRenameFlags() {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[4])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST_F(StepSettlingCells, MovesIntoFreeNamesKeepTheirPromiseWhereRenameFlagsAreRefused) {
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "the exchange file's name taken" : "its name free");
        ASSERT_NO_FATAL_FAILURE(rotationKilled(StepAct::Rename, "EXCH.INV.", true));
        if (taken) putBytes(data_ / "EXCH.INV", "a new exchange file");
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (!refuseRenameFlags()) ::_exit(2);
            const fs::path probe = root_ / "probe";
            putBytes(probe, "probe");
            if (::renameat2(AT_FDCWD, probe.c_str(), AT_FDCWD, (root_ / "probe2").c_str(), RENAME_NOREPLACE) == 0 ||
                errno != EINVAL)
                ::_exit(3);
            fs::remove(probe);
            const std::vector<SettledStep> told = settleInterruptedSteps(start_, true);
            ::_exit(told.size() == 1 && told[0].status && !told[0].tookEffect ? 0 : 4);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no seccomp filter here";
        ASSERT_NE(WEXITSTATUS(status), 3) << "the filter does not refuse the flag";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(bytesOf(data_ / "EXCH.INV"), taken ? "a new exchange file" : "exchange");
        if (taken) {
            EXPECT_EQ(bytesOf(data_ / "EXCH_VORHER.INV"), "exchange");
        }
        EXPECT_EQ(bytesOf(data_ / "TAB.DBF"), oldTable());
        EXPECT_EQ(bytesOf(data_ / "TAB1.NTX"), "old index");
        ASSERT_FALSE(record().empty());
        EXPECT_EQ(record().extension(), ".TELL");
        for (const auto& e : fs::directory_iterator(data_))
            EXPECT_FALSE(readTemporaryName(e.path().filename().string())) << e.path();
        forgetShownSteps(start_);
    }
}
#endif

// The step sets an old index aside and renames its new main file in beside it: the folder's names
// are flushed between the two, so that no file system keeps the new main file beside the old index.
// And the settling flushes the folders of its removals before its record takes its told name.
// Every act asked of the hook, in order: its kind and its file's name.
struct ActTrace {
    static inline std::vector<std::pair<StepAct, std::string>> acts;
    static int hook(StepAct act, const fs::path& file) {
        acts.emplace_back(act, file.filename().string());
        return 0;
    }
};

TEST_F(StepSettlingCells, WhatIsSetAsideIsOnTheDiskBeforeTheNewMainFileAndRemovalsBeforeTheRecordGoes) {
    using Trace = ActTrace;
    rotationScene();
    Trace::acts.clear();
    setStepActHook(Trace::hook);
    ASSERT_TRUE(runRotation(start_, data_));
    setStepActHook(nullptr);
    const auto find = [](StepAct act, const std::string& prefix, size_t from = 0) {
        for (size_t i = from; i < Trace::acts.size(); ++i)
            if (Trace::acts[i].first == act && Trace::acts[i].second.starts_with(prefix)) return i;
        return Trace::acts.size();
    };
    const size_t aside = find(StepAct::Rename, "TAB1.NTX."), main = find(StepAct::Rename, "TAB.DBF");
    ASSERT_LT(aside, main);
    EXPECT_LT(find(StepAct::Flush, "data", aside), main) << "the data folder is not flushed between the renames";
    // The settling of a step taken back: its removals flushed before the record is renamed.
    ASSERT_NO_FATAL_FAILURE(rotationKilled(StepAct::Rename, "TAB.DBF", false));
    Trace::acts.clear();
    setStepActHook(Trace::hook);
    ASSERT_EQ(settleInterruptedSteps(start_, true).size(), 1u);
    setStepActHook(nullptr);
    const size_t told = find(StepAct::Rename, "STEP-");
    ASSERT_LT(told, Trace::acts.size());
    for (size_t i = 0; i < told; ++i) {
        if (Trace::acts[i].first != StepAct::Remove) continue;
        const std::string folder = Trace::acts[i].second.starts_with("GEN") ? "SAVE" : "data";
        EXPECT_LT(find(StepAct::Flush, folder, i), told)
            << "the removal of " << Trace::acts[i].second << " is not flushed before the record is renamed";
    }
}
