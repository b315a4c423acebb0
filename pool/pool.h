#pragma once
// The article pool: a catalogue table outside the stocktaking file (GHLAGER.DBF or QLMDBF.DBF with
// an optional memo file) in two layouts, its five index files, the open that checks it (GHOPEN) and
// switches the pool off in memory when it cannot be used, the index build (GHINDEX), the mapping of
// a pool record into a stocktaking record, the automatic creation of a scanned article (AUTONEW),
// the gate to the pool search (GHSUCHE) and the bulk import used by DIDAVERO:POOL2INV.
//
// The file work runs without windows (openPool, buildPoolIndexes, importPool) with hooks for the
// progress; GHOPEN and GHINDEX add the messages and the progress window.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan {
namespace ui {
class Window;
}
}  // namespace korvan

namespace korvan::pool {

namespace fs = std::filesystem;

inline constexpr int kPoolArea = 27;

// Where the pool lives, by the settings in force: base name GHLAGER, alias GAL, the folders as the
// program writes them (code page 850, trailing blanks dropped) and as host paths.
struct PoolPlaces {
    Bytes base;         // "GHLAGER" or "QLMDBF"
    Bytes alias;        // first two characters of the base name
    Bytes dataFolder;   // INVQUELL when the pool is on and kept by the merchandise program, else INVPFAD
    Bytes indexFolder;  // INVQUELL when the pool is on and own indexes are off, else INVPFAD
    bool distributor = false;  // the layout: INVLQLM
    fs::path table() const;    // host path of the .DBF ("" when the data folder is empty)
    fs::path memo() const;     // host path of the .DBT
    fs::path index(int n) const;  // host path of order file n (1..5)
    Bytes indexBase() const;      // index folder + "\IV" + alias
    Bytes tableText() const;      // data folder + "\" + base + ".DBF" as the messages show it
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
// over its records, skipping the orders whose skip flag is set, attaches all five, makes order 1
// active and goes to the first record. False when a file could not be built or attached.
bool buildPoolIndexes(db::Table& table, const Bytes& indexBase, bool distributor, const IndexProgress& progress = {},
                      const std::array<bool, 5>& skip = {});

enum class PoolOutcome {
    Opened,        // open in work area 27 under GAL, five orders, order 1 active
    Off,           // the pool is switched off; nothing was opened
    TableMissing,  // the table file does not exist (or no data folder is set)
    MemoMissing,   // the table has a memo field and its memo file is missing; nothing is open
    Busy,          // another program holds the table
    Damaged,       // the table or its orders cannot be used
};

struct PoolOpenResult {
    PoolOutcome outcome = PoolOutcome::Off;
    bool indexesBuilt = false;
};

// The open without messages: sets GAL, opens the table shared in area 27 and attaches (or builds)
// the orders. Index files that are missing or unusable count as missing; where the index folder
// is the merchandise program's, files of another key are kept as they are. The settings are not
// touched.
PoolOpenResult openPool(bool rebuild, const IndexProgress& progress = {});

// GHOPEN: the open with its messages; a failure switches the pool (and automatic creation) off in
// memory. True when the pool is usable; area 27 is selected then.
bool GHOPEN(bool lRebuild);

// GHINDEX: builds the five orders of the table in the selected area with the progress window.
void GHINDEX(const Bytes& indexBase);

// The mapping of the current pool record into the current stocktaking record (freshly appended):
// ivneu "J", ARTNUM, WGRUPP, ARTBEZ, TEX1, EKPR, Stsatz, PREIS, Stink, LAORT.
void fillFromPool(db::Table& stocktaking, db::Table& pool, bool distributor, double laort);

// PoolPickResult: the article values the pool search hands back for the current pool record:
// article number, product group, description, article text, purchase price, VAT class, sales
// price, price includes VAT; in the wholesaler layout followed by search code, order number and an
// empty value.
Value pickResult(db::Table& pool, bool distributor);

// AUTONEW: creates the stocktaking record of a scanned code from the pool. True when the pool holds
// the code (its article number equals the code without trailing blanks) and a record was appended;
// it is then current in area 25. The pool is closed and area 25 selected afterwards.
bool AUTONEW(const Bytes& code);

// GHSUCHE: the gate to the pool search; the pool switched off leads to the pool update (mode 0).
Value GHSUCHE(ui::Window* parent, const Bytes& text, int mode);

// The import core of DIDAVERO:POOL2INV: every pool record in record order whose article number the
// stocktaking file does not hold yet (at any storage location, whatever filter is set) is appended
// with the mapping. The stocktaking file's filter is cleared. Answers the number appended.
uint32_t importPool(db::Table& pool, db::Table& stocktaking, bool distributor, double laort,
                    const std::function<void(uint32_t recno)>& advance = {});

}  // namespace korvan::pool
