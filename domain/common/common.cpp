/*
 * Shared domain helpers: keeping a copy of a damaged file, renaming whatever blocks a file's name,
 * reading every order of a table once, zero-filled numbers and the final commit and close of all
 * tables. Damaged-file copies and set-aside names follow one naming scheme, <stem>-DEFEKT-<local
 * date>-<time>[-n]<ext>, which firstFreeDefectName builds. keepDamagedCopy first looks for an
 * existing copy with the same bytes, so the same damage is kept only once. Table work runs inside
 * quietly: walkEveryOrder answers the resulting Status, and commitAndCloseAll drops it.
 */
#include "domain/common/common.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/number.h"
#include "platform/core/path.h"
#include "platform/core/status.h"
#include "platform/table/workarea.h"

namespace korvan::domain::common {

namespace fs = std::filesystem;

namespace {

// Compares the files in 64 KiB chunks. A file that cannot be opened counts as different, chunks of
// unequal length mean unequal sizes, and two empty reads together mean the files are equal to the
// end.
bool sameContents(const fs::path& a, const fs::path& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    for (;;) {
        fa.read(ba.data(), std::streamsize(ba.size()));
        fb.read(bb.data(), std::streamsize(bb.size()));
        if (fa.gcount() != fb.gcount()) return false;
        if (fa.gcount() == 0) return true;
        if (std::memcmp(ba.data(), bb.data(), size_t(fa.gcount())) != 0) return false;
    }
}

std::string defectPrefix(const fs::path& file) { return file.stem().string() + "-DEFEKT-"; }

// Offers the free names <name>-DEFEKT-<date>-<time>[-n].<ext> beside the file in turn until
// take answers true for one; answers that name, empty when none was taken.
fs::path firstFreeDefectName(const fs::path& file, const std::function<bool(const fs::path&)>& take) {
    // The stamp is taken once, so every candidate shares it and only the suffix changes: the first
    // candidate is <stem>-DEFEKT-<stamp><ext>, the second <stem>-DEFEKT-<stamp>-2<ext>.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::error_code ec;
    for (int n = 1; n < 1000; ++n) {
        const fs::path name =
            file.parent_path() / (defectPrefix(file) + stamp + (n > 1 ? "-" + std::to_string(n) : std::string()) +
                                  file.extension().string());
        // A name that exists, or whose check fails, is skipped. The first free name goes to take,
        // and a false answer there ends the search empty without trying further names.
        if (fs::exists(name, ec) || ec) continue;
        return take(name) ? name : fs::path();
    }
    return {};
}

}  // namespace

fs::path keepDamagedCopy(const fs::path& file) {
    std::error_code ec;
    // When the size cannot be read, nothing is copied and the answer is empty.
    const auto size = fs::file_size(file, ec);
    if (ec) return {};
    const std::string prefix = defectPrefix(file);
    // Only files beside the original that carry the defect prefix, the same extension and the same
    // size are compared byte for byte.
    for (const auto& e : fs::directory_iterator(file.parent_path(), ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) != 0 || e.path().extension() != file.extension()) continue;
        if (fs::file_size(e.path(), ec) == size && !ec && sameContents(e.path(), file)) return e.path();
    }
    return firstFreeDefectName(file, [&](const fs::path& copy) {
        // A failed copy is removed, so no partial file keeps the name.
        if (copyFile(file, copy, {}, CopyFlush::Whole)) return true;
        fs::remove(copy, ec);
        return false;
    });
}

fs::path setAsideInPlaceOf(const fs::path& file) {
    return firstFreeDefectName(file, [&](const fs::path& aside) {
        std::error_code ec;
        fs::rename(file, aside, ec);
        return !ec;
    });
}

// Ends on order 1 at its first record, whatever order the table had before.
Status walkEveryOrder(db::Table& table) {
    return quietly([&table] {
        for (int k = 1; k <= table.orderCount(); ++k) {
            table.setOrder(k);
            table.goTop();
            table.goBottom();
        }
        table.setOrder(1);
        table.goTop();
    });
}

std::filesystem::path startFolder() { return std::filesystem::current_path(); }

// Example: 42 with length 5 gives the mask "@Z 99999" and the text "   42", which becomes "00042".
// 12.5 with length 8 and 2 decimals has 8 - 1 - 2 = 5 integer places, mask "@Z 99999.99", giving
// "00012.50".
Bytes STRNULL(double value, int length, std::optional<int> decimals) {
    const int dec = decimals.value_or(0);
    const int intPlaces = dec > 0 ? length - 1 - dec : length;
    Bytes mask = "@Z " + Bytes(std::size_t(std::max(0, intPlaces)), '9');
    if (dec > 0) mask += "." + Bytes(std::size_t(dec), '9');
    Bytes out = transform(Value(value, std::max(0, dec)), mask);
    std::replace(out.begin(), out.end(), ' ', '0');
    return out;
}

void commitAndCloseAll() {
    // The program's work areas are numbered 1 to 255.
    for (int a = 1; a <= 255; ++a) {
        // Each area is committed and closed in its own quietly call, so one failure does not stop
        // the rest; an area still open after the first close is closed once more.
        db::Table* t = db::find(a);
        if (!t) continue;
        (void)quietly([t] { t->commit(); });
        (void)quietly([a] { db::close(a); });
        if (db::find(a)) (void)quietly([a] { db::close(a); });
    }
}

}  // namespace korvan::domain::common
