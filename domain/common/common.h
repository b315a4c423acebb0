#pragma once
// What every part of the domain needs and no single one owns: the folder the program started in
// and the zero-filled number.

#include <filesystem>
#include <optional>

#include "platform/core/value.h"

namespace korvan::common {

// The start folder: the current folder as the program started in it.
std::filesystem::path startFolder();

// The number as zero-filled text of the given length, rounded to the decimals (default 0). Zero
// gives zeros only (no decimal point); a value that does not fit gives asterisks.
Bytes STRNULL(double value, int length, std::optional<int> decimals = std::nullopt);

}  // namespace korvan::common
