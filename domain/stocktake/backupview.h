#pragma once
// The backup viewer's file work, without any window: the checks of a picked backup, its sums, the
// copy through which a backup of an older layout is shown, and the replacement of the stocktaking
// file by a backup. The methods RESAVE, SBROWSE, RSUMMS and SAVAKTIV of the application object hold
// the windows around these.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/core/decimal.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::domain::stocktake {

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

// What the user reads about a refused choice (code page 850); empty for None.
Bytes backupRefusalText(BackupRefusal r, const fs::path& chosen);

// Whether the table has every field of the stocktaking record, by name and type.
bool hasStocktakingLayout(const db::Table& t);
// Whether the table is a stocktaking file of an older layout: fields of the record are missing, but
// the article number, its name and the counted stock are there, and every field it shares with the
// record has the record's type. The viewer shows such a backup through a copy in the current layout.
bool hasOlderStocktakingLayout(const db::Table& t);

// The text a backup's path is shown with: upper case, code page 850.
Bytes backupDisplayName(const fs::path& file);

struct BackupSums {
    Decimal value;     // counted quantity x EKPR
    Decimal quantity;  // counted quantity
};

// Sums every record in record order, deleted ones included; a record whose IVSTK - IVkor is 0 or
// less adds nothing. The sums are exact, at the decimals of the fields (a value at the decimals of
// quantity and price together), and rounded where they are shown. step gets 1, 2, ... per record.
// The table is left at record 1.
BackupSums sumBackup(db::Table& t, const std::function<void(uint32_t)>& step = {});

enum class ReactivateOutcome { Replaced, LiveFile, NotStocktaking, Failed };

struct ReactivateResult {
    ReactivateOutcome outcome = ReactivateOutcome::Failed;
    Status status;  // unless Replaced: what the user reads (see the two functions below)
};

// Makes the open backup the stocktaking file of the data folder: refuses the stocktaking file itself
// and a table without the stocktaking fields; otherwise drops the first order file (the next open
// then builds all eight) and copies every record in record order, deletion marks kept, to a
// temporary file in the data folder that is synced and renamed over INVENT42.DBF. The stocktaking
// file is never missing nor half written. before(recno) runs before each record is copied. Unless
// Replaced the status tells why.
ReactivateResult reactivateBackup(db::Table& backup, const fs::path& dataFolder,
                                  const std::function<void(uint32_t)>& before = {});

// The reactivation as the viewer runs it: reactivateBackup on the backup it shows, then every work
// area closed, whatever the outcome (the viewer opens the stocktaking file anew). picked is the file
// the user chose (the table open may be a copy of it in the current layout); unless Replaced the
// status's text is the viewer's message, naming it.
ReactivateResult reactivateShownBackup(db::Table& backup, const fs::path& picked, const fs::path& dataFolder,
                                       const std::function<void(uint32_t)>& before = {});

// The folder the file choice of the viewer opens in: INVSAVE of the start folder, made when missing.
fs::path backupChoiceFolder(const fs::path& startFolder);

enum class ViewOpenOutcome {
    Opened,         // open in work area 25 under alias SV (the backup itself or its copy)
    HeldElsewhere,  // another program holds the backup
    Unreadable,     // no readable table, or its copy in the current layout cannot be made
};

// What the user reads about a backup the viewer could not open (code page 850); empty for Opened.
Bytes viewOpenText(ViewOpenOutcome outcome, const fs::path& chosen);

struct ViewOpenResult {
    ViewOpenOutcome outcome = ViewOpenOutcome::Unreadable;
    Status status;  // unless Opened: viewOpenText of the outcome
};

// The backup the viewer shows (work area 25 under alias SV); nullptr while none is open there.
db::Table* shownBackup();

// A backup opened for the viewer in work area 25 under alias SV, exclusively (no one changes it
// while it is shown) and read-only (not even its header's date changes). A backup in an older
// layout is shown through a copy in the current layout in a folder of its own under the temporary
// folder; the backup itself is never written. The copy goes with this object.
class BackupForView {
public:
    BackupForView() = default;
    ~BackupForView();
    BackupForView(const BackupForView&) = delete;
    BackupForView& operator=(const BackupForView&) = delete;

    ViewOpenResult open(const fs::path& chosen);

private:
    // Replaces the backup open in work area 25 by its copy, opened the same way. Not ok when the
    // copy cannot be made or opened (the work area is closed then).
    Status openCopyOf(const fs::path& backup);

    fs::path copyFolder_;
};

}  // namespace korvan::domain::stocktake
