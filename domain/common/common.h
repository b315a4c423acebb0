#pragma once
// What every part of the domain needs and no single one owns: the folder the program started in,
// the zero-filled number, the copy kept of a damaged file and the close of every table at the end.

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

// Every open table committed and closed, each step on its own and quietly: a table that fails (a
// full disk, a share gone) keeps none of the others open, and nothing is told, since this runs
// where nothing may ask or show any more (at the program's end).
void commitAndCloseAll();

}  // namespace korvan::domain::common
