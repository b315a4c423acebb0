#pragma once
// Backups of the stocktaking file: the eight generations INVENT00.DBF (newest) to INVENT07.DBF in
// the folder INVSAVE of the start folder, and the deletion backup INVSAVE\INVENTSS.DBF of the data
// folder.

#include <filesystem>
#include <functional>

#include "platform/core/date.h"
#include "platform/core/filestep.h"
#include "platform/core/status.h"
#include "platform/table/table.h"

namespace korvan::domain::stocktake {

namespace fs = std::filesystem;

// The folder INVSAVE of a folder, found whatever its letter case.
fs::path saveFolder(const fs::path& folder);

// The rotation of the backup generations in INVSAVE of the start folder, as a part of a step that
// replaces the stocktaking file (it has staged the file first): when the data folder holds the
// stocktaking file, every generation moves one number up (07 is lost, a gap stays a gap) and the
// file becomes INVENT00.DBF. The backup folder is made in the step when missing, and the
// generations move up only when the step takes effect. The file itself is the new
// generation under a second name, so the step must not write it, only replace it. Each generation
// is staged as a copy of the file it holds (FileStep::stageCopy): INVENT00.DBF is the step's copy of
// the file of before, by which the settling of a cut-off step knows it. newest is set to
// the new INVENT00.DBF (empty when the data folder has no stocktaking file). Not ok when a
// generation could not be staged (the step is to be abandoned then).
Status stageGenerations(FileStep& step, const fs::path& startFolder, const fs::path& dataFolder,
                        fs::path* newest = nullptr);

// Copies every record of the open table in record order, deletion marks kept and whatever filter
// (the filter is removed first), into INVSAVE\INVENTSS.DBF of the data folder (made when missing),
// replacing an older backup only when the copy is complete. before(recno) runs before each record
// is copied. The table's order is kept. Ok when the backup is complete: only then may the
// destructive step follow; otherwise the text tells why.
Status writeDeletionBackup(db::Table& table, const fs::path& dataFolder,
                           const std::function<void(uint32_t)>& before = {});

// The deletion backup INVSAVE\INVENTSS.DBF of the data folder, found whatever its letter case.
fs::path deletionBackupFile(const fs::path& dataFolder);

// A backup as a dialog announces it before it is overwritten: whether there is one (a file, not
// a folder of that name) and the date of its last change.
struct BackupOnDisk {
    bool present = false;
    Date date;  // empty when not present
};
BackupOnDisk backupOnDisk(const fs::path& file);

// The deletion of every record of the stocktaking file open in its work area, after its backup.
struct DeletionHooks {
    std::function<void(uint32_t recno)> copying;  // before each record of the backup is copied
    std::function<void()> backedUp;               // the backup is complete
    std::function<bool()> confirm;                // asked then: true deletes, anything else keeps
};

enum class DeletionOutcome {
    NoFile,    // the stocktaking file is not open: nothing was done
    NotSaved,  // the backup could not be made (status): nothing was deleted
    Kept,      // not confirmed: the new backup stays, the file is as it was
    Failed,    // the emptied file could not take the file's place (status): the file is as it was
    Deleted,   // the file is empty, with its eight orders built anew; its work area is closed
};

struct DeletionResult {
    DeletionOutcome outcome = DeletionOutcome::NoFile;
    Status status;  // NotSaved, Failed: what the user reads (code page 850)
};

// Copies the open stocktaking file into the deletion backup (writeDeletionBackup) and, when that is
// complete and the deletion is confirmed, replaces the file by an empty one of its layout with its
// eight orders, as one step (platform/core/filestep.h, its record in the start folder): the empty
// file and its orders are built beside the old ones and swapped in by renames. A full or refusing
// data or start folder leaves the file and its orders as they were, and so does a kill (the next
// start takes the step back or completes it). The file stays open, and held, until the empty one
// has taken its place; the caller opens it again.
DeletionResult deleteStocktaking(const fs::path& dataFolder, const fs::path& startFolder,
                                 const DeletionHooks& hooks = {});

}  // namespace korvan::domain::stocktake
