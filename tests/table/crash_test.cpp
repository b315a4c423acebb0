// Crashes at any moment: a child changing a table with eight orders is killed again and again; each
// next open must find every committed change, orders that hold exactly the keys of the records, and
// a header that counts what the file holds. Also the files a crash leaves behind, made by hand: an
// order still marked as being written, an append the header never counted, a broken order page.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <functional>

#include "table/crashloop.h"
#include "table/table_support.h"

namespace {

namespace db = korvan::db;

using namespace tabletest;
namespace cl = korvan::crashloop;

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
                 auto t = db::Table::open(cl::tableFile(d), db::Share::Exclusive, false, "", refused);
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
             auto t = db::Table::open(cl::tableFile(d), db::Share::Exclusive, true, "", refused);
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
