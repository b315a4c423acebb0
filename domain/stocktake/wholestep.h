#pragma once
// What every step that replaces the stocktaking file as a whole builds on (the step itself is
// platform/core/filestep.h): the new file is made under a temporary name beside the old one, with
// its orders, and swapped in when it is complete; the copies and second names a step takes of the
// old file are made here.

#include <filesystem>
#include <memory>

#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/filenaming.h"
#include "platform/core/filestep.h"
#include "platform/core/path.h"
#include "platform/core/status.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"

namespace korvan::domain::stocktake {

namespace fs = std::filesystem;

// A failure of the system's: the file and why, for the user (code page 850).
Status fileFailed(const fs::path& file, int osCode);

// A failure told by the file the user knows (platform/core/filenaming.h).
using korvan::namingTarget;

// A copy's failure (copyFile, platform/core/path.h) told as the step's other failures: the file the
// copy names and why.
Status copyStatus(const FileCopy& copy);

// The file under a second name: a hard link, or a copy where the folder has none. The step
// replaces the file by its new one (a rename), never writes it, so the second name keeps its bytes.
Status secondName(const fs::path& file, const fs::path& to);

// Sets a file's date of last change to now: a backup made as a second name keeps the date of the
// file, and its date is to say when it was made.
void touch(const fs::path& file);

// A temporary table of the step, opened privately (exclusively, its writes straight to the file:
// a kill discards the temporary anyway) under the alias IV (the order keys name it).
// Without a table, and with the reason, when it cannot be opened.
db::Opened openTemporary(const fs::path& file);

// The eight order files of the data folder staged in the step, built over every record of the
// step's new table and attached to it as orders 1 to 8 (order 1 current, first record).
Status stageOrders(FileStep& step, db::Table& table, const fs::path& folder, const OrderBuildProgress& progress = {});

// The same orders for the step's new table, then the table committed and closed (also when
// something failed: the step is abandoned then).
Status finishNewTable(FileStep& step, std::unique_ptr<db::Table>& table, const fs::path& folder,
                      const OrderBuildProgress& progress = {});

// A table copy (db::Table::copyTo) into a temporary of the step is written under a name of the
// engine's own first and renamed then: that name is a scratch file of the step, so that nothing of
// a copy cut off stays.
Status noteTableCopy(FileStep& step, const fs::path& temporary);

}  // namespace korvan::domain::stocktake
