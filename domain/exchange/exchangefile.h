#pragma once
// The exchange file ZELVANOR.INV that carries the stocktaking records of one counting station to
// another, without any window: its lines, the export into a file, the import into the open
// stocktaking file, and the import mark ZELVANOR.INI. The exchange dialog shows the progress and
// asks the questions through the hooks.
//
// Texts: record lines carry the stocktaking file's code page 850 bytes both ways; only the header's
// description is Windows-1252 in the file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/path.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::domain::exchange {

namespace fs = std::filesystem;

inline constexpr std::string_view kExchangeFile = "ZELVANOR.INV";
inline constexpr std::string_view kMarkFile = "ZELVANOR.INI";
// The longest line the import takes; a longer one is a faulty line.
inline constexpr std::size_t kLineCap = 64 * 1024;

// A point in time as the exchange file writes it.
struct Moment {
    Date date;
    int hour = 0;
    int minute = 0;
};
Moment now();
Bytes hhmm(const Moment& m);  // "hh:mm"

// The header line without its CR: 20 fields, each followed by ";".
Bytes headerLine(const Moment& when, std::string_view station, uint32_t records);
// The record line of the table's current record without its CR: 21 fields, each followed by ";".
Bytes recordLine(db::Table& iv);
// Cuts a line (without its end) at every ";"; what follows the last ";" is no field. CR and LF in
// the line are dropped first.
std::vector<Bytes> splitLine(std::string_view line);

struct ExportProgress {
    std::function<void(uint32_t recno)> record;  // before each record
};
struct ExportResult {
    Status status;         // unless ok: the file and why it could not be written or read
    uint64_t bytes = 0;    // bytes written
    uint32_t written = 0;  // record lines written
};
// Writes the exchange file of every record of the table in record order (deleted ones included;
// with onlyWithStock a record whose IVSTK - IVkor is 0 is left out) under a temporary name in the
// target's folder, then renames it over the target. A filter on the table hides nothing from the
// export and is on again afterwards. The table ends in record order at the end. A record that
// cannot be read ends the export like a failed write: the target is then as it was.
ExportResult writeExchangeFile(db::Table& iv, const fs::path& target, bool onlyWithStock, std::string_view station,
                               const Moment& when, const ExportProgress& progress = {});

// Copies a finished file: under a temporary name in the target's folder, put on the disk and
// renamed over the target (copyFile, CopyFlush::Whole), or, with another flush, into `to` made
// here (a name a step gave out, which the step flushes and renames). block(n) is told of each
// block of blockSize bytes the copy reaches, the last one when it is begun. Not ok with the file
// and the reason, as the exchange tells a file it cannot read or write, when anything failed; the
// target is then as it was.
Status copyChecked(const fs::path& from, const fs::path& to, std::size_t blockSize,
                   const std::function<void(uint64_t block)>& block = {}, CopyFlush flush = CopyFlush::Whole);

// The header fields the import preview shows: field 1 (the export key) and field 2 (the
// description, Windows-1252 as in the file). Nothing when the file cannot be read.
struct Header {
    Bytes key;
    Bytes description;
};
std::optional<Header> readHeader(const fs::path& file);

// The description of the header record of an earlier import of this export (the key padded to 20
// sought in order 1 of the table, whatever filter is on), nothing when there is none or the table
// cannot be read. Leaves the table on order 1.
std::optional<Bytes> earlierImport(db::Table& iv, std::string_view key);

struct ImportHooks {
    // Before each line (its number, 1 for the header).
    std::function<void(uint32_t line)> line;
    // A faulty line: the question's text and title (code page 850). True goes on, false stops.
    std::function<bool(const Bytes& text, const Bytes& title)> faultyLine;
};
struct ImportResult {
    bool opened = false;     // the file could be opened
    bool notText = false;    // the file is not text (os::textFileKind): refused, nothing read or written
    bool failed = false;     // a read failed: the lines before it are taken, the rest is not read
    uint32_t lines = 0;      // lines taken (header included)
    uint32_t created = 0;    // records appended (header record included)
    uint32_t added = 0;      // lines whose counts were added to a record
    uint32_t faulty = 0;     // faulty lines
    bool cancelled = false;  // a faulty-line question was answered with Cancel
    // Unless ok, the run broke off on a failure of the table (a full disk): what failed, with the
    // runtime's record. The counts above are what the run did before.
    Status status;
};
// Adds the counts of the file's lines to the table or creates their records; the first line
// becomes the header record (" neu" with newStocktaking, else " addiert"). The table is either
// empty and without orders (a file being built for the import: the records are appended without
// orders, and the caller builds them afterwards) or has order 1 attached, in which articles are
// sought. Articles are sought in the whole table, whatever filter is on; the filter is on again
// afterwards. A faulty line writes nothing; a NUL byte in a line's article number makes it faulty.
// A file that is not text (os::textFileKind) is refused before its first line. A read that fails
// ends the reading (failed). The table's failures never reach the error handler: the first one
// ends the run (status); what the run wrote until then stays in the table, which the caller then
// discards (StagedStocktaking builds the import in a file of its own).
ImportResult importExchangeFile(db::Table& iv, const fs::path& file, bool newStocktaking, const Moment& when,
                                const ImportHooks& hooks = {});
// The same for a file its caller has found to be text already (the file is not read through for it
// again).
ImportResult importExchangeText(db::Table& iv, const fs::path& file, bool newStocktaking, const Moment& when,
                                const ImportHooks& hooks = {});

// The mark ZELVANOR.INI beside the imported file as an import on `when` leaves it: the first 55
// characters of its former content, " !!importiert am ", the date and "!!". Not ok (status) with
// the file and the reason when the former content could not be read.
struct Mark {
    fs::path file;  // ZELVANOR.INI in the folder of the imported file, found whatever its letter case
    Bytes bytes;    // its whole new content
    Status status;
};
Mark markAfterImport(const fs::path& importedFile, Date when);

// Writes the mark into ZELVANOR.INI beside the imported file (the whole file replaced). Not ok with
// the file and the reason when it could not be read or written.
Status writeMark(const fs::path& importedFile, Date when);

}  // namespace korvan::domain::exchange
