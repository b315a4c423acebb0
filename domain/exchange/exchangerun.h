#pragma once
// The runs of the exchange dialog on the stocktaking file in its work area, without any window:
// the export (the exchange file written into TEMP of the start folder, then copied to the target
// the user chooses) and the import in two steps (what the chosen file is, then, once the user
// started it, the import itself as one whole step with the optional new stocktaking, and the
// import mark). The dialog
// asks the questions (the target, "import again?") and shows the progress through the hooks, and
// shows the outcome: which way the run ended, and its Status with the text to show.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "domain/exchange/exchangefile.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::domain::exchange {

namespace fs = std::filesystem;

struct ExportRunHooks {
    // The file is about to be written into this folder.
    std::function<void(const fs::path& folder)> writing;
    // Before each record (its record number).
    std::function<void(uint32_t recno)> record;
    // The file is written (its size in bytes): the target to copy it to, nothing to stop here.
    std::function<std::optional<fs::path>(uint64_t bytes)> target;
};

enum class ExportOutcome {
    Empty,       // the stocktaking file has no record: nothing written
    NotWritten,  // the exchange file could not be written (status)
    NoTarget,    // the file is written, no target was chosen
    NotCopied,   // the copy to the target failed (status); the target is as it was
    Exported,
};

struct ExportRun {
    ExportOutcome outcome = ExportOutcome::Empty;
    fs::path file;  // TEMP/ZELVANOR.INV of the start folder
    uint64_t bytes = 0;
    fs::path target;  // the target chosen
    Status status;    // NotWritten, NotCopied: what failed, the text to show
};

// Writes the exchange file of the table into TEMP (made when missing) of the start folder and
// copies it to the target the hook answers (under a temporary name, size checked, then renamed).
ExportRun exportStocktaking(db::Table& iv, const fs::path& startFolder, bool onlyWithStock, std::string_view station,
                            const Moment& when, const ExportRunHooks& hooks = {});

// What an exchange file to import is, before the user starts the import.
struct ImportPreview {
    uint64_t size = 0;             // in bytes
    Header header;                 // its first line (blank when there is none)
    std::optional<Bytes> earlier;  // the description of an earlier import of the same export
};
// Nothing when the file is no regular file. Selects the stocktaking file's work area.
std::optional<ImportPreview> previewImport(const fs::path& file);

struct ExchangeImportHooks {
    // A new stocktaking: the copy of the old file into the backup generation (bytes, file size).
    std::function<void(uint64_t copied, uint64_t size)> copying;
    // A new stocktaking: the backup step ended (made or not).
    std::function<void()> backupEnded;
    // An import into a file that holds records: the copy of the file and its orders that takes the
    // import (bytes copied, bytes in all).
    std::function<void(uint64_t copied, uint64_t size)> staging;
    // The reading of the file (a line, a faulty line); the last line again now and then while the
    // orders of an import into an empty file are built.
    ImportHooks reading;
};

enum class ImportOutcome {
    NotRead,   // the file cannot be opened or is not text; nothing changed, the file is not marked
    NotAnew,   // a new stocktaking could not be started (no backup); the file is not read
    Cut,       // a read of the file failed: nothing is imported, the file is not marked
    Broken,    // the import could not be made (a full or refusing data or start folder): nothing is
               // imported, the file is not marked
    Imported,  // read to its end or to a Cancel, in the stocktaking file, and the file marked as
               // imported (unless status says it could not be)
};

struct ExchangeImport {
    ImportOutcome outcome = ImportOutcome::NotRead;
    // NotRead, NotAnew, Cut, Broken: why, with the text to show; Imported: not ok when the file
    // could not be marked (the import itself stays).
    Status status;
    ImportResult read;     // the reading (Cut, Broken: what was read before it ended, not taken in)
    uint32_t records = 0;  // the stocktaking file's records afterwards
    bool marked = false;   // the mark ZELVANOR.INI could be written
};

// Imports the file into the stocktaking file of the data folder, open in its work area, as one
// whole step: the file is opened before anything changes (one that cannot be read, or is not text,
// leaves everything as it was); with newStocktaking the open file becomes the newest backup
// generation in the start folder first (without it nothing is read); then the import is built
// beside the stocktaking file (StagedStocktaking: the lines read by importExchangeFile, at the
// moment clock answers then, into an empty file with newStocktaking, else into a copy) and takes
// its place only once the file is read to its end or to a Cancel. A failure of the data or start
// folder or of a read of the file leaves the stocktaking file as it was, and the file unmarked.
// The mark (ZELVANOR.INI beside the file, dated with what clock answers once the reading ended)
// is a file of the same step: it takes its place with the import, and a kill leaves both or
// neither. A folder that refuses the mark does not stop the import: it goes on unmarked, which
// the outcome says; the stocktaking file holds the import's header record, by which a second
// import of the file is told all the same. The stocktaking file is open in its work area
// afterwards (unless it could not be opened again), with the filter it had.
ExchangeImport importIntoStocktaking(const fs::path& file, bool newStocktaking, const fs::path& startFolder,
                                     const fs::path& dataFolder, const ExchangeImportHooks& hooks = {},
                                     const std::function<Moment()>& clock = now);

// The end of the exchange dialog: every open table committed, the stocktaking file (when open)
// selected, on order 1 at its first record. Not ok when a table could not be written (the others
// are committed all the same).
Status settleAfterExchange();

// The stocktaking file as the main window shows it after an exchange run or an import: selected;
// with refilter the supplier filter of the settings set again (an import that started the file
// anew opened it without one); with a record number on order 1 at that record (its first when that
// is gone). Nothing when the file is not open.
struct ShownAgain {
    uint32_t records = 0;   // the file's records
    bool filtered = false;  // a filter is on
    uint32_t visible = 0;   // the records the filter lets through
};
std::optional<ShownAgain> showStocktakingAgain(std::optional<uint32_t> recno, bool refilter);

}  // namespace korvan::domain::exchange
