// Reading records in any order: an exclusive table read by jumps, runs and appends always shows
// the latest values, and a shared table shows another process's change as soon as it reads the
// record again.

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/table_support.h"
#include "tests/support/opentable.h"

using namespace korvan;
using namespace tabletest;

namespace {

// Wide records, so that the table is many times the size of the engine's read window.
const std::vector<db::FieldSpec> kWide = {{"TEXT", 'C', 300}, {"N", 'N', 8, 0}};

std::unique_ptr<db::Table> openTable(const fs::path& p, db::Share share) {
    bool refused = false;
    auto t = db::OpenForTests::open(p, share, false, "", refused);
    EXPECT_TRUE(t) << p;
    return t;
}

std::string textFor(uint32_t step, uint32_t recno) {
    return "value " + std::to_string(step) + " of record " + std::to_string(recno);
}

std::string trimmed(const Value& v) {
    std::string s = v.text();
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

}  // namespace

TEST(TableReads, ExclusiveTableReadInAnyOrderShowsEveryWrite) {
    ScratchDir dir;
    const fs::path p = dir / "WIDE.DBF";
    ASSERT_TRUE(db::Table::create(p, kWide));
    auto t = openTable(p, db::Share::Exclusive);
    std::vector<std::string> model;  // the expected TEXT of record i + 1
    auto append = [&](uint32_t step) {
        t->appendBlank();
        model.push_back(textFor(step, t->recNo()));
        t->put("TEXT", Value(model.back()));
        t->put("N", Value(int(t->recNo())));
    };
    auto expectCurrent = [&](const char* how) {
        ASSERT_FALSE(t->eof()) << how;
        ASSERT_EQ(trimmed(t->get("TEXT")), model[t->recNo() - 1]) << how << " record " << t->recNo();
        ASSERT_EQ(t->get("N").num(), double(t->recNo())) << how;
    };
    for (uint32_t i = 0; i < 3000; ++i) append(0);
    t->commit();

    std::mt19937 rng(7);
    for (uint32_t step = 1; step <= 20000; ++step) {
        const uint32_t n = uint32_t(model.size());
        switch (rng() % 8) {
        case 0:
        case 1:
        case 2: {  // a jump
            t->goTo(1 + rng() % n);
            expectCurrent("jump");
            break;
        }
        case 3: {  // a change after a jump, read back after jumping elsewhere
            uint32_t r = 1 + rng() % n;
            t->goTo(r);
            model[r - 1] = textFor(step, r);
            t->put("TEXT", Value(model[r - 1]));
            t->goTo(1 + rng() % n);
            expectCurrent("after a change");
            t->goTo(r);
            expectCurrent("changed record");
            break;
        }
        case 4: {  // a run forward or backward from a jump
            t->goTo(1 + rng() % n);
            const long dir = rng() % 2 ? 1 : -1;
            for (int k = 0; k < 40 && !t->eof() && !t->bof(); ++k) {
                expectCurrent("run");
                if (rng() % 5 == 0) {
                    model[t->recNo() - 1] = textFor(step, t->recNo());
                    t->put("TEXT", Value(model[t->recNo() - 1]));
                }
                t->skip(dir);
            }
            break;
        }
        case 5: {  // the file grows beyond what was read so far
            for (uint32_t k = rng() % 300; k > 0; --k) append(step);
            t->goTo(1 + rng() % uint32_t(model.size()));
            expectCurrent("jump after appends");
            t->goTo(uint32_t(model.size()));
            expectCurrent("last record");
            break;
        }
        case 6:
            if (rng() % 20 == 0) t->commit();
            break;
        default: {  // the record before and after a jump
            t->goTo(2 + rng() % (n - 2));
            t->skip(-1);
            expectCurrent("one back");
            t->skip(2);
            expectCurrent("one on");
            break;
        }
        }
        if (::testing::Test::HasFailure()) return;
    }

    // Emptied and filled again while open: nothing of the old records shows through.
    t->zap();
    model.clear();
    for (uint32_t i = 0; i < 2000; ++i) append(99999);
    for (uint32_t k = 0; k < 2000; ++k) {
        t->goTo(1 + rng() % 2000);
        expectCurrent("after zap");
    }
    t->goTo(2001);
    EXPECT_TRUE(t->eof());

    // What another reader finds in the file afterwards.
    t.reset();
    auto again = openTable(p, db::Share::Shared);
    ASSERT_EQ(again->recCount(), model.size());
    t = std::move(again);
    for (uint32_t r = 1; r <= model.size(); ++r) {
        t->goTo(r);
        expectCurrent("reopened");
    }
}

TEST(TableReads, SharedTableShowsAnotherProcessChangeWhenTheRecordIsReadAgain) {
    ScratchDir dir;
    const fs::path p = dir / "SHARED.DBF";
    ASSERT_TRUE(db::Table::create(p, kWide));
    {
        auto t = openTable(p, db::Share::Exclusive);
        for (int i = 1; i <= 500; ++i) {
            t->appendBlank();
            t->put("TEXT", Value(textFor(0, uint32_t(i))));
            t->put("N", Value(i));
        }
    }
    auto t = openTable(p, db::Share::Shared);
    // This station has read every record already, jumping about, before the other one writes.
    std::mt19937 rng(3);
    for (int k = 0; k < 2000; ++k) t->goTo(1 + rng() % 500);

    struct Case {
        const char* how;
        std::function<void()> reread;
    };
    const Case cases[] = {
        {"skip(0)", [&] { t->skip(0); }},
        {"goTo the record", [&] { t->goTo(250); }},
        {"jump away and back",
         [&] {
             t->goTo(1);
             t->goTo(250);
         }},
        {"the neighbours",
         [&] {
             t->goTo(249);
             t->skip(1);
         }},
        {"the lock",
         [&] {
             ASSERT_TRUE(t->lockRecord());
             t->skip(0);
         }},
    };
    uint32_t step = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ++step;
        t->unlockAll();
        t->goTo(250);
        const std::string before = trimmed(t->get("TEXT"));
        // Another process changes record 250 under its lock and appends one record.
        int rc = inChild([&] {
            auto other = openTable(p, db::Share::Shared);
            other->goTo(250);
            if (!other->lockRecord()) return 10;
            other->put("TEXT", Value(textFor(step, 250)));
            other->appendBlank();
            other->put("TEXT", Value(textFor(step, other->recNo())));
            other->commit();
            other->unlockAll();
            return 0;
        });
        ASSERT_EQ(rc, 0);
        // The current record is this station's copy until it is read again.
        EXPECT_EQ(trimmed(t->get("TEXT")), before);
        c.reread();
        EXPECT_EQ(t->recNo(), 250u);
        EXPECT_EQ(trimmed(t->get("TEXT")), textFor(step, 250));
        // The appended record is there for this station too.
        EXPECT_EQ(t->recCount(), 500u + step);
        t->goBottom();
        EXPECT_EQ(trimmed(t->get("TEXT")), textFor(step, 500 + step));
    }
}
