#pragma once
// A step that builds a file under a temporary name tells its failures by the file the user knows:
// where a failure names the temporary (or what a table copy made beside it), it names the file the
// temporary stands for.

#include <filesystem>

#include "platform/core/status.h"

namespace korvan {

// The name a table copy into a file is written under first (db::Table::copyTo), beside it: a
// temporary of this process (temporaries.h), "<file>.<tag>.tmp", its memo file "<file>.<tag>.dbt".
std::filesystem::path tableCopyName(const std::filesystem::path& temporary);

// s with the temporary's names replaced by target's: in the text (each name and whatever follows
// it up to the next blank, colon or parenthesis) and in the failure record's file name (a name that
// begins with one of them). An ok Status, or one naming neither, comes back as it was.
Status namingTarget(Status s, const std::filesystem::path& temporary, const std::filesystem::path& target);

}  // namespace korvan
