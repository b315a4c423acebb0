#pragma once
// The pool update from a distributor's update package (QLM01IFS): the package is an archive that
// holds the update table QLMUPD.DBF (with QLMUPD.DBT for memo fields). Only those two members are
// taken out of it, into the folder the pool is read from; the package itself is never run. Without
// a pool table there the update table becomes the pool (first installation), else it is merged
// into the pool record by record: new article numbers are appended, known ones get the update's
// non-empty values (RECCOPY). Nothing is ever removed from the pool.
//
// The file work runs without windows (unpackUpdate, mergeUpdate, runPoolUpdate) with hooks for the
// progress and the pool's open; QLM01IFS (pool/update.h) adds the progress window, the messages,
// the settings it switches and the final wait.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::domain::pool {

namespace fs = std::filesystem;

inline constexpr int kUpdateArea = 28;

// The folder the update works in (program path, code page 850, trailing blanks dropped): where the
// pool is read from with the pool on, so the table the update installs or merges into is the one
// the pool open finds: the merchandise program's folder when it keeps the pool (INVGHOWN), else
// the stocktaking data folder.
Bytes updateFolder();

// Copies the non-empty values of the current record of `from` into the current record of `to`,
// field by field by name (without regard to case); fields the target lacks or holds with another
// type are passed over. Empty are: a text of blanks, the number 0, false, an empty date and a memo
// of blanks. A text longer than the target field is cut. The plan is made once per pair of tables.
class RecordCopy {
public:
    RecordCopy(const db::Table& from, const db::Table& to);
    void copy(db::Table& from, db::Table& to) const;
    int fieldsMatched() const { return int(pairs_.size()); }

private:
    struct Pair {
        int from, to;
        char type;
        bool sameShape;  // same width and decimals: the bytes are copied as stored
    };
    std::vector<Pair> pairs_;
};

// RECCOPY: the copy above between the current records of two work areas; the selected area is
// selected again afterwards. Answers false, as the program always did.
bool RECCOPY(int from, int to);

// Takes QLMUPD.DBF and QLMUPD.DBT out of the package into the folder (host paths), after removing
// the folder's former update table (of any letter case). Ok when QLMUPD.DBF is there afterwards;
// Refused when a member is larger than unpacking allows (the text names it and the limit), else
// NotFound.
Status unpackUpdate(const fs::path& package, const fs::path& folder);

// Whether an open table can be an update table: it has a character field FELD1.
bool isPoolTable(const db::Table& table);

// The merge of every update record (record order, deleted ones included) into the pool, which must
// be open shared or exclusive with order 1 on FELD1 active. A record whose trimmed article number
// equals a pool record's (the first in order 1) overwrites that record's fields with its non-empty
// values; a new number is appended under the append lock and filled before the lock is released, so
// no blank record is left. Passed over (and counted): an article number wider than the pool's
// FELD1, a pool record another station holds locked, an append the table refuses (its lock held
// elsewhere, a pool opened for reading). Any other failure of the tables (a write, as on a full
// disk) never reaches the error handler: it ends the merge (failure). The records merged before it
// stay; an append cut short leaves nothing, and orders whose pages could not be written keep their
// mark, so that the next open rebuilds them.
struct MergeCount {
    uint32_t records = 0;  // records of the update table
    uint32_t passedOver = 0;
    Status status;  // what ended the merge early
};
//
// The pool's orders are written in runs of recordsPerRun update records (db::BulkWrite): once per
// run instead of once per record, with the same files in the end; other stations reach the orders
// between runs (a run of 50,000 records holds them for a few tenths of a second: each run writes
// every page it changed, so short runs write the same pages again and again). 0 writes them after
// every record.
constexpr uint32_t kMergeRun = 50000;
MergeCount mergeUpdate(db::Table& update, db::Table& pool, const std::function<void(uint32_t recno)>& advance = {},
                       uint32_t recordsPerRun = kMergeRun);

// The steps of a whole update, for its window and its caller.
struct UpdateHooks {
    std::function<void(std::string_view captionCp850)> step;
    std::function<void(uint32_t maximum)> start;  // the merge begins
    std::function<void(uint32_t position)> advance;
    std::function<void()> installed;  // the pool table was made; the window may go
    // The update table is sound and the pool is about to open: the caller switches the pool and its
    // own indexes on (INVGHART, INVINDEX), which the open reads. Without it the settings stay.
    std::function<void()> switchOn;
    // Opens the pool in area 27; false ends the update. Without it the pool opens without messages
    // (openPool).
    std::function<bool(bool rebuild)> openPool;
};

enum class UpdateOutcome {
    Refused,       // wholesaler edition: packages are made for the distributor's pool only
    NoFolder,      // the pool is the merchandise program's and its folder setting is empty
    NoTable,       // the package is missing, no archive, or holds no QLMUPD.DBF
    TooLarge,      // a member of the package is larger than unpacking allows (status says why)
    NotPoolTable,  // QLMUPD.DBF cannot be opened or has no character FELD1
    PoolFailed,    // the pool open before the merge failed (the open hook has told why)
    Installed,     // first installation: QLMDBF.DBF made from the update table (the caller saves the
                   // settings then)
    NotInstalled,  // first installation: QLMDBF.DBF could not be written (status); there is none
    Broken,        // the merge ended early on a failure (status); the records before it are in
    Merged,
};

struct UpdateResult {
    UpdateOutcome outcome = UpdateOutcome::NoTable;
    Bytes folder;  // the update folder (program path, code page 850)
    MergeCount count;
    // What ended the update early: TooLarge's refusal (its text names the member and the limit),
    // the failure that left NotInstalled or Broken. Ok for every other outcome.
    Status status;
};

// The update without windows. The package is a host path. On Installed and Merged the pool is open
// in area 27 when the open hook opened it; area 28 is closed in every case. No setting is switched
// here: that is the switchOn hook's and the caller's.
UpdateResult runPoolUpdate(const fs::path& package, const UpdateHooks& hooks = {});

// The German text the update's window shows for an outcome (program paths in code page 850):
// NoFolder, NoTable and Refused, TooLarge, NotPoolTable, NotInstalled and Broken as a message,
// Merged as the last line of the window (the records read and those passed over). Empty for
// Installed and PoolFailed, which show nothing of their own.
Bytes updateOutcomeText(const UpdateResult& result);

}  // namespace korvan::domain::pool
