// Crashes at any moment: a child changing a table with eight orders is killed again and again; each
// next open must find every committed change, orders that hold exactly the keys of the records, and
// a header that counts what the file holds. Also the files a crash leaves behind, made by hand: an
// order still marked as being written, an append the header never counted, a broken order page.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "platform/table/dbfio.h"
#include "platform/table/recordjournal.h"
#include "support/crashloop.h"
#include "support/fulldisk.h"
#include "support/killinside.h"
#include "support/table_support.h"
#include "table/killinside.h"
#include "tests/support/opentable.h"

namespace {

namespace db = korvan::db;

using namespace tabletest;
namespace cl = korvan::crashloop;
using korvan::testsupport::KillInside;

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

TEST(CrashLoop, KilledWritersLeaveFilesTheNextOpenGetsRight) {
    struct Case {
        const char* what;
        db::Share share;
        long kills;
    } cases[] = {{"exclusive", db::Share::Exclusive, 25}, {"shared", db::Share::Shared, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        auto r = cl::run(dir.path(), c.kills, c.share, 17, 1200, 40);
        EXPECT_EQ(r.kills, c.kills) << joined(r.faults);
        EXPECT_GT(r.committed, 0);
        EXPECT_EQ(r.lost, 0) << joined(r.faults);
        EXPECT_EQ(r.inconsistent, 0) << joined(r.faults);
    }
}

// Pokes bytes into a file.
void poke(const fs::path& p, long off, const std::string& bytes) {
    std::string f = readFile(p);
    ASSERT_LE(size_t(off) + bytes.size(), f.size());
    f.replace(size_t(off), bytes.size(), bytes);
    writeFile(p, f);
}

// Every order file carries the mark of a writer that is gone, as a killed station leaves it.
void markAll(const fs::path& d) {
    for (size_t i = 0; i < cl::orderKeys().size(); ++i) poke(cl::orderFile(d, i), 1024 - 32 + 3, std::string(1, '\1'));
}

// The keys an order holds against the keys the records give.
std::string orderAgreement(db::Table& t) {
    std::string out;
    for (int n = 1; n <= t.orderCount(); ++n) {
        auto* o = dynamic_cast<db::NtxOrder*>(t.order(n));
        std::vector<std::pair<std::string, uint32_t>> want;
        for (uint32_t r = 1; r <= t.recCount(); ++r) {
            t.goTo(r);
            want.emplace_back(o->keyOf(r, t.record()), r);
        }
        auto have = o->file().dump();
        std::sort(want.begin(), want.end());
        std::sort(have.begin(), have.end());
        const std::string shape = o->file().check();
        if (o->handFilled()) want = have;  // keys only by hand: only the tree is checked
        if (want != have || !shape.empty())
            out += "order " + std::to_string(n) + ": " + std::to_string(have.size()) + " keys for " +
                   std::to_string(want.size()) + " records " + shape + "\n";
    }
    return out;
}

TEST(CrashLoop, FilesLeftByACrashAreRepairedAtTheOpen) {
    // Each case changes the files as a crash at some moment leaves them; the open in both modes
    // must then give orders true to the table and a header that counts every record.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> crash;
        uint32_t records;  // after the open
    } cases[] = {
        {"a record changed, its keys not yet written, order still marked",
         [](const fs::path& d) {
             // Record 5's article number changes in the table only; order 1 carries a writer's mark
             // whose station is gone.
             bool refused = false;
             {
                 auto t = db::OpenForTests::open(cl::tableFile(d), db::Share::Exclusive, false, "", refused);
                 t->goTo(5);
                 t->putText(1, "ZZZZZZZZ");
             }
             markAll(d);
         },
         300},
        {"an appended blank record the header does not count",
         [](const fs::path& d) {
             std::string f = readFile(cl::tableFile(d));
             ASSERT_EQ(uint8_t(f.back()), 0x1A);
             f.pop_back();
             bool refused = false;
             auto t = db::OpenForTests::open(cl::tableFile(d), db::Share::Exclusive, true, "", refused);
             f += std::string(size_t(t->recordLength()), ' ');
             t.reset();
             writeFile(cl::tableFile(d), f);
             markAll(d);
         },
         301},
        {"an order page half written (key count beyond the page) under a writer's mark",
         [](const fs::path& d) {
             poke(cl::orderFile(d, 3), 1024, std::string("\xE7\x03", 2));
             markAll(d);
         },
         300},
    };
    for (auto share : {db::Share::Exclusive, db::Share::Shared}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (share == db::Share::Shared ? " (shared)" : " (exclusive)"));
            ScratchDir dir;
            ASSERT_TRUE(cl::makeFixture(dir.path(), 300, 5));
            c.crash(dir.path());
            ErrorLog log;
            std::string why;
            auto t = cl::openAll(dir.path(), share, why);
            ASSERT_TRUE(t) << why;
            EXPECT_TRUE(log.records.empty());
            EXPECT_EQ(orderAgreement(*t), "");
            const uint32_t count = t->recCount();
            const size_t headerLen = size_t(t->headerLength()), recLen = size_t(t->recordLength());
            EXPECT_EQ(count, c.records);
            t.reset();
            std::string f = readFile(cl::tableFile(dir.path()));
            uint32_t headerCount;
            std::memcpy(&headerCount, f.data() + 4, 4);
            EXPECT_EQ(headerCount, count);
            EXPECT_EQ(f.size(), headerLen + count * recLen + 1);
            EXPECT_EQ(uint8_t(f.back()), 0x1A);
        }
    }
}

TEST(CrashLoop, AStationGoneWhileOthersWorkStopsThemAndTheOpenSaysInUse) {
    ScratchDir dir;
    ASSERT_TRUE(cl::makeFixture(dir.path(), 300, 9));
    std::string why;
    auto a = cl::openAll(dir.path(), db::Share::Shared, why);
    ASSERT_TRUE(a) << why;
    a->goTo(1);
    ASSERT_TRUE(a->lockRecord());
    a->putText(2, "changed by station A");
    a->commit();
    a->unlockAll();
    // Station B was killed while writing: its marks stay, its locks are gone.
    markAll(dir.path());
    std::vector<std::string> before;
    for (const auto& e : fs::directory_iterator(dir.path())) before.push_back(readFile(e.path()));

    ErrorLog log;
    auto c = cl::openAll(dir.path(), db::Share::Shared, why);
    EXPECT_FALSE(c);
    ASSERT_FALSE(log.records.empty());
    EXPECT_EQ(log.records.back().genCode, korvan::gen::Open);
    EXPECT_EQ(log.records.back().osCode, 32);
    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(dir.path())) after.push_back(readFile(e.path()));
    EXPECT_EQ(after, before);  // nothing changed

    // Station A no longer trusts the order either.
    log.records.clear();
    a->setOrder(1);
    a->seek("0");
    ASSERT_FALSE(log.records.empty());
    EXPECT_EQ(log.records.front().genCode, korvan::gen::Corruption);
    a.reset();

    // Once A has closed, the next open rebuilds and works.
    log.records.clear();
    c = cl::openAll(dir.path(), db::Share::Shared, why);
    ASSERT_TRUE(c) << why;
    EXPECT_TRUE(log.records.empty());
    EXPECT_EQ(orderAgreement(*c), "");
    c->goTo(1);
    EXPECT_EQ(std::string(c->raw(2)).substr(0, 20), "changed by station A");
}

TEST(CrashLoop, AKillInsideAnyWriteLeavesEveryRecordOldOrNew) {
    // Every write the changes make into the table file and its journal is cut after each of its
    // page boundaries in turn, and before its first byte (the random kills of the loop above meet
    // the orders' writes). The next open, as the program makes it, must find each record as it was
    // before or after one of its changes, never part of each, and orders true to the records.
    // Many runs, each with its syncs: in memory where there is a memory file system.
    for (auto share : {db::Share::Exclusive, db::Share::Shared}) {
        SCOPED_TRACE(share == db::Share::Shared ? "shared" : "exclusive");
        const bool shared = share == db::Share::Shared;
        KillFolders folders;
        const fs::path& work = folders.work;
        auto fresh = [&] { folders.fresh(); };
        ASSERT_TRUE(cl::makeFixture(folders.base, 120, 11));
        // Every image each record takes on the way (the first is the one before the changes).
        std::map<uint32_t, std::set<std::string>> allowed;
        size_t before = 0;
        imagesOnTheWay(work, share, fresh, allowed, before);
        if (HasFatalFailure()) return;

        const KillsInside kills = killInsideEveryWrite(
            2000,
            [&](long target, long stop) {
                fresh();
                return runWriterKilledInside(work, target, stop, share);
            },
            [&](const std::string& at) {
                ErrorLog log;
                std::string why;
                auto t = cl::openAll(work, share, why);
                ASSERT_TRUE(t) << at << ": " << why;
                const auto now = tableImages(*t);
                ASSERT_TRUE(now.size() == before || now.size() == before + 1) << at << ": " << now.size();
                for (uint32_t r = 1; r <= now.size(); ++r)
                    EXPECT_TRUE(allowed[r].count(now[r - 1])) << at << ": record " << r << " is neither old nor new"
                                                              << cl::differs(now[r - 1], *allowed[r].begin());
                EXPECT_EQ(orderAgreement(*t), "") << at;
            });
        if (HasFailure()) return;
        EXPECT_TRUE(kills.completed);
        EXPECT_GT(kills.runs, 20);
        // Nothing armed is left once the table was opened after the last kill and closed.
        if (!shared) {
            EXPECT_FALSE(fs::exists(db::RecordJournal::pathFor(cl::tableFile(work))));
        }
    }
}

TEST(CrashLoop, AKillInsideAPassOverEveryRecordLeavesEachOldOrNew) {
    // A pass that changes every record of an exclusive table writes its records in large blocks:
    // each write into the table file and its journal is cut after each of its page boundaries in
    // turn, and before its first byte. The next open must find each record as it was before the
    // pass or after it (its deletion mark at the front, its last field at the end both changed),
    // and the orders true to the records.
    KillFolders folders;
    const fs::path& work = folders.work;
    auto fresh = [&] { folders.fresh(); };
    ASSERT_TRUE(cl::makeFixture(folders.base, 120, 7));
    auto pass = [](db::Table& t) {
        const db::FieldInfo& last = t.field(t.fieldCount());
        t.changeRecords([&](uint32_t recno, char* image) {
            image[0] = image[0] == '*' ? ' ' : '*';
            const std::string text = "pass " + std::to_string(recno) + std::string(last.length, ' ');
            std::memcpy(image + last.offset, text.data(), last.length);
            return true;
        });
        t.commit();
    };
    std::vector<std::string> before, after;
    {
        fresh();
        std::string why;
        auto t = cl::openAll(work, db::Share::Exclusive, why);
        ASSERT_TRUE(t) << why;
        before = tableImages(*t);
        pass(*t);
        after = tableImages(*t);
        ASSERT_EQ(after.size(), before.size());
    }
    const KillsInside kills = killInsideEveryWrite(
        200,
        [&](long target, long stop) {
            fresh();
            return runKilledInside(work, db::Share::Exclusive, target, stop, pass);
        },
        [&](const std::string& at) {
            ErrorLog log;
            std::string why;
            auto t = cl::openAll(work, db::Share::Exclusive, why);
            ASSERT_TRUE(t) << at << ": " << why;
            const auto now = tableImages(*t);
            ASSERT_EQ(now.size(), before.size()) << at;
            for (size_t r = 0; r < now.size(); ++r)
                EXPECT_TRUE(now[r] == before[r] || now[r] == after[r])
                    << at << ": record " << r + 1 << " is neither old nor new" << cl::differs(now[r], before[r]);
            EXPECT_EQ(orderAgreement(*t), "") << at;
        });
    if (HasFailure()) return;
    EXPECT_TRUE(kills.completed);
    EXPECT_GT(kills.runs, 3);
}

TEST(CrashLoop, TheOpenPutsBackOnlyWhatAGoneWriterLeftTorn) {
    // A shared writer is killed inside its write of record 45 (4042 to 4128) after the first page:
    // the record holds its new bytes up to 4096 and its old ones behind. The next writable open puts
    // the old record back, unless the writer's journal slot is still held (it is at work), the record
    // is locked by another station (looked at again by a later open), or the record was changed since.
    // A station that was open before the kill and writes meanwhile leaves the gone writer's slot alone.
    const off_t at = 4042;
    using Early = std::shared_ptr<db::Table>;
    struct Case {
        const char* what;
        // Done after the kill, before the first open; kept until the second open. `early` is the
        // table of a station open since before the kill.
        std::function<std::shared_ptr<void>(const fs::path& dir, std::string& record, db::Table& early)> meanwhile;
        bool repairedAtFirstOpen;
        bool repairedAtSecondOpen;
    } cases[] = {
        {"nobody else", [](const fs::path&, std::string&, db::Table&) { return std::shared_ptr<void>(); }, true, true},
        {"another station writes meanwhile",
         [](const fs::path&, std::string&, db::Table& early) {
             // A change of record 93 (8170 to 8256) on both sides of 8192 takes a journal slot.
             early.goTo(93);
             EXPECT_TRUE(early.lockRecord());
             early.putText(2, "von der anderen Station");
             early.putText(7, "k93 anders");
             early.commit();
             early.unlockAll();
             return std::shared_ptr<void>();
         },
         true, true},
        {"the writer's slot still held",
         [](const fs::path& dir, std::string&, db::Table&) -> std::shared_ptr<void> {
             const int fd = ::open(db::RecordJournal::pathFor(cl::tableFile(dir)).c_str(), O_RDWR);
             EXPECT_GE(fd, 0);
             EXPECT_TRUE(db::io::lockRange(fd, db::io::kLockBase, 1, true, false));
             return std::shared_ptr<void>(nullptr, [fd](void*) { ::close(fd); });
         },
         false, true},
        {"the record locked by another station",
         [](const fs::path& dir, std::string&, db::Table&) -> std::shared_ptr<void> {
             // Read-only: its open repairs nothing, and its record lock is a read lock.
             bool refused = false;
             std::shared_ptr<db::Table> other(
                 db::OpenForTests::open(cl::tableFile(dir), db::Share::Shared, true, "OTHER", refused).release());
             EXPECT_TRUE(other && other->lockRecord(45));
             return other;
         },
         false, true},
        {"the record changed since",
         [at](const fs::path& dir, std::string& record, db::Table&) {
             record.replace(20, 5, "ANDRE");
             std::string f = readFile(cl::tableFile(dir));
             f.replace(size_t(at), record.size(), record);
             writeFile(cl::tableFile(dir), f);
             return std::shared_ptr<void>();
         },
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_TRUE(cl::makeFixture(dir.path(), 120, 11));
        const size_t recLen = 86;
        const std::string old = readFile(cl::tableFile(dir.path())).substr(size_t(at), recLen);
        bool refused = false;
        Early early(
            db::OpenForTests::open(cl::tableFile(dir.path()), db::Share::Shared, false, "EARLY", refused).release());
        ASSERT_TRUE(early);
        // The journal's entry, then the record: cut after its first page.
        ASSERT_TRUE(killWriterInside(dir.path(), 2, 1));
        auto record = [&] { return readFile(cl::tableFile(dir.path())).substr(size_t(at), recLen); };
        std::string torn = record();
        ASSERT_NE(torn, old);
        ASSERT_EQ(torn.substr(4096 - size_t(at)), old.substr(4096 - size_t(at)));  // old behind the boundary

        auto openAndClose = [&] {
            bool refused = false;
            auto t = db::OpenForTests::open(cl::tableFile(dir.path()), db::Share::Shared, false, "", refused);
            ASSERT_TRUE(t);
        };
        {
            auto held = c.meanwhile(dir.path(), torn, *early);
            openAndClose();
            EXPECT_EQ(record(), c.repairedAtFirstOpen ? old : torn);
        }
        openAndClose();
        EXPECT_EQ(record(), c.repairedAtSecondOpen ? old : torn);
        early.reset();
        // An exclusive open finds nothing left to do and removes the journal.
        db::OpenForTests::open(cl::tableFile(dir.path()), db::Share::Exclusive, false, "", refused).reset();
        EXPECT_EQ(record(), c.repairedAtSecondOpen ? old : torn);
        EXPECT_FALSE(fs::exists(db::RecordJournal::pathFor(cl::tableFile(dir.path()))));
    }
}

TEST(CrashLoop, AStationLockingARecordAGoneWriterLeftFindsItWholeAndKeepsItsChange) {
    // Station A is killed inside its change of record 45 (4042 to 4128, across 4096) while station
    // B has the table open. B locks the record, which reads it again: B must find it old or new,
    // never torn, and the record B commits must stay as B wrote it through every later open.
    const off_t at = 4042;
    const size_t recLen = 86;
    struct Case {
        const char* what;
        long target, stop;  // A's cut write (KillInside): 2 the record, 3 the disarm behind it
        bool findsNew;      // B finds A's new record (else the old one)
        // B's change; ivstk and chk: the old record's values of the two fields behind 4096 that
        // A changes.
        std::function<void(db::Table& b, double ivstk, const std::string& chk)> change;
    } cases[] = {
        {"killed inside the record's write, B counts", 2, 1, false,
         [](db::Table& b, double, const std::string&) { b.putNum(6, b.num(6) + 1); }},
        {"killed before the disarm, B sets the values behind the boundary back", 3, 0, true,
         [](db::Table& b, double ivstk, const std::string& chk) {
             b.putNum(5, ivstk);
             b.putText(7, chk);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_TRUE(cl::makeFixture(dir.path(), 120, 11));
        auto record = [&] { return readFile(cl::tableFile(dir.path())).substr(size_t(at), recLen); };
        const std::string old = record();
        bool refused = false;
        auto b = db::OpenForTests::open(cl::tableFile(dir.path()), db::Share::Shared, false, "B", refused);
        ASSERT_TRUE(b);
        b->goTo(45);
        const double ivstk = b->num(5);
        const std::string chk(b->raw(7));
        ASSERT_TRUE(killWriterInside(dir.path(), c.target, c.stop));
        const std::string left = record();
        ASSERT_NE(left, old);
        if (!c.findsNew) {
            ASSERT_EQ(left.substr(4096 - size_t(at)), old.substr(4096 - size_t(at)));  // torn
        }

        b->goTo(45);
        ASSERT_TRUE(b->lockRecord());
        EXPECT_EQ(std::string(b->record(), recLen), c.findsNew ? left : old);
        c.change(*b, ivstk, chk);
        const std::string mine(b->record(), recLen);
        b->commit();
        b->unlockAll();
        EXPECT_EQ(record(), mine);
        // Another station's open while B is still open, then B's close and an exclusive open.
        db::OpenForTests::open(cl::tableFile(dir.path()), db::Share::Shared, false, "", refused).reset();
        EXPECT_EQ(record(), mine);
        b.reset();
        db::OpenForTests::open(cl::tableFile(dir.path()), db::Share::Exclusive, false, "", refused).reset();
        EXPECT_EQ(record(), mine);
        EXPECT_FALSE(fs::exists(db::RecordJournal::pathFor(cl::tableFile(dir.path()))));
    }
}

TEST(CrashLoop, ALockIsRefusedWhileAnotherStationSettlesTheRecord) {
    // A killed writer left record 45 torn; another station holds the journal slot of its entry (it
    // is settling it) for longer than a lock waits. Station B's lock of the record, and of the file,
    // is refused instead of reading the torn record, and the record lock B held before the file lock
    // stays held. Once the slot is free, B's lock puts the record back and finds it old.
    const off_t at = 4042;
    const size_t recLen = 86;
    ScratchDir dir;
    ASSERT_TRUE(cl::makeFixture(dir.path(), 120, 11));
    const fs::path table = cl::tableFile(dir.path());
    const std::string old = readFile(table).substr(size_t(at), recLen);
    ASSERT_TRUE(killWriterInside(dir.path(), 2, 1));
    ASSERT_NE(readFile(table).substr(size_t(at), recLen), old);

    const int slot = ::open(db::RecordJournal::pathFor(table).c_str(), O_RDWR);
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(db::io::lockRange(slot, db::io::kLockBase, 1, true, false));
    const int raw = ::open(table.c_str(), O_RDONLY);
    auto lockedElsewhere = [&](uint32_t r) { return db::io::lockedElsewhere(raw, db::io::kLockBase + r, 1); };
    bool refused = false;
    auto b = db::OpenForTests::open(table, db::Share::Shared, false, "B", refused);
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->lockRecord(7));
    b->goTo(45);
    EXPECT_FALSE(b->lockRecord());
    EXPECT_FALSE(lockedElsewhere(45));
    EXPECT_FALSE(b->lockFile());
    EXPECT_TRUE(lockedElsewhere(7));
    EXPECT_FALSE(lockedElsewhere(8));
    EXPECT_FALSE(b->fileLocked());

    ::close(slot);
    b->goTo(45);
    ASSERT_TRUE(b->lockRecord());
    EXPECT_EQ(std::string(b->record(), recLen), old);
    EXPECT_TRUE(b->lockFile());
    ::close(raw);
}

TEST(CrashLoop, TheJournalOfASharedTableGoesWithTheLastStationThatHasItOpen) {
    // Changes of records 45 and 93 on both sides of a page boundary go through the journal; a
    // station that has it open may still arm entries in it, so it stays until the last one closes.
    ScratchDir dir;
    ASSERT_TRUE(cl::makeFixture(dir.path(), 120, 11));
    const fs::path journal = db::RecordJournal::pathFor(cl::tableFile(dir.path()));
    auto open = [&](const char* alias) {
        bool refused = false;
        return db::OpenForTests::open(cl::tableFile(dir.path()), db::Share::Shared, false, alias, refused);
    };
    auto change = [](db::Table& t, uint32_t r, const char* text) {
        t.goTo(r);
        ASSERT_TRUE(t.lockRecord());
        t.putText(2, text);
        t.putText(7, text);
        t.commit();
        t.unlockAll();
    };
    auto a = open("A");
    auto b = open("B");
    ASSERT_TRUE(a && b);
    change(*a, 45, "von A");
    ASSERT_TRUE(fs::exists(journal));
    change(*b, 93, "von B");
    a.reset();
    EXPECT_TRUE(fs::exists(journal));
    change(*b, 45, "wieder von B");
    b.reset();
    EXPECT_FALSE(fs::exists(journal));
    // A station whose changes stay on one side of every boundary makes none.
    auto c = open("C");
    c->goTo(45);
    ASSERT_TRUE(c->lockRecord());
    c->putNum(6, 17);
    c->commit();
    c.reset();
    EXPECT_FALSE(fs::exists(journal));
    c = open("C");
    c->goTo(45);
    EXPECT_EQ(std::string(c->raw(2)).substr(0, 12), "wieder von B");
    EXPECT_EQ(c->num(6), 17);
}

TEST(CrashLoop, AChangeOnAFullDiskLeavesNoJournalBehind) {
    // The journal can be made on a full disk but gets no entry: the record is written without it,
    // and the empty journal goes with the close.
    ScratchDir dir;
    const fs::path folder = dir / "voll";
    fs::create_directories(folder);
    const std::optional<std::string> result = korvan::testsupport::onTinyDisk(folder, [&]() -> std::string {
        const fs::path table = cl::tableFile(folder);
        if (!db::Table::create(table, cl::fields())) return "not created";
        bool refused = false;
        {
            auto t = db::OpenForTests::open(table, db::Share::Exclusive, false, "", refused);
            if (!t) return "not opened";
            for (int i = 0; i < 120; ++i) t->appendBlank();
        }
        korvan::testsupport::fillUp(folder);
        {
            ErrorLog log;
            auto t = db::OpenForTests::open(table, db::Share::Shared, false, "", refused);
            if (!t) return "not opened shared";
            t->goTo(45);
            if (!t->lockRecord()) return "not locked";
            t->putText(2, "auf voller Platte");
            t->putText(7, "voll");
            t->commit();
            if (!log.records.empty()) return "error: " + log.records.front().description;
        }
        std::string out = fs::exists(db::RecordJournal::pathFor(table)) ? "journal left; " : "no journal; ";
        auto t = db::OpenForTests::open(table, db::Share::Shared, true, "", refused);
        t->goTo(45);
        return out + std::string(t->raw(2)).substr(0, 17) + "|" + std::string(t->raw(7)).substr(0, 4);
    });
    if (!result) GTEST_SKIP() << "no tiny disk can be mounted here";
    EXPECT_EQ(*result, "no journal; auf voller Platte|voll");
}

TEST(CrashLoop, AJournalEntryCutWhileItWasArmedIsDropped) {
    // A writer killed inside the write of its journal entry had not begun the records' write: the
    // next open changes no record and frees the slot (a slot still armed is passed over by writers).
    ScratchDir dir;
    ASSERT_TRUE(cl::makeFixture(dir.path(), 120, 11));
    const fs::path journal = db::RecordJournal::pathFor(cl::tableFile(dir.path()));
    writeFile(journal, std::string("KRJ1") + std::string(600, '\x55'));
    const std::string before = readFile(cl::tableFile(dir.path()));
    bool refused = false;
    auto t = db::OpenForTests::open(cl::tableFile(dir.path()), db::Share::Shared, false, "", refused);
    ASSERT_TRUE(t);
    EXPECT_EQ(readFile(journal).substr(0, 4), std::string(4, '\0'));
    EXPECT_EQ(readFile(cl::tableFile(dir.path())), before);
}

TEST(CrashLoop, AfterACleanCloseTheOpenRebuildsNothing) {
    // A writer that closed the files leaves no mark behind: the next open uses the order files as
    // they are (a rebuild would put new files in their place).
    for (auto share : {db::Share::Exclusive, db::Share::Shared}) {
        SCOPED_TRACE(share == db::Share::Shared ? "shared" : "exclusive");
        ScratchDir dir;
        ASSERT_TRUE(cl::makeFixture(dir.path(), 300, 3));
        std::string why;
        {
            auto t = cl::openAll(dir.path(), share, why);
            ASSERT_TRUE(t) << why;
            t->goTo(7);
            ASSERT_TRUE(t->lockRecord());
            t->putText(2, "written and closed");
            t->appendBlank();
            t->commit();
        }
        std::vector<ino_t> before;
        for (size_t i = 0; i < cl::orderKeys().size(); ++i) {
            const std::string h = readFile(cl::orderFile(dir.path(), i));
            EXPECT_EQ(h.substr(1024 - 32, 32), std::string(32, '\0'));  // no mark left
            struct stat st {};
            ::stat(cl::orderFile(dir.path(), i).c_str(), &st);
            before.push_back(st.st_ino);
        }
        ErrorLog log;
        auto t = cl::openAll(dir.path(), share, why);
        ASSERT_TRUE(t) << why;
        EXPECT_TRUE(log.records.empty());
        EXPECT_EQ(orderAgreement(*t), "");
        for (size_t i = 0; i < cl::orderKeys().size(); ++i) {
            struct stat st {};
            ::stat(cl::orderFile(dir.path(), i).c_str(), &st);
            EXPECT_EQ(st.st_ino, before[i]) << cl::orderFile(dir.path(), i);
        }
    }
}

}  // namespace
