// The backup generations of the stocktaking file in INVSAVE of the start folder. Deleting and
// zeroing, which make them first, are tested with their dialogs in tests/stocktake.
#include <algorithm>
#include <fstream>

#include "domain/stocktake/backups.h"
#include "domain/stocktake/folderfixture.h"

namespace korvan::stocktake::testing {
namespace {

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

using Backups = DomainTest;

TEST_F(Backups, RotationMovesEveryGenerationUpAndKeepsGaps) {
    struct Case {
        std::vector<int> present;
        std::vector<int> after;  // generation numbers present afterwards (00 is the new copy)
    } cases[] = {
        {{0, 1, 3}, {0, 1, 2, 4}},
        {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {{}, {0}},
    };
    writeText(data / "INVENT42.DBF", "current");
    for (const Case& c : cases) {
        const fs::path save = start / "INVSAVE";
        fs::remove_all(save);
        fs::create_directories(save);
        for (int g : c.present) writeText(save / ("INVENT0" + std::to_string(g) + ".DBF"), "gen" + std::to_string(g));
        ASSERT_TRUE(FILRENA(start, data));
        for (int g = 0; g < 8; ++g) {
            const fs::path f = save / ("INVENT0" + std::to_string(g) + ".DBF");
            const bool expected = std::find(c.after.begin(), c.after.end(), g) != c.after.end();
            ASSERT_EQ(fs::exists(f), expected) << g;
            if (!expected) continue;
            // Generation g now holds what g - 1 held; 00 holds the stocktaking file.
            EXPECT_EQ(contents(f), g == 0 ? "current" : "gen" + std::to_string(g - 1)) << g;
        }
    }
}

TEST_F(Backups, RotationWithoutStocktakingFileOnlyMakesTheFolder) {
    EXPECT_TRUE(FILRENA(start, data));
    EXPECT_TRUE(fs::is_directory(start / "INVSAVE"));
    EXPECT_TRUE(fs::is_empty(start / "INVSAVE"));
}

TEST_F(Backups, TheCopyIntoGenerationZeroReportsItsProgress) {
    std::string current(200000 + 123, 'x');
    for (size_t i = 0; i < current.size(); i += 7) current[i] = char('a' + i % 26);
    writeText(data / "INVENT42.DBF", current);
    std::vector<uint64_t> copied;
    bool sizeKept = true;
    ASSERT_TRUE(FILRENA(start, data, nullptr, [&](uint64_t done, uint64_t size) {
        copied.push_back(done);
        sizeKept = sizeKept && size == current.size();
    }));
    EXPECT_EQ(contents(start / "INVSAVE" / "INVENT00.DBF"), current);
    ASSERT_GE(copied.size(), 2u) << "a file of several blocks is reported more than once";
    EXPECT_TRUE(std::is_sorted(copied.begin(), copied.end()));
    EXPECT_EQ(copied.back(), current.size());
    EXPECT_TRUE(sizeKept);
}

}  // namespace
}  // namespace korvan::stocktake::testing
