// The CSV import as the import dialog runs it, as one whole step into the stocktaking file open in
// its work area (importCsvIntoStocktaking: the import built in a copy of the file with its orders,
// which takes the file's place), held against the import into the open file itself (importCsvFile,
// which fuzz_csv fuzzes) from the same file with the same options.
//
// What must hold whatever the file holds: the whole step leaves the records the import into the
// open file left; a run refused or not made leaves every file of the data folder byte for byte;
// either way the step leaves no record and no temporary of ours behind (names read by a reader of
// their layout of our own, tests/support/temporarynames.h), the CSV file keeps its bytes, and the
// stocktaking file is open again in its work area, in order 1, with its eight orders.
//
// Input: the CSV file (the corpus of fuzz_csv serves as it is).

#include <map>
#include <optional>
#include <string>

#include "domain/exchange/csvimport.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "fuzz/csvseed.h"
#include "fuzz/support.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/table/workarea.h"
#include "tests/support/temporarynames.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

void seeds(const fs::path& folder) { writeCsvSeeds(folder); }

const Date kToday = makeDate(2026, 12, 12);

// The records the first import leaves in the open file; nothing when it broke off.
std::optional<std::string> importInPlace(std::string_view text) {
    const fs::path file = writeFile(startFolder() / "ARTIKEL.CSV", text);
    try {
        db::Table& iv = db::area(domain::stocktake::kStocktakingArea);
        const domain::exchange::CsvImportResult r =
            domain::exchange::importCsvFile(iv, file, csvFirstOptions(), csvUsableColumns(file, 0), kToday, csvGoOn());
        if (r.status.ok()) return csvRecords(iv);
    } catch (const BreakException&) {
    }
    return std::nullopt;
}

void importAsOneWholeStep(std::string_view text, const std::optional<std::string>& inPlace) {
    const fs::path file = writeFile(startFolder() / "ARTIKEL.CSV", text);
    const std::map<std::string, std::string> before = filesIn(dataFolder());
    try {
        const domain::exchange::CsvRun run = domain::exchange::importCsvIntoStocktaking(
            file, startFolder(), csvFirstOptions(), csvUsableColumns(file, 0), kToday, csvGoOn());
        if (!run.ran) fail("the whole step did not run on the open stocktaking file");
        if (readFile(file) != text) fail("the whole step changed the file it read");
        if (stepRecordLeft()) fail("the whole step left its record in the start folder");
        for (const fs::path& folder : {startFolder(), dataFolder()})
            for (const auto& [name, bytes] : filesIn(folder))
                if (testsupport::aTemporaryNameOfOurs(name) || name.ends_with(".JRN"))
                    fail("the whole step left " + name + " in " + folder.string());
        if (!run.reopen && !db::used(domain::stocktake::kStocktakingArea))
            fail("the stocktaking file is not open after the whole step");
        if (!run.status.ok()) {
            if (filesIn(dataFolder()) != before)
                fail("a whole step not made changed the data folder: " + run.status.text);
        } else if (db::used(domain::stocktake::kStocktakingArea)) {
            db::Table& iv = db::area(domain::stocktake::kStocktakingArea);
            if (iv.orderCount() != 8 || iv.currentOrder() != 1)
                fail("the stocktaking file is not in order 1 of its eight orders after the whole step");
            if (inPlace && csvRecords(iv) != *inPlace)
                fail("the whole step leaves other records than the import into the open file");
            if (run.records != iv.recCount()) fail("the whole step tells another number of records than the file has");
        }
    } catch (const BreakException&) {
    }
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = asText(data, size);
    if (!openKeptStocktakingFile()) fail("cannot open the stocktaking file");
    const std::optional<std::string> inPlace = importInPlace(text);
    restoreKeptStocktakingFile();
    if (!openKeptStocktakingFile()) fail("cannot open the stocktaking file");
    importAsOneWholeStep(text, inPlace);
    restoreKeptStocktakingFile();
    return 0;
}
