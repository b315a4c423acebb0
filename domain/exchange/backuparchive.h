#pragma once
// The backup archive made when the program ends with a data backup, without any window: a fresh
// copy of the stocktaking file into the backup folder INVSAVE of the start folder, then every table
// of that folder (.dbf with its .dbt memo files) packed into a ZIP archive in the folder TEMP of the
// start folder. The backup dialog asks for the target and copies the archive there.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::exchange {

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

struct BackupResult {
    bool ok = false;
    fs::path archive;      // TEMP/base.ZIP
    std::string message;   // why it failed (code page 850)
};

// Commits the open stocktaking table and copies its file into INVSAVE/INVENT42.DBF (INVSAVE and
// TEMP are made when missing), packs INVSAVE's *.dbf and *.dbt into TEMP/base.ZIP and, when the
// archive is good, removes the files "*.in?" of TEMP.
BackupResult makeBackupArchive(db::Table& iv, const fs::path& startFolder, Date date,
                               const BackupProgress& progress = {});

}  // namespace korvan::exchange
