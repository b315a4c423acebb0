#pragma once
// Opening and maintaining the stocktaking file without any window: create it when missing,
// restructure it when its record length differs from the layout, pack it, zero its counts, rebuild
// its orders and attach them. DIDAVERO:IVOPEN shows the progress and asks the questions around it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/oserror.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::domain::stocktake {

namespace fs = std::filesystem;

// The progress dialog's side of the work: a step caption, a bar restarted at 1 with a maximum, and
// the bar moved to a record number.
struct OpenProgress {
    std::function<void(std::string_view captionCp850)> step;
    std::function<void(uint32_t maximum)> restart;
    std::function<void(uint32_t position)> advance;
};

enum class OpenOutcome {
    Opened,         // open exclusively in work area 25 under alias IV, orders 1..8, order 1, first record
    FolderMissing,  // the data folder does not exist; nothing was touched
    InUse,          // another station or program holds the file; nothing was changed
    Failed,         // a file step failed; the status says which and the folder is as it was before
};

struct OpenResult {
    OpenOutcome outcome = OpenOutcome::Failed;
    // Unless Opened: what went wrong (NotFound for a missing folder, InUse, Damaged when the table
    // or one of its files is damaged, Failed otherwise) with the text the user reads.
    Status status;
    fs::path file;  // the stocktaking file (host path)
    Date fileDate;  // its date of last change, taken when it was opened
    bool restructured = false;
    bool ordersRebuilt = false;
    Bytes note;  // Opened: what the open mended and the user is to know (code page 850)
    // Opened, but the pack or the zeroing asked for did not go through: what the user reads (the
    // file and the system's reason; the file is as it was and open as it is).
    Status notDone;

    // Failed because the table or one of its files is damaged.
    bool damaged() const { return status.code == Status::Code::Damaged; }
};

// What the user reads when an import into the stocktaking file broke off on a failure of the table
// engine (a full disk): what failed, in German words, and what became of the import: nothing of it
// stays when the file went back to where it stood before (asBefore), else the new records are gone,
// records the file held may be changed, and the orders are rebuilt (code page 850).
Bytes brokenImportText(const ErrorRecord& failure, bool asBefore);

// What the user reads about an open that failed (Failed): the message, then for a damaged file its
// newest backup with its date and the folder of the backups, otherwise the advice to check the
// rights or choose another data folder; ends with an empty line (code page 850).
Bytes openFailureText(const OpenResult& r, const fs::path& startFolder, const fs::path& dataFolder);

// The newest backup of the stocktaking file (generations and the copy made on leaving in INVSAVE
// of the start folder, the deletion backup in INVSAVE of the data folder); empty when there is none.
fs::path newestBackup(const fs::path& startFolder, const fs::path& dataFolder);

// The data folder as a host path from the setting's text (trailing blanks dropped).
fs::path dataFolder(std::string_view setting);
// The stocktaking file in a data folder, found whatever its letter case.
fs::path stocktakingFile(const fs::path& folder);

// The mark an exchange import leaves in the stocktaking file: article number "_" + the export's date
// and time ("_12.12.2026 21:14"), description "Import von ...". It records the import and is no
// article of the merchandise program.
bool isImportMark(std::string_view artnum, std::string_view artbez);
// A file of the data folder, found whatever its letter case (missing files keep the given name).
fs::path folderFile(const fs::path& folder, std::u8string_view name);

// Runs the open with its repairs on the data folder. reorg packs and rebuilds the orders; zero sets
// IVSTK, IVkor and izaeh of every record to 0 and rebuilds the orders, and makes the file as it was
// the newest backup generation of the start folder (the current folder). A restructure, a pack and
// a zeroing each replace the file with its orders as one step (platform/core/filestep.h, its record
// in the start folder): all of it or nothing. A plain open of a sound file with its orders writes
// nothing that needs room on the disk.
OpenResult openStocktaking(const fs::path& folder, bool reorg, bool zero, const OpenProgress& progress = {});

// Writes the records of a table into a new table of the current layout at target (replaced when
// present; a file nobody else opens while it is written): fields matched by name, record order and
// deletion marks kept. The source is only read.
// Not ok when the new table cannot be made (nothing is left at target then).
Status copyToCurrentLayout(db::Table& source, const fs::path& target);

}  // namespace korvan::domain::stocktake
