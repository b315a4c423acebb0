// A private table (Share::Private): a temporary its maker builds beside the file it will replace.
// It is exclusive, and its writes across a page of the file go straight into the records: no
// record journal is armed, made or left, while the same writes on an exclusive table go through
// it. The state rules (table.cpp) are checked at every entry the cases pass through.

#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/table/dbfio.h"
#include "platform/table/recordjournal.h"
#include "platform/table/workarea.h"
#include "support/crashloop.h"
#include "support/table_support.h"
#include "tests/support/opentable.h"

namespace {

namespace db = korvan::db;
namespace cl = korvan::crashloop;
using namespace tabletest;

// Counts the writes into a journal (a file whose name ends in ".JRN") and notes when one exists
// beside the table at a write.
struct JournalWatch {
    static inline long writes = 0;
    static inline bool seen = false;
    static inline fs::path journal;
    static void hook(int fd, const void*, size_t, off_t) {
        std::error_code ec;
        const std::string name = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).filename().string();
        if (name.ends_with(".JRN")) ++writes;
        if (fs::exists(journal, ec)) seen = true;
    }
    explicit JournalWatch(const fs::path& table) {
        writes = 0;
        seen = false;
        journal = db::RecordJournal::pathFor(table);
        db::io::setWriteHook(hook);
    }
    ~JournalWatch() { db::io::setWriteHook(nullptr); }
};

// Changes records 45 (4042 to 4128 in the crash layout, across 4096) and 93 (8170 to 8256, across
// 8192) on both sides of their boundary, one at a time, then every record in one pass of blocks.
void changeAcrossPages(db::Table& t) {
    for (uint32_t r : {45u, 93u}) {
        t.goTo(r);
        t.putText(2, "privat " + std::to_string(r));
        t.putText(7, "p" + std::to_string(r));
        t.commit();
    }
    t.changeRecords([](uint32_t, char* image) {
        image[0] = image[0] == '*' ? ' ' : '*';
        image[85] = 'X';  // the last byte of the record
        return true;
    });
    t.commit();
}

TEST(PrivateTable, WritesAcrossPagesMakeNoJournalWhereAnExclusiveTableArmsOne) {
    using Opener = std::function<std::unique_ptr<db::Table>(const fs::path&)>;
    struct Case {
        const char* what;
        Opener open;
        bool journaled;
    } cases[] = {
        {"exclusive (for comparison)",
         [](const fs::path& f) {
             bool refused = false;
             return db::OpenForTests::open(f, db::Share::Exclusive, false, "", refused);
         },
         true},
        {"Table::open",
         [](const fs::path& f) {
             bool refused = false;
             return db::OpenForTests::open(f, db::Share::Private, false, "", refused);
         },
         false},
        {"Table::tryOpen",
         [](const fs::path& f) {
             db::OpenStatus status;
             return db::OpenForTests::tryOpen(f, db::Share::Private, false, "", status);
         },
         false},
        {"db::openAlone",
         [](const fs::path& f) {
             db::Opened o = db::openAlone(f, db::Share::Private, false, "NEU");
             EXPECT_TRUE(o.status) << o.status.text;
             return std::move(o.table);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_TRUE(cl::makeFixture(dir.path(), 120, 11));
        const fs::path table = cl::tableFile(dir.path());
        {
            JournalWatch watch(table);
            auto t = c.open(table);
            ASSERT_TRUE(t);
            EXPECT_FALSE(t->shared());
            changeAcrossPages(*t);
            t.reset();
            EXPECT_EQ(JournalWatch::writes > 0, c.journaled) << JournalWatch::writes << " journal writes";
            EXPECT_EQ(JournalWatch::seen, c.journaled);
        }
        EXPECT_FALSE(fs::exists(db::RecordJournal::pathFor(table)));
        bool refused = false;
        auto back = db::OpenForTests::open(table, db::Share::Shared, true, "", refused);
        ASSERT_TRUE(back);
        back->goTo(93);
        EXPECT_EQ(std::string(back->raw(2)).substr(0, 9), "privat 93");
        EXPECT_TRUE(back->deleted());
        EXPECT_EQ(back->record()[85], 'X');
    }
}

TEST(PrivateTable, OpensIntoAWorkAreaAndShutsOthersOut) {
    ScratchDir dir;
    ASSERT_TRUE(cl::makeFixture(dir.path(), 120, 11));
    const fs::path table = cl::tableFile(dir.path());
    {
        JournalWatch watch(table);
        ASSERT_TRUE(db::open(7, table, "NEU", db::Share::Private));
        db::Table& t = db::area("NEU");
        EXPECT_FALSE(t.shared());
        // Another open of the temporary, shared or exclusive, is refused while it is private.
        for (auto share : {db::Share::Shared, db::Share::Exclusive, db::Share::Private}) {
            db::Opened other = db::openAlone(table, share, true, "ANDERE");
            EXPECT_FALSE(other.table);
            EXPECT_EQ(other.status.code, korvan::Status::Code::InUse);
        }
        changeAcrossPages(t);
        db::close(7);
        EXPECT_EQ(JournalWatch::writes, 0);
        EXPECT_FALSE(JournalWatch::seen);
    }
    EXPECT_FALSE(fs::exists(db::RecordJournal::pathFor(table)));
    // Nor is a private open granted while a station has the table open.
    bool refused = false;
    auto shared = db::OpenForTests::open(table, db::Share::Shared, false, "", refused);
    ASSERT_TRUE(shared);
    db::Opened refusedPrivate = db::openAlone(table, db::Share::Private, false, "NEU");
    EXPECT_FALSE(refusedPrivate.table);
    EXPECT_EQ(refusedPrivate.status.code, korvan::Status::Code::InUse);
}

}  // namespace
