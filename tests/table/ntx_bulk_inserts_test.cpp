// Inserts into a tree the sorted build wrote, with long keys and few keys per page: the pages a
// split appends stay in memory until the flush, and pages read later beside them on the disk must
// still be found sound.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/table/ntx.h"

namespace fs = std::filesystem;
using korvan::db::NtxError;
using korvan::db::NtxFile;
using korvan::db::NtxInfo;
using korvan::db::NtxKeyList;

namespace {

constexpr int kKeyLength = 63;  // a search code and a name: twelve keys per page

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/ntxbulkXXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Key i: ascending with i, padded with blanks as a character key is.
std::string key(const std::string& stem, int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%06d", stem.c_str(), i);
    std::string k = buf;
    k.resize(size_t(kKeyLength), ' ');
    return k;
}

std::unique_ptr<NtxFile> build(const std::string& path, int count) {
    NtxInfo info;
    info.keyText = "UPPER(SUCHCOD)+UPPER(ARTBEZ)";
    info.keyLength = kKeyLength;
    NtxKeyList keys(kKeyLength);
    for (int i = 1; i <= count; ++i) keys.add(key("K", i).data(), uint32_t(i));
    return NtxFile::build(path, info, keys);
}

}  // namespace

// The sorted build writes the leaves first and the root last. Where the root is the last page of a
// block of sixteen pages, the pages a later split appends begin the next block: a page of that
// block written by one session and read by the next for the first time lies beside pages the
// next session appended and has not written yet. The tree is sound all along.
TEST(NtxBulkInserts, APageBesidePagesNotYetWrittenIsReadSound) {
    ASSERT_EQ(korvan::db::ntxMaxItems(kKeyLength), 12);
    TempDir dir;
    const std::string path = dir.file("IV3.NTX");
    // The smallest tree whose file ends at a block boundary: its root closes the block.
    int count = 0;
    for (int n = 200; n < 2000 && count == 0; ++n) {
        build(path, n).reset();
        if (fs::file_size(path) % (16 * 1024) == 0) count = n;
    }
    ASSERT_NE(count, 0);
    build(path, count).reset();
    const uint64_t built = fs::file_size(path);
    uint32_t recno = uint32_t(count);

    struct Insert {
        std::string key;
        bool flushAfter;  // the session ends here: its pages go to the disk
    };
    // Session one splits the first leaf: its new page is the first of the next block. Session two
    // splits the last leaf (a page appended after it, not written yet), then inserts twice into
    // the first leaf's new page, which it reads from the disk for the first time.
    const std::vector<Insert> inserts = {
        {key("K", 3), false}, {key("K", 4), true}, {key("L", 0), false}, {key("K", 1), false}, {key("K", 2), false},
    };
    auto f = NtxFile::open(path, NtxFile::Mode::Exclusive, [&] { return recno; });
    std::vector<std::pair<std::string, uint32_t>> model = f->dump();
    for (const Insert& in : inserts) {
        // Enough keys that the leaf they go to splits.
        for (int j = 0; j < 13; ++j) {
            std::string k = in.key;
            k[10] = char('a' + j);
            ++recno;
            SCOPED_TRACE(k.substr(0, 12) + " record " + std::to_string(recno));
            try {
                ASSERT_TRUE(f->insert(k.data(), recno));
            } catch (const NtxError& e) {
                FAIL() << e.what();
            }
            model.emplace_back(k, recno);
        }
        if (in.flushAfter) {
            f.reset();
            f = NtxFile::open(path, NtxFile::Mode::Exclusive, [&] { return recno; });
        }
    }
    EXPECT_GT(fs::file_size(path), built);
    std::sort(model.begin(), model.end());
    EXPECT_EQ(f->check(int64_t(model.size())), "");
    EXPECT_EQ(f->dump(), model);
    f.reset();
    EXPECT_EQ(NtxFile::open(path)->dump(), model);
}
