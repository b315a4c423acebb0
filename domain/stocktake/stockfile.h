#pragma once
// The merchandise program's stock file (MLAGER.DBF by default, in the folder _INVQUELL) as a new
// stocktaking reads it and as finishing writes the counts back into it, without any window. The
// methods INVNEU and INVFINI of the application object wrap these steps with their dialogs.
//
// The stock file belongs to the merchandise program: its fields are addressed by name and its
// widths are its own. Every value finishing writes is checked against the field it goes into
// (type and width from the file's header) before anything of that article is written; a value
// that does not fit leaves the article as it was and is reported.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/error.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::domain::stocktake {

namespace fs = std::filesystem;

inline constexpr int kStockArea = 26;
inline constexpr std::string_view kStockAlias = "D1";
inline constexpr std::string_view kTempOrderName = "MLTEMP";

// The stock file without its extension (_INVLNAME in the folder _INVQUELL) as the messages show it:
// the host path.
Bytes stockFileText();
// The stock file and its index file as host paths (found whatever their letter case).
fs::path stockFilePath();
fs::path stockIndexPath();

// "Fehler: " + description + three blanks (when there is one) + operation (when there is one).
Bytes errorText(const ErrorRecord& e);
// The message for a stock record that failed: "Datensatz  Artikel   [ nr ]  ist fehlerhaft!" ...
Bytes badRecordMessage(std::string_view artnum, const ErrorRecord& e);

// ---- New stocktaking

struct StockCopyHooks {
    std::function<void(uint32_t recno)> advance;                               // after each stock record
    std::function<void(const Bytes& artnum, const ErrorRecord& e)> badRecord;  // a record failed
    // A failure of the system (a write to a full disk): when given, it ends the copy.
    std::function<void(const ErrorRecord& e)> failed;
    // When given, each record carried over as bytes is shaped in its image before it is appended;
    // false leaves the image as carried. Every appended record that was not shaped (false, or a
    // record that went through the values) is handed to unshaped by its record number.
    std::function<bool(char* image)> shape;
    std::function<void(uint32_t recno)> unshaped;
};

// Appends one stocktaking record per stock record (record order, deleted ones included) whose
// product group begins with the trimmed group (empty: all). Each record runs under its own error
// handler: a failure is handed to badRecord (with the previous handler in force again) and the copy
// goes on; a failure of the system goes to failed instead, when given, and ends the copy. Answers
// the number of records appended.
uint32_t copyStockRecords(db::Table& stock, db::Table& iv, std::string_view group, const StockCopyHooks& hooks = {});

// The pass over the new stocktaking: EKPR made net of the discount kond, and with bookStock the
// book stock ZUGA - ABGA as counted stock. advance gets 1, 2, ... A value that does not fit its
// field ends the pass with a Status that names the file, the article, the field and the values.
Status computeNetPrices(db::Table& iv, bool bookStock, const std::function<void(uint32_t)>& advance = {});

// The same for one record: in its image, as the copy carries it over, or through the table.
class NetPrices {
public:
    NetPrices(const db::Table& iv, bool bookStock);
    // The fields are numbers: an image can be worked on.
    bool onImages() const { return onImages_; }
    // False, with the image unchanged, where a value does not fit its field (the record then goes
    // through the table, which raises the error).
    bool image(char* image) const;
    // The current record. A value that does not fit leaves the record as it was and answers why,
    // naming the file, the article (ARTNUM), the field and the values it was worked out from.
    Status record(db::Table& iv) const;

private:
    bool bookStock_;
    int ekpr_, kond_, ivstk_, zuga_, abga_;
    bool onImages_ = false;
    db::FieldInfo fEkpr_, fKond_, fIvstk_, fZuga_, fAbga_;
};

// The first order file of the folder that another program is seen using (a lock on it, its open
// byte among them, or an open that can be seen; platform/core/fileholders.h); none: empty.
fs::path heldOrderFile(const fs::path& folder);

// An order file another program holds: InUse, "Die Datei <file> der Didavero-Datei wird von einer
// anderen Station oder einem anderen Programm benutzt.", with the record of a sharing violation on
// the file (which may be defaulted), as the table engine raises it.
Status orderFileInUse(const fs::path& order);

// Builds the stocktaking order files of the folder anew in one sorted pass and attaches them
// (order 1 current, first record). A failed build or attach ends the rebuild with the table without
// orders; the Status names the file and the system's reason (the build runs quietly: no error box).
// While another program holds one of the order files nothing is built over it (its new file would
// take the place of the one that program goes on using): orderFileInUse, every file as it was.
Status rebuildStocktakingOrders(db::Table& iv, const fs::path& folder, const OrderBuildProgress& progress = {});

// The supplier list: "Alle Datensätze", "Datensätze ohne Lieferant", then every non-empty supplier
// in the key order of order 8 (one per supplier whatever its letter case, as the first record
// wrote it). Order 1 is current afterwards.
ArrayRef supplierList(db::Table& iv);

// The whole new stocktaking as one step (platform/core/filestep.h), without any window: the stock
// file (stockFile) opened shared and read-only in work area 26; the stocktaking file committed and
// held open until the step takes effect (then closed); the new file built beside it under a
// temporary name (the records copied, the net prices computed, the
// eight orders built for it, the supplier list taken from order 8), the settings file with the new
// supplier list beside the settings file of the start folder; then the old file becomes the newest
// backup generation of the start folder and the new files take the places of the old ones, all at
// once. Until then nothing anybody reads has changed: a step that fails or is cut off leaves the
// stocktaking file, its orders, the generations and the settings as they were. Once the step has
// taken effect the open hook opens the new file (it leaves work area 25 in use, as IVOPEN does);
// the caller closes the areas.
struct NewStocktakingHooks {
    std::function<void()> open;                                                // opens the new file
    std::function<void(uint32_t records)> copying;                             // the copy begins (stock records)
    std::function<void(uint32_t records)> computing;                           // the price pass begins (new records)
    std::function<void(uint32_t recno)> advance;                               // after each record of either pass
    std::function<void(const Bytes& artnum, const ErrorRecord& e)> badRecord;  // as in the copy
};

enum class NewOutcome {
    Made,         // the new file holds the records, its orders are built, the supplier list is saved
    NoStockFile,  // the stock file is missing or cannot be opened; nothing was changed
    NotSaved,     // the backup generation could not be made; nothing was changed
    Failed,       // the new file could not be made (a full or refusing folder); nothing was changed
};

struct NewStocktakingResult {
    NewOutcome outcome = NewOutcome::NoStockFile;
    fs::path file;         // the stocktaking file of the data folder
    Status error;          // NotSaved, Failed: the file and the system's reason
    uint32_t records = 0;  // records in the new file
    ArrayRef suppliers;    // Made: the new supplier list (the setting _INVAFILTER holds it)
};

NewStocktakingResult newStocktaking(const fs::path& stockFile, const fs::path& dataFolder, const fs::path& startFolder,
                                    std::string_view group, bool bookStock, const NewStocktakingHooks& hooks);

}  // namespace korvan::domain::stocktake
