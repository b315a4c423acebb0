// The NTX B-tree on plain key lists: sorted builds, maintenance against a model, positions, seeks,
// wildcard seeks, sharing between processes and damaged files.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/table/ntx.h"
#include "tests/support/ntxpages.h"

namespace fs = std::filesystem;
using korvan::db::NtxError;
using korvan::db::NtxFile;
using korvan::db::NtxInfo;
using korvan::db::NtxKeyList;
using korvan::testsupport::ntxPut16;
using korvan::testsupport::ntxPut32;

namespace {

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/ntxtreeXXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

using Pair = std::pair<std::string, uint32_t>;

std::string randomKey(std::mt19937& rng, int len, int alphabet) {
    std::string k(size_t(len), ' ');
    std::uniform_int_distribution<int> used(1, len);
    std::uniform_int_distribution<int> ch(0, alphabet - 1);
    const int n = used(rng);
    for (int i = 0; i < n; ++i) k[size_t(i)] = char('A' + ch(rng));
    return k;
}

NtxInfo infoFor(int keyLength, bool unique = false) {
    NtxInfo info;
    info.keyText = "KEYFIELD";
    info.keyLength = keyLength;
    info.unique = unique;
    return info;
}

std::unique_ptr<NtxFile> buildFrom(const std::string& path, const std::vector<Pair>& pairs, int keyLength,
                                   bool unique = false) {
    NtxKeyList keys(keyLength);
    for (const auto& [k, r] : pairs) keys.add(k.data(), r);
    return NtxFile::build(path, infoFor(keyLength, unique), keys);
}

// Every position answer of the file against the sorted model.
void expectSameAsModel(NtxFile& f, const std::vector<Pair>& sorted) {
    ASSERT_EQ(f.check(int64_t(sorted.size())), "");
    const auto all = f.dump();
    ASSERT_EQ(all.size(), sorted.size());
    for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(all[i].first, sorted[i].first) << "at " << i;
    // Keys equal among themselves may come in any record order; the multiset per key must agree.
    std::multiset<Pair> a(all.begin(), all.end()), b(sorted.begin(), sorted.end());
    ASSERT_EQ(a, b);
    ASSERT_EQ(f.keyCount(), sorted.size());
    for (size_t i = 0; i < all.size(); i += 1 + all.size() / 200) {
        EXPECT_EQ(f.keyNo(all[i].first.data(), all[i].second), i + 1);
        EXPECT_EQ(f.gotoKeyNo(uint32_t(i + 1)), all[i].second);
    }
    // Walk both ways through the neighbour calls.
    uint32_t r = f.first();
    for (size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(r, all[i].second) << "forward at " << i;
        r = f.next(all[i].first.data(), all[i].second);
    }
    EXPECT_EQ(r, 0u);
    r = f.last();
    for (size_t i = all.size(); i-- > 0;) {
        ASSERT_EQ(r, all[i].second) << "backward at " << i;
        r = f.prev(all[i].first.data(), all[i].second);
    }
    EXPECT_EQ(r, 0u);
}

}  // namespace

TEST(NtxTree, MaxItemsFollowTheFormula) {
    const std::pair<int, int> cases[] = {{10, 50}, {8, 54}, {20, 32}, {28, 24}, {23, 28}, {50, 16}, {250, 2}};
    for (auto [len, m] : cases) EXPECT_EQ(korvan::db::ntxMaxItems(len), m) << "key length " << len;
}

TEST(NtxTree, SortedBuildGivesKeyOrderAtEverySize) {
    TempDir dir;
    struct Case {
        int keyLength;
        size_t count;
        int alphabet;
    };
    // Sizes around page boundaries, deep trees through long keys, many duplicates.
    const Case cases[] = {{10, 0, 26},   {10, 1, 26},    {10, 50, 26},  {10, 51, 26},  {10, 52, 26},
                          {10, 101, 26}, {10, 2601, 26}, {8, 20000, 3}, {250, 333, 4}, {23, 5000, 26}};
    std::mt19937 rng(7);
    for (const auto& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.keyLength) + " count " + std::to_string(c.count));
        std::vector<Pair> pairs;
        for (size_t i = 0; i < c.count; ++i)
            pairs.emplace_back(randomKey(rng, c.keyLength, c.alphabet), uint32_t(i + 1));
        auto f = buildFrom(dir.file("T.NTX"), pairs, c.keyLength);
        std::sort(pairs.begin(), pairs.end());
        expectSameAsModel(*f, pairs);
        // Our own builds keep equal keys in record order.
        EXPECT_EQ(f->dump(), pairs);
    }
}

TEST(NtxTree, HeaderMatchesTheFormat) {
    TempDir dir;
    NtxInfo info = infoFor(23);
    info.keyText = "iv->artnum+STR(iv->laort,3)";
    NtxKeyList keys(23);
    auto f = NtxFile::build(dir.file("H.NTX"), info, keys);
    f.reset();
    std::ifstream in(dir.file("H.NTX"), std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(b.size(), 2048u);  // header and one empty root page
    auto u16 = [&](size_t o) { return unsigned(uint8_t(b[o])) | (unsigned(uint8_t(b[o + 1])) << 8); };
    EXPECT_EQ(u16(0), 6u);
    EXPECT_EQ(u16(2), 1u);
    EXPECT_EQ(u16(4), 1024u);
    EXPECT_EQ(u16(12), 31u);
    EXPECT_EQ(u16(14), 23u);
    EXPECT_EQ(u16(18), 28u);
    EXPECT_EQ(u16(20), 14u);
    EXPECT_EQ(std::string(b.data() + 22), "iv->artnum+STR(iv->laort,3)");
    EXPECT_EQ(u16(1024), 0u);
}

TEST(NtxTree, UniqueBuildKeepsTheFirstRecordOfEachKey) {
    TempDir dir;
    std::vector<Pair> pairs = {{"BB", 1}, {"AA", 2}, {"BB", 3}, {"CC", 4}, {"AA", 5}, {"  ", 6}, {"  ", 7}};
    auto f = buildFrom(dir.file("U.NTX"), pairs, 2, true);
    EXPECT_EQ(f->dump(), (std::vector<Pair>{{"  ", 6}, {"AA", 2}, {"BB", 1}, {"CC", 4}}));
    EXPECT_FALSE(f->insert("BB", 9));
    EXPECT_TRUE(f->insert("DD", 9));
    EXPECT_EQ(f->recnoOfKey("BB"), 1u);
    EXPECT_EQ(f->check(5), "");
}

TEST(NtxTree, RandomInsertsAndDeletesKeepTheTreeSound) {
    TempDir dir;
    for (int keyLength : {8, 120, 250}) {
        SCOPED_TRACE("key " + std::to_string(keyLength));
        std::mt19937 rng{uint32_t(keyLength)};
        std::vector<Pair> start;
        for (uint32_t i = 1; i <= 300; ++i) start.emplace_back(randomKey(rng, keyLength, 5), i);
        auto f = buildFrom(dir.file("R.NTX"), start, keyLength);
        std::multiset<Pair> model(start.begin(), start.end());
        uint32_t nextRec = 301;
        for (int batch = 0; batch < 12; ++batch) {
            for (int op = 0; op < 250; ++op) {
                const bool grow = batch < 6 ? (rng() % 3 != 0) : (rng() % 3 == 0);
                if (grow || model.empty()) {
                    Pair p{randomKey(rng, keyLength, 5), nextRec++};
                    ASSERT_TRUE(f->insert(p.first.data(), p.second));
                    model.insert(p);
                    // Positions stay right after every single change (cached subtree counts).
                    ASSERT_EQ(f->keyNo(p.first.data(), p.second), std::distance(model.begin(), model.find(p)) + 1);
                } else {
                    auto it = model.begin();
                    std::advance(it, long(rng() % model.size()));
                    ASSERT_TRUE(f->remove(it->first.data(), it->second));
                    model.erase(it);
                }
                ASSERT_EQ(f->keyCount(), model.size());
            }
            std::vector<Pair> sorted(model.begin(), model.end());
            expectSameAsModel(*f, sorted);
        }
        // Everything removed: an empty, still usable file.
        for (const auto& p : std::vector<Pair>(model.begin(), model.end()))
            ASSERT_TRUE(f->remove(p.first.data(), p.second));
        EXPECT_EQ(f->keyCount(), 0u);
        EXPECT_EQ(f->first(), 0u);
        EXPECT_EQ(f->check(0), "");
        EXPECT_FALSE(f->remove(start[0].first.data(), 1));
        // Freed pages are reused: filling again does not grow the file much.
        f->flush();
        const auto before = fs::file_size(dir.file("R.NTX"));
        for (uint32_t i = 1; i <= 300; ++i) ASSERT_TRUE(f->insert(start[i - 1].first.data(), i));
        f->flush();
        EXPECT_LE(fs::file_size(dir.file("R.NTX")), before);
        EXPECT_EQ(f->check(300), "");
    }
}

TEST(NtxTree, ChangesSurviveClosingAndRaiseTheChangeCounter) {
    TempDir dir;
    std::vector<Pair> pairs;
    for (uint32_t i = 1; i <= 500; ++i) pairs.emplace_back("K" + std::to_string(100000 + i * 7 % 500), i);
    {
        auto f = buildFrom(dir.file("C.NTX"), pairs, 7);
        EXPECT_EQ(f->changeCounter(), 1);
        f->insert("K000000", 501);
        f->remove(pairs[10].first.data(), pairs[10].second);
    }
    auto g = NtxFile::open(dir.file("C.NTX"));
    EXPECT_EQ(g->changeCounter(), 2);
    EXPECT_EQ(g->keyCount(), 500u);
    EXPECT_EQ(g->seek("K000000"), 501u);
    EXPECT_FALSE(g->contains(pairs[10].first.data(), pairs[10].second));
    EXPECT_EQ(g->check(500), "");
}

TEST(NtxTree, SeekTakesShorterKeysAsPrefix) {
    TempDir dir;
    std::vector<Pair> pairs = {{"APFEL ", 1}, {"BIRNE ", 2}, {"BIRKE ", 3},
                               {"APFEL ", 4}, {"ZWIEB ", 5}, {"B     ", 6}};
    auto f = buildFrom(dir.file("S.NTX"), pairs, 6);
    struct Case {
        const char* key;
        uint32_t recno;
    };
    const Case cases[] = {{"APFEL", 1},  {"APFEL ", 1}, {"A", 1}, {"B", 6},      {"BI", 3}, {"BIRN", 2},
                          {"BIRNEX", 0}, {"C", 0},      {"", 1},  {"ZWIEB ", 5}, {"ZZ", 0}, {"AP FEL", 0}};
    for (const auto& c : cases) EXPECT_EQ(f->seek(c.key), c.recno) << "'" << c.key << "'";
    // After a hit the walk continues in key order.
    ASSERT_EQ(f->seek("APFEL"), 1u);
    EXPECT_EQ(f->nextFromCursor(), 4u);
    EXPECT_EQ(f->nextFromCursor(), 6u);
}

// Keys of one file often agree in most of their bytes (an article text, then a number); the search
// skips bytes it knows to agree. Keys that differ only in one late byte, also in bytes above 127 (code
// page 850 letters sort as unsigned bytes), with lengths that are and are not multiples of eight:
// every key is found with its record, at its position, and every prefix seek finds its first key.
TEST(NtxTree, KeysAlikeInMostOfTheirBytesAreFoundByEverySearch) {
    TempDir dir;
    const std::string ends = std::string("0 Az~") + "\x81\x94\xE1\xFF";
    for (int keyLength : {13, 16, 63}) {
        SCOPED_TRACE("key " + std::to_string(keyLength));
        std::mt19937 rng{uint32_t(keyLength)};
        std::vector<Pair> pairs;
        uint32_t recno = 0;
        for (int at = 0; at < keyLength; ++at)
            for (char c : ends)
                for (int twice = 0; twice < 2; ++twice) {
                    std::string k(size_t(keyLength), 'M');
                    k[size_t(at)] = c;
                    if (at + 1 < keyLength) k[size_t(keyLength - 1)] = ends[rng() % ends.size()];
                    pairs.emplace_back(k, ++recno);
                }
        std::shuffle(pairs.begin(), pairs.end(), rng);
        // Half built, half inserted one by one.
        const size_t half = pairs.size() / 2;
        auto f = buildFrom(dir.file("A.NTX"), std::vector<Pair>(pairs.begin(), pairs.begin() + long(half)), keyLength);
        for (size_t i = half; i < pairs.size(); ++i) ASSERT_TRUE(f->insert(pairs[i].first.data(), pairs[i].second));
        std::vector<Pair> sorted = pairs;
        std::sort(sorted.begin(), sorted.end(), [](const Pair& a, const Pair& b) {
            const int c = std::memcmp(a.first.data(), b.first.data(), a.first.size());
            return c != 0 ? c < 0 : a.second < b.second;
        });
        expectSameAsModel(*f, sorted);
        for (size_t i = 0; i < sorted.size(); ++i) {
            const auto& [key, r] = sorted[i];
            ASSERT_TRUE(f->contains(key.data(), r)) << i;
            ASSERT_EQ(f->keyNo(key.data(), r), i + 1);
            for (size_t len : {size_t(1), key.size() / 2, key.size() - 1, key.size()}) {
                const std::string prefix = key.substr(0, len);
                const auto first = std::find_if(sorted.begin(), sorted.end(),
                                                [&](const Pair& p) { return p.first.compare(0, len, prefix) == 0; });
                ASSERT_EQ(f->seek(prefix), first->second) << "prefix of " << len << " bytes of key " << i;
            }
        }
        EXPECT_FALSE(f->contains(std::string(size_t(keyLength), 'N').data(), 1));
        EXPECT_EQ(f->seek(std::string(size_t(keyLength), '\xFF')), 0u);
    }
}

TEST(NtxTree, WildcardSeekFindsEveryMatchInKeyOrder) {
    TempDir dir;
    std::vector<Pair> pairs = {{"ROTE SCHUHE         ", 1}, {"SCHUHCREME          ", 2}, {"BLAUE SCHUHE        ", 3},
                               {"ROTER HUT           ", 4}, {"SCHUH               ", 5}, {"HANDSCHUH ROT       ", 6},
                               {"ROTSCHUH            ", 7}};
    auto f = buildFrom(dir.file("W.NTX"), pairs, 20);
    struct Case {
        const char* pattern;
        std::vector<uint32_t> hits;
    };
    const Case cases[] = {
        {"*SCHUH*", {3, 6, 1, 7, 5, 2}},
        {"*ROT*SCHUH*", {1, 7}},
        {"ROT*", {1, 4, 7}},
        {"SCHUH", {5}},
        {"SCHUH*", {5, 2}},
        {"R?TE*", {1, 4}},
        {"*HUT", {4}},
        {"*", {3, 6, 1, 4, 7, 5, 2}},
        {"*XYZ*", {}},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> got;
        for (uint32_t r = f->wildSeek(c.pattern, true); r != 0; r = f->wildSeek(c.pattern, false)) got.push_back(r);
        EXPECT_EQ(got, c.hits) << c.pattern;
    }
    const std::pair<const char*, bool> matches[] = {{"A*", true},   {"*", true},     {"?", false},
                                                    {"AB?", false}, {"A*B*C", true}, {"A?B?C", true},
                                                    {"A*C*", true}, {"*X*X*", true}, {"*X*X*X*", false}};
    for (auto [p, want] : matches) EXPECT_EQ(NtxFile::wildMatch(p, "AXBXC       "), want) << p;
}

TEST(NtxTree, StationsSharingTheFileSeeEachOthersChanges) {
    TempDir dir;
    const std::string path = dir.file("P.NTX");
    buildFrom(path, {}, 8).reset();
    auto mine = NtxFile::open(path, NtxFile::Mode::Shared);
    EXPECT_EQ(mine->keyCount(), 0u);
    constexpr int kPerChild = 400;
    std::vector<pid_t> kids;
    for (int c = 0; c < 2; ++c) {
        pid_t pid = ::fork();
        if (pid == 0) {
            int rc = 0;
            try {
                auto f = NtxFile::open(path, NtxFile::Mode::Shared);
                for (int i = 0; i < kPerChild; ++i) {
                    char key[9];
                    std::snprintf(key, sizeof key, "%c%07d", 'A' + c, (i * 37) % kPerChild);
                    f->lockForWrite();
                    if (!f->insert(key, uint32_t(c * kPerChild + i + 1))) rc = 2;
                    f->unlock();
                }
            } catch (...) {
                rc = 3;
            }
            ::_exit(rc);
        }
        kids.push_back(pid);
    }
    // Meanwhile this station reads: every look at the file is a whole, sound tree.
    uint32_t seen = 0;
    int running = 2, looks = 0;
    while (running > 0) {
        for (pid_t& k : kids) {
            if (k == 0) continue;
            int status = 0;
            if (::waitpid(k, &status, WNOHANG) == k) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                k = 0;
                --running;
            }
        }
        mine->lockForRead();
        const std::string report = mine->check();
        const uint32_t count = mine->keyCount();
        mine->unlock();
        ASSERT_EQ(report, "");
        EXPECT_GE(count, seen);
        seen = count;
        ++looks;
    }
    EXPECT_GT(looks, 0);
    // The counter and root tell this station to drop what it had cached.
    EXPECT_EQ(mine->keyCount(), 2u * kPerChild);
    EXPECT_EQ(mine->check(2 * kPerChild), "");
    // Child 1 wrote key B0000399 as its i-th insert where i * 37 = 399 (mod 400), i.e. i = 227.
    EXPECT_EQ(mine->seek("B0000399"), uint32_t(kPerChild + 227 + 1));
    EXPECT_EQ(mine->seek("A0000000"), 1u);
    EXPECT_GE(mine->changeCounter(), 2 * kPerChild);
    // An exclusive open is refused while a station shares the file.
    EXPECT_THROW(NtxFile::open(path, NtxFile::Mode::Exclusive), NtxError);
}

namespace {

std::string readAll(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}
void writeAll(const std::string& p, const std::string& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(b.data(), long(b.size()));
}

}  // namespace

TEST(NtxTree, DamagedFilesAreReportedNeverFollowedForEver) {
    TempDir dir;
    const std::string good = dir.file("G.NTX");
    std::vector<Pair> pairs;
    for (uint32_t i = 1; i <= 3000; ++i) pairs.emplace_back("KEY" + std::to_string(10000 + i), i);
    buildFrom(good, pairs, 8).reset();
    const std::string base = readAll(good);
    const uint32_t root =
        uint32_t(uint8_t(base[4])) | (uint32_t(uint8_t(base[5])) << 8) | (uint32_t(uint8_t(base[6])) << 16);
    const int M = korvan::db::ntxMaxItems(8);
    const size_t rootItem0 = root + size_t(2 * (M + 2));  // canonical slot 0 of the root page

    struct Case {
        const char* name;
        std::function<void(std::string&)> spoil;
        NtxError::Kind kind;
        bool atOpen;
    };
    const Case cases[] = {
        {"foreign signature", [](std::string& b) { ntxPut16(b, 0, 0x4B50); }, NtxError::Kind::BadHeader, true},
        {"item size not key size + 8", [](std::string& b) { ntxPut16(b, 12, 20); }, NtxError::Kind::BadHeader, true},
        {"too many items per page", [](std::string& b) { ntxPut16(b, 18, 300); }, NtxError::Kind::BadHeader, true},
        {"root outside the file", [](std::string& b) { ntxPut32(b, 4, 1024u * 9000); }, NtxError::Kind::Truncated,
         true},
        {"root not on a page", [](std::string& b) { ntxPut32(b, 4, 1000); }, NtxError::Kind::BadHeader, true},
        {"short header", [](std::string& b) { b.resize(600); }, NtxError::Kind::BadHeader, true},
        {"file cut", [](std::string& b) { b.resize(b.size() / 2); }, NtxError::Kind::Truncated, false},
        {"page points at itself", [&](std::string& b) { ntxPut32(b, rootItem0, root); }, NtxError::Kind::Damaged,
         false},
        {"page points back at the root",
         [&](std::string& b) {
             const uint32_t child = uint32_t(uint8_t(b[rootItem0])) | (uint32_t(uint8_t(b[rootItem0 + 1])) << 8) |
                                    (uint32_t(uint8_t(b[rootItem0 + 2])) << 16);
             ntxPut32(b, child + size_t(2 * (M + 2)), root);
         },
         NtxError::Kind::Damaged, false},
        {"key count beyond the page", [&](std::string& b) { ntxPut16(b, root, 999); }, NtxError::Kind::Damaged,
         true},  // the root page is read at the open
        {"item offset outside the page", [&](std::string& b) { ntxPut16(b, root + 2, 1020); }, NtxError::Kind::Damaged,
         true},  // the root page is read at the open
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string b = base;
        c.spoil(b);
        const std::string p = dir.file("D.NTX");
        writeAll(p, b);
        try {
            auto f = NtxFile::open(p);
            ASSERT_FALSE(c.atOpen) << "opened";
            // Walk everything; some damage shows only on the way.
            std::string report = f->check(3000);
            f->keyCount();
            for (uint32_t r = f->first(), n = 0; r != 0 && n < 10000; ++n) r = f->nextFromCursor();
            f->seek("KEY12999");
            f->last();
            ADD_FAILURE() << "no error; check said: " << report;
        } catch (const NtxError& e) {
            EXPECT_EQ(int(e.kind()), int(c.kind)) << e.what();
            EXPECT_EQ(e.fileName(), p);
        }
    }
}

TEST(NtxTree, AFreeChainLeadingBackIntoUsedPagesIsNotFollowed) {
    TempDir dir;
    const std::string path = dir.file("F.NTX");
    std::vector<Pair> pairs;
    for (uint32_t i = 1; i <= 2000; ++i) pairs.emplace_back("K" + std::to_string(100000 + i), i);
    {
        auto f = buildFrom(path, pairs, 7);
        // Free a few pages by removing most keys.
        for (uint32_t i = 1; i <= 1500; ++i) ASSERT_TRUE(f->remove(pairs[i - 1].first.data(), i));
    }
    // Make the chain's second page point back at the first one: a cycle.
    std::string b = readAll(path);
    const uint32_t head = uint32_t(uint8_t(b[8])) | (uint32_t(uint8_t(b[9])) << 8) | (uint32_t(uint8_t(b[10])) << 16);
    ASSERT_NE(head, 0u);
    const int M = korvan::db::ntxMaxItems(7);
    const size_t linkAt = head + size_t(2 * (M + 2));
    const uint32_t second = uint32_t(uint8_t(b[linkAt])) | (uint32_t(uint8_t(b[linkAt + 1])) << 8) |
                            (uint32_t(uint8_t(b[linkAt + 2])) << 16);
    ASSERT_NE(second, 0u);
    ntxPut32(b, second + size_t(2 * (M + 2)), head);
    writeAll(path, b);
    auto f = NtxFile::open(path);
    for (uint32_t i = 1; i <= 1500; ++i) ASSERT_TRUE(f->insert(pairs[i - 1].first.data(), i));
    EXPECT_EQ(f->check(2000), "");
    EXPECT_EQ(f->dump().size(), 2000u);
}

TEST(NtxTree, EqualKeysInAnotherWritersRecordOrderAreStillFoundAndMaintained) {
    TempDir dir;
    const std::string path = dir.file("O.NTX");
    std::vector<Pair> pairs;
    for (uint32_t i = 1; i <= 600; ++i)
        pairs.emplace_back(i % 3 == 0 ? std::string("SAME") : "K" + std::to_string(1000 + i), i);
    buildFrom(path, pairs, 4).reset();
    // Rewrite the record numbers of the equal keys so that they run downwards in key order, as a
    // writer that puts new duplicates first would leave them.
    std::string b = readAll(path);
    auto u16 = [&](size_t o) { return unsigned(uint8_t(b[o])) | (unsigned(uint8_t(b[o + 1])) << 8); };
    auto u32 = [&](size_t o) { return uint32_t(u16(o)) | (uint32_t(u16(o + 2)) << 16); };
    std::vector<size_t> same;
    std::function<void(uint32_t)> walk = [&](uint32_t off) {
        const unsigned n = u16(off);
        for (unsigned i = 0; i <= n; ++i) {
            const size_t item = off + u16(off + 2 + 2 * i);
            if (u32(item)) walk(u32(item));
            if (i < n && b.compare(item + 8, 4, "SAME") == 0) same.push_back(item);
        }
    };
    walk(u32(4));
    ASSERT_EQ(same.size(), 200u);
    for (size_t i = 0; i < same.size(); ++i) ntxPut32(b, same[i] + 4, uint32_t(600 - 3 * i));
    writeAll(path, b);

    auto f = NtxFile::open(path);
    // File order of the equal keys: 600, 597, ..., 3.
    EXPECT_EQ(f->next("SAME", 300), 297u);
    EXPECT_EQ(f->prev("SAME", 300), 303u);
    EXPECT_EQ(f->keyNo("SAME", 600), f->keyNo("SAME", 597) - 1);
    EXPECT_TRUE(f->contains("SAME", 3));
    EXPECT_TRUE(f->remove("SAME", 300));
    EXPECT_FALSE(f->contains("SAME", 300));
    EXPECT_TRUE(f->remove("SAME", 3));
    EXPECT_TRUE(f->insert("SAME", 1000));
    EXPECT_TRUE(f->contains("SAME", 1000));
    EXPECT_EQ(f->check(599), "");
    std::multiset<uint32_t> got;
    for (const auto& [k, r] : f->dump())
        if (k == "SAME") got.insert(r);
    std::multiset<uint32_t> want;
    for (uint32_t r = 6; r <= 600; r += 3)
        if (r != 300) want.insert(r);
    want.insert(1000);
    EXPECT_EQ(got, want);
}

// A key's position needs the number of keys in every page before it. What was counted is kept when
// the file closes and serves its next open (the stocktaking reopens its orders every twenty counts),
// but only while the file is the one it was counted in: a change by another opener, a foreign
// write that sets the old modification time back, or a new file under the same name is counted
// afresh, and the positions are right in every case.
TEST(NtxTree, KeyPositionsCountedBeforeACloseServeTheNextOpenOfTheUnchangedFile) {
    TempDir dir;
    const std::string path = dir.file("K.NTX");
    constexpr uint32_t kKeys = 20000;
    const auto key = [](uint32_t i) {
        char k[9];
        std::snprintf(k, sizeof k, "%08u", i * 10);
        return std::string(k);
    };
    const auto build = [&](uint32_t keys) {
        std::vector<Pair> pairs;
        for (uint32_t i = 1; i <= keys; ++i) pairs.emplace_back(key(i), i);
        buildFrom(path, pairs, 8).reset();
    };
    // The last key's position and the page reads it took on a fresh open.
    const auto lastPosition = [&](NtxFile::Mode mode = NtxFile::Mode::Exclusive) {
        auto f = NtxFile::open(path, mode);
        const uint64_t before = f->pageReads();
        const uint32_t no = f->keyNo(key(kKeys).data(), kKeys);
        return std::pair<uint32_t, uint64_t>(no, f->pageReads() - before);
    };
    build(kKeys);
    const auto [first, walked] = lastPosition();
    EXPECT_EQ(first, kKeys);
    EXPECT_GT(walked, 10u) << "the first count reads the pages before the key";

    const auto [again, reads] = lastPosition();
    EXPECT_EQ(again, kKeys);
    EXPECT_LE(reads, 4u) << "the counts of the last close are taken back";

    {  // another opener adds a key before it
        auto other = NtxFile::open(path, NtxFile::Mode::Shared);
        other->lockForWrite();
        ASSERT_TRUE(other->insert("00000005", kKeys + 1));
        other->unlock();
    }
    EXPECT_EQ(lastPosition().first, kKeys + 1);

    {  // a foreign writer changes a page and puts the modification time back: it takes the last key
        // out of the leftmost leaf (the one that holds the first key), whose slot becomes the leaf's
        // empty right child; size, header, root page and modification time stay as they were
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        std::string bytes = readAll(path);
        const size_t first = bytes.find("00000005");
        ASSERT_NE(first, std::string::npos);
        const size_t page = first - first % 1024;
        const unsigned n = unsigned(uint8_t(bytes[page])) | unsigned(uint8_t(bytes[page + 1])) << 8;
        ASSERT_GT(n, 2u);
        ntxPut16(bytes, page, n - 1);
        writeAll(path, bytes);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        struct stat now {};
        ASSERT_EQ(::stat(path.c_str(), &now), 0);
        ASSERT_EQ(now.st_size, st.st_size);
        ASSERT_EQ(now.st_ino, st.st_ino);
    }
    const auto [afterWrite, readsAfterWrite] = lastPosition();
    EXPECT_EQ(afterWrite, kKeys) << "one key fewer before the last: the counts kept would answer one more";
    EXPECT_GT(readsAfterWrite, 10u) << "counted afresh";

    build(kKeys - 1000);  // a new file under the name: its last key is not there
    EXPECT_EQ(lastPosition().first, 0u);
    {
        auto f = NtxFile::open(path);
        EXPECT_EQ(f->keyNo(key(kKeys - 1000).data(), kKeys - 1000), kKeys - 1000);
        EXPECT_EQ(f->keyCount(), kKeys - 1000);
    }
}

// Pages whose contents no tree of the file can hold: each is damage when a walk or seek reads it,
// never an answer. The record numbers are checked against the count the opener gives. The pages
// are found through the file's own layout: the root, and the first leaf below it.
TEST(NtxTree, PagesHoldingWhatNoTreeHoldsAreDamageWhenRead) {
    TempDir dir;
    const std::string good = dir.file("G.NTX");
    std::vector<Pair> pairs;
    for (uint32_t i = 1; i <= 3000; ++i) pairs.emplace_back("KEY" + std::to_string(10000 + i), i);
    buildFrom(good, pairs, 8).reset();
    const std::string base = readAll(good);
    auto get32 = [](const std::string& b, size_t o) {
        return uint32_t(uint8_t(b[o])) | (uint32_t(uint8_t(b[o + 1])) << 8) | (uint32_t(uint8_t(b[o + 2])) << 16) |
               (uint32_t(uint8_t(b[o + 3])) << 24);
    };
    auto get16 = [](const std::string& b, size_t o) {
        return unsigned(uint8_t(b[o])) | (unsigned(uint8_t(b[o + 1])) << 8);
    };
    const uint32_t root = get32(base, 4);
    // Item i of a page, through its offset slot.
    auto item = [&](const std::string& b, uint32_t page, int i) {
        return size_t(page) + get16(b, page + 2 + 2 * size_t(i));
    };
    uint32_t leaf = root;
    while (get32(base, item(base, leaf, 0)) != 0) leaf = get32(base, item(base, leaf, 0));
    ASSERT_NE(leaf, root);
    ASSERT_GE(get16(base, leaf), 3u);
    const uint32_t lastLeafKey = get16(base, leaf) - 1;
    // The first leaf's first entry is the smallest key, record 1.
    ASSERT_EQ(get32(base, item(base, leaf, 0) + 4), 1u);

    struct Case {
        const char* name;
        std::function<void(std::string&)> spoil;
        bool atOpen;  // the root is read by the open
    };
    const Case cases[] = {
        {"keys out of order in a leaf", [&](std::string& b) { b[item(b, leaf, 1) + 8 + 3] = '9'; }, false},
        {"keys out of order in the root", [&](std::string& b) { b[item(b, root, 0) + 8 + 3] = '9'; }, true},
        {"record number 0 in a leaf", [&](std::string& b) { ntxPut32(b, item(b, leaf, 1) + 4, 0); }, false},
        {"record number past the end in a leaf",
         [&](std::string& b) { ntxPut32(b, item(b, leaf, lastLeafKey) + 4, 3001); }, false},
        {"record number past the end in the root", [&](std::string& b) { ntxPut32(b, item(b, root, 0) + 4, 70000); },
         true},
        {"root pointing at itself", [&](std::string& b) { ntxPut32(b, item(b, root, 1), root); }, true},
        {"leaf pointing at itself", [&](std::string& b) { ntxPut32(b, item(b, leaf, 1), leaf); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string b = base;
        c.spoil(b);
        const std::string p = dir.file("D.NTX");
        writeAll(p, b);
        try {
            auto f = NtxFile::open(p, NtxFile::Mode::Exclusive, [] { return 3000u; });
            ASSERT_FALSE(c.atOpen) << "opened";
            // The smallest key lies in the first leaf: the seek reads it.
            const uint32_t found = f->seek("KEY10001");
            ADD_FAILURE() << "no error; the seek found record " << found;
        } catch (const NtxError& e) {
            EXPECT_EQ(int(e.kind()), int(NtxError::Kind::Damaged)) << e.what();
            EXPECT_EQ(e.fileName(), p);
        }
    }
    // The sound file with the same count: every key is found; without a count given, record
    // numbers beyond any count are not judged.
    auto f = NtxFile::open(good, NtxFile::Mode::Exclusive, [] { return 3000u; });
    EXPECT_EQ(f->seek("KEY10001"), 1u);
    EXPECT_EQ(f->seek("KEY13000"), 3000u);
    f.reset();
    std::string b = base;
    ntxPut32(b, item(b, leaf, lastLeafKey) + 4, 5000);
    const std::string p = dir.file("U.NTX");
    writeAll(p, b);
    EXPECT_EQ(NtxFile::open(p)->seek("KEY10001"), 1u);
}

// Pages a tree cannot hold that a page on its own does not show: a branch page whose key count
// says 0 (its keys and all but one child lost), child links that lead back up the tree or skip a
// level down to a leaf, two links naming one page, and two key offsets naming one slot. Each
// is damage once the walk or seek reaches it, never an answer: what a walk gives before is the
// file's keys in order, each once; a seek, a count or a position answers right or raises.
TEST(NtxTree, BranchesWithoutKeysAndLinksBackUpTheTreeAreDamageNeverAWrongAnswer) {
    using korvan::testsupport::ntxItem;
    using korvan::testsupport::ntxU16;
    using korvan::testsupport::ntxU32;
    TempDir dir;
    const std::string good = dir.file("G.NTX");
    constexpr uint32_t kKeys = 20000;
    auto keyOf = [](uint32_t r) { return "KEY" + std::to_string(100000 + r); };
    std::vector<Pair> pairs;
    for (uint32_t i = 1; i <= kKeys; ++i) pairs.emplace_back(keyOf(i), i);
    buildFrom(good, pairs, 9).reset();
    const std::string base = readAll(good);
    const uint32_t root = ntxU32(base, 4);
    const uint32_t branch = ntxU32(base, ntxItem(base, root, 0));  // the root's first child
    const uint32_t leaf = ntxU32(base, ntxItem(base, branch, 0));  // the first leaf
    ASSERT_NE(ntxU32(base, ntxItem(base, branch, 0)), 0u) << "the tree has three levels";
    ASSERT_EQ(ntxU32(base, ntxItem(base, leaf, 0)), 0u) << "the tree has three levels";
    // The middle branch of the root: its keys lie in the middle of the file.
    const uint32_t middle = ntxU32(base, ntxItem(base, root, ntxU16(base, root) / 2));

    struct Case {
        const char* name;
        std::function<void(std::string&)> spoil;
    };
    const Case cases[] = {
        {"a branch without keys", [&](std::string& b) { ntxPut16(b, middle, 0); }},
        {"the first branch without keys", [&](std::string& b) { ntxPut16(b, branch, 0); }},
        {"a leaf's last link back to the root",
         [&](std::string& b) { ntxPut32(b, ntxItem(b, leaf, ntxU16(b, leaf)), root); }},
        {"a leaf's first link back to the root", [&](std::string& b) { ntxPut32(b, ntxItem(b, leaf, 0), root); }},
        {"a branch's last link back to the root",
         [&](std::string& b) { ntxPut32(b, ntxItem(b, branch, ntxU16(b, branch)), root); }},
        {"a leaf's link back to its branch",
         [&](std::string& b) { ntxPut32(b, ntxItem(b, leaf, ntxU16(b, leaf)), branch); }},
        {"a root's link skipping a level to a leaf",
         [&](std::string& b) { ntxPut32(b, ntxItem(b, root, ntxU16(b, root) / 2), ntxU32(b, ntxItem(b, middle, 0))); }},
        {"two links of a branch naming the same leaf",
         [&](std::string& b) {
             const unsigned i = ntxU16(b, middle) / 2;
             ntxPut32(b, ntxItem(b, middle, i + 1), ntxU32(b, ntxItem(b, middle, i)));
         }},
        {"two key offsets of a leaf naming the same slot",
         [&](std::string& b) { ntxPut16(b, leaf + 2 + 2 * 2, ntxU16(b, leaf + 2 + 2 * 1)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string b = base;
        c.spoil(b);
        const std::string p = dir.file("D.NTX");
        writeAll(p, b);
        auto f = NtxFile::open(p, NtxFile::Mode::Exclusive, [] { return kKeys; });
        // Runs one answer; false when it raised the damage (any other error fails the test).
        auto damage = [&](const std::function<void()>& ask) {
            try {
                ask();
                return false;
            } catch (const NtxError& e) {
                EXPECT_EQ(int(e.kind()), int(NtxError::Kind::Damaged)) << e.what();
                return true;
            }
        };
        // The walk forwards: keys in order, each once, and the damage before the end.
        uint32_t last = 0, steps = 0;
        const bool forward = damage([&] {
            for (uint32_t r = f->first(); r != 0 && steps <= 2 * kKeys; r = f->nextFromCursor(), ++steps) {
                ASSERT_GT(r, last) << "the walk meets record " << r << " after " << last;
                last = r;
            }
        });
        EXPECT_TRUE(forward) << "the walk ends after " << steps << " records without an error";
        // The walk backwards likewise.
        last = kKeys + 1;
        steps = 0;
        const bool backward = damage([&] {
            for (uint32_t r = f->last(); r != 0 && steps <= 2 * kKeys; r = f->prevFromCursor(), ++steps) {
                ASSERT_LT(r, last) << "the walk back meets record " << r << " after " << last;
                last = r;
            }
        });
        EXPECT_TRUE(backward) << "the walk back ends after " << steps << " records without an error";
        // Seeks, positions and the count: the right answer or the damage.
        int wrong = 0;
        for (uint32_t r = 1; r <= kKeys; r += 7) {
            uint32_t found = 0;
            if (!damage([&] { found = f->seek(keyOf(r)); }) && found != r) ++wrong;
            if (!damage([&] { found = f->gotoKeyNo(r); }) && found != r) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "seeks or positions answered a wrong record";
        uint32_t count = 0;
        if (!damage([&] { count = f->keyCount(); })) {
            EXPECT_EQ(count, kKeys);
        }
        EXPECT_NE(f->check(kKeys), "");
    }
    // The sound file: every answer right, nothing raised.
    auto f = NtxFile::open(good, NtxFile::Mode::Exclusive, [] { return kKeys; });
    uint32_t n = 0;
    for (uint32_t r = f->first(); r != 0; r = f->nextFromCursor()) ASSERT_EQ(r, ++n);
    EXPECT_EQ(n, kKeys);
    EXPECT_EQ(f->seek(keyOf(kKeys)), kKeys);
    EXPECT_EQ(f->keyCount(), kKeys);
}
