// The independent reader of order files (tests/support/ntxwalk.h) that the order model relies on:
// it answers the entries of a sound file in key order and finds each kind of broken rule in a file
// spoiled on purpose, so that a model test passing means the file keeps the layout.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ntxpages.h"
#include "support/ntxwalk.h"
#include "support/ordermodel.h"
#include "support/table_support.h"

namespace {

using korvan::testsupport::ntxItem;
using korvan::testsupport::ntxPut16;
using korvan::testsupport::ntxPut32;
using korvan::testsupport::ntxU16;
using korvan::testsupport::ntxU32;
using korvan::testsupport::NtxWalk;
using korvan::testsupport::walkNtx;

uint32_t root(const std::string& b) { return ntxU32(b, 4); }
uint32_t firstLeaf(const std::string& b) { return ntxU32(b, ntxItem(b, root(b), 0)); }

// The first pool order (13-byte keys, 42 per page) over 150 records: a root over leaves.
const std::string& soundFile() {
    static const std::string bytes = [] {
        tabletest::ScratchDir dir;
        korvan::testsupport::OrderModel m(korvan::testsupport::poolModel(), dir.path());
        EXPECT_EQ(m.build(150, 7), "");
        m.close();
        return tabletest::readFile(dir / "IVGH1.NTX");
    }();
    return bytes;
}

TEST(NtxWalk, ReadsASoundFileInKeyOrder) {
    const NtxWalk w = walkNtx(soundFile());
    ASSERT_TRUE(w.ok()) << w.error;
    EXPECT_EQ(w.entries.size(), 150u);
    EXPECT_EQ(w.depth, 2u);
    EXPECT_EQ(w.keySize, 13u);
    EXPECT_EQ(w.maxKeys, 42u);
    EXPECT_EQ(w.keyText, "FELD1");
    for (size_t i = 1; i < w.entries.size(); ++i) EXPECT_LE(w.entries[i - 1].key, w.entries[i].key) << i;
}

struct Spoil {
    const char* name;
    std::function<void(std::string&)> change;
    const char* found;  // a part of the error the reader must give
};

void PrintTo(const Spoil& s, std::ostream* os) { *os << s.name; }

class NtxWalkFinds : public ::testing::TestWithParam<Spoil> {};

TEST_P(NtxWalkFinds, TheBrokenRule) {
    std::string b = soundFile();
    GetParam().change(b);
    const NtxWalk w = walkNtx(b);
    EXPECT_FALSE(w.ok());
    EXPECT_NE(w.error.find(GetParam().found), std::string::npos) << w.error;
    EXPECT_TRUE(w.entries.empty());
}

const Spoil kSpoils[] = {
    {"keys_out_of_order",
     [](std::string& b) {
         const uint32_t leaf = firstLeaf(b);
         b[ntxItem(b, leaf, 0) + 8] = char(0xFF);  // the first key now greater than every one after it
     },
     "after"},
    {"child_beyond_the_file", [](std::string& b) { ntxPut32(b, ntxItem(b, root(b), 0), uint32_t(b.size())); },
     "not a page of the file"},
    {"child_inside_a_page", [](std::string& b) { ntxPut32(b, ntxItem(b, root(b), 0), firstLeaf(b) + 2); },
     "not a page of the file"},
    {"child_missing", [](std::string& b) { ntxPut32(b, ntxItem(b, root(b), 1), 0); }, "neither a leaf nor a branch"},
    {"child_reached_twice", [](std::string& b) { ntxPut32(b, ntxItem(b, root(b), 1), firstLeaf(b)); }, "reached twice"},
    {"offset_names_a_slot_twice", [](std::string& b) { ntxPut16(b, root(b) + 4, ntxU16(b, root(b) + 2)); },
     "slot twice"},
    {"offset_between_slots", [](std::string& b) { ntxPut16(b, firstLeaf(b) + 2, ntxU16(b, firstLeaf(b) + 2) + 1); },
     "not an item slot"},
    // A page without keys put between the root and its first leaf: that leaf one level deeper.
    {"leaves_at_two_depths",
     [](std::string& b) {
         const uint32_t leaf = firstLeaf(b), between = uint32_t(b.size());
         b += b.substr(leaf, 1024);
         ntxPut16(b, between, 0);
         ntxPut32(b, ntxItem(b, between, 0), leaf);
         ntxPut32(b, ntxItem(b, root(b), 0), between);
     },
     "another at level"},
    {"more_keys_than_a_page_holds", [](std::string& b) { ntxPut16(b, firstLeaf(b), 43); }, "more than 42"},
    {"record_number_zero", [](std::string& b) { ntxPut32(b, ntxItem(b, firstLeaf(b), 0) + 4, 0); }, "record number 0"},
    {"root_outside", [](std::string& b) { ntxPut32(b, 4, 512); }, "root"},
    {"keys_per_page_not_the_layouts", [](std::string& b) { ntxPut16(b, 18, 40); }, "the layout gives 42"},
    {"item_size_not_key_size_and_8", [](std::string& b) { ntxPut16(b, 12, 20); }, "item size"},
    {"free_chain_into_the_tree", [](std::string& b) { ntxPut32(b, 8, firstLeaf(b)); }, "free chain and in the tree"},
    {"file_cut_inside_a_page", [](std::string& b) { b.resize(b.size() - 100); }, "not a multiple of 1024"},
    {"not_an_order_file", [](std::string& b) { ntxPut16(b, 0, 0x1000); }, "signature"},
};

INSTANTIATE_TEST_SUITE_P(Spoiled, NtxWalkFinds, ::testing::ValuesIn(kSpoils),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
