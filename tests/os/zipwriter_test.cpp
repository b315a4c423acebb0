// Members deflated in pieces side by side: archives whose members span many pieces, end exactly on
// a piece's end or hold nothing are read back byte for byte by Python's zipfile and by unzip.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/archive.h"
#include "support/command.h"

namespace korvan::os {
namespace {

namespace fs = std::filesystem;

// Table-like content: records with counters and a few bytes that change slowly, so that deflate
// finds matches near and far, as in a stocktaking file.
std::string tableLike(std::size_t size, unsigned seed) {
    std::string out;
    out.reserve(size);
    unsigned x = seed;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        char rec[128];
        std::snprintf(rec, sizeof rec, " A%07u Artikel Nummer %u Farbe %u %9.2f %c\xE4", x % 9999999, x % 100000,
                      (x >> 8) % 17, double(x % 100000) / 100, char('A' + (x >> 20) % 26));
        out += rec;
    }
    out.resize(size);
    return out;
}

TEST(ZipPieces, MembersOfManyPiecesReadBackByteForByte) {
    char pattern[] = "/tmp/korvan-zippieces-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    const std::size_t piece = std::size_t(1) << 20;
    struct Member {
        const char* name;
        std::size_t size;
    };
    const std::vector<Member> members = {{"INVENT00.DBF", 11 * piece / 2 + 17},
                                         {"EXACT.DBF", 4 * piece},
                                         {"EMPTY.DBF", 0},
                                         {"ONE.DBF", piece + 1},
                                         {"SMALL.DBT", 300}};
    std::vector<fs::path> files;
    std::string expected;
    unsigned seed = 1;
    for (const Member& m : members) {
        const fs::path f = root / m.name;
        std::ofstream(f, std::ios::binary) << tableLike(m.size, seed++);
        files.push_back(f);
        expected += std::string(m.name) + " " + std::to_string(m.size) + " " +
                    korvan::testing::runCommand("md5sum " + f.string()).substr(0, 32) + "\n";
    }
    const fs::path zip = root / "INV5001.ZIP";
    int ticks = 0;
    const Status zipped = zipFiles(zip, files, [&] { ++ticks; });
    ASSERT_TRUE(zipped) << zipped.text;
    // One tick for each piece written at least.
    EXPECT_GE(ticks, 6 + 4 + 1 + 2 + 1);
    const std::string listing = korvan::testing::runCommand(
        std::string(KORVAN_TEST_PYTHON) +
        " -c \"import zipfile,sys,hashlib; z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; "
        "[print(i.filename, i.file_size, hashlib.md5(z.read(i)).hexdigest()) for i in z.infolist()]\" " +
        zip.string());
    EXPECT_EQ(listing, expected);
    if (::access("/usr/bin/unzip", X_OK) == 0) {
        const std::string tested = korvan::testing::runCommand("/usr/bin/unzip -t " + zip.string() + " 2>&1");
        EXPECT_NE(tested.find("No errors detected"), std::string::npos) << tested;
    }
    // Packed, not stored.
    uintmax_t total = 0;
    for (const fs::path& f : files) total += fs::file_size(f);
    EXPECT_LT(fs::file_size(zip), total / 2);
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace korvan::os
