#pragma once
// The stocktaking file as the lists and the evaluation reach it: open for the whole run in its own
// work area under alias IV. The windows read it through these handles; the work area is selected
// here, never by a window.

#include <cstdint>

#include "platform/table/table.h"

namespace korvan::domain::lists {

// The stocktaking file; nullptr while it is not open.
db::Table* stocktakingTable();

// The same, its work area made the current one first, as every walk, count and print over it
// begins (the area is selected also while the file is not open).
db::Table* selectStocktaking();

// The record the stocktaking file stands on (0 while it is not open), and the way back to it with
// its work area selected (nothing while it is not open).
uint32_t stocktakingRecord();
void backToRecord(uint32_t record);

}  // namespace korvan::domain::lists
