#pragma once
// What every part of the domain needs and no single one owns: the folder the program started in,
// the zero-filled number and the copy kept of a damaged file.

#include <filesystem>
#include <optional>

#include "platform/core/value.h"

namespace korvan::domain::common {

// The start folder: the current folder as the program started in it.
std::filesystem::path startFolder();

// Keeps a copy of a damaged file beside it as <name>-DEFEKT-<date>-<time>[-n].<ext>, before
// anything replaces or mends it; a copy with the same bytes already there (the same damage seen
// again) is answered instead of a new one. Answers the copy, empty when none could be made.
std::filesystem::path keepDamagedCopy(const std::filesystem::path& file);

// The number as zero-filled text of the given length, rounded to the decimals (default 0). Zero
// gives zeros only (no decimal point); a value that does not fit gives asterisks.
Bytes STRNULL(double value, int length, std::optional<int> decimals = std::nullopt);

}  // namespace korvan::domain::common
