// The scan-table sheet read back by a small Code 128 reader of the test's own (independent of the
// encoder that drew it): every bar row of the picture is cut into symbols at the quiet zones, the
// bars and spaces are measured in modules, checked against the symbol table, the check character and
// the stop pattern. The sheet must hold exactly the digits 0 to 9 and Enter (carriage return).

#include <QImage>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/print/space.h"

namespace fs = std::filesystem;

namespace {

// Bar and space widths in modules of the symbol values 0 to 106 (106 is the stop pattern).
const int kPatterns[106] = {
    212222, 222122, 222221, 121223, 121322, 131222, 122213, 122312, 132212, 221213, 221312, 231212, 112232, 122132,
    122231, 113222, 123122, 123221, 223211, 221132, 221231, 213212, 223112, 312131, 311222, 321122, 321221, 312212,
    322112, 322211, 212123, 212321, 232121, 111323, 131123, 131321, 112313, 132113, 132311, 211313, 231113, 231311,
    112133, 112331, 132131, 113123, 113321, 133121, 313121, 211331, 231131, 213113, 213311, 213131, 311123, 311321,
    331121, 312113, 312311, 332111, 314111, 221411, 431111, 111224, 111422, 121124, 121421, 141122, 141221, 112214,
    112412, 122114, 122411, 142112, 142211, 241211, 221114, 413111, 241112, 134111, 111242, 121142, 121241, 114212,
    124112, 124211, 411212, 421112, 421211, 212141, 214121, 412121, 111143, 111341, 131141, 114113, 114311, 411113,
    411311, 113141, 114131, 311141, 411131, 211412, 211214, 211232};
constexpr int kStop = 2331112;

// One symbol from bar/space runs in pixels (starting with a bar); nothing when it is not Code 128.
std::optional<std::string> decode(const std::vector<int>& runs) {
    if (runs.size() < 25 || (runs.size() - 7) % 6 != 0) return std::nullopt;
    double module = 0;
    for (int i = 0; i < 6; ++i) module += runs[size_t(i)];
    module /= 11.0;
    auto widths = [&](size_t from, int n) {
        int pattern = 0;
        for (int i = 0; i < n; ++i) {
            const int w = int(std::lround(runs[from + size_t(i)] / module));
            if (w < 1 || w > 4) return -1;
            pattern = pattern * 10 + w;
        }
        return pattern;
    };
    std::vector<int> values;
    const size_t symbols = (runs.size() - 7) / 6;
    for (size_t s = 0; s < symbols; ++s) {
        const int p = widths(s * 6, 6);
        int value = -1;
        for (int v = 0; v < 106; ++v)
            if (kPatterns[v] == p) value = v;
        if (value < 0) return std::nullopt;
        values.push_back(value);
    }
    if (widths(runs.size() - 7, 7) != kStop) return std::nullopt;
    if (values.size() < 3 || values[0] < 103) return std::nullopt;
    int sum = values[0];
    for (size_t i = 1; i + 1 < values.size(); ++i) sum += int(i) * values[i];
    if (sum % 103 != values.back()) return std::nullopt;
    std::string text;
    char set = char('A' + values[0] - 103);
    for (size_t i = 1; i + 1 < values.size(); ++i) {
        const int v = values[i];
        if (v == 99) set = 'C';
        else if (v == 100 && set != 'B') set = 'B';
        else if (v == 101 && set != 'A') set = 'A';
        else if (v > 95) return std::nullopt;  // function characters are not expected here
        else if (set == 'C') text += std::to_string(v / 10) + std::to_string(v % 10);
        else if (set == 'A') text += char(v < 64 ? v + 32 : v - 64);
        else text += char(v + 32);
    }
    return text;
}

}  // namespace

TEST(ScanTableSheet, ItsBarcodesAreTheDigitsAndEnterInCode128) {
    const fs::path sheet = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "SCANTABLE.JPG";
    const auto picture = korvan::print::loadPicture(sheet.string());
    ASSERT_TRUE(picture) << sheet;
    const QImage img = picture->convertToFormat(QImage::Format_Grayscale8);
    std::set<std::string> found;
    for (int y = 0; y < img.height(); y += 4) {
        const uchar* line = img.constScanLine(y);
        std::vector<std::pair<bool, int>> runs;  // dark?, length
        for (int x = 0; x < img.width(); ++x) {
            const bool dark = line[x] < 128;
            if (runs.empty() || runs.back().first != dark) runs.push_back({dark, 0});
            ++runs.back().second;
        }
        // Cut at light runs wider than a quiet zone's worth (30 pixels).
        std::vector<int> symbol;

        auto flush = [&] {
            if (auto text = decode(symbol)) found.insert(*text);
            symbol.clear();
        };
        for (const auto& [dark, length] : runs) {
            if (!dark && length > 30) flush();
            else if (dark || !symbol.empty()) symbol.push_back(length);
        }
        flush();
    }
    const std::set<std::string> expected = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "\r"};
    EXPECT_EQ(found, expected);
}
