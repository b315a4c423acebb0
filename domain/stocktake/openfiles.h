#pragma once
// The work areas of the stocktaking as the dialogs reach them: the stocktaking file (work area 25)
// and the merchandise program's stock file (work area 26). The dialogs read the file through the
// handle these answer; which area is open, closed or current is decided here.

#include <cstdint>
#include <optional>

#include "platform/table/table.h"

namespace korvan::domain::stocktake {

// The stocktaking file's table; nullptr while it is not open.
db::Table* stocktaking();

// The same, its work area made the current one, for what reads the current area (expressions,
// filters, the main browse). Nothing is selected while the file is not open (nullptr then).
db::Table* makeStocktakingCurrent();

// How a dialog leaves the stocktaking file when it ends: current, in order 1, on the record given
// (its first record in that order when none is given). Nothing while it is not open.
void backToRecord(std::optional<uint32_t> record = std::nullopt);

// Every work area closed, as a full open of the stocktaking file begins.
void closeAllFiles();

// Every work area but the stocktaking file's closed (the pool the open looked at, among others),
// the stocktaking file made current.
void closeAllButStocktaking();

// The stocktaking file closed (its buffers reach the disk), as a copy of the whole file needs it.
void closeStocktaking();

// The stock file closed, the stocktaking file made current again.
void closeStockFile();

}  // namespace korvan::domain::stocktake
