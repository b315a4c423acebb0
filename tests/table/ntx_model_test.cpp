// The order engine against a model (tests/support/ordermodel.h): tables with the program's orders,
// built in one sorted pass as a new stocktaking builds them, then grown and changed by random
// sequences of appends, key changes, deletions, recalls, hand-filled keys, packs and reopens. After
// each stretch every order is walked, sought key by key, counted and read from its file by the
// independent reader, and compared with the model. Every key length the program's orders have is
// met with trees of one, two and three or more levels, and the stocktaking file at a shop's size.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ordermodel.h"
#include "support/table_support.h"

namespace fs = std::filesystem;
using korvan::testsupport::ModelLayout;
using korvan::testsupport::ModelOp;
using korvan::testsupport::OrderModel;

namespace {

// Scratch files in memory where there is such a file system: the checks commit often.
fs::path scratchParent() {
    std::error_code ec;
    return fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                                               : fs::temp_directory_path();
}

struct Sequence {
    const char* name;
    std::function<ModelLayout()> layout;
    uint32_t records;  // built in one pass
    unsigned depth;    // levels of every maintained order's tree after the build (3: three or more)
    int ops;           // random steps after the build
    int checkEvery;    // steps between two full checks
    std::vector<uint32_t> seeds;
    // How the table is open after the build (the program keeps the stocktaking file exclusive);
    // reopens in a sequence switch between the two at random.
    korvan::db::Share share = korvan::db::Share::Exclusive;
    size_t runBytes = korvan::db::NtxOrder::kRunBytes;
    int jokerKeys = 0;  // hand-filled keys added first (so that the hand-filled tree grows levels too)
};

std::string where(const Sequence& s, uint32_t seed, int op, const std::string& what) {
    return std::string(s.name) + " seed " + std::to_string(seed) + " step " + std::to_string(op) + ": " + what;
}

// Builds, checks the build and its depth, runs the steps with a check every so often and at the end.
void runSequence(const Sequence& s, uint32_t seed) {
    tabletest::ScratchDir dir(scratchParent());
    OrderModel m(s.layout(), dir.path());
    std::string e = m.build(s.records, seed, s.share, s.runBytes);
    ASSERT_EQ(e, "") << where(s, seed, 0, "build");
    ASSERT_EQ(m.check(), "") << where(s, seed, 0, "after the build");
    // The build fills every page but the root at least half (its last pages evened out with their
    // neighbours) and gives each order the depth the record count calls for.
    const std::vector<korvan::testsupport::NtxWalk> built = m.walks();
    for (size_t i = 0; i < built.size(); ++i) {
        const std::string& order = m.layout().orders[i].file;
        EXPECT_EQ(built[i].underfilledPages, 0u) << s.name << " order " << order << " seed " << seed;
        if (m.layout().orders[i].handFilled) continue;
        if (s.depth < 3) {
            EXPECT_EQ(built[i].depth, s.depth) << s.name << " order " << order;
        } else {
            EXPECT_GE(built[i].depth, s.depth) << s.name << " order " << order << " too shallow";
        }
    }
    std::mt19937 rng(seed * 7919u + 1);
    int step = 0;
    for (int k = 0; k < s.jokerKeys; ++k) {
        ++step;
        ModelOp op{ModelOp::JokerAdd, uint32_t(rng()), 0};
        ASSERT_EQ(m.apply(op), "") << where(s, seed, step, "adding hand-filled keys");
    }
    for (int k = 0; k < s.ops; ++k) {
        const ModelOp op = korvan::testsupport::randomOp(rng);
        ++step;
        ASSERT_EQ(m.apply(op), "") << where(s, seed, step, korvan::testsupport::opName(op.kind));
        if (step % s.checkEvery == 0) {
            ASSERT_EQ(m.check(), "") << where(s, seed, step, "check");
        }
    }
    ASSERT_EQ(m.check(), "") << where(s, seed, step, "final check");
}

class NtxModel : public ::testing::TestWithParam<Sequence> {};

TEST_P(NtxModel, OrdersStayAsTheModelSays) {
    for (uint32_t seed : GetParam().seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        runSequence(GetParam(), seed);
        if (HasFatalFailure()) return;
    }
}

// Record counts per depth: the stocktaking file's orders hold 12 (IV3, 63 bytes) to 54 (IV6, 8
// bytes) keys per page, the pool's 16 to 42. A handful of records keeps every tree at its root;
// 120 (150 in the pool) puts every order on two levels; 3,500 (2,500) every order on three or more,
// the 63-byte key on four. The unique supplier order holds about a third of the records.
constexpr size_t kRunBytes = korvan::db::NtxOrder::kRunBytes;

constexpr auto kShared = korvan::db::Share::Shared;
constexpr auto kExclusive = korvan::db::Share::Exclusive;
const auto stocktaking = korvan::testsupport::stocktakingModel;
const auto pool = korvan::testsupport::poolModel;
const auto wideNumbers = korvan::testsupport::wideNumbersModel;

const Sequence kSequences[] = {
    {"stocktaking_root", stocktaking, 8, 1, 400, 20, {1, 2, 3}},
    {"stocktaking_root_shared", stocktaking, 8, 1, 400, 20, {4, 5}, kShared},
    {"stocktaking_two_levels", stocktaking, 120, 2, 1200, 150, {11, 12, 13}},
    {"stocktaking_two_levels_shared", stocktaking, 120, 2, 1200, 150, {14, 15}, kShared},
    {"stocktaking_deep", stocktaking, 3500, 3, 3000, 1000, {21, 22}, kExclusive, kRunBytes, 800},
    {"stocktaking_deep_shared", stocktaking, 3500, 3, 1500, 1500, {23}, kShared, kRunBytes, 800},
    // The build sorting in runs written aside and merged, as a large file is built.
    {"stocktaking_deep_runs", stocktaking, 3500, 3, 1500, 1500, {31}, kExclusive, 64 << 10, 800},
    {"pool_root", pool, 10, 1, 400, 20, {41, 42}, kShared},
    {"pool_two_levels", pool, 150, 2, 1200, 150, {51, 52}, kShared},
    {"pool_two_levels_exclusive", pool, 150, 2, 1200, 150, {53, 54}},
    {"pool_deep", pool, 2500, 3, 3000, 1000, {61, 62}, kShared},
    {"pool_deep_exclusive", pool, 2500, 3, 1500, 1500, {63}},
    // Numeric keys of 16 to 20 bytes, with more digits than a double keeps: each key the field's text.
    {"wide_numbers_root", wideNumbers, 8, 1, 400, 20, {71, 72}},
    {"wide_numbers_two_levels", wideNumbers, 120, 2, 1200, 150, {73}, kShared},
    {"wide_numbers_deep", wideNumbers, 3000, 3, 1500, 500, {74}},
};

void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }

INSTANTIATE_TEST_SUITE_P(Orders, NtxModel, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

// The check after a short sequence on a freshly built table, as the fuzz target of the orders
// runs it (seeks for the keys at the pages' edges, those the steps wrote or took away and a
// sample): it passes where the whole check passes, on trees of one to three levels, with and
// without a pack among the steps, which renumbers the records and builds every order anew.
TEST(NtxModelTouched, AgreesWithTheWholeCheck) {
    struct Case {
        const char* name;
        std::function<ModelLayout()> layout;
        uint32_t records;
        bool packs;
    };
    const Case cases[] = {
        {"stocktaking_60", stocktaking, 60, false},
        {"stocktaking_400", stocktaking, 400, true},
        {"stocktaking_1000", stocktaking, 1000, false},
        {"stocktaking_1000_pack", stocktaking, 1000, true},
        {"pool_400", pool, 400, false},
        {"pool_2000", pool, 2000, true},
    };
    for (const Case& c : cases)
        for (uint32_t seed = 1; seed <= 2; ++seed) {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
            tabletest::ScratchDir dir(scratchParent());
            OrderModel m(c.layout(), dir.path());
            ASSERT_EQ(m.build(c.records, seed, kShared), "");
            std::mt19937 rng(seed);
            for (int step = 0; step < 48; ++step) {
                const ModelOp op = c.packs && step == 24 ? ModelOp{ModelOp::Pack, uint32_t(rng()), 0}
                                                         : korvan::testsupport::randomOp(rng, false);
                ASSERT_EQ(m.apply(op), "") << "step " << step;
            }
            ASSERT_EQ(m.checkTouched(seed), "");
            ASSERT_EQ(m.check(), "");
        }
}

// A shop's stocktaking file: 200,000 records, the orders built in one pass (the 63-byte key on
// five levels), then a day's appends, changes, deletions, hand-filled keys and reopens on the file
// open exclusively as the program keeps it, checked at the end (seeks and the walk backwards
// sampled; the file and the walk forwards whole).
TEST(NtxModelAtScale, StocktakingFileOfAShop) {
    const Sequence s{"stocktaking_200000", korvan::testsupport::stocktakingModel, 200000, 4, 4000, 4000, {71}};
    const uint32_t seed = s.seeds[0];
    const auto start = std::chrono::steady_clock::now();
    tabletest::ScratchDir dir(scratchParent());
    OrderModel m(s.layout(), dir.path());
    ASSERT_EQ(m.build(s.records, seed, s.share), "") << where(s, seed, 0, "build");
    const std::vector<korvan::testsupport::NtxWalk> built = m.walks();
    EXPECT_EQ(built[2].depth, 5u) << "IV3";
    for (const auto& w : built) EXPECT_EQ(w.underfilledPages, 0u) << w.keyText;
    std::mt19937 rng(seed);
    for (int step = 1; step <= s.ops; ++step) {
        const ModelOp op = korvan::testsupport::randomOp(rng, false);
        ASSERT_EQ(m.apply(op), "") << where(s, seed, step, korvan::testsupport::opName(op.kind));
    }
    ASSERT_EQ(m.check(false), "") << where(s, seed, s.ops, "final check");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("200,000 records: %.1f s\n", seconds);
}

}  // namespace
