#pragma once
// A filter shown with the number of records it lets through.

#include <cstdint>

#include "platform/core/value.h"

namespace korvan::ui {
class Static;
}

namespace korvan::controls {

// Shows a filter and the records it lets through, "<filter> (<n> Sätze)", in a label of fixed
// width: a filter name too long for it is cut and marked with "..", so the count is always whole
// (a file of a million records).
void showFilterCount(ui::Static& label, const Bytes& filter, uint32_t records);

}  // namespace korvan::controls
