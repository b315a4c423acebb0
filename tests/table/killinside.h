#pragma once
// Kills inside a write, made exactly, on the kill loop's fixture (crashloop.h): a writer process
// makes a fixed run of changes to records that straddle the table file's first page boundaries and
// is killed inside one of its writes of the table file or its journal, after a chosen number of
// that write's pages. Used by the kill tests of the writers (crash_test.cpp) and of the readers
// (journal_readers_test.cpp).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/error.h"
#include "platform/table/dbfio.h"
#include "support/crashloop.h"
#include "support/killinside.h"
#include "support/table_support.h"

namespace tabletest {

namespace fs = std::filesystem;

using korvan::testsupport::KillInside;

// The kills inside a write count the writes of the table file and of its journal; the orders'
// writes pass.
inline bool tableOrJournal(const std::string& name) { return name.ends_with(".DBF") || name.ends_with(".JRN"); }

// The changes of the kill tests, each committed: records that straddle the table file's first two
// page boundaries (45: 4042 to 4128, 93: 8170 to 8256 in the crash layout) changed on both sides,
// a count on one side only, a deletion mark with a field at the record's end, and an append.
inline void changeStraddlingRecords(korvan::db::Table& t, bool shared) {
    auto change = [&](uint32_t r, const std::function<void()>& what) {
        t.goTo(r);
        if (shared) {
            ASSERT_TRUE(t.lockRecord());
        }
        what();
        t.commit();
        if (shared) t.unlockAll();
    };
    change(45, [&] {
        t.putText(2, "Artikel 45 neu beschrieben");
        t.putText(3, "Lieferant 45");
        t.putNum(5, 1234.5);
        t.putText(7, "k45");
    });
    change(93, [&] {
        t.deleteRecord();
        t.putText(7, "k93 geloescht");
    });
    change(93, [&] {
        t.putNum(6, t.num(6) + 1);
        t.putText(7, "k93 gezaehlt");
    });
    t.appendBlank();
    t.putText(1, "99999999");
    t.putText(2, "Artikel neu angelegt");
    t.putText(7, "k neu");
    t.commit();
    if (shared) t.unlockAll();
    change(45, [&] {
        t.recall();
        t.deleteRecord();
        t.putText(2, "Artikel 45 zum zweiten");
        t.putText(7, "k45 zwei");
    });
}

// A writer process that opens the table in dir as the program opens it (with its orders) and then
// makes change, killed inside its counted write number `target` after `stop` of its page
// boundaries (KillInside); answers its wait status: killed, or ended with 0 (change made fewer
// writes than target), 42 (that write has fewer boundaries than stop) or another code (the open or
// the change failed).
inline int runKilledInside(const fs::path& dir, korvan::db::Share share, long target, long stop,
                           const std::function<void(korvan::db::Table&)>& change) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        korvan::ScopedErrorHandler breakOut([](korvan::ErrorRecord&) { return korvan::ErrorAnswer::breakOut(); });
        try {
            std::string why;
            auto t = korvan::crashloop::openAll(dir, share, why);
            if (!t) ::_exit(3);
            KillInside::counts = tableOrJournal;
            KillInside::target = target;
            KillInside::stop = stop;
            korvan::db::io::setWriteHook(KillInside::hook);
            change(*t);
            korvan::db::io::setWriteHook(nullptr);
        } catch (...) {
            ::_exit(4);
        }
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid ? status : -1;
}

// The same making the changes above (locking each record when shared).
inline int runWriterKilledInside(const fs::path& dir, long target, long stop,
                                 korvan::db::Share share = korvan::db::Share::Shared) {
    return runKilledInside(dir, share, target, stop, [share](korvan::db::Table& t) {
        changeStraddlingRecords(t, share == korvan::db::Share::Shared);
    });
}

// The same for a shared writer that must be killed at that moment.
inline ::testing::AssertionResult killWriterInside(const fs::path& dir, long target, long stop) {
    const int status = runWriterKilledInside(dir, target, stop);
    if (status == -1) return ::testing::AssertionFailure() << "the writer was not waited for";
    if (!WIFSIGNALED(status)) return ::testing::AssertionFailure() << "the writer ended with status " << status;
    return ::testing::AssertionSuccess();
}

// What a loop of kills inside every write did: how many kills it checked, and whether the writer
// ran out of writes before the loop's last one (it made them all).
struct KillsInside {
    long runs = 0;
    bool completed = false;
};

// Every counted write of a writer (1 up to writes) cut after each of its page boundaries in turn,
// and before its first byte: run(target, stop) puts the fixture back, starts the writer killed at
// that moment (runKilledInside) and answers its wait status; after each kill, check(at) looks at
// what it left (at names the moment, for messages). The loop ends when the writer makes fewer
// writes than target, and at the first failure.
inline KillsInside killInsideEveryWrite(long writes, const std::function<int(long target, long stop)>& run,
                                        const std::function<void(const std::string& at)>& check) {
    KillsInside done;
    for (long target = 1; !done.completed && target < writes; ++target) {
        for (long stop = 0;; ++stop) {
            const int status = run(target, stop);
            if (::testing::Test::HasFailure()) return done;
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                done.completed = true;  // the writer made fewer writes than target
                break;
            }
            if (WIFEXITED(status) && WEXITSTATUS(status) == 42) break;  // no boundary `stop` in it
            if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
                ADD_FAILURE() << "write " << target << " stop " << stop << ": status " << status;
                return done;
            }
            ++done.runs;
            check("killed inside write " + std::to_string(target) + " after " + std::to_string(stop) +
                  " of its page boundaries");
            if (::testing::Test::HasFailure()) return done;
        }
    }
    return done;
}

// The folders of a loop of kills: the fixture made once in base, copied afresh into work before
// each run. Many runs, each with its syncs: in memory where there is a memory file system.
struct KillFolders {
    ScratchDir dir{memoryOrTemp()};
    fs::path base = dir.path() / "base", work = dir.path() / "work";
    static fs::path memoryOrTemp() {
        std::error_code ec;
        return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    }
    void fresh() const {
        std::error_code ec;
        fs::remove_all(work, ec);
        fs::copy(base, work, ec);
        ASSERT_FALSE(ec) << ec.message();
    }
};

// Every record image of a table, in record order.
inline std::vector<std::string> tableImages(korvan::db::Table& t) {
    std::vector<std::string> v;
    for (uint32_t r = 1; r <= t.recCount(); ++r) {
        t.goTo(r);
        v.emplace_back(t.record(), size_t(t.recordLength()));
    }
    return v;
}

// Every image each record of the fixture in work takes on the way through the changes above (the
// first is the one before them), made twice on a fresh fixture (fresh() puts it back): after each
// commit, and the intermediate ones (record 93 after its first change, 45 after its first one, the
// appended record with its fields). before: how many records the fixture has.
inline void imagesOnTheWay(const fs::path& work, korvan::db::Share share, const std::function<void()>& fresh,
                           std::map<uint32_t, std::set<std::string>>& allowed, size_t& before) {
    namespace db = korvan::db;
    const bool shared = share == db::Share::Shared;
    {
        fresh();
        std::string why;
        auto t = korvan::crashloop::openAll(work, share, why);
        ASSERT_TRUE(t) << why;
        const auto first = tableImages(*t);
        before = first.size();
        for (uint32_t r = 1; r <= first.size(); ++r) allowed[r].insert(first[r - 1]);
        allowed[uint32_t(before + 1)].insert(std::string(size_t(t->recordLength()), ' '));
        t->setOrder(0);
        // The images after each commit, taken with the table's own reads in between.
        korvan::ScopedErrorHandler breakOut([](korvan::ErrorRecord&) { return korvan::ErrorAnswer::breakOut(); });
        changeStraddlingRecords(*t, shared);
        for (uint32_t r : {45u, 93u, uint32_t(before + 1)}) {
            t->goTo(r);
            allowed[r].insert(std::string(t->record(), size_t(t->recordLength())));
        }
    }
    fresh();
    std::string why;
    auto t = korvan::crashloop::openAll(work, share, why);
    ASSERT_TRUE(t) << why;
    t->goTo(45);
    if (shared) {
        ASSERT_TRUE(t->lockRecord());
    }
    t->putText(2, "Artikel 45 neu beschrieben");
    t->putText(3, "Lieferant 45");
    t->putNum(5, 1234.5);
    t->putText(7, "k45");
    allowed[45].insert(std::string(t->record(), size_t(t->recordLength())));
    t->goTo(93);
    if (shared) {
        ASSERT_TRUE(t->lockRecord());
    }
    t->deleteRecord();
    t->putText(7, "k93 geloescht");
    allowed[93].insert(std::string(t->record(), size_t(t->recordLength())));
    t->appendBlank();
    t->putText(1, "99999999");
    t->putText(2, "Artikel neu angelegt");
    t->putText(7, "k neu");
    allowed[uint32_t(before + 1)].insert(std::string(t->record(), size_t(t->recordLength())));
}

}  // namespace tabletest
