#pragma once
// The article pool's files: a catalogue table outside the stocktaking file (GHLAGER.DBF or
// QLMDBF.DBF with an optional memo file) in two layouts, where the settings put it, its five order
// files, their build and the open that checks table and orders. Window-free: the progress of an
// order build is a hook, and the open answers an outcome the caller shows (pool/pool.h: GHOPEN).

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::domain::pool {

namespace fs = std::filesystem;

inline constexpr int kPoolArea = 27;

// Where the pool lives, by the settings in force: base name GHLAGER, alias GAL, the folders as the
// program writes them (code page 850, trailing blanks dropped) and as host paths.
struct PoolPlaces {
    Bytes base;                   // "GHLAGER" or "QLMDBF"
    Bytes alias;                  // first two characters of the base name
    Bytes dataFolder;             // INVQUELL when the pool is on and kept by the merchandise program, else INVPFAD
    Bytes indexFolder;            // INVQUELL when the pool is on and own indexes are off, else INVPFAD
    bool distributor = false;     // the layout: INVLQLM
    fs::path table() const;       // host path of the .DBF ("" when the data folder is empty)
    fs::path memo() const;        // host path of the .DBT
    fs::path index(int n) const;  // host path of order file n (1..5)
    Bytes indexBase() const;      // "IV" + alias in the index folder (a host path, as text)
    Bytes tableText() const;      // base + ".DBF" in the data folder, as the messages show it
    bool tableFound() const;      // the table file exists (never with an empty data folder)
};
PoolPlaces poolPlaces();

// The key texts of orders 1..5 of a layout.
const std::array<std::string_view, 5>& poolKeys(bool distributor);

// The progress of an index build: the window appears at begin and goes at end; step names the
// order being built, restart and advance move the bar over the records.
struct IndexProgress {
    std::function<void()> begin;
    std::function<void(std::string_view captionCp850)> step;
    std::function<void(uint32_t maximum)> restart;
    std::function<void(uint32_t position)> advance;
    std::function<void()> end;
};

// Builds the five order files (base + "1".."5" + ".NTX") of the layout for the table in one pass
// over its records, skipping the orders whose skip flag is set (their files are attached as they
// are), attaches all five, walks each to its first and last key, makes order 1 active and goes to
// the first record. Unless Ok, the status names the file that could not be built or attached, or
// was found damaged, with the system's reason.
Status buildPoolIndexes(db::Table& table, const Bytes& indexBase, bool distributor, const IndexProgress& progress = {},
                        const std::array<bool, 5>& skip = {});

enum class PoolOutcome {
    Opened,        // open in work area 27 under GAL, five orders, order 1 active
    Off,           // the pool is switched off; nothing was opened
    TableMissing,  // the table file does not exist (or no data folder is set)
    MemoMissing,   // the table has a memo field and its memo file is missing; nothing is open
    Busy,          // another program holds the table
    Damaged,       // the table or one of its order files is damaged
    Failed,        // a file step failed for another reason (missing rights, a full disk); nothing is open
};

struct PoolOpenResult {
    PoolOutcome outcome = PoolOutcome::Off;
    // Unless Opened or Off: what went wrong, with the file and the system's reason (code page 850).
    Status status;
    bool indexesBuilt = false;
};

// The open without messages: sets GAL, opens the table shared in area 27 and attaches (or builds)
// the orders. Index files that are missing or unusable (damaged, made for another key, or found
// damaged on the way to their first and last key) count as missing; where the index folder is the
// merchandise program's, files of another key are kept as they are. The settings are not touched:
// what a failure switches off is the caller's decision.
PoolOpenResult openPool(bool rebuild, const IndexProgress& progress = {});

// Orders found damaged while the pool is in use (a search, the grid over it): such damage is the
// pool's to mend, never the error box's.
//
// Whether a failure is damage found in one of the pool's five order files.
bool isPoolOrderDamage(const ErrorRecord& e);
// Runs a step over the open pool. Damage of its order files ends the step and is answered (nothing
// when the step ran to its end); every other error goes to the error handler as before.
std::optional<ErrorRecord> catchPoolOrderDamage(const std::function<void()>& step);
// Builds the pool's orders anew after that damage, as the open builds an unusable file (in the own
// index folder all five, in the merchandise program's only the damaged one), with the progress of
// the open, and puts the pool back on the order and record it stood on. Other stations keep the
// files they have open until they open the pool again. Answers Ok, or Damaged with the German text
// when the orders cannot be built (the pool has no orders then).
Status mendPoolOrders(db::Table& pool, const ErrorRecord& damage, const IndexProgress& progress = {});

// A spell of work on the pool (a search, the creation of a scanned article): the work area selected
// when it begins (or the one given) is remembered, and at its end the pool's area is closed and
// that area selected again, whether the pool could be opened or not.
class PoolVisit {
public:
    PoolVisit();
    explicit PoolVisit(int returnArea);
    ~PoolVisit();
    PoolVisit(const PoolVisit&) = delete;
    PoolVisit& operator=(const PoolVisit&) = delete;

    // The pool's table, its area selected; nullptr when the pool is not open.
    db::Table* pool() const;

private:
    int returnArea_;
};

// The pool's table made the current work area, as the search's filter, the record lock's question
// and the grid read it; nullptr (nothing selected) when the pool is not open.
db::Table* makePoolCurrent();

// The end of the pool's import into the stocktaking file: the pool's area is closed, the file
// opened anew through `open` (the program's open, which tells what it has to) and, open again,
// selected on order 1 at its first record. Unless Ok, the open ended without the file (the open has
// told the user) or the file could not be placed.
Status reopenAfterImport(const std::function<void()>& open);

// The German text of an open that failed, as the pool's message box shows it (the places are those
// the open used); a failure that is no damage names its file and the system's reason. Empty for
// Opened and Off.
Bytes openFailureText(const PoolOpenResult& result, const PoolPlaces& places);

// The text of a pool table that is missing ("Datei  ... kann nicht gefunden werden! ...").
Bytes poolMissingText(const Bytes& file);

}  // namespace korvan::domain::pool
