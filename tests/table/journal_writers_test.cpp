// Stations writing the same records of a shared table, as processes on one folder with the locks
// the program takes, one of them killed at a time at a moment that matters to the record journal
// while the others go on: inside a record's write across a page boundary, just before a journal
// entry is armed or disarmed (its own, or a gone station's that it settles), before a record's
// write begins. Every station checks each record it locks against what was written before: it must
// find exactly the last record written, or the one whose write its writer died in; never a torn
// record, never an older one. Stations close and open the table again now and then, so the journal
// is removed and made anew while others use it. At the end, once every station has closed, no
// journal is left.
//
// CI runs a short loop with a fixed seed; KORVAN_JOURNAL_SOAK=<kills> (and KORVAN_JOURNAL_SEED)
// make it a long run by hand.

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/error.h"
#include "platform/table/dbfio.h"
#include "platform/table/recordjournal.h"
#include "platform/table/table.h"
#include "support/table_support.h"
#include "tests/support/opentable.h"

namespace {

namespace db = korvan::db;
using namespace tabletest;

// 128-byte records: every page boundary of the file (a multiple of 128) falls at the same place
// into a record, the header being shorter than a page: between IZAEH and TEXT2. A station changes IZAEH and STAMP
// (a count and who counted) or TEXT1 and TEXT2 (words from a small set, so that a change often
// brings back what a record held before), always on both sides of the boundary.
constexpr size_t kRecLen = 128;
const std::vector<db::FieldSpec>& fields() {
    static const std::vector<db::FieldSpec> f = {
        {"TEXT1", 'C', 30, 0}, {"IZAEH", 'N', 12, 0}, {"FILL", 'C', 20, 0},
        {"TEXT2", 'C', 30, 0}, {"STAMP", 'C', 35, 0},
    };
    return f;
}
enum Field { Text1 = 1, Izaeh, Fill, Text2, Stamp };
const char* const kWords[] = {"init", "w1v1", "w2v2"};
constexpr size_t kMaxRecords = 8;  // the records the stations change: those across a boundary

// Where a station dies: the write it dies in is its `at`-th of the kind since it was chosen.
enum Moment {
    InsideRecordWrite,  // a write of the table across a page, after its first page
    BeforeRecordWrite,  // the same, before its first byte
    BeforeDisarm,       // a journal write of four bytes
    BeforeArm,          // a journal write of an entry
    kMoments
};

// What the stations share (a mapping made before they are forked). A record's part is changed only
// under that record's lock.
struct Book {
    std::atomic<int> stop;
    std::atomic<int> victim;  // the station that dies at the moment below, -1: none
    std::atomic<int> moment;
    std::atomic<int> at;
    std::atomic<long> writes;
    std::atomic<long> checks;
    std::atomic<int> faults;
    char fault[6][480];
    uint32_t recnos[kMaxRecords];
    size_t records;
    size_t boundary;  // where the page boundaries fall into a record
    struct Record {
        char current[kRecLen];  // the record as last written
        char pending[kRecLen];  // the record being written, when hasPending
        uint8_t hasPending;
    } rec[kMaxRecords];
};

Book* book = nullptr;
int me = -1;  // this station's number

void fault(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void fault(const char* fmt, ...) {
    const int n = book->faults.fetch_add(1);
    if (n >= int(std::size(book->fault))) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(book->fault[n], sizeof book->fault[n], fmt, ap);
    va_end(ap);
}

// The write hook of a station: the victim dies at its moment, as a kill leaves a write.
void dieAtMoment(int fd, const void* buf, size_t n, off_t off) {
    static long seen = 0;
    if (book->victim.load() != me) return;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char name[4096];
    const ssize_t len = ::readlink(link, name, sizeof name - 1);
    if (len < 4) return;
    name[len] = '\0';
    const std::string file(name, size_t(len));
    const off_t page = off_t(::sysconf(_SC_PAGESIZE));
    const bool across = off / page != (off + off_t(n) - 1) / page;
    Moment m;
    if (file.ends_with(".DBF") && across)
        m = book->moment.load() == BeforeRecordWrite ? BeforeRecordWrite : InsideRecordWrite;
    else if (file.ends_with(".JRN")) m = n == 4 ? BeforeDisarm : BeforeArm;
    else return;
    if (m != book->moment.load() || ++seen < book->at.load()) return;
    if (m == InsideRecordWrite && ::pwrite(fd, buf, size_t((off / page + 1) * page - off), off) < 0) ::_exit(43);
    ::kill(::getpid(), SIGKILL);
    ::pause();
}

// Record r as this station found it under its lock: the last one written or the one its writer
// died in; it is the record's last one from now on.
void check(size_t i, const char* found) {
    Book::Record& r = book->rec[i];
    book->checks.fetch_add(1);
    if (std::memcmp(found, r.current, kRecLen) != 0 && !(r.hasPending && std::memcmp(found, r.pending, kRecLen) == 0)) {
        auto shown = [](const char* rec) {
            std::string s;
            for (const size_t at : {1, 31, 63, 93}) s += "|" + std::string(rec + at, 20);
            return s;
        };
        fault("station %d: record %u under its lock %s is neither the last one written %s nor the one being written %s",
              me, book->recnos[i], shown(found).c_str(), shown(r.current).c_str(),
              r.hasPending ? shown(r.pending).c_str() : "(none)");
    }
    std::memcpy(r.current, found, kRecLen);
    r.hasPending = 0;
}

std::unique_ptr<db::Table> openTable(const fs::path& table) {
    bool refused = false;
    return db::OpenForTests::open(table, db::Share::Shared, false, "IV", refused);
}

[[noreturn]] void station(const fs::path& table, uint64_t seed) {
    korvan::ScopedErrorHandler breakOut([](korvan::ErrorRecord&) { return korvan::ErrorAnswer::breakOut(); });
    std::mt19937_64 rng(seed);
    try {
        auto t = openTable(table);
        if (!t) ::_exit(3);
        db::io::setWriteHook(dieAtMoment);
        for (long op = 1; !book->stop.load(); ++op) {
            if (op % 29 == 0) {  // closed and opened again
                t.reset();
                t = openTable(table);
                if (!t) ::_exit(4);
            }
            const size_t i = rng() % book->records;
            t->goTo(book->recnos[i]);
            if (!t->lockRecord()) {
                ::usleep(useconds_t(rng() % 400));
                continue;
            }
            check(i, t->record());
            if (rng() % 2) {
                t->putNum(Izaeh, t->num(Izaeh) + 1);
                char stamp[36];
                std::snprintf(stamp, sizeof stamp, "station %d op %ld", me, op);
                t->putText(Stamp, stamp);
            } else {
                t->putText(Text1, kWords[rng() % 3]);
                t->putText(Text2, kWords[rng() % 3]);
            }
            Book::Record& r = book->rec[i];
            std::memcpy(r.pending, t->record(), kRecLen);
            r.hasPending = 1;
            t->commit();
            std::memcpy(r.current, t->record(), kRecLen);
            r.hasPending = 0;
            book->writes.fetch_add(1);
            t->unlockAll();
        }
    } catch (const korvan::BreakException& e) {
        fault("station %d broke off: %s", me, e.record().description.c_str());
        ::_exit(5);
    }
    ::_exit(0);  // the table was closed above
}

struct LoopResult {
    long kills = 0, writes = 0, checks = 0;
    std::string faults;  // empty: none
};

// Runs `stations` stations on a fresh table in folder and kills one at a time, `kills` times.
LoopResult runLoop(const fs::path& folder, int stations, long kills, uint64_t seed) {
    LoopResult res;
    auto say = [&](const std::string& s) { res.faults += s + "\n"; };
    const fs::path table = folder / "POOL.DBF";
    const long page = ::sysconf(_SC_PAGESIZE);
    const uint32_t count = uint32_t(kMaxRecords * size_t(page) / kRecLen + 8);
    if (!db::Table::create(table, fields())) {
        say("table not made");
        return res;
    }
    void* mem = ::mmap(nullptr, sizeof(Book), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) {
        say("no shared memory");
        return res;
    }
    book = new (mem) Book();
    book->victim = -1;
    {
        bool refused = false;
        auto t = db::OpenForTests::open(table, db::Share::Exclusive, false, "", refused);
        if (!t) {
            say("table not opened");
            return res;
        }
        for (uint32_t r = 1; r <= count; ++r) {
            t->appendBlank();
            t->putText(Text1, "init");
            t->putText(Text2, "init");
            t->putText(Stamp, "made");
        }
        t->commit();
        if (size_t(t->recordLength()) != kRecLen || t->headerLength() >= page) {
            say("unexpected layout");
            return res;
        }
        for (uint32_t r = 1; r <= count && book->records < kMaxRecords; ++r) {
            const off_t start = off_t(t->headerLength()) + off_t(r - 1) * off_t(kRecLen);
            if (start / page == (start + off_t(kRecLen) - 1) / page) continue;
            book->boundary = size_t((start / page + 1) * page - start);
            if (book->boundary <= 42 || book->boundary > 63) {  // behind IZAEH, not behind TEXT2's start
                say("the page boundary at byte " + std::to_string(book->boundary) + " of a record");
                return res;
            }
            t->goTo(r);
            book->recnos[book->records] = r;
            std::memcpy(book->rec[book->records].current, t->record(), kRecLen);
            ++book->records;
        }
    }

    std::mt19937_64 rng(seed);
    std::vector<pid_t> pids(size_t(stations), -1);
    auto start = [&](int n) {
        std::fflush(nullptr);
        const uint64_t s = rng();
        const pid_t pid = ::fork();
        if (pid == 0) {
            me = n;
            station(table, s);
        }
        pids[size_t(n)] = pid;
    };
    for (int n = 0; n < stations; ++n) start(n);
    for (long round = 0; round < kills && res.faults.empty() && book->faults.load() == 0; ++round) {
        const int victim = int(rng() % uint64_t(stations));
        book->moment = int(rng() % kMoments);
        book->at = int(1 + rng() % 3);
        book->victim = victim;
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        pid_t got = 0;
        while ((got = ::waitpid(pids[size_t(victim)], &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (got == 0) {
            ::kill(pids[size_t(victim)], SIGKILL);
            ::waitpid(pids[size_t(victim)], &status, 0);
            say("round " + std::to_string(round) + ": station " + std::to_string(victim) +
                " never came to its moment " + std::to_string(book->moment.load()));
        } else if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
            say("round " + std::to_string(round) + ": station " + std::to_string(victim) + " ended with status " +
                std::to_string(status));
        }
        ++res.kills;
        book->victim = -1;
        for (int n = 0; n < stations; ++n)
            if (n != victim && ::waitpid(pids[size_t(n)], &status, WNOHANG) != 0)
                say("round " + std::to_string(round) + ": station " + std::to_string(n) + " ended by itself");
        if (round + 1 < kills) start(victim);
        else pids[size_t(victim)] = -1;
    }
    book->stop = 1;
    for (const pid_t pid : pids) {
        if (pid < 0) continue;
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            say("a station ended with status " + std::to_string(status));
    }
    // Every station has closed: the last one settled what the last one killed left, and removed
    // the journal. A last open finds every record as last written (or as being written when its
    // writer died).
    if (fs::exists(db::RecordJournal::pathFor(table))) say("the journal stayed behind");
    {
        auto t = openTable(table);
        if (!t) {
            say("not opened at the end");
        } else {
            for (size_t i = 0; i < book->records; ++i) {
                t->goTo(book->recnos[i]);
                if (!t->lockRecord()) say("record " + std::to_string(book->recnos[i]) + " not locked at the end");
                check(i, t->record());
            }
        }
    }
    if (fs::exists(db::RecordJournal::pathFor(table))) say("the journal stayed behind the last open");
    for (int n = 0; n < std::min<int>(book->faults.load(), int(std::size(book->fault))); ++n) say(book->fault[n]);
    res.writes = book->writes.load();
    res.checks = book->checks.load();
    ::munmap(mem, sizeof(Book));
    book = nullptr;
    return res;
}

long fromEnvironment(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atol(v) : fallback;
}

TEST(JournalWriters, StationsKilledOneAtATimeNeverLeaveARecordTornOrOlder) {
    const long soak = fromEnvironment("KORVAN_JOURNAL_SOAK", 0);
    const uint64_t seed = uint64_t(fromEnvironment("KORVAN_JOURNAL_SEED", 59));
    for (int stations : {2, 3}) {
        SCOPED_TRACE(std::to_string(stations) + " stations");
        ScratchDir dir;
        me = -1;
        const LoopResult r = runLoop(dir.path(), stations, soak > 0 ? soak : 60, seed + uint64_t(stations));
        EXPECT_EQ(r.faults, "");
        EXPECT_GT(r.writes, r.kills);
        EXPECT_GT(r.checks, r.writes);
        if (soak > 0)
            std::printf("journal soak: %d stations, seed %llu: kills %ld writes %ld checks %ld\n", stations,
                        static_cast<unsigned long long>(seed + uint64_t(stations)), r.kills, r.writes, r.checks);
    }
}

}  // namespace
