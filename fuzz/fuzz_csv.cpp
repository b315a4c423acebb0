// A CSV article list as the CSV import reads it: the preview of its first lines, then the import
// into the open stocktaking file with every column mapped, with and without overwriting and the
// umlaut conversion; then the first of these imports as the import dialog runs it, as one whole
// step (the same records, nothing left behind, a run not made changing nothing). A file of 8-bit text is read a second time after lines without a key that put
// its start just before the line reader's block edge at 64 KiB (so that its lines, CR LF pairs and
// quoted cells fall on the edge): it must give the same records.
//
// Input: the CSV file.

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "domain/exchange/csvimport.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "fuzz/support.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/os/textfile.h"
#include "platform/table/workarea.h"
#include "tests/support/temporarynames.h"
#include "tests/support/utf16.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

void seeds(const fs::path& folder) {
    writeFile(folder / "semicolon", "4711;K\xe4se;Gouda;1,99;2,49;10\r\n0815;Brot;;0,50;0,99;20\r\n");
    writeFile(folder / "excel",
              "\xef\xbb\xbfnummer,name\r\n\"12\",\"mit \"\"Zitat\"\"\"\r\n13,\"zwei\r\nZeilen\",\r\n");
    writeFile(folder / "empty-cells", ";;;\n4711;;;;;\n\n");
    writeFile(folder / "utf8-without-mark", "4711;Hemd wei\xc3\x9f;12,50\r\n4712;M\xc3\xbctze 5\xe2\x82\xac;9,99\r\n");
    writeFile(folder / "quoted-separators", "\"47;11\";\"K\xe4se, \"\"alt\"\"\";\"1,99\"\r\n\"unclosed;0815;2\r\n");
    writeFile(folder / "cr-only", "4711;Eins;1,00\r0815;Zwei;2,00\r");
    // An exchange file given to the CSV import: its header line, then a record line.
    writeFile(folder / "exchange-file",
              "_12.12.2026 23:30;Export von 001 1 S\xe4tze;;;;;;;20261212;;;;;;;;;;;;\r\n"
              "4711;Artikel 4711;;0.00;1.50;F;0;;;;1.00;0.00;1;;;0;0.00;0.00;0.00;;F;\r\n");
    writeFile(folder / "nul-bytes",
              "4711;Eins\r\n" + std::string(64, '\0') + "\r\n47" + std::string(1, '\0') + "11;Zwei\r\n");
    // "Unicode text": UTF-16 little endian with its mark, a surrogate pair and a lone surrogate.
    writeFile(folder / "utf16-le", std::string("\xff\xfe"
                                               "4\0"
                                               "7\0;\0H\0\xe4\0\r\0\n\0"
                                               "\x3d\xd8\x00\xde;\0\x00\xd8\r\0\n\0",
                                               28));
    writeFile(folder / "utf16-be", std::string("\xfe\xff\0"
                                               "4\0"
                                               "7\0;\0H\0\xe4\0\r\0\n",
                                               16));
    writeFile(folder / "utf32", std::string("\xff\xfe\0\0"
                                            "4\0\0\0;\0\0\0",
                                            12));
    // Past the first 64 KiB: many lines; a CR LF pair, a line, and a line end inside a quoted cell
    // on the line reader's block edge.
    writeFile(folder / "many", linesUpTo("4711;K\xe4se;Gouda;1,99;2,49;10", "\r\n", 3 * kLineBlock / 2));
    const std::string edge = "4712;Kante;;1,00;2,00;3\r\n0816;x;;;;\r\n";
    writeFile(folder / "pair-on-the-edge", markOnBlockEdge("0815;Brot;;0,50;0,99;20", "\r\n", edge, edge.find('\r')));
    writeFile(folder / "line-on-the-edge", markOnBlockEdge("0815;Brot;;0,50;0,99;20", "\r\n", edge, 4));
    const std::string cell = "13,\"zwei\r\nZeilen\",\r\n14,x\r\n";
    writeFile(folder / "quoted-cell-on-the-edge", markOnBlockEdge("12,eins,", "\r\n", cell, cell.find('\r')));
    // "Unicode text" past its first block (its two-byte units are read in blocks of 43682 bytes): a
    // surrogate pair and a CR LF pair on the edge.
    constexpr std::size_t kWideBlockUnits = (kLineBlock - 12) / 3;
    for (const auto& [name, text] :
         {std::pair<std::string, std::u16string>{"utf16-pair-on-the-edge", u"\U0001F600;1\r\n4712;x\r\n"},
          {"utf16-line-end-on-the-edge", u"\r\n4712;\u00E4\r\n"}}) {
        const std::string lines = linesUpTo("4711;Hemd;1,00", "\r\n", kWideBlockUnits - 3);
        const std::u16string units = u"\uFEFF" + std::u16string(lines.begin(), lines.end()) + u"x" + text;
        writeFile(folder / name, testsupport::utf16(units, true));
    }
}

// The records of the stocktaking file as they are (deletion mark and fields).
std::string records(db::Table& t) {
    std::string bytes;
    for (uint32_t r = 1; r <= t.recCount(); ++r) {
        t.goTo(r);
        bytes += t.deleted() ? '*' : ' ';
        for (int pos = 1; pos <= t.fieldCount(); ++pos) bytes += t.raw(pos);
    }
    return bytes;
}

// The options of the first import: every column mapped, a group.
domain::exchange::CsvOptions firstOptions() {
    domain::exchange::CsvOptions options;
    options.separators = ";,";
    for (int i = 0; i < 6; ++i) options.columns[i] = i + 1;
    options.wgrupp = "7";
    return options;
}

domain::exchange::CsvImportHooks goOn() {
    domain::exchange::CsvImportHooks hooks;
    hooks.faultyLine = [](const Bytes&, const Bytes&) { return true; };
    return hooks;
}

// The columns the preview shows of its lines (after the first `skipped` ones).
std::size_t usableColumns(const fs::path& file, uint32_t skipped) {
    std::size_t usable = 0;
    for (int line : {1, 2, 1000}) {
        if (const auto p = domain::exchange::previewCsvLine(file, int(skipped) + line, ";,"))
            usable = std::max(usable, p->columns.size());
    }
    return usable;
}

// The preview of its lines (after the first `skipped` ones), then the import with every column
// mapped, with and without overwriting and the umlaut conversion: the stocktaking file's records
// afterwards (nothing when a run broke off), and after the first import (into `first`).
std::optional<std::string> importCsv(std::string_view text, uint32_t skipped,
                                     std::optional<std::string>* first = nullptr) {
    const fs::path file = writeFile(startFolder() / "ARTIKEL.CSV", text);
    const domain::exchange::CsvImportHooks hooks = goOn();
    std::optional<std::string> after;
    try {
        const std::size_t usable = usableColumns(file, skipped);
        domain::exchange::CsvOptions options = firstOptions();
        db::Table& iv = db::area(domain::stocktake::kStocktakingArea);
        const domain::exchange::CsvImportResult r =
            domain::exchange::importCsvFile(iv, file, options, usable, makeDate(2026, 12, 12), hooks);
        if (first && r.status.ok()) *first = records(iv);
        options.overwrite = true;
        options.convert = true;
        options.online = true;
        options.columns[1] = 0;
        (void)domain::exchange::importCsvFile(iv, file, options, usable, makeDate(2026, 12, 12), hooks);
        after = records(iv);
    } catch (const BreakException&) {
    }
    return after;
}

// The files of the data folder by name with their bytes.
std::map<std::string, std::string> dataFiles() { return filesIn(dataFolder()); }

// The first import as the import dialog runs it, as one whole step into the stocktaking file open
// in its work area: the records it leaves must be those the import into the open file left (made
// in a copy beside the file, which takes the file's place); a run refused or not made leaves every
// file of the data folder as it was; either way the step leaves no record and no temporary behind
// (names read by a reader of their layout of our own), and the file is open again in its work area
// in order 1.
void importAsOneWholeStep(std::string_view text, const std::optional<std::string>& inPlace) {
    const fs::path file = writeFile(startFolder() / "ARTIKEL.CSV", text);
    const std::map<std::string, std::string> before = dataFiles();
    try {
        const domain::exchange::CsvRun run = domain::exchange::importCsvIntoStocktaking(
            file, startFolder(), firstOptions(), usableColumns(file, 0), makeDate(2026, 12, 12), goOn());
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
            if (dataFiles() != before) fail("a whole step not made changed the data folder: " + run.status.text);
        } else if (db::used(domain::stocktake::kStocktakingArea)) {
            db::Table& iv = db::area(domain::stocktake::kStocktakingArea);
            if (iv.orderCount() != 8 || iv.currentOrder() != 1)
                fail("the stocktaking file is not in order 1 after the whole step");
            if (inPlace && records(iv) != *inPlace)
                fail("the whole step leaves other records than the import into the open file");
            if (run.records != iv.recCount()) fail("the whole step tells another number of records than the file has");
        }
    } catch (const BreakException&) {
    }
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!openKeptStocktakingFile()) fail("cannot open the stocktaking file");
    const std::string_view text = asText(data, size);
    std::optional<std::string> first;
    const std::optional<std::string> plain = importCsv(text, 0, &first);
    restoreKeptStocktakingFile();
    if (!openKeptStocktakingFile()) fail("cannot open the stocktaking file");
    importAsOneWholeStep(text, first);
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
