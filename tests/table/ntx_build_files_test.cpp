// The order files our builds write, byte for byte: other programs read them, so a faster build must
// leave every byte as it was. Two generated tables in the layouts of the program's two large tables
// (the article pool with its five orders in both field layouts, the stocktaking file with its eight)
// are indexed the ways the program builds (all orders in one pass, sorted in memory or in runs merged
// from a temporary file; one order alone) on a shared and on an exclusive open, and each file is
// compared with the size and checksum these builds gave when the test was written. The tables hold
// enough keys for trees of three and four levels and for dozens of runs, and bytes that sort apart
// from their upper case (umlauts), repeats, blanks, deleted records and a record changed just before
// the build.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/date.h"
#include "platform/table/ntxorder.h"
#include "support/table_support.h"
#include "tests/support/opentable.h"

namespace db = korvan::db;
namespace fs = std::filesystem;
using tabletest::readFile;
using tabletest::ScratchDir;

namespace {

uint64_t fnv1a(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// A word of a few letters in mixed case from a small alphabet with code page 850 umlauts (many
// repeats, and keys equal once upper-cased), or blanks now and then.
std::string word(std::mt19937& rng, int letters) {
    static const char alphabet[] = {'a', 'B', 'c', 'D',    'e',    'F',    'g',    'H',    'z',    'Z',   ' ',
                                    '-', '0', '7', '\x84', '\x8E', '\x94', '\x99', '\x81', '\x9A', '\xE1'};
    std::string s;
    for (int i = 0; i < letters; ++i) s += alphabet[rng() % sizeof alphabet];
    return s;
}

std::string digits(std::mt19937& rng, int n, uint32_t range) {
    std::string s = std::to_string(rng() % range);
    if (int(s.size()) < n) s.insert(0, size_t(n) - s.size(), '0');
    return s;
}

const int kPoolWidths[17] = {13, 50, 10, 10, 30, 60, 40, 40, 13, 2, 30, 7, 13, 30, 10, 10, 60};

// A pool table in the article pool's layout: seventeen text fields.
void makePool(const fs::path& file, int records, uint32_t seed) {
    std::vector<db::FieldSpec> fields;
    for (int n = 1; n <= 17; ++n) fields.push_back({"FELD" + std::to_string(n), 'C', kPoolWidths[n - 1], 0});
    ASSERT_TRUE(db::Table::create(file, fields));
    bool refused = false;
    auto t = db::OpenForTests::open(file, db::Share::Exclusive, false, "QL", refused);
    ASSERT_TRUE(t);
    std::mt19937 rng(seed);
    for (int i = 1; i <= records; ++i) {
        t->appendBlank();
        if (rng() % 50) t->putText(1, "4" + digits(rng, 12, 900000000u));  // article numbers, a few blank
        for (int n : {2, 8})
            t->putText(n, word(rng, 3 + int(rng() % 4)) + " " + word(rng, 2) + " " + digits(rng, 3, 400));
        t->putText(9, "WG" + digits(rng, 3, 300));
        t->putText(13, word(rng, 2) + digits(rng, 6, 5000));
        t->putText(3, digits(rng, 9, 2000) + ".00");
        t->putText(7, word(rng, 6));
        if (rng() % 40 == 0) t->deleteRecord();  // deleted records have their keys as well
    }
    t->commit();
}

// A stocktaking table, opened exclusively under its alias; the last appends are left uncommitted
// in the table's window, as a build right after an import finds them.
std::unique_ptr<db::Table> makeStocktaking(const fs::path& file, int records, uint32_t seed) {
    EXPECT_TRUE(db::Table::create(file, korvan::domain::stocktake::stocktakingFields()));
    bool refused = false;
    auto t = db::OpenForTests::open(file, db::Share::Exclusive, false, "IV", refused);
    EXPECT_TRUE(t);
    if (!t) return t;
    std::mt19937 rng(seed);
    const int32_t day0 = korvan::makeDate(2019, 3, 1).julian;
    for (int i = 1; i <= records; ++i) {
        t->appendBlank();
        t->putText(3, rng() % 30 ? digits(rng, 8, 60000000u) : word(rng, 5));
        t->putText(1, word(rng, 4 + int(rng() % 5)) + " " + word(rng, 3) + " " + digits(rng, 2, 99));
        t->putText(9, word(rng, 2) + digits(rng, 3, 700));
        t->putText(11, "wg" + word(rng, 1) + digits(rng, 2, 60));
        const uint32_t place = rng() % 100;
        t->putNum(21, place < 90 ? double(place % 12) : place < 97 ? -double(place % 5) : 1000.0 + place);
        if (rng() % 8) t->put(10, korvan::Value(korvan::Date{day0 + int32_t(rng() % 3000)}));
        t->putText(26, rng() % 4 ? "Lieferant " + word(rng, 2) : std::string());
        t->putNum(15, double(rng() % 500) / 4.0);
        if (rng() % 60 == 0) t->deleteRecord();
        if (i == records - 700) t->commit();
    }
    return t;
}

// The expected file: its name, size and checksum.
struct Expected {
    const char* file;
    size_t size;
    uint64_t fnv;
};

// Walks from the root along the first children to a leaf: the number of levels.
int levels(const std::string& bytes) {
    auto u32 = [&](size_t o) {
        return uint32_t(uint8_t(bytes[o])) | uint32_t(uint8_t(bytes[o + 1])) << 8 |
               uint32_t(uint8_t(bytes[o + 2])) << 16 | uint32_t(uint8_t(bytes[o + 3])) << 24;
    };
    auto u16 = [&](size_t o) { return unsigned(uint8_t(bytes[o])) | unsigned(uint8_t(bytes[o + 1])) << 8; };
    int n = 0;
    for (uint32_t page = u32(4); page != 0 && page + 1024 <= bytes.size() && n < 20; ++n)
        page = u32(page + u16(page + 2));
    return n;
}

void expectFiles(const fs::path& folder, const std::vector<Expected>& expected, const std::string& how) {
    for (const Expected& e : expected) {
        const std::string bytes = readFile(folder / e.file);
        EXPECT_EQ(bytes.size(), e.size) << e.file << " " << how;
        EXPECT_EQ(fnv1a(bytes), e.fnv) << e.file << " " << how << std::hex << " got 0x" << fnv1a(bytes);
    }
}

std::vector<db::NtxOrderSpec> specsIn(const fs::path& folder, std::vector<db::NtxOrderSpec> specs) {
    for (auto& s : specs) s.file = folder / s.file;
    return specs;
}

// Builds the orders the four ways into folders of their own and compares every file.
void buildEveryWay(db::Table& t, const fs::path& dir, const std::vector<db::NtxOrderSpec>& specs,
                   const std::vector<Expected>& expected) {
    struct Way {
        const char* name;
        size_t runBytes;  // 0: one order at a time
    };
    const Way ways[] = {{"together", db::NtxOrder::kRunBytes}, {"in runs", 400000}, {"in tiny runs", 1}, {"alone", 0}};
    for (const Way& w : ways) {
        const fs::path folder = dir / w.name;
        fs::create_directories(folder);
        const auto defs = specsIn(folder, specs);
        if (w.runBytes) {
            for (auto& o : db::NtxOrder::createAll(t, defs, {}, w.runBytes)) ASSERT_TRUE(o) << w.name;
        } else {
            for (const auto& d : defs) ASSERT_TRUE(db::NtxOrder::create(t, d)) << w.name << " " << d.file;
        }
        expectFiles(folder, expected, w.name);
    }
}

}  // namespace

TEST(NtxBuildFiles, ThePoolsFiveOrdersInBothLayoutsAreTheFilesTheyWere) {
    ScratchDir dir;
    makePool(dir / "QLMDBF.DBF", 24000, 42);
    bool refused = false;
    auto t = db::OpenForTests::open(dir / "QLMDBF.DBF", db::Share::Shared, false, "QL", refused);
    ASSERT_TRUE(t);
    // A record changed and not yet written: the build reads it as changed.
    t->goTo(777);
    ASSERT_TRUE(t->lockRecord());
    t->putText(2, "zuletzt ge\x84ndert");
    const std::vector<db::NtxOrderSpec> distributor = {
        {"IVQL1", "FELD1"}, {"IVQL2", "UPPER(FELD8)"}, {"IVQL3", "FELD9"}, {"IVQL4", "FELD13"}, {"IVQL5", "FELD2"}};
    const std::vector<Expected> distributorFiles = {{"IVQL1.NTX", 587776, 0x8667f8b34696ec42ull},
                                                    {"IVQL2.NTX", 1369088, 0x6a72ce156bbe03f3ull},
                                                    {"IVQL3.NTX", 587776, 0x501f06500525cc91ull},
                                                    {"IVQL4.NTX", 587776, 0x73f6b0395dd93734ull},
                                                    {"IVQL5.NTX", 1539072, 0x5398fb41a9bcc21eull}};
    buildEveryWay(*t, dir / "distributor", distributor, distributorFiles);
    EXPECT_EQ(t->recNo(), 777u);
    const std::vector<db::NtxOrderSpec> wholesaler = {
        {"GH1", "FELD1"}, {"GH2", "FELD8"}, {"GH3", "UPPER(FELD2)"}, {"GH4", "FELD3"}, {"GH5", "FELD7"}};
    const std::vector<Expected> wholesalerFiles = {{"GH1.NTX", 587776, 0x8667f8b34696ec42ull},
                                                   {"GH2.NTX", 1369088, 0x9a8a15d740b6ff40ull},
                                                   {"GH3.NTX", 1539072, 0xa502fd35fa2d12f5ull},
                                                   {"GH4.NTX", 494592, 0x5183ad68447daba6ull},
                                                   {"GH5.NTX", 1369088, 0x764ee9d18668be68ull}};
    buildEveryWay(*t, dir / "wholesaler", wholesaler, wholesalerFiles);
    // Trees of three and four levels.
    EXPECT_EQ(levels(readFile(dir / "distributor" / "together" / "IVQL1.NTX")), 3);
    EXPECT_EQ(levels(readFile(dir / "distributor" / "together" / "IVQL5.NTX")), 4);
}

TEST(NtxBuildFiles, TheStocktakingFilesEightOrdersAreTheFilesTheyWere) {
    ScratchDir dir;
    auto t = makeStocktaking(dir / "INVENT42.DBF", 24000, 7);
    ASSERT_TRUE(t);
    t->goTo(1234);
    const std::vector<db::NtxOrderSpec> specs = {
        {"IV1", "iv->artnum+STR(iv->laort,3)"},           {"IV2", "UPPER(iv->artbez)"},
        {"IV3", "UPPER(iv->SUCHCOD)+UPPER(iv->artbez)"},  {"IV4", "UPPER(iv->wgrupp+LEFT(iv->artbez,20))"},
        {"IV5", "STR(iv->laort,3)+iv->artnum"},           {"IV6", "iv->datum"},
        {"AJOKER", "UPPER(iv->artbez)", {}, false, true}, {"IV8", "UPPER(iv->liferant)", {}, true, false},
    };
    const std::vector<Expected> files = {
        {"IV1.NTX", 879616, 0x419fb025672f31feull},  {"IV2.NTX", 1539072, 0xef086c01da6824faull},
        {"IV3.NTX", 2051072, 0x79be4ec0bb28212full}, {"IV4.NTX", 1120256, 0x2de85f9ca03acd69ull},
        {"IV5.NTX", 879616, 0xa2fb7dedcc09d1b0ull},  {"IV6.NTX", 457728, 0x02b718c54400d2dfull},
        {"AJOKER.NTX", 2048, 0x54ae8435a2876cc9ull}, {"IV8.NTX", 14336, 0x5f963e0eb277a753ull}};
    buildEveryWay(*t, dir.path(), specs, files);
    EXPECT_EQ(t->recNo(), 1234u);
    EXPECT_EQ(levels(readFile(dir / "together" / "IV3.NTX")), 4);
    EXPECT_GE(levels(readFile(dir / "together" / "IV8.NTX")), 2);
}
