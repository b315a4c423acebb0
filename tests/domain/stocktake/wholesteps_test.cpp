// The steps that replace the stocktaking file as a whole (a new stocktaking, zeroing, the currency
// conversion, a pack): on a disk that fills up at any phase of the step, and killed at random
// moments and inside writes. Afterwards every file is as it was before the step or as the whole
// step leaves it, for an independent reader (dbfread) before this program opens anything, and
// after the next start has settled the step, which tells what became of it.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "domain/common/interruptedsteps.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/backupview.h"
#include "domain/stocktake/conversion.h"
#include "domain/stocktake/count.h"
#include "domain/stocktake/folderfixture.h"
#include "domain/stocktake/stepscene.h"
#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stockfixture.h"
#include "platform/core/filestep.h"
#include "platform/core/stepsettling.h"
#include "platform/core/temporaries.h"
#include "platform/memvar/memvar.h"
#include "platform/table/dbfio.h"
#include "support/command.h"
#include "support/files.h"
#include "support/killatrename.h"
#include "support/killinside.h"
#include "support/powercut.h"
#include "support/settlekills.h"
#include "support/steptrace.h"
#include "support/tempfolder.h"
#include "tests/support/fulldisk.h"
#include "tests/support/opentable.h"

namespace korvan::domain::stocktake::testing {
namespace {

// Without the order files of the data folder (a step that took effect may leave them to the next
// open).
Snapshot withoutOrders(Snapshot s) {
    for (auto it = s.begin(); it != s.end();) {
        const std::string& name = it->first;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".NTX" && name.rfind("daten/", 0) == 0) it = s.erase(it);
        else ++it;
    }
    return s;
}

// The currency the settings file of the start folder names.
std::string savedCurrency(const fs::path& start) {
    MemFileContent content;
    if (!readMemFile(settings::settingsFile(start), content)) return "<unreadable>";
    for (const auto& [name, value] : content.vars)
        if (upper(name) == "_INVWSYM") return trim(value.text());
    return "<none>";
}

// What the start says of a cut-off step: that it took effect, that it was not carried out, or,
// for one cut off before its record named a file, that it was broken off before it changed one.
Bytes toldAs(const SettledStep& s, bool tookEffect) {
    return cp(tookEffect        ? u8"war schon wirksam"
              : s.beforeAnyFile ? u8"wurde abgebrochen, bevor eine Datei geändert war"
                                : u8"wurde nicht ausgeführt");
}

class WholeSteps : public DomainTest {};

// ---- A full disk at every phase

// The data and start folders on a small disk that is filled up to a little less room each time
// than the step needs: each step either goes through or changes nothing at all, says why in its
// own words (naming the files the user knows), and the file still opens on the full disk.
TEST_F(WholeSteps, AFullDiskAtAnyPhaseLeavesEveryFileAsItWasAndTheFileOpens) {
    const fs::path disk = root / "disk";
    fs::create_directories(disk);
    for (Kind kind : {Kind::New, Kind::Zero, Kind::Convert, Kind::Pack, Kind::Delete}) {
        SCOPED_TRACE(word(kind));
        std::set<std::string> outcomes;
        for (int freeKb = 0; freeKb <= 160; freeKb += 8) {
            SCOPED_TRACE(freeKb);
            const auto answer = korvan::testsupport::onTinyDisk(
                disk,
                [&]() -> std::string {
                    const Scene s{disk};
                    makeScene(s, 40);
                    const fs::path deletionBackup = s.data() / "INVSAVE" / "INVENTSS.DBF";
                    const std::string records =
                        kind == Kind::Delete ? readerDigest(s.data() / "INVENT42.DBF") : std::string();
                    // The deletion's backup is made before its question and stays when the deletion
                    // after it fails; it is looked at on its own.
                    auto look = [&] {
                        Snapshot now = snapshot(disk);
                        if (kind == Kind::Delete) {
                            now.erase("daten/INVSAVE");
                            now.erase("daten/INVSAVE/INVENTSS.DBF");
                        }
                        return now;
                    };
                    const Snapshot before = look();
                    korvan::testsupport::leaveFree(disk, std::size_t(freeKb) * 1024);
                    const Status st = runStep(kind, s);
                    db::closeAll();
                    const Snapshot after = look();
                    if (kind == Kind::Delete && fs::exists(deletionBackup) && readerDigest(deletionBackup) != records)
                        return "THE BACKUP IS NOT WHOLE";
                    if (st.ok()) {
                        std::string out = "done";
                        if (after.at("daten/INVENT42.DBF") == before.at("daten/INVENT42.DBF")) out += " UNCHANGED";
                        if (kind == Kind::Delete && readerDigest(s.data() / "INVENT42.DBF").rfind("0 0 ", 0) != 0)
                            out += " NOT EMPTY";
                        if (!settleInterruptedSteps(s.start()).empty()) out += " RECORD LEFT";
                        for (const auto& [name, bytes] : after)
                            if (name.find(".tmp") != std::string::npos) out += " LEFT " + name;
                        return out;
                    }
                    std::string out = "failed";
                    if (after != before) out += " CHANGED:" + difference(before, after);
                    if (st.text.find("voll") == std::string::npos && st.text.find("zu gro") == std::string::npos)
                        out += " NO REASON: " + st.text;
                    // The user reads the files he knows, never a temporary of the step.
                    if (st.text.find(".tmp") != std::string::npos || st.text.find("~") != std::string::npos)
                        out += " NAMES A TEMPORARY: " + st.text;
                    const OpenResult r = openStocktaking(s.data(), false, false);
                    if (r.outcome != OpenOutcome::Opened) out += " NOT OPENED: " + r.status.text;
                    db::closeAll();
                    if (look() != before) out += " THE OPEN CHANGED:" + difference(before, look());
                    return out;
                },
                "512k");
            if (!answer) GTEST_SKIP() << "no mount namespace here";
            EXPECT_TRUE(*answer == "done" || *answer == "failed") << *answer;
            outcomes.insert(*answer);
        }
        // The room ran out at some phase and, with more room, the step went through.
        EXPECT_TRUE(outcomes.count("failed"));
        EXPECT_TRUE(outcomes.count("done"));
    }
}

// A sound file opens on a disk without any room, and counts go on into it (they are written in
// place); an order file missing there cannot be built, which the open says with the reason while
// the file stays as it was.
TEST_F(WholeSteps, ASoundFileOpensOnAFullDiskAndCountsGoOn) {
    const fs::path disk = root / "disk";
    fs::create_directories(disk);
    const auto answer = korvan::testsupport::onTinyDisk(
        disk,
        [&]() -> std::string {
            const Scene s{disk};
            makeScene(s, 40);
            fs::current_path(s.start());
            korvan::testsupport::fillUp(disk);
            const Snapshot before = snapshot(disk);
            std::string out;
            const OpenResult r = openStocktaking(s.data(), false, false);
            if (r.outcome != OpenOutcome::Opened) return "not opened: " + r.status.text;
            db::Table& t = db::area(kStocktakingArea);
            bool found = false;
            const Status counted = quietly([&] {
                t.setOrder(1);
                if (!(found = t.seek("A1007"))) return;
                count::apply(t, count::Fields::of(t), count::countOf(Decimal::whole(3), count::kNoLimits, true));
                t.commit();
            });
            if (!found) out += " A1007 not found";
            if (!counted) out += " count: " + counted.text;
            db::closeAll();
            const Snapshot after = snapshot(disk);
            if (difference(before, after) != " ~daten/INVENT42.DBF") out += " changed:" + difference(before, after);
            fs::remove(s.data() / "IV3.NTX");
            // The space the order file took is the space its new build needs: filled again, or the
            // build goes through whenever the other orders are swapped in before it.
            korvan::testsupport::fillUp(disk);
            const Snapshot withoutOrder = snapshot(disk);
            const OpenResult missing = openStocktaking(s.data(), false, false);
            db::closeAll();
            if (missing.outcome != OpenOutcome::Failed) out += " an order was built on a full disk";
            if (missing.status.text.find("Indexdateien") == std::string::npos ||
                missing.status.text.find("das Laufwerk ist voll") == std::string::npos ||
                missing.status.text.find(cp(u8"bleibt unverändert")) == std::string::npos)
                out += " told: " + missing.status.text;
            if (snapshot(disk).at("daten/INVENT42.DBF") != withoutOrder.at("daten/INVENT42.DBF"))
                out += " the file changed";
            return out.empty() ? "ok" : out;
        },
        "512k");
    if (!answer) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(*answer, "ok");
}

// ---- The deletion

// The deletion copies every record into its backup, then asks: kept, the file is as it was beside
// the new backup; confirmed, the file is empty (for dbfread too) with eight orders the open takes
// as they are; a start folder that refuses the step's record leaves the file as it was, still open,
// and says so. Nothing of the step is left in any case.
TEST_F(WholeSteps, TheDeletionAsksAfterItsBackupAndEmptiesTheFileAsOneStep) {
    const struct {
        const char* what;
        bool confirm;
        bool startFolderThere;
        DeletionOutcome outcome;
    } cases[] = {
        {"not confirmed", false, true, DeletionOutcome::Kept},
        {"confirmed", true, true, DeletionOutcome::Deleted},
        {"no room for the step's record", true, false, DeletionOutcome::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Scene s{root / "deletion"};
        fs::current_path(start);
        fs::remove_all(s.root);
        makeScene(s, 60);
        const fs::path file = s.data() / "INVENT42.DBF";
        const std::string bytesBefore = fileBytes(file);
        const std::string digestBefore = readerDigest(file);
        const fs::path startFolder = c.startFolderThere ? s.start() : s.root / "gone";
        fs::current_path(s.start());
        ASSERT_EQ(openStocktaking(s.data(), false, false).outcome, OpenOutcome::Opened);
        std::string calls;
        DeletionHooks hooks;
        hooks.copying = [&](uint32_t recno) {
            if (recno == 1 || recno == 60) calls += "copy " + std::to_string(recno) + "; ";
        };
        hooks.backedUp = [&] { calls += "backed up; "; };
        hooks.confirm = [&] {
            calls += "asked; ";
            return c.confirm;
        };
        const DeletionResult r = deleteStocktaking(s.data(), startFolder, hooks);
        EXPECT_EQ(r.outcome, c.outcome) << r.status.text;
        EXPECT_EQ(calls, "copy 1; copy 60; backed up; asked; ");
        EXPECT_EQ(readerDigest(s.data() / "INVSAVE" / "INVENTSS.DBF"), digestBefore);
        if (c.outcome == DeletionOutcome::Deleted) {
            EXPECT_FALSE(db::used(kStocktakingArea));
            EXPECT_EQ(readerDigest(file).rfind("0 0 ", 0), 0u) << readerDigest(file);
            const OpenResult opened = openStocktaking(s.data(), false, false);
            ASSERT_EQ(opened.outcome, OpenOutcome::Opened);
            EXPECT_FALSE(opened.ordersRebuilt);
            db::Table& t = db::area(kStocktakingArea);
            EXPECT_EQ(t.recCount(), 0u);
            for (int n = 1; n <= 8; ++n) EXPECT_EQ(t.order(n)->keyCount(), 0u) << n;
        } else {
            ASSERT_TRUE(db::used(kStocktakingArea));
            EXPECT_EQ(db::area(kStocktakingArea).recCount(), 60u);
            db::closeAll();
            EXPECT_EQ(fileBytes(file), bytesBefore);
        }
        if (c.outcome == DeletionOutcome::Failed) {
            EXPECT_EQ(r.status.text.rfind(cp(u8"Die Didavero-Daten wurden nicht gelöscht:") + "\r", 0), 0u)
                << r.status.text;
            EXPECT_NE(r.status.text.find(cp(u8"\r\rDie Didavero-Datei bleibt unverändert.")), Bytes::npos)
                << r.status.text;
        }
        db::closeAll();
        EXPECT_TRUE(settleInterruptedSteps(s.start()).empty());
        for (const auto& e : fs::recursive_directory_iterator(s.root)) {
            const std::string n = e.path().filename().string();
            EXPECT_TRUE(n.find(".tmp") == std::string::npos && n.rfind("STEP-", 0) != 0 && n[0] != '~') << n;
        }
    }
    fs::current_path(start);
}

// ---- Kills

// Runs the step in a child process; cutAt > 0 ends it inside that write (PageCut, at the boundary
// pick chooses), killAfter > 0 kills it from here after that many microseconds. Answers the writes
// crossing a page the child made when it ran to its end (-1 otherwise).
long runChild(Kind kind, const Scene& s, long cutAt, uint64_t pick, long killAfter) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        testsupport::PageCut::arm(cutAt, pick);
        // The cut ends the step: what it left is read from the files, not from its answer.
        static_cast<void>(runStep(kind, s));
        const long seen = testsupport::PageCut::seen;
        if (::write(fds[1], &seen, sizeof seen) != sizeof seen) ::_exit(2);
        ::_exit(0);
    }
    ::close(fds[1]);
    if (killAfter > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(killAfter));
        ::kill(pid, SIGKILL);
    }
    long seen = -1;
    if (::read(fds[0], &seen, sizeof seen) != sizeof seen) seen = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return seen;
}

void restore(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::copy(from, to, fs::copy_options::recursive);
}

int roundsFromEnvironment(int fallback) {
    const char* n = std::getenv("KORVAN_KILL_ROUNDS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : fallback;
}

// The step killed at random moments and inside its writes: before the next start reads anything,
// an independent reader finds the stocktaking file as it was or as the whole step leaves it; the
// start then settles the step (every file as before, or as after with the orders left to the
// open), tells whether it took effect, and for a conversion the currency setting goes with the
// prices. The open then works and leaves every file as the whole step does.
TEST_F(WholeSteps, AKilledStepLeavesTheFilesAsBeforeOrWhollyDoneAndIsToldAtTheNextStart) {
    const int rounds = roundsFromEnvironment(12);
    const Scene tpl{root / "tpl"}, work{root / "work"};
    makeScene(tpl, 1500);
    const Snapshot before = snapshot(tpl.root);
    const std::string beforeDigest = readerDigest(tpl.data() / "INVENT42.DBF");
    ASSERT_EQ(beforeDigest.substr(0, 9), "1364 136 ") << beforeDigest;
    std::mt19937 rng(4711);
    for (Kind kind : {Kind::New, Kind::Zero, Kind::Convert}) {
        SCOPED_TRACE(word(kind));
        // The whole step, once, for what it leaves, how long it takes and how many writes it makes.
        restore(tpl.root, work.root);
        const auto t0 = std::chrono::steady_clock::now();
        const long writes = runChild(kind, work, 0, 0, 0);
        const long span =
            long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
        ASSERT_GT(writes, 0);
        Snapshot done = snapshot(work.root);
        ASSERT_NE(done.at("daten/INVENT42.DBF"), before.at("daten/INVENT42.DBF"));
        const std::string doneDigest = readerDigest(work.data() / "INVENT42.DBF");
        ASSERT_NE(doneDigest, beforeDigest) << doneDigest;
        int old = 0, whole = 0;
        // A slow machine may stretch the step beyond the span measured: when no random kill has
        // come after the swap yet, more rounds follow with kills later and later (at most 40).
        for (int round = 0; round < 2 * rounds || (whole == 0 && round < 2 * rounds + 40); ++round) {
            SCOPED_TRACE(round);
            restore(tpl.root, work.root);
            // Even rounds: a kill at a random moment; odd ones: inside a write.
            const long stretch = round < 2 * rounds ? 1 : 2 + (round - 2 * rounds);
            if (round % 2 == 0 || round >= 2 * rounds)
                runChild(kind, work, 0, 0, long(rng() % uint32_t(span * 5 / 4 * stretch + 1)) + 1);
            else runChild(kind, work, long(rng() % uint32_t(writes)) + 1, rng(), 0);
            const std::string seen = readerDigest(work.data() / "INVENT42.DBF");
            ASSERT_TRUE(seen == beforeDigest || seen == doneDigest) << "dbfread before the next start: " << seen;

            fs::current_path(work.start());
            const std::vector<SettledStep> settled = settleInterruptedSteps(work.start());
            ASSERT_LE(settled.size(), 1u);
            const Snapshot now = snapshot(work.root);
            const bool tookEffect = now.at("daten/INVENT42.DBF") == done.at("daten/INVENT42.DBF");
            if (tookEffect) {
                ++whole;
                EXPECT_EQ(withoutOrders(now), withoutOrders(done))
                    << difference(withoutOrders(done), withoutOrders(now));
            } else {
                ++old;
                EXPECT_EQ(now, before) << difference(before, now);
            }
            if (kind == Kind::Convert) {
                EXPECT_EQ(savedCurrency(work.start()), tookEffect ? "EUR" : "DM");
            }
            if (!settled.empty()) {
                EXPECT_EQ(settled[0].kind, stepKind(kind));
                EXPECT_EQ(settled[0].tookEffect, tookEffect);
                EXPECT_TRUE(settled[0].status);
                const Bytes told = common::interruptedStepsText(settled);
                EXPECT_NE(told.find(toldAs(settled[0], tookEffect)), Bytes::npos) << told;
            }
            ASSERT_EQ(openStocktaking(work.data(), false, false).outcome, OpenOutcome::Opened);
            db::closeAll();
            EXPECT_EQ(snapshot(work.root), tookEffect ? done : before);
        }
        // The kills fell before the swap (every kill inside a write does) and after it.
        EXPECT_GT(old, 0);
        EXPECT_GT(whole, 0);
    }
    fs::current_path(start);
}

// ---- Two kills in a row

// The step run on the work scene (put back from tpl before each run) and killed before each act of
// its swap, the next start's settling killed before each of its own, then a third start; check
// looks at the files and at what the start told after each. The program then opens what the
// settling left.
void killTwiceInARow(Kind kind, const Scene& tpl, const Scene& work,
                     const std::function<void(const std::string&, const std::vector<SettledStep>&)>& check) {
    const fs::path here = fs::current_path();
    const long runs = testsupport::killStepThenSettling(
        {work.root}, work.start(), [&] { restore(tpl.root, work.root); },
        [&] {
            (void)runStep(kind, work);
            db::closeAll();
        },
        {}, check);
    fs::current_path(here);
    EXPECT_GT(runs, 10);
    ASSERT_EQ(openStocktaking(work.data(), false, false).outcome, OpenOutcome::Opened);
    db::closeAll();
}

// Each step killed before each act of its swap (a line of its record flushed, a rename, a
// removal), the next start's settling killed before each of its own, and a third start: an
// independent reader (dbfread) finds the stocktaking file as before or as the whole step leaves it,
// before this program opens anything; every file is as before, or as after the whole step (the
// orders left to the open); and what the start tells matches: took effect exactly when the new
// files are in place. For a conversion the currency setting goes with the prices.
TEST_F(WholeSteps, TwoKillsInARowLeaveTheFilesAsBeforeOrWhollyDoneAndTheStartTellsWhich) {
    const testsupport::KillsFolder memory;
    const Scene tpl{memory.path / "tpl"}, work{memory.path / "work"};
    makeScene(tpl, 30);
    const Snapshot before = snapshot(tpl.root);
    const fs::path seen = memory.path / "seen";  // the stocktaking file after each double kill, for dbfread
    fs::create_directories(seen);
    std::vector<std::pair<std::string, bool>> readings;  // file in seen, whether it took effect
    const Kind kinds[] = {Kind::New, Kind::Zero, Kind::Convert, Kind::Pack, Kind::Restore};
    for (Kind kind : kinds) {
        SCOPED_TRACE(word(kind));
        restore(tpl.root, work.root);
        ASSERT_EQ(runChild(kind, work, 0, 0, 0) >= 0, true);
        const Snapshot done = snapshot(work.root);
        ASSERT_NE(done.at("daten/INVENT42.DBF"), before.at("daten/INVENT42.DBF"));
        fs::copy_file(work.data() / "INVENT42.DBF", seen / (word(kind) + "-done.DBF"));
        int old = 0, whole = 0;
        auto check = [&](const std::string& at, const std::vector<SettledStep>& told) {
            const Snapshot now = snapshot(work.root);
            const bool tookEffect = now.at("daten/INVENT42.DBF") == done.at("daten/INVENT42.DBF");
            if (tookEffect) {
                ++whole;
                EXPECT_EQ(withoutOrders(now), withoutOrders(done))
                    << at << difference(withoutOrders(done), withoutOrders(now));
            } else {
                ++old;
                EXPECT_EQ(now, before) << at << difference(before, now);
            }
            if (kind == Kind::Convert) {
                EXPECT_EQ(savedCurrency(work.start()), tookEffect ? "EUR" : "DM") << at;
            }
            const std::string copy = word(kind) + "-" + std::to_string(readings.size()) + ".DBF";
            fs::copy_file(work.data() / "INVENT42.DBF", seen / copy);
            readings.emplace_back(copy, tookEffect);
            ASSERT_LE(told.size(), 1u) << at;
            for (const SettledStep& s : told) {
                EXPECT_EQ(s.kind, stepKind(kind)) << at;
                EXPECT_EQ(s.tookEffect, tookEffect) << at;
                EXPECT_TRUE(s.status) << at;
                const Bytes text = common::interruptedStepsText(told);
                EXPECT_NE(text.find(toldAs(s, tookEffect)), Bytes::npos) << at << ": " << text;
            }
        };
        fs::current_path(root);
        killTwiceInARow(kind, tpl, work, check);
        EXPECT_GT(old, 0);
        EXPECT_GT(whole, 0);
    }
    // What another program reads of each file left: the one of before or the one of the whole step,
    // all read in one run of the reader.
    std::vector<fs::path> args = {tpl.data() / "INVENT42.DBF"};
    for (Kind kind : kinds) args.push_back(seen / (word(kind) + "-done.DBF"));
    for (const auto& reading : readings) args.push_back(seen / reading.first);
    const std::vector<std::string> digests = readerDigests(args);
    ASSERT_EQ(digests.size(), args.size());
    std::map<std::string, std::string> doneDigest;
    for (size_t k = 0; k < std::size(kinds); ++k) {
        doneDigest[word(kinds[k])] = digests[k + 1];
        EXPECT_NE(digests[k + 1], digests[0]) << word(kinds[k]);
    }
    for (size_t i = 0; i < readings.size(); ++i) {
        const auto& [copy, tookEffect] = readings[i];
        const std::string want = tookEffect ? doneDigest.at(copy.substr(0, copy.find('-'))) : digests[0];
        EXPECT_EQ(digests[i + std::size(kinds) + 1], want) << copy;
    }
    fs::current_path(start);
}

// ---- A folder copied back after a kill

// The step's hook in the child: killed right before the rename of the main file (before == true),
// or right after it, before the record says the step took effect (the next line flushed).
struct AroundMainRename {
    static inline bool before = false, renamed = false;
    static int hook(StepAct act, const fs::path& file) {
        if (act == StepAct::Rename && file.filename() == "INVENT42.DBF" && !renamed) {
            if (before) ::kill(::getpid(), SIGKILL);
            renamed = true;
        } else if (act == StepAct::Line && renamed) {
            ::kill(::getpid(), SIGKILL);
        }
        return 0;
    }
};

// A step killed right after its main file was renamed into place (or right before), then the
// folders copied back as a user does it (cp -a: the files as they were, each under a new inode)
// before the next start: the start settles the step by what the files hold. Past the rename it
// took effect (for a conversion the settings file with the new currency is moved in beside the
// new prices) and the start says so; before it nothing did.
TEST_F(WholeSteps, AFolderCopiedBackAfterAKillIsSettledByWhatItsFilesHold) {
    const testsupport::KillsFolder memory;
    const Scene tpl{memory.path / "tpl"}, work{memory.path / "work"};
    makeScene(tpl, 30);
    const Snapshot before = snapshot(tpl.root);
    for (const Kind kind : {Kind::Convert, Kind::Zero, Kind::New}) {
        restore(tpl.root, work.root);
        ASSERT_GE(runChild(kind, work, 0, 0, 0), 0);
        const Snapshot done = snapshot(work.root);
        for (const bool beforeRename : {false, true}) {
            SCOPED_TRACE(word(kind) + (beforeRename ? ": killed before the rename" : ": killed after it"));
            restore(tpl.root, work.root);
            std::fflush(nullptr);
            const pid_t pid = ::fork();
            if (pid == 0) {
                AroundMainRename::before = beforeRename;
                setStepActHook(AroundMainRename::hook);
                (void)runStep(kind, work);
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            ASSERT_TRUE(testsupport::killed(status));
            const std::string copied = work.root.string() + ".copy";
            ASSERT_EQ(korvan::testing::runCommand("cp -a '" + work.root.string() + "' '" + copied + "' && rm -rf '" +
                                                  work.root.string() + "' && mv '" + copied + "' '" +
                                                  work.root.string() + "' && echo ok"),
                      "ok\n");
            fs::current_path(work.start());
            const std::vector<SettledStep> told = settleInterruptedSteps(work.start());
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].tookEffect, !beforeRename);
            EXPECT_TRUE(told[0].status);
            const Bytes text = common::interruptedStepsText(told);
            EXPECT_NE(text.find(toldAs(told[0], !beforeRename)), Bytes::npos) << text;
            const Snapshot now = snapshot(work.root);
            if (beforeRename) {
                EXPECT_EQ(now, before) << difference(before, now);
            } else {
                EXPECT_EQ(withoutOrders(now), withoutOrders(done))
                    << difference(withoutOrders(done), withoutOrders(now));
            }
            if (kind == Kind::Convert) {
                EXPECT_EQ(savedCurrency(work.start()), beforeRename ? "DM" : "EUR");
            }
            fs::current_path(start);
        }
    }
}

// ---- Another program at work between a kill and the next start

// The step killed right after its new stocktaking file was renamed into place, then another program
// at work before the next start: it puts a copy of the same size with one byte changed in the first
// block in place of the stocktaking file (a new inode, as a copy or restore tool does), or it
// takes away the step's staged backup of the file of before. The start never throws the counts of
// before away: with a file in place that is neither the old nor the new one it leaves that file
// as it is, keeps the step's copy of the file of before under a name it tells, and claims nothing
// of the file or its backups; with the backup taken away it completes the step and names the
// backup that is not there instead of saying that it is.
TEST_F(WholeSteps, AFileAnotherProgramPutInPlaceAfterAKillKeepsTheCountsOfBefore) {
    const testsupport::KillsFolder memory;
    const Scene tpl{memory.path / "tpl"}, work{memory.path / "work"};
    makeScene(tpl, 30);
    const std::string before = readerDigest(tpl.data() / "INVENT42.DBF");
    const struct {
        Kind kind;
        bool foreign;       // a foreign file in place of the stocktaking file
        const char* taken;  // else the staged backup taken away: its target
    } cases[] = {
        {Kind::Zero, true, nullptr},
        {Kind::New, true, nullptr},
        {Kind::Convert, true, nullptr},
        {Kind::Delete, true, nullptr},
        {Kind::Zero, false, "start/INVSAVE/INVENT00.DBF"},
        {Kind::New, false, "start/INVSAVE/INVENT00.DBF"},
        {Kind::Convert, false, "daten/INVENTSS.DM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(word(c.kind) + (c.foreign ? ": a foreign file in place" : ": the backup taken away"));
        restore(tpl.root, work.root);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            AroundMainRename::before = false;
            AroundMainRename::renamed = false;
            setStepActHook(AroundMainRename::hook);
            (void)runStep(c.kind, work);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(testsupport::killed(status));
        const fs::path file = work.data() / "INVENT42.DBF";
        ASSERT_NE(readerDigest(file), before);
        std::string foreign;
        if (c.foreign) {
            foreign = fileBytes(file);
            // Inside the first record; in a file without records (the deletion's), the day of its
            // last change in the header.
            size_t at = 40 + size_t(static_cast<unsigned char>(foreign[8])) +
                        256 * size_t(static_cast<unsigned char>(foreign[9]));
            if (at >= foreign.size()) at = 3;
            ASSERT_LT(at, 4096u);
            foreign[at] = foreign[at] == 'X' ? 'Y' : 'X';
            std::ofstream(work.data() / "copy", std::ios::binary) << foreign;
            fs::rename(work.data() / "copy", file);
        } else {
            const fs::path target = work.root / c.taken;
            bool taken = false;
            for (const auto& e : fs::directory_iterator(target.parent_path()))
                if (e.path().filename().string().starts_with(target.filename().string() + ".") &&
                    e.path().extension() == ".tmp") {
                    fs::remove(e.path());
                    taken = true;
                }
            ASSERT_TRUE(taken);
        }
        fs::current_path(work.start());
        const std::vector<SettledStep> told = settleInterruptedSteps(work.start());
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].status) << told[0].status.text;
        const Bytes text = common::interruptedStepsText(told);
        const common::StepKind* kind = nullptr;
        for (const common::StepKind& k : common::stepKinds())
            if (k.kind == stepKind(c.kind)) kind = &k;
        ASSERT_NE(kind, nullptr);
        if (c.foreign) {
            EXPECT_EQ(fileBytes(file), foreign);
            EXPECT_TRUE(told[0].unproven);
            EXPECT_FALSE(told[0].tookEffect);
            // The counts of before lie where the message says.
            ASSERT_FALSE(told[0].before.empty());
            EXPECT_EQ(readerDigest(told[0].before), before);
            EXPECT_NE(text.find(utf8ToCp850(told[0].before.u8string())), Bytes::npos) << text;
            EXPECT_NE(text.find(utf8ToCp850(file.u8string())), Bytes::npos) << text;
            for (const std::u8string_view claim :
                 {kind->undone, kind->completed, std::u8string_view(u8"unverändert"), std::u8string_view(u8"erhalten")})
                EXPECT_EQ(text.find(cp(claim)), Bytes::npos) << text;
        } else {
            EXPECT_TRUE(told[0].tookEffect);
            EXPECT_EQ(told[0].missing, std::vector<fs::path>{work.root / c.taken});
            EXPECT_EQ(text.find(cp(kind->completed)), Bytes::npos) << text;
            EXPECT_NE(text.find(utf8ToCp850((work.root / c.taken).u8string())), Bytes::npos) << text;
        }
        EXPECT_TRUE(settleInterruptedSteps(work.start()).empty());
        fs::current_path(start);
    }
}

// ---- What the start proves before it decides and says anything

// The message's own words for a kind of step.
const common::StepKind& wordsOf(Kind kind) {
    for (const common::StepKind& k : common::stepKinds())
        if (k.kind == stepKind(kind)) return k;
    throw std::logic_error("a step without words");
}

// Runs the step in a child whose hook kills it at the act hook chooses (hook answers true to kill
// before that act); false when the child was not killed.
bool killedAt(Kind kind, const Scene& work, bool (*hook)(StepAct, const fs::path&)) {
    static bool (*chosen)(StepAct, const fs::path&) = nullptr;
    chosen = hook;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        setStepActHook([](StepAct act, const fs::path& file) {
            if (chosen(act, file)) {
                ::kill(::getpid(), SIGKILL);
                ::pause();
            }
            return 0;
        });
        (void)runStep(kind, work);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return testsupport::killed(status);
}

// The next start's settling, in the start folder as the program runs it: what it tells of the one
// step it finds.
SettledStep toldAtTheNextStart(const Scene& work) {
    const fs::path here = fs::current_path();
    fs::current_path(work.start());
    const std::vector<SettledStep> told = settleInterruptedSteps(work.start());
    fs::current_path(here);
    if (told.size() != 1) {
        ADD_FAILURE() << told.size() << " steps told";
        return {};
    }
    EXPECT_TRUE(told[0].status) << told[0].status.text;
    return told[0];
}

// A file put in place of another as a copy tool does it: a new inode.
void putInPlace(const fs::path& file, const std::string& bytes) {
    std::ofstream(file.string() + ".copy", std::ios::binary) << bytes;
    fs::rename(file.string() + ".copy", file);
}

// The user counted after the last backup: the stocktaking file differs from its two newest backup
// generations, which are of its size and begin with the same blocks, only in its last block (a
// record deleted at the end). Zeroing is killed right at its main rename: the start takes the step
// back, as the files show (the step's copy of the file of before is the one its record names, not
// a generation that looks like it), and says so; every file is as before.
TEST_F(WholeSteps, TheCopyOfBeforeIsTheOneTheRecordNamesNotAGenerationThatLooksLikeIt) {
    const testsupport::KillsFolder memory;
    const Scene tpl{memory.path / "tpl"}, work{memory.path / "work"};
    makeScene(tpl, 120);
    std::string counted = fileBytes(tpl.stocktaking());
    for (const char* generation : {"INVENT00.DBF", "INVENT01.DBF"})
        std::ofstream(tpl.start() / "INVSAVE" / generation, std::ios::binary) << counted;
    const auto u16 = [&](size_t at) { return size_t(uint8_t(counted[at])) | size_t(uint8_t(counted[at + 1])) << 8; };
    const size_t records = u16(4) | u16(6) << 16, last = u16(8) + (records - 1) * u16(10);
    ASSERT_GT(last, 8192u) << "the last record lies beyond the blocks a file is known by";
    counted[last] = counted[last] == '*' ? ' ' : '*';
    std::ofstream(tpl.stocktaking(), std::ios::binary) << counted;
    const Snapshot before = snapshot(tpl.root);
    restore(tpl.root, work.root);
    ASSERT_TRUE(killedAt(Kind::Zero, work, [](StepAct act, const fs::path& file) {
        return act == StepAct::Rename && file.filename() == "INVENT42.DBF";
    }));
    const std::vector<SettledStep> told = {toldAtTheNextStart(work)};
    EXPECT_FALSE(told[0].unproven);
    EXPECT_FALSE(told[0].tookEffect);
    const Bytes text = common::interruptedStepsText(told);
    EXPECT_NE(text.find(cp(wordsOf(Kind::Zero).undone)), Bytes::npos) << text;
    const Snapshot now = snapshot(work.root);
    EXPECT_EQ(now, before) << difference(before, now);
}

// Zeroing with generation 03 and without 02 sets 03 aside (its bytes become 04); the step is killed
// right before its main rename, and another program writes a new INVSAVE\INVENT03.DBF. The start
// takes the step back; it leaves the other program's file, keeps the generation it had set aside
// under a free name it tells (its bytes are in no other file), and does not say that the backups
// are unchanged.
TEST_F(WholeSteps, AGenerationSetAsideWhoseNameAnotherProgramTookIsKept) {
    const testsupport::KillsFolder memory;
    const Scene tpl{memory.path / "tpl"}, work{memory.path / "work"};
    makeScene(tpl, 30);
    writeTableAt(tpl.start() / "INVSAVE" / "INVENT03.DBF", {{"G3"}});
    const std::string generation = fileBytes(tpl.start() / "INVSAVE" / "INVENT03.DBF");
    restore(tpl.root, work.root);
    ASSERT_TRUE(killedAt(Kind::Zero, work, [](StepAct act, const fs::path& file) {
        return act == StepAct::Rename && file.filename() == "INVENT42.DBF";
    }));
    const fs::path taken = work.start() / "INVSAVE" / "INVENT03.DBF";
    ASSERT_FALSE(fs::exists(taken)) << "the generation was not set aside";
    std::ofstream(taken, std::ios::binary) << "another program's";
    const std::vector<SettledStep> told = {toldAtTheNextStart(work)};
    EXPECT_FALSE(told[0].tookEffect);
    EXPECT_EQ(fileBytes(taken), "another program's");
    EXPECT_EQ(fileBytes(work.stocktaking()), fileBytes(tpl.stocktaking()));
    ASSERT_EQ(told[0].aside.size(), 1u);
    EXPECT_EQ(told[0].aside[0].at, taken);
    EXPECT_EQ(fileBytes(told[0].aside[0].kept), generation);
    const Bytes text = common::interruptedStepsText(told);
    EXPECT_EQ(text.find(cp(wordsOf(Kind::Zero).undone)), Bytes::npos) << text;
    EXPECT_NE(text.find(utf8ToCp850(told[0].aside[0].kept.u8string())), Bytes::npos) << text;
}

// The finishing killed before its swap began, and another program replaces the stock file with a
// copy that has one byte changed: the start takes the step back, but the stock file of before is
// in no file but the step's backup of it, which it keeps under a free name and tells; it does not
// say that the stock file is unchanged.
TEST_F(WholeSteps, AStockFileReplacedBeforeTheSwapKeepsTheFinishingsBackupOfIt) {
    const testsupport::KillsFolder memory;
    const Scene tpl{memory.path / "tpl"}, work{memory.path / "work"};
    makeScene(tpl, 30, true, Articles::OfTheStockFile);
    const std::string stockBefore = fileBytes(tpl.stock());
    restore(tpl.root, work.root);
    // The merchandise folder named, as a shop names it: the stock file's index is set aside there.
    settings::setINVQUELL(Value(utf8ToCp850(work.lager().u8string())));
    static fs::path lager;
    lager = work.lager();
    // The swap flushes the stock folder before its record says that the swap begins.
    ASSERT_TRUE(killedAt(Kind::Finish, work,
                         [](StepAct act, const fs::path& file) { return act == StepAct::Flush && file == lager; }));
    std::string foreign = stockBefore;
    const size_t at = size_t(uint8_t(foreign[8])) + 256 * size_t(uint8_t(foreign[9])) + 3;
    foreign[at] = foreign[at] == 'X' ? 'Y' : 'X';
    putInPlace(work.stock(), foreign);
    const std::vector<SettledStep> told = {toldAtTheNextStart(work)};
    EXPECT_FALSE(told[0].tookEffect);
    EXPECT_EQ(fileBytes(work.stock()), foreign);
    EXPECT_EQ(told[0].changed, std::vector<fs::path>{work.stock()});
    ASSERT_EQ(told[0].kept.size(), 1u);
    EXPECT_EQ(fileBytes(told[0].kept[0]), stockBefore);
    const Bytes text = common::interruptedStepsText(told);
    EXPECT_EQ(text.find(cp(u8"unverändert")), Bytes::npos) << text;
    EXPECT_NE(text.find(utf8ToCp850(told[0].kept[0].u8string())), Bytes::npos) << text;
}

// Zeroing killed after its record said the step took effect, and another program then puts the
// step's backup of the file of before (the counts) back in place of the stocktaking file: the start
// completes the step as its record says, but does not tell that every count stands at zero; it
// names the file that is not the one the step left.
TEST_F(WholeSteps, ACompletedStepIsToldOnlyAsTheFilesShowIt) {
    const testsupport::KillsFolder memory;
    const Scene tpl{memory.path / "tpl"}, work{memory.path / "work"};
    makeScene(tpl, 30);
    restore(tpl.root, work.root);
    // The first rename after the main one: the record says the step took effect.
    static bool renamed = false;
    renamed = false;
    ASSERT_TRUE(killedAt(Kind::Zero, work, [](StepAct act, const fs::path& file) {
        if (act != StepAct::Rename) return false;
        if (renamed) return true;
        renamed = file.filename() == "INVENT42.DBF";
        return false;
    }));
    putInPlace(work.stocktaking(), fileBytes(tpl.stocktaking()));
    const std::vector<SettledStep> told = {toldAtTheNextStart(work)};
    EXPECT_TRUE(told[0].tookEffect);
    EXPECT_EQ(told[0].missing, std::vector<fs::path>{work.stocktaking()});
    EXPECT_EQ(fileBytes(work.stocktaking()), fileBytes(tpl.stocktaking()));
    const Bytes text = common::interruptedStepsText(told);
    EXPECT_EQ(text.find(cp(wordsOf(Kind::Zero).completed)), Bytes::npos) << text;
    EXPECT_NE(text.find(utf8ToCp850(work.stocktaking().u8string())), Bytes::npos) << text;
}

// ---- A power cut

// Each step under a power cut: killed before each of its acts in turn (a line of its record
// flushed, a rename, a removal, a folder flushed) and once run to its end, then every name change
// not flushed after it is lost, as a power cut loses it. An independent reader finds the
// stocktaking file as before or as the whole step leaves it; the backup the step made of the file
// of before is there whenever the new file is (the deletion's INVSAVE\INVENTSS.DBF, the newest
// generation of a zeroing and a new stocktaking); the next start tells the step only when it was
// cut off, truly, and a step that answered done is never told.
TEST_F(WholeSteps, APowerCutLosesNoNameTheStartOrTheUserReliesOn) {
    const testsupport::KillsFolder memory;
    const Scene tpl{memory.path / "tpl"}, work{memory.path / "work"};
    makeScene(tpl, 30);
    const fs::path journal = memory.path / "journal";
    const std::string before = fileBytes(tpl.data() / "INVENT42.DBF");
    long runs = 0;
    for (const Kind kind : {Kind::Zero, Kind::New, Kind::Convert, Kind::Pack, Kind::Restore, Kind::Delete}) {
        SCOPED_TRACE(word(kind));
        restore(tpl.root, work.root);
        ASSERT_GE(runChild(kind, work, 0, 0, 0), 0);
        const std::string done = fileBytes(work.data() / "INVENT42.DBF");
        ASSERT_NE(done, before);
        // Where the file of before is kept once the step is done, and what it holds then.
        const fs::path backup = kind == Kind::Delete                      ? work.data() / "INVSAVE" / "INVENTSS.DBF"
                                : kind == Kind::Zero || kind == Kind::New ? work.start() / "INVSAVE" / "INVENT00.DBF"
                                : kind == Kind::Convert                   ? work.data() / "INVENTSS.DM"
                                                                          : fs::path();
        const std::string backupDone = backup.empty() ? std::string() : fileBytes(backup);
        if (kind != Kind::Delete && !backup.empty()) {
            ASSERT_EQ(backupDone, before);
        }
        int old = 0, whole = 0;
        for (long at = 1;; ++at) {
            SCOPED_TRACE("killed before act " + std::to_string(at));
            restore(tpl.root, work.root);
            const int status =
                testsupport::PowerCut::inChild(journal, work.root, at, [&] { return runStep(kind, work).ok(); });
            const bool ended = !testsupport::killed(status);
            const std::vector<std::string> lost = testsupport::PowerCut::lose();
            std::string losses;
            for (const std::string& l : lost) losses += l + "; ";
            SCOPED_TRACE("lost: " + losses);
            const std::string seen = fileBytes(work.data() / "INVENT42.DBF");
            ASSERT_TRUE(seen == before || seen == done) << "the stocktaking file before the next start";
            fs::current_path(work.start());
            const std::vector<SettledStep> told = settleInterruptedSteps(work.start());
            fs::current_path(start);
            ++runs;
            ASSERT_LE(told.size(), 1u);
            const bool tookEffect = fileBytes(work.data() / "INVENT42.DBF") == done;
            if (tookEffect) ++whole;
            else ++old;
            if (tookEffect && !backup.empty()) {
                EXPECT_EQ(fileBytes(backup), backupDone) << backup;
            }
            for (const SettledStep& s : told) {
                EXPECT_TRUE(s.status) << s.status.text;
                EXPECT_EQ(s.tookEffect, tookEffect);
                EXPECT_FALSE(s.unproven);
                EXPECT_TRUE(s.missing.empty());
            }
            if (ended) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                EXPECT_TRUE(tookEffect);
                EXPECT_TRUE(told.empty()) << "a step told done is told again";
                break;
            }
            ASSERT_LT(at, 2000) << "the step never ended";
        }
        EXPECT_GT(old, 0);
        EXPECT_GT(whole, 0);
        // What the last cut left opens, and an independent reader reads the backup of before.
        fs::current_path(work.start());
        ASSERT_EQ(openStocktaking(work.data(), false, false).outcome, OpenOutcome::Opened);
        db::closeAll();
        fs::current_path(start);
        if (!backup.empty()) {
            EXPECT_EQ(readerDigest(backup), readerDigest(tpl.data() / "INVENT42.DBF"));
        }
    }
    EXPECT_GT(runs, 20);
}

// ---- The order of the flushes, read from a trace

class WholeStepTrace : public DomainTest {};

// The program's start as flush_order.py traces it: the settling, the start folder's temporaries,
// the message, then the temporaries of the folders the settings name.
std::vector<SettledStep> startAsTheProgram(const Scene& s) {
    fs::current_path(s.start());
    std::vector<SettledStep> told;
    testsupport::traceBetweenMarks(s.root, s.start(), [&] {
        told = settleInterruptedSteps(s.start(), true);
        for (const fs::path& folder : {s.start(), s.start() / "TEMP"}) removeLeftTemporaries(folder, s.start());
        forgetShownSteps(s.start());
        settings::clearTemporariesOfLastRun(s.start());
    });
    return told;
}

// A finishing with a set of its options, on a stock file with the merchandise program's index.
Status finishWith(const Scene& s, const std::string& set) {
    fs::current_path(s.start());
    const OpenResult opened = openStocktaking(s.data(), false, false);
    if (opened.outcome != OpenOutcome::Opened) return opened.status;
    FinishOptions o;
    if (set == "wide") o.deleteUncounted = o.zeroUncounted = true;
    if (set == "yearly") o.resetIssues = o.passPrices = true;
    if (set == "receipts") o.receiptsOnly = true;
    const FinishResult r =
        finishStocktaking(s.stock(), s.data(), s.start(), db::area(kStocktakingArea).recCount(), o, {});
    db::closeAll();
    return r.outcome == FinishOutcome::Finished ? Status::okay() : r.status;
}

void writeMerchandiseIndex(const Scene& s) {
    testsupport::writeFile(s.lager() / "MLAGER.NTX", std::string(2048, 'x') + "Index der Warenwirtschaft");
}

// Run by flush_order.py under strace, which reads from the trace the order of the step's renames,
// removals and flushes (tests/support/steptrace.h): the step named by KORVAN_TRACED_STEP (its
// record's word) on a scene of its own; "finish-none", "finish-wide", "finish-yearly" and
// "finish-receipts", the finishing with each set of its options into a stock file with its index;
// "settings", the save of the settings file; "start", the next start after a zeroing killed right
// after its file took its place (before the folder was flushed): the settling of its record and the
// clearing of what a kill left of temporaries (a file written whole in TEMP, one of the steps' in the
// data folder); "start-takeback", the start after a finishing killed before its new stock file took
// its place (the index it had set aside moves back); "start-cut", the start after a start that was
// killed in the middle of settling a zeroing (after its decision); "start-told-again", the start
// after a start that settled a zeroing and ended before it showed its message.
TEST_F(WholeStepTrace, RunsTheStepTheTraceReads) {
    const std::string traced = testsupport::tracedStep();
    if (traced.empty()) GTEST_SKIP() << "run by flush_order.py under strace";
    const Scene s{root / "traced"};
    if (traced.starts_with("finish-")) {
        makeScene(s, 30, true, Articles::OfTheStockFile);
        writeMerchandiseIndex(s);
        testsupport::traceBetweenMarks(s.root, s.start(), [&] {
            const Status st = finishWith(s, traced.substr(7));
            EXPECT_TRUE(st) << st.text;
        });
    } else if (traced == "start-takeback") {
        makeScene(s, 30, true, Articles::OfTheStockFile);
        writeMerchandiseIndex(s);
        ASSERT_TRUE(testsupport::killedBeforeRenameOnto("MLAGER.DBF", [&] { (void)finishWith(s, "none"); }));
        ASSERT_FALSE(fs::exists(s.lager() / "MLAGER.NTX")) << "the finishing set the index aside before the kill";
        const std::vector<SettledStep> told = startAsTheProgram(s);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_FALSE(told[0].tookEffect);
        EXPECT_TRUE(fs::exists(s.lager() / "MLAGER.NTX"));
    } else if (traced == "start-cut" || traced == "start-told-again") {
        makeScene(s, 30);
        ASSERT_TRUE(testsupport::killedAfterRenameOnto("INVENT42.DBF", [&] { (void)runStep(Kind::Zero, s); }));
        // The start before: killed after the decision of its settling, or ended before its message.
        fs::current_path(s.start());
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (traced == "start-cut") testsupport::ActCut::arm(2);
            (void)settleInterruptedSteps(s.start(), true);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (traced == "start-cut") ASSERT_TRUE(WIFSIGNALED(status)) << "the settling was not killed";
        else ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::vector<SettledStep> told = startAsTheProgram(s);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].tookEffect);
    } else if (traced == "settings") {
        makeScene(s, 10);
        settings::setINVWSYM(Value("EUR"));
        testsupport::traceBetweenMarks(s.root, s.start(), [&] {
            const Status st = settings::trySaveSettings(settings::kSaveAll, s.start());
            EXPECT_TRUE(st) << st.text;
        });
    } else if (traced == "start") {
        makeScene(s, 30);
        ASSERT_TRUE(testsupport::killedAfterRenameOnto("INVENT42.DBF", [&] { (void)runStep(Kind::Zero, s); }));
        fs::create_directories(s.start() / "TEMP");
        testsupport::writeFile(temporaryBeside(s.start() / "TEMP" / "ZELVANOR.INI", TemporaryKind::Held), "left");
        char gone[32];
        std::snprintf(gone, sizeof gone, ".n%08x7ffffffe00000001.tmp", thisStation());
        testsupport::writeFile(s.data() / ("IV1.NTX" + std::string(gone)), "left");
        fs::current_path(s.start());
        std::vector<SettledStep> told;
        testsupport::traceBetweenMarks(s.root, s.start(), [&] {
            // As the program starts: the settling, the start folder's temporaries, the message,
            // then the temporaries of the folders the settings name.
            told = settleInterruptedSteps(s.start(), true);
            for (const fs::path& folder : {s.start(), s.start() / "TEMP"}) removeLeftTemporaries(folder, s.start());
            forgetShownSteps(s.start());
            settings::clearTemporariesOfLastRun(s.start());
        });
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].tookEffect);
        EXPECT_TRUE(testsupport::temporariesIn(s.start() / "TEMP").empty());
        EXPECT_TRUE(testsupport::temporariesIn(s.data()).empty());
    } else {
        const Kind kinds[] = {Kind::New,    Kind::Zero,    Kind::Convert, Kind::Pack,
                              Kind::Finish, Kind::Restore, Kind::Delete};
        const Kind* kind = std::find_if(std::begin(kinds), std::end(kinds), [&](Kind k) { return word(k) == traced; });
        ASSERT_NE(kind, std::end(kinds)) << traced;
        makeScene(s, 30, true, *kind == Kind::Finish ? Articles::OfTheStockFile : Articles::OwnNumbers);
        testsupport::traceBetweenMarks(s.root, s.start(), [&] {
            const Status st = runStep(*kind, s);
            EXPECT_TRUE(st) << st.text;
        });
    }
    fs::current_path(start);
}

// ---- A pack with nothing to take out

// A scene whose file has no deleted records and whose orders grew record by record (appends), so
// that they differ from orders built over the whole file.
void makeGrownScene(const Scene& s) {
    makeScene(s, 30, false);
    fs::current_path(s.start());
    ASSERT_EQ(openStocktaking(s.data(), false, false).outcome, OpenOutcome::Opened);
    const Status appended = quietly([] {
        db::Table& t = db::area(kStocktakingArea);
        for (int i = 0; i < 40; ++i) {
            t.appendBlank();
            t.put("ARTNUM", Value(Bytes("B" + std::to_string(500 - i))));
            t.put("ARTBEZ", Value(Bytes("Nachtrag " + std::to_string(i))));
        }
        t.commit();
    });
    ASSERT_TRUE(appended) << appended.text;
    db::closeAll();
}

// A pack of a file without deleted records keeps the file as it is (its bytes and the file
// itself) and builds its orders anew: they are the orders an open builds over the whole file.
// On a disk filling up at any phase it goes through or changes nothing; killed before any act of
// its swap, and its settling killed in turn, every file is as before or the file with its new
// orders (an order left to the open), and the start tells which.
TEST_F(WholeSteps, APackWithNothingToTakeOutBuildsTheOrdersAnewAndLeavesTheFile) {
    const testsupport::KillsFolder memory;
    const Scene tpl{memory.path / "tpl"}, work{memory.path / "work"}, fresh{memory.path / "fresh"};
    makeGrownScene(tpl);
    const Snapshot before = snapshot(tpl.root);
    // The orders an open builds over the whole file.
    restore(tpl.root, fresh.root);
    for (const auto& e : fs::directory_iterator(fresh.data()))
        if (e.path().extension() == ".NTX") fs::remove(e.path());
    fs::current_path(fresh.start());
    ASSERT_EQ(openStocktaking(fresh.data(), false, false).outcome, OpenOutcome::Opened);
    db::closeAll();
    const Snapshot built = snapshot(fresh.root);

    restore(tpl.root, work.root);
    struct stat was {};
    ASSERT_EQ(::stat((work.data() / "INVENT42.DBF").c_str(), &was), 0);
    ASSERT_TRUE(runStep(Kind::Pack, work));
    db::closeAll();
    const Snapshot done = snapshot(work.root);
    struct stat is {};
    ASSERT_EQ(::stat((work.data() / "INVENT42.DBF").c_str(), &is), 0);
    EXPECT_EQ(is.st_ino, was.st_ino) << "the file was not written anew";
    EXPECT_EQ(done.at("daten/INVENT42.DBF"), before.at("daten/INVENT42.DBF"));
    int differed = 0;
    for (const auto& [name, bytes] : done) {
        if (name.size() < 4 || name.substr(name.size() - 4) != ".NTX") continue;
        EXPECT_EQ(bytes, built.at(name)) << name;
        if (bytes != before.at(name)) ++differed;
    }
    EXPECT_GT(differed, 0) << "the grown orders were built anew";
    EXPECT_EQ(withoutOrders(done), withoutOrders(before)) << difference(withoutOrders(before), withoutOrders(done));

    // Two kills in a row.
    int old = 0, whole = 0;
    auto check = [&](const std::string& at, const std::vector<SettledStep>& told) {
        const Snapshot now = snapshot(work.root);
        EXPECT_EQ(now.at("daten/INVENT42.DBF"), before.at("daten/INVENT42.DBF")) << at;
        const bool tookEffect = now.count("daten/IV1.NTX") && now.at("daten/IV1.NTX") == done.at("daten/IV1.NTX");
        if (tookEffect) {
            ++whole;
            for (const auto& [name, bytes] : now) {
                if (name.size() > 4 && name.substr(name.size() - 4) == ".NTX") {
                    EXPECT_EQ(bytes, done.at(name)) << at << " " << name;
                }
            }
            EXPECT_EQ(withoutOrders(now), withoutOrders(done)) << at;
        } else {
            ++old;
            EXPECT_EQ(now, before) << at << difference(before, now);
        }
        ASSERT_LE(told.size(), 1u) << at;
        for (const SettledStep& t : told) {
            EXPECT_EQ(t.kind, FileStep::Kind::Restructure) << at;
            EXPECT_EQ(t.tookEffect, tookEffect) << at;
            EXPECT_TRUE(t.status) << at;
        }
    };
    fs::current_path(root);
    killTwiceInARow(Kind::Pack, tpl, work, check);
    EXPECT_GT(old, 0);
    EXPECT_GT(whole, 0);
    EXPECT_EQ(snapshot(work.root), done);

    // A disk filling up at any phase.
    const fs::path disk = root / "disk";
    fs::create_directories(disk);
    std::set<std::string> outcomes;
    for (int freeKb = 0; freeKb <= 120; freeKb += 8) {
        SCOPED_TRACE(freeKb);
        const auto answer = korvan::testsupport::onTinyDisk(
            disk,
            [&]() -> std::string {
                const Scene s{disk};
                makeGrownScene(s);
                const Snapshot was = snapshot(disk);
                korvan::testsupport::leaveFree(disk, std::size_t(freeKb) * 1024);
                const Status st = runStep(Kind::Pack, s);
                db::closeAll();
                const Snapshot after = snapshot(disk);
                if (after.at("daten/INVENT42.DBF") != was.at("daten/INVENT42.DBF")) return "THE FILE CHANGED";
                if (st.ok()) return settleInterruptedSteps(s.start()).empty() ? "done" : "done RECORD LEFT";
                std::string out = "failed";
                if (after != was) out += " CHANGED:" + difference(was, after);
                if (st.text.find("voll") == std::string::npos) out += " NO REASON: " + st.text;
                if (st.text.find(".tmp") != std::string::npos) out += " NAMES A TEMPORARY: " + st.text;
                return out;
            },
            "512k");
        if (!answer) GTEST_SKIP() << "no mount namespace here";
        EXPECT_TRUE(*answer == "done" || *answer == "failed") << *answer;
        outcomes.insert(*answer);
    }
    EXPECT_TRUE(outcomes.count("failed"));
    EXPECT_TRUE(outcomes.count("done"));
    fs::current_path(start);
}

// The deletion in a child process, past its backup and its question: killed from here that many
// microseconds after it was confirmed (0: not killed). Answers the microseconds from the answer to
// the child's end (-1 when it was killed or failed).
long runDeletion(const Scene& s, long killAfter) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        fs::current_path(s.start());
        if (openStocktaking(s.data(), false, false).outcome != OpenOutcome::Opened) ::_exit(3);
        DeletionHooks hooks;
        hooks.confirm = [&] { return ::write(fds[1], "x", 1) == 1; };
        const DeletionResult r = deleteStocktaking(s.data(), s.start(), hooks);
        db::closeAll();
        ::_exit(r.outcome == DeletionOutcome::Deleted ? 0 : 4);
    }
    ::close(fds[1]);
    char c = 0;
    const bool confirmed = ::read(fds[0], &c, 1) == 1;
    const auto t0 = std::chrono::steady_clock::now();
    if (confirmed && killAfter > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(killAfter));
        ::kill(pid, SIGKILL);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!confirmed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
}

// Without the deletion's backup (made before the question, whatever comes after it).
Snapshot withoutDeletionBackup(Snapshot s) {
    s.erase("daten/INVSAVE");
    s.erase("daten/INVSAVE/INVENTSS.DBF");
    return s;
}

// The deletion killed at random moments after it was confirmed: before the next start reads
// anything, an independent reader finds the stocktaking file with every record or empty, never
// a part; the backup holds every record either way. The start then settles the step (the file and
// its orders as before, or empty), says whether it took effect, and the open works and leaves
// every file as the whole deletion does.
TEST_F(WholeSteps, AKilledDeletionLeavesTheFileWholeOrEmptyAndIsToldAtTheNextStart) {
    const int rounds = roundsFromEnvironment(12);
    const Scene tpl{root / "tpl"}, work{root / "work"};
    makeScene(tpl, 1500);
    const Snapshot before = snapshot(tpl.root);
    const std::string beforeDigest = readerDigest(tpl.data() / "INVENT42.DBF");
    restore(tpl.root, work.root);
    const long span = runDeletion(work, 0);
    ASSERT_GT(span, 0);
    const Snapshot done = withoutDeletionBackup(snapshot(work.root));
    const std::string emptyDigest = readerDigest(work.data() / "INVENT42.DBF");
    ASSERT_EQ(emptyDigest.rfind("0 0 ", 0), 0u) << emptyDigest;
    std::mt19937 rng(815);
    int old = 0, whole = 0;
    for (int round = 0; round < 2 * rounds || ((old == 0 || whole == 0) && round < 2 * rounds + 40); ++round) {
        SCOPED_TRACE(round);
        // On a slow machine the kills come later and later until one fell after the swap, and
        // right after the answer until one fell before it.
        const long stretch = round < 2 * rounds ? 1 : 2 + (round - 2 * rounds);
        const long after = round >= 2 * rounds && old == 0 && round % 2 == 0
                               ? 1
                               : long(rng() % uint32_t(span * 5 / 4 * stretch + 1)) + 1;
        fs::current_path(start);
        restore(tpl.root, work.root);
        runDeletion(work, after);
        const std::string seen = readerDigest(work.data() / "INVENT42.DBF");
        ASSERT_TRUE(seen == beforeDigest || seen == emptyDigest) << "dbfread before the next start: " << seen;
        EXPECT_EQ(readerDigest(work.data() / "INVSAVE" / "INVENTSS.DBF"), beforeDigest);

        fs::current_path(work.start());
        const std::vector<SettledStep> settled = settleInterruptedSteps(work.start());
        ASSERT_LE(settled.size(), 1u);
        const Snapshot now = withoutDeletionBackup(snapshot(work.root));
        const bool tookEffect = now.at("daten/INVENT42.DBF") == done.at("daten/INVENT42.DBF");
        EXPECT_EQ(tookEffect, seen == emptyDigest);
        if (tookEffect) {
            ++whole;
            EXPECT_EQ(withoutOrders(now), withoutOrders(done)) << difference(withoutOrders(done), withoutOrders(now));
        } else {
            ++old;
            EXPECT_EQ(now, before) << difference(before, now);
        }
        if (!settled.empty()) {
            EXPECT_EQ(settled[0].kind, FileStep::Kind::Delete);
            EXPECT_EQ(settled[0].tookEffect, tookEffect);
            EXPECT_TRUE(settled[0].status);
            const Bytes told = common::interruptedStepsText(settled);
            EXPECT_NE(told.find(cp(tookEffect                 ? u8"Alle Datensätze sind gelöscht"
                                   : settled[0].beforeAnyFile ? u8"wurde abgebrochen, bevor eine Datei geändert war"
                                                              : u8"es wurde nichts gelöscht")),
                      Bytes::npos)
                << told;
        }
        const OpenResult opened = openStocktaking(work.data(), false, false);
        ASSERT_EQ(opened.outcome, OpenOutcome::Opened);
        EXPECT_EQ(db::area(kStocktakingArea).recCount(), tookEffect ? 0u : 1500u);
        db::closeAll();
        EXPECT_EQ(withoutDeletionBackup(snapshot(work.root)), tookEffect ? done : before);
    }
    EXPECT_GT(old, 0);
    EXPECT_GT(whole, 0);
    fs::current_path(start);
}

}  // namespace
}  // namespace korvan::domain::stocktake::testing
