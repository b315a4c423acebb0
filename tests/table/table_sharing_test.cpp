// Several processes on one table: shared and exclusive use, record and file locks, appends.

#include <fcntl.h>

#include <set>

#include "support/table_support.h"
#include "tests/support/opentable.h"

using namespace korvan;
using namespace tabletest;

namespace {

void makeTable(const fs::path& p, int records) {
    ASSERT_TRUE(db::Table::create(p, {{"WHO", 'C', 6}, {"N", 'N', 6, 0}}));
    bool refused = false;
    auto t = db::OpenForTests::open(p, db::Share::Exclusive, false, "", refused);
    for (int i = 1; i <= records; ++i) {
        t->appendBlank();
        t->put("N", Value(i));
    }
}

// Whether another process holds a lock that conflicts with writing the byte range.
bool lockedByOther(const fs::path& p, off_t start, off_t len) {
    int fd = ::open(p.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    ::fcntl(fd, F_GETLK, &fl);
    ::close(fd);
    return fl.l_type != F_UNLCK;
}

// Waits until the child says it is ready through the pipe, or the child writes an answer.
struct Pipe {
    int fd[2];
    Pipe() { EXPECT_EQ(::pipe(fd), 0); }
    ~Pipe() {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    void send(char c) { EXPECT_EQ(::write(fd[1], &c, 1), 1); }
    char receive() {
        char c = 0;
        EXPECT_EQ(::read(fd[0], &c, 1), 1);
        return c;
    }
};

}  // namespace

TEST(TableSharing, SharedAndExclusiveExcludeEachOtherBetweenProcesses) {
    ScratchDir dir;
    fs::path p = dir / "S.DBF";
    makeTable(p, 2);
    struct Case {
        db::Share holder, second;
        bool secondOpens;
    } cases[] = {
        {db::Share::Exclusive, db::Share::Shared, false},
        {db::Share::Exclusive, db::Share::Exclusive, false},
        {db::Share::Shared, db::Share::Exclusive, false},
        {db::Share::Shared, db::Share::Shared, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.holder == db::Share::Shared ? "shared" : "exclusive") + " then " +
                     (c.second == db::Share::Shared ? "shared" : "exclusive"));
        ASSERT_TRUE(db::open(5, p, "HOLD", c.holder));
        for (bool readOnly : {false, true}) {
            int rc = inChild([&] {
                // No handler: the refusal is answered, it never breaks.
                korvan::ScopedErrorHandler none(nullptr);
                const korvan::Status opened = db::open(7, p, "OTHER", c.second, readOnly);
                const bool ok = opened.ok();
                if (!ok && opened.code != korvan::Status::Code::InUse) return 10;
                if (ok != db::used(7)) return 11;
                if (ok) return db::area(7).recCount() == 2 ? 1 : 12;
                return 0;
            });
            EXPECT_EQ(rc, c.secondOpens ? 1 : 0) << "read-only " << readOnly;
        }
        // Inside one process a second open of the same file behaves like another station.
        {
            ErrorLog log;
            const korvan::Status opened = db::open(8, p, "AGAIN", c.second);
            EXPECT_EQ(opened.ok(), c.secondOpens);
            EXPECT_EQ(opened.code == korvan::Status::Code::InUse, !c.secondOpens);
            EXPECT_FALSE(log.has(gen::Open)) << "the work area's open is quiet";
            db::close(8);
        }
        db::close(5);
        // Once the holder closed, the second open succeeds.
        EXPECT_EQ(inChild([&] { return db::open(7, p, "OTHER", c.second) ? 1 : 0; }), 1);
    }
    db::closeAll();
}

TEST(TableSharing, ARetryAnswerTriesTheOpenAgain) {
    ScratchDir dir;
    fs::path p = dir / "R.DBF";
    makeTable(p, 1);
    bool refused = false;
    auto holder = db::OpenForTests::open(p, db::Share::Exclusive, false, "", refused);
    ASSERT_TRUE(holder);
    int asked = 0;
    korvan::ScopedErrorHandler h([&](korvan::ErrorRecord& r) {
        ++asked;
        EXPECT_TRUE(r.canRetry);
        EXPECT_TRUE(r.canDefault);
        EXPECT_EQ(r.genCode, gen::Open);
        holder.reset();  // the other user goes away
        return korvan::ErrorAnswer::retry();
    });
    bool again = false;
    EXPECT_TRUE(db::OpenForTests::open(p, db::Share::Exclusive, false, "R", again));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(again);
}

TEST(TableSharing, RecordAndFileLocksAreSeenByOtherProcesses) {
    ScratchDir dir;
    fs::path p = dir / "L.DBF";
    makeTable(p, 5);
    bool refused = false;
    auto t = db::OpenForTests::open(p, db::Share::Shared, false, "", refused);
    ASSERT_TRUE(t);
    t->goTo(2);
    ASSERT_TRUE(t->lockRecord());
    ASSERT_TRUE(t->lockRecord(4));

    // The Clipper bytes: 1,000,000,000 + record number.
    EXPECT_TRUE(lockedByOther(p, 1000000002, 1));
    EXPECT_TRUE(lockedByOther(p, 1000000004, 1));
    EXPECT_FALSE(lockedByOther(p, 1000000003, 1));
    EXPECT_FALSE(lockedByOther(p, 1000000000, 1));

    auto other = [&](std::function<int(db::Table&)> body) {
        return inChild([&] {
            bool r = false;
            auto u = db::OpenForTests::open(p, db::Share::Shared, false, "", r);
            return u ? body(*u) : 99;
        });
    };
    struct Probe {
        const char* what;
        std::function<int(db::Table&)> body;
        int expected;
    } whileRecords[] = {
        {"locked record", [](db::Table& u) { return u.lockRecord(2) ? 1 : 0; }, 0},
        {"free record", [](db::Table& u) { return u.lockRecord(3) ? 1 : 0; }, 1},
        {"file lock", [](db::Table& u) { return u.lockFile() ? 1 : 0; }, 0},
        {"readers are not blocked",
         [](db::Table& u) {
             u.goTo(2);
             return int(u.get("N").num());
         },
         2},
    };
    for (const auto& pr : whileRecords) EXPECT_EQ(other(pr.body), pr.expected) << pr.what;

    t->unlockAll();
    EXPECT_FALSE(lockedByOther(p, 1000000002, 1));
    EXPECT_EQ(other([](db::Table& u) { return u.lockRecord(2) ? 1 : 0; }), 1);

    ASSERT_TRUE(t->lockFile());
    EXPECT_TRUE(lockedByOther(p, 1000000001, 1000000000));
    EXPECT_FALSE(lockedByOther(p, 2000000001, 1));
    EXPECT_EQ(other([](db::Table& u) { return u.lockRecord(5) ? 1 : 0; }), 0);
    // Under the file lock every record may be written.
    t->goTo(5);
    t->put("WHO", Value("parent"));
    t->unlockAll();
    EXPECT_EQ(other([](db::Table& u) {
                  u.goTo(5);
                  return u.get("WHO").text() == "parent" ? 1 : 0;
              }),
              1);
    EXPECT_EQ(other([](db::Table& u) { return u.lockFile() ? 1 : 0; }), 1);

    // A file lock taken while records are locked still covers those records.
    t->goTo(3);
    ASSERT_TRUE(t->lockRecord());
    ASSERT_TRUE(t->lockRecord(4));
    ASSERT_TRUE(t->lockFile());
    for (uint32_t r : {1u, 3u, 4u, 5u}) {
        EXPECT_TRUE(lockedByOther(p, 1000000000 + off_t(r), 1)) << r;
        EXPECT_EQ(other([r](db::Table& u) { return u.lockRecord(r) ? 1 : 0; }), 0) << r;
    }
    t->unlockAll();
    EXPECT_FALSE(lockedByOther(p, 1000000001, 1000000000));
}

// A station reads a record, another one changes one of its fields meanwhile, then the first locks
// the record and changes another field: the record written back keeps both changes (the lock reads
// the record again), whether the record or the whole file is locked.
TEST(TableSharing, ALockReadsTheRecordAgainSoNoOtherStationsChangeIsLost) {
    for (bool fileLock : {false, true}) {
        SCOPED_TRACE(fileLock ? "file lock" : "record lock");
        ScratchDir dir;
        fs::path p = dir / "S.DBF";
        makeTable(p, 5);
        bool refused = false;
        auto t = db::OpenForTests::open(p, db::Share::Shared, false, "", refused);
        ASSERT_TRUE(t);
        t->goTo(3);
        ASSERT_EQ(t->get("N").num(), 3);
        ASSERT_EQ(inChild([&] {
                      bool r = false;
                      auto u = db::OpenForTests::open(p, db::Share::Shared, false, "", r);
                      if (!u) return 99;
                      u->goTo(3);
                      if (!u->lockRecord()) return 98;
                      u->put("N", Value(333));
                      u->unlockAll();
                      return 0;
                  }),
                  0);
        ASSERT_TRUE(fileLock ? t->lockFile() : t->lockRecord());
        t->put("WHO", Value("mine"));
        t->unlockAll();
        auto again = db::OpenForTests::open(p, db::Share::Shared, false, "", refused);
        again->goTo(3);
        EXPECT_EQ(again->get("N").num(), 333) << "the other station's change was written over";
        EXPECT_EQ(again->get("WHO").text(), "mine  ");
    }
}

TEST(TableSharing, AppendsFromTwoProcessesAtOnceAllArrive) {
    ScratchDir dir;
    fs::path p = dir / "A.DBF";
    makeTable(p, 0);
    constexpr int kEach = 300;
    Pipe go;
    auto appendAll = [&](const char* who) {
        bool r = false;
        auto t = db::OpenForTests::open(p, db::Share::Shared, false, "", r);
        if (!t) return 1;
        for (int i = 1; i <= kEach; ++i) {
            t->appendBlank();
            if (!t->recordLocked(t->recNo())) return 2;
            t->put("WHO", Value(who));
            t->put("N", Value(i));
            t->unlockAll();
        }
        return 0;
    };
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        go.receive();
        ::_exit(appendAll("child"));
    }
    go.send('x');
    EXPECT_EQ(appendAll("parent"), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    bool r = false;
    auto t = db::OpenForTests::open(p, db::Share::Exclusive, true, "", r);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->recCount(), 2u * kEach);
    std::set<std::pair<std::string, int>> seen;
    for (t->goTop(); !t->eof(); t->skip(1)) seen.insert({t->get("WHO").text(), int(t->get("N").num())});
    EXPECT_EQ(seen.size(), 2u * kEach);
    EXPECT_EQ(seen.begin()->first, "child ");
    std::string f = readFile(p);
    EXPECT_EQ(uint8_t(f[4]) | uint8_t(f[5]) << 8, 2 * kEach);
}

// A run of writes (an update of many records) holds the header lock, so nobody else appends: a new
// record goes to the file once, with its fields, when it is written back. Another station never
// sees it blank, counts it from then on, and the header counts every record when the run ends.
TEST(TableSharing, ARunOfWritesShowsANewRecordToOthersOnlyWithItsFields) {
    ScratchDir dir;
    fs::path p = dir / "R.DBF";
    makeTable(p, 2);
    bool r = false;
    auto a = db::OpenForTests::open(p, db::Share::Shared, false, "A", r);
    auto b = db::OpenForTests::open(p, db::Share::Shared, false, "B", r);
    ASSERT_TRUE(a && b);
    {
        db::BulkWrite run(*a);
        a->appendBlank();
        EXPECT_EQ(a->recNo(), 3u);
        EXPECT_EQ(a->recCount(), 3u);
        EXPECT_TRUE(a->recordLocked(3));
        a->put("WHO", Value(Bytes("Anna")));
        EXPECT_EQ(b->recCount(), 2u);  // nothing of it in the file yet
        a->unlockRecord(3);            // written back
        EXPECT_EQ(b->recCount(), 3u);
        b->goTo(3);
        EXPECT_EQ(b->get("WHO").text(), "Anna  ");
        a->appendBlank();
        a->put("N", Value(4));
        a->appendBlank();  // writes record 4 first
        a->put("WHO", Value(Bytes("Bert")));
        EXPECT_EQ(b->recCount(), 4u);
        EXPECT_EQ(a->recCount(), 5u);
        a->goTop();  // moving on writes record 5
        EXPECT_EQ(b->recCount(), 5u);
        run.renew();
    }
    b->goTo(4);
    EXPECT_EQ(b->get("N").num(), 4);
    b->goTo(5);
    EXPECT_EQ(b->get("WHO").text(), "Bert  ");
    a.reset();
    b.reset();
    const std::string f = readFile(p);
    EXPECT_EQ(uint8_t(f[4]) | uint8_t(f[5]) << 8, 5);
    EXPECT_EQ(f.size(),
              size_t(uint8_t(f[8]) | uint8_t(f[9]) << 8) + 5u * size_t(uint8_t(f[10]) | uint8_t(f[11]) << 8) + 1u);
    EXPECT_EQ(f.back(), '\x1A');
}
