#pragma once
// What every step that replaces the stocktaking file as a whole builds on (the step itself is
// platform/core/filestep.h): the new file is made under a temporary name beside the old one, with
// its orders, and swapped in when it is complete; the copies and second names a step takes of the
// old file are made here. The order files are staged, kept or built, and attached by the same
// pieces for every such step, the imports into the stocktaking file included.

#include <array>
#include <filesystem>
#include <memory>

#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/filestep.h"
#include "platform/core/path.h"
#include "platform/core/status.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"

namespace korvan::domain::stocktake {

namespace fs = std::filesystem;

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

// The new stocktaking file's orders in a step that replaces INVENT42.DBF (files[n] for order n + 1).
using OrderFiles = std::array<fs::path, 8>;

// How the order files go into a step: as its indexes beside the new stocktaking file, or, in a
// step that replaces the orders alone (the file keeps its records), the first one as the step's
// main file (its move into place is the moment the step takes effect) and the others as indexes.
enum class OrdersStaged { AsIndexes, FirstAsMain };

// The eight order files of the data folder staged in the step: files gets them, temporaries the
// names their new forms are made under (kept copies of them, or built anew). Not ok with the
// reason when one cannot be staged: files is filled all the same.
Status stageStocktakingOrders(FileStep& step, const fs::path& folder, OrderFiles& files, OrderFiles& temporaries,
                              OrdersStaged how = OrdersStaged::AsIndexes);

// The orders made under the temporaries attached to the step's new table as an open finds them:
// orders 1 to 8, order 1 current, the first record.
Status attachStagedOrders(db::Table& table, const OrderFiles& temporaries);

// The orders built over every record of the step's new table into the temporaries (its own orders
// let go first); not attached.
Status buildStagedOrders(db::Table& table, const OrderFiles& temporaries, const OrderBuildProgress& progress = {});

// The eight order files of the data folder staged in the step, built over every record of the
// step's new table and attached to it as orders 1 to 8 (order 1 current, first record).
Status stageOrders(FileStep& step, db::Table& table, const fs::path& folder, const OrderBuildProgress& progress = {});

// The step's new table written out and closed (closed also when the write fails): not ok with the
// failure of the write, else of the close.
Status closeStagedTable(std::unique_ptr<db::Table>& table);

// The same orders for the step's new table, then the table committed and closed (also when
// something failed: the step is abandoned then).
Status finishNewTable(FileStep& step, std::unique_ptr<db::Table>& table, const fs::path& folder,
                      const OrderBuildProgress& progress = {});

// A table copy (db::Table::copyTo) into a temporary of the step is written under a name of the
// engine's own first and renamed then: that name is a scratch file of the step, so that nothing of
// a copy cut off stays.
Status noteTableCopy(FileStep& step, const fs::path& temporary);

}  // namespace korvan::domain::stocktake
