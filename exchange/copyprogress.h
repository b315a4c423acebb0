#pragma once
// The progress of a file copy in the bar of an exchange dialog (a backup generation, the copy of
// the stocktaking file that takes an import): the bar counts blocks of 64 KB of the file.

#include <cstdint>

#include "controls/progressbar.h"
#include "platform/core/value.h"

namespace korvan::exchange {

inline void showBlocks(controls::PROGRESSBAR& bar, uint64_t copied, uint64_t size) {
    constexpr uint64_t kBlock = 1 << 16;
    const double blocks = double((size + kBlock - 1) / kBlock);
    if (bar.maximum() != blocks) {
        bar.setCurrent(Value(1));
        bar.setMaximum(blocks);
    }
    bar.INCREMENT1(double((copied + kBlock - 1) / kBlock));
}

}  // namespace korvan::exchange
