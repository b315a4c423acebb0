#pragma once
// Where the lists and the evaluation stand in the stocktaking file (its handle is
// stocktake::stocktaking(), the one for every part of the program). The work area is selected here,
// never by a window.

#include <cstdint>

#include "platform/table/table.h"

namespace korvan::domain::lists {

// The record the stocktaking file stands on (0 while it is not open), and the way back to it with
// its work area selected (nothing while it is not open).
uint32_t stocktakingRecord();
void backToRecord(uint32_t record);

}  // namespace korvan::domain::lists
