// A CSV article list as the CSV import reads it: the preview of its first lines, then the import
// into the open stocktaking file with every column mapped, with and without overwriting and the
// umlaut conversion. A file of 8-bit text is read a second time after lines without a key that put
// its start just before the line reader's block edge at 64 KiB (so that its lines, CR LF pairs and
// quoted cells fall on the edge): it must give the same records.
//
// Input: the CSV file.

#include <algorithm>
#include <optional>
#include <string>

#include "domain/exchange/csvimport.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "fuzz/csvseed.h"
#include "fuzz/support.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/os/textfile.h"
#include "platform/table/workarea.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

void seeds(const fs::path& folder) { writeCsvSeeds(folder); }

// The preview of its lines (after the first `skipped` ones), then the import with every column
// mapped, with and without overwriting and the umlaut conversion: the stocktaking file's records
// afterwards (nothing when a run broke off).
std::optional<std::string> importCsv(std::string_view text, uint32_t skipped) {
    const fs::path file = writeFile(startFolder() / "ARTIKEL.CSV", text);
    const domain::exchange::CsvImportHooks hooks = csvGoOn();
    std::optional<std::string> after;
    try {
        const std::size_t usable = csvUsableColumns(file, skipped);
        domain::exchange::CsvOptions options = csvFirstOptions();
        db::Table& iv = db::area(domain::stocktake::kStocktakingArea);
        (void)domain::exchange::importCsvFile(iv, file, options, usable, makeDate(2026, 12, 12), hooks);
        options.overwrite = true;
        options.convert = true;
        options.online = true;
        options.columns[1] = 0;
        (void)domain::exchange::importCsvFile(iv, file, options, usable, makeDate(2026, 12, 12), hooks);
        after = csvRecords(iv);
    } catch (const BreakException&) {
    }
    return after;
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!openKeptStocktakingFile()) fail("cannot open the stocktaking file");
    const std::string_view text = asText(data, size);
    const std::optional<std::string> plain = importCsv(text, 0);
    restoreKeptStocktakingFile();
    // The same lines after lines without a key that end just before the line reader's block edge:
    // the same records.
    if (!plain || text.empty() || text.size() >= kLineBlock || text.starts_with("\xef\xbb\xbf")) return 0;
    const os::TextKind kind = os::textKind(text);
    if (!kind.text || kind.wide != os::Wide::None) return 0;
    // Lines without a key (skipped without a question), each ending as the file's lines end.
    const std::string end = text.find('\r') != std::string_view::npos ? "\r\n" : "\n";
    const std::size_t before = 1 + (data[0] + 31 * size) % size;  // the bytes of it before the edge
    std::string padded = linesUpTo(";" + std::string(1000, ' '), end, kLineBlock - before);
    const auto skipped = uint32_t(std::count(padded.begin(), padded.end(), end.back()));
    padded += text;
    if (os::textKind(padded).text != kind.text || os::textKind(padded).utf8 != kind.utf8) return 0;
    if (!openKeptStocktakingFile()) fail("cannot open the stocktaking file");
    const std::optional<std::string> after = importCsv(padded, skipped);
    restoreKeptStocktakingFile();
    if (after && *after != *plain) fail("the lines after lines without a key up to the block edge import otherwise");
    return 0;
}
