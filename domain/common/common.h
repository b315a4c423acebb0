#pragma once
// What every part of the domain needs and no single one owns: the folder the program started in,
// the zero-filled number, the copy kept of a damaged file and the close of every table at the end.

#include <filesystem>
#include <optional>

#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::domain::common {

// The start folder: the current folder as the program started in it.
std::filesystem::path startFolder();

// Keeps a copy of a damaged file beside it as <name>-DEFEKT-<date>-<time>[-n].<ext>, before
// anything replaces or mends it; a copy with the same bytes already there (the same damage seen
// again) is answered instead of a new one. Answers the copy, empty when none could be made.
std::filesystem::path keepDamagedCopy(const std::filesystem::path& file);

// What stands in a file's place and is no file (a folder of that name) is renamed to the name such
// a copy would get, so that the file can be written; nothing in it is lost. Answers the new name,
// empty when it could not be renamed.
std::filesystem::path setAsideInPlaceOf(const std::filesystem::path& file);

// Goes to the first and the last key of every order attached to the table, then to the first
// record of order 1: the pages a window reads first, where a damaged order file shows at once. An
// error on the way (raised, not shown) answers the order file's failure; the table keeps its orders.
Status walkEveryOrder(db::Table& table);

// The number as zero-filled text of the given length, rounded to the decimals (default 0). Zero
// gives zeros only (no decimal point); a value that does not fit gives asterisks.
Bytes STRNULL(double value, int length, std::optional<int> decimals = std::nullopt);

// Every open table committed and closed, each step on its own and quietly: a table that fails (a
// full disk, a share gone) keeps none of the others open, and nothing is told, since this runs
// where nothing may ask or show any more (at the program's end).
void commitAndCloseAll();

}  // namespace korvan::domain::common
