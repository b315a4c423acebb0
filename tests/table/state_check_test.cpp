// The state checks of the table engine (platform/table/statecheck.h): a broken state rule aborts
// with the rule's text. Each case breaks one rule by misuse of a public entry and expects the abort
// at the next entry; without state checks in the build there is nothing to see.

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/table/ntx.h"
#include "platform/table/ntxorder.h"
#include "platform/table/statecheck.h"
#include "platform/table/table.h"
#include "support/table_support.h"
#include "tests/support/opentable.h"

namespace db = korvan::db;
namespace fs = std::filesystem;
using tabletest::ScratchDir;

namespace {

// A shared table of a few names with an order on them.
std::unique_ptr<db::Table> sharedTableWithOrder(const ScratchDir& dir) {
    const fs::path file = dir / "NAMES.DBF";
    EXPECT_TRUE(db::Table::create(file, {{"NAME", 'C', 10, 0}}));
    bool refused = false;
    auto t = db::OpenForTests::open(file, db::Share::Shared, false, "", refused);
    EXPECT_TRUE(t);
    for (const char* name : {"MEIER", "ABEL", "ZANDER"}) {
        t->appendBlank();
        t->putText(1, name);
    }
    t->commit();
    t->addOrder(db::NtxOrder::create(*t, {dir / "NAMES", "NAME"}));
    EXPECT_EQ(t->orderCount(), 1);
    return t;
}

struct Misuse {
    const char* name;
    std::function<void(const ScratchDir&)> run;
    const char* rule;  // what the report must say
};
void PrintTo(const Misuse& m, std::ostream* os) { *os << m.name; }

class StateChecks : public ::testing::TestWithParam<Misuse> {
protected:
    void SetUp() override {
        if (!db::stateChecksOn()) GTEST_SKIP() << "built without KORVAN_STATE_CHECKS";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_P(StateChecks, ABrokenRuleAbortsWithItsText) {
    const Misuse& m = GetParam();
    ScratchDir dir;
    EXPECT_DEATH(m.run(dir), std::string("state rule broken.*") + m.rule);
}

const Misuse kMisuses[] = {
    {"OrderFileUnlockedInsideItsBatch",
     [](const ScratchDir& dir) {
         // An order file's batch keeps the index write lock until endBatch; an unlock of the
         // batch's own lock takes it away under the batch.
         db::NtxKeyList keys(4);
         keys.add("AAAA", 1);
         keys.add("BBBB", 2);
         db::NtxInfo info;
         info.keyText = "NAME";
         info.keyLength = 4;
         auto f = db::NtxFile::build((dir / "K.NTX").string(), info, keys, db::NtxFile::Mode::Shared);
         f->beginBatch();
         f->unlock();
         f->first();
     },
     "batch: the index write lock taken at beginBatch is held until endBatch"},
    {"OrderBatchOutsideTheTablesRun",
     [](const ScratchDir& dir) {
         // The table starts and ends its orders' batches with its own run of writes; an order
         // put into a batch behind its back would hold its write lock for ever.
         auto t = sharedTableWithOrder(dir);
         t->order(1)->beginBatch();
         t->goTop();
     },
     "bulk: an order runs a batch only inside the table's run of writes"},
};

INSTANTIATE_TEST_SUITE_P(Misuses, StateChecks, ::testing::ValuesIn(kMisuses),
                         [](const ::testing::TestParamInfo<Misuse>& i) { return std::string(i.param.name); });

// Sound use trips no rule: a shared table's run of writes with its order, record locks, appends,
// changes and a commit, then the same exclusively with an append beyond the header's count.
TEST(StateChecksSoundUse, RunsOfWritesAndAppendsKeepEveryRule) {
    ScratchDir dir;
    {
        auto t = sharedTableWithOrder(dir);
        {
            db::BulkWrite run(*t);
            for (int i = 0; i < 50; ++i) {
                t->appendBlank();
                t->putText(1, "N" + std::to_string(i));
            }
            run.renew();
            t->goTop();
            ASSERT_TRUE(t->lockRecord());
            t->putText(1, "AAAAA");
        }
        t->commit();
        EXPECT_EQ(t->recCount(), 53u);
        EXPECT_EQ(t->keyCount(), 53u);
    }
    bool refused = false;
    auto t = db::OpenForTests::open(dir / "NAMES.DBF", db::Share::Exclusive, false, "", refused);
    ASSERT_TRUE(t);
    t->appendBlank();
    t->putText(1, "NEU");
    t->goTop();
    t->zap();
    EXPECT_EQ(t->recCount(), 0u);
}

}  // namespace
