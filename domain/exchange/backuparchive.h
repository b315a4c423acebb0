#pragma once
// The backup archive made when the program ends with a data backup, without any window: a fresh
// copy of the stocktaking file into the backup folder INVSAVE of the start folder, then every table
// of that folder (.dbf with its .dbt memo files) packed into a ZIP archive in the folder TEMP of the
// start folder, then the archive copied to the target the user chooses. The backup dialog asks for
// the target and shows the progress through the hooks, and shows the outcome.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/filestep.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::domain::exchange {

namespace fs = std::filesystem;

// "INV" + the last digit of the year + the day of the year in three digits.
Bytes archiveBaseName(Date d);
// The proposed target: base name + "_" + the hour in two digits + ".ZIP".
Bytes proposedArchiveName(Date d, int hour);

struct BackupProgress {
    std::function<void(uint64_t blocks)> copyStart;  // the copy of the stocktaking file starts
    std::function<void(uint64_t block)> copyBlock;   // after each block of it
    std::function<void()> packStart;                 // packing starts
    std::function<void()> tick;                      // while packing, after every block written
};

struct ArchiveResult {
    Status status;     // unless ok: the file and why the archive could not be made
    fs::path archive;  // TEMP/base.ZIP
};

// Commits the open stocktaking table and copies its file into INVSAVE/INVENT42.DBF (INVSAVE and
// TEMP are made when missing), packs INVSAVE's *.dbf and *.dbt into TEMP/base.ZIP and, when the
// archive is good, removes the files "*.in?" of TEMP. One whole step (kind Backup, its record in
// the start folder): the copy and the archive are made under temporary names and take their places
// only once the archive is complete and read back, and the files "*.in?" go with them (set aside in
// the swap); a failure leaves INVSAVE and TEMP as they were (a folder made here goes again), and
// after a kill the next start completes the step or takes it back.
ArchiveResult makeBackupArchive(db::Table& iv, const fs::path& startFolder, Date date,
                                const BackupProgress& progress = {});

// The progress of a copy in blocks: start(blocks) before it, with the file's size in whole blocks (0
// when it is unknown), block(n) after the n-th block.
struct BlockProgress {
    std::function<void(uint64_t blocks)> start;
    std::function<void(uint64_t block)> block;
};

// Copies cSource to cTarget in blocks of 1,024 bytes, as one whole step (kind BackupCopy, its record
// in startFolder, naming cSource): the copy is made beside the target under a temporary name, size
// checked, put on the disk and renamed over it, and after a kill the next start removes it or puts
// it in place, and tells where cSource lies. begun: the step of the copy, begun before (its record
// made and cSource named); nullptr, or a step not active: one is begun here. Not ok with the file
// and the reason when it failed; the target is then as it was.
Status FCOPY(const fs::path& cSource, const fs::path& cTarget, const fs::path& startFolder,
             const BlockProgress& progress = {}, FileStep* begun = nullptr);

struct BackupRunHooks {
    BackupProgress archive;  // making the archive
    // The archive is made: the target to copy it to, nothing to stop here.
    std::function<std::optional<fs::path>()> target;
    BlockProgress copy;  // the copy to the target
};

enum class BackupOutcome {
    NotOpen,    // the stocktaking file is not open (status)
    NoArchive,  // the archive could not be made (status)
    NoTarget,   // the archive is made, no target was chosen
    NotCopied,  // the copy to the target failed (status); the target is as it was
    Saved,
};

struct BackupRun {
    BackupOutcome outcome = BackupOutcome::NotOpen;
    fs::path archive;  // TEMP/base.ZIP
    fs::path target;   // the target chosen
    Status status;     // NotOpen, NoArchive, NotCopied: what failed, the text to show
};

// The backup of the stocktaking file in its work area (selected, in record order at its first
// record): the archive (makeBackupArchive), then the copy to the target the hook answers (FCOPY).
BackupRun backUpStocktaking(const fs::path& startFolder, Date date, const BackupRunHooks& hooks = {});

}  // namespace korvan::domain::exchange
