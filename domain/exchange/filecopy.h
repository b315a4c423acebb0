#pragma once
// The copy of a whole file into a temporary of a step (platform/core/filestep.h): the stocktaking
// file and its orders for an import, the stocktaking file for the backup archive.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "platform/core/status.h"

namespace korvan::domain::exchange {

namespace fs = std::filesystem;

// Copies the file `from` into `to` (made anew, with the rights of `from`), the kernel copying
// between the files where the file system lets it; copied(bytes) after every piece. The copy is not
// flushed: the step's commit does that. Not ok with the file and the reason, as the table engine
// tells its own: a write names `named` (the file the temporary stands for), a read `from`; a file
// that turns out shorter than it was is a failed read. `to` may be left behind then: the step
// removes it.
Status copyInto(const fs::path& from, const fs::path& to, const fs::path& named,
                const std::function<void(uint64_t copied)>& copied = {});

// A system call on a file failed: the file and the reason in the table engine's words
// (germanDescription), the record kept for the error log.
Status fileFailure(int genCode, const fs::path& file, int err);

}  // namespace korvan::domain::exchange
