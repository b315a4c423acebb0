#pragma once
// The records a printed list walks, free of windows: where the file stands before the print and
// the way back there, the list's order and first record, the next record, the list's selection
// and the row's article number and name.

#include <cstdint>
#include <functional>

#include "platform/core/value.h"

namespace korvan::domain::lists {

struct Records {
    std::function<uint32_t()> position;     // remembered before printing
    std::function<void(uint32_t)> restore;  // put back afterwards
    std::function<void()> first;            // the list's order, its first record
    std::function<bool()> eof;
    std::function<void()> next;
    std::function<bool()> accept;   // the list's selection
    std::function<Bytes()> artnum;  // the row's article number and name, as stored
    std::function<Bytes()> artbez;
};

// The stocktaking file (alias IV, its work area selected) in the order, with the selection.
Records stocktakingRecords(int order, std::function<bool()> accept);

}  // namespace korvan::domain::lists
