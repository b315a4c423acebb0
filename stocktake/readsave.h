#pragma once
// The backup viewer: a backup of the stocktaking file shown in place of the main browse, with its
// sums, and on request made the stocktaking file again. The methods RESAVE, SBROWSE, RSUMMS and
// SAVAKTIV of the application object hold the windows; the checks, the sums and the replacement
// of the stocktaking file are plain functions here.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::ui {
class Window;
}

namespace korvan::stocktake {

namespace fs = std::filesystem;

inline constexpr std::string_view kBackupAlias = "SV";

// Why a picked file is not taken as a backup.
enum class BackupRefusal {
    None,            // a backup of the stocktaking file, in the current or an older layout
    NotABackup,      // missing, not a file, or its name (the folders do not count) lacks "INVENT"
    LiveFile,        // the stocktaking file of the data folder itself
    NotStocktaking,  // not a table with the fields of the stocktaking record
};

// Checks a picked file against the data folder. The table is opened read-only for a moment to
// look at its fields; a file that cannot be read as a table counts as NotStocktaking.
BackupRefusal checkBackupChoice(const fs::path& chosen, const fs::path& dataFolder);

// Whether the table has every field of the stocktaking record, by name and type.
bool hasStocktakingLayout(const db::Table& t);
// Whether the table is a stocktaking file of an older layout: fields of the record are missing, but
// the article number, its name and the counted stock are there, and every field it shares with the
// record has the record's type. The viewer shows such a backup through a copy in the current layout.
bool hasOlderStocktakingLayout(const db::Table& t);

// The text a backup's path is shown with: upper case, code page 850.
Bytes backupDisplayName(const fs::path& file);

struct BackupSums {
    double value = 0;     // counted quantity x EKPR
    double quantity = 0;  // counted quantity
};

// Sums every record in record order, deleted ones included; a record whose IVSTK - IVkor is 0 or
// less adds nothing. step gets 1, 2, ... per record. The table is left at record 1.
BackupSums sumBackup(db::Table& t, const std::function<void(uint32_t)>& step = {});

enum class ReactivateOutcome { Replaced, LiveFile, NotStocktaking, Failed };

// Makes the open backup the stocktaking file of the data folder: refuses the stocktaking file itself
// and a table without the stocktaking fields; otherwise drops the first order file (the next open
// then builds all eight) and copies every record in record order, deletion marks kept, to a
// temporary file in the data folder that is synced and renamed over INVENT42.DBF. The stocktaking
// file is never missing nor half written. before(recno) runs before each record is copied.
ReactivateOutcome reactivateBackup(db::Table& backup, const fs::path& dataFolder,
                                   const std::function<void(uint32_t)>& before = {}, std::u8string* error = nullptr);

}  // namespace korvan::stocktake

namespace korvan {

// The file choice of the backup viewer: answers the picked backup's path, nothing when the dialog
// was cancelled or the choice was refused (with a message owned by oParent).
std::optional<std::filesystem::path> READSAVE(ui::Window* oParent);

}  // namespace korvan
