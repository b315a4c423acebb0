#pragma once
// The counting paths' sequences without any window: the lookup of a scanned code in the scan
// dialog, one entry of the quick scan and of the express scan, the quantity typed in the count
// entry and the save step every stored count takes. Each looks the code up (per storage location,
// through the second code), decides found, created from the pool or not found, stores the count
// and answers what it did: the dialogs of counting/ play the sounds, show the messages and set their
// flags from that answer. Creating a missing article from the pool opens the pool with its own
// messages, so the dialog does it through a hook.

#include <cstdint>
#include <functional>

#include "domain/counting/article.h"
#include "domain/stocktake/count.h"
#include "platform/core/decimal.h"
#include "platform/core/status.h"
#include "platform/core/value.h"

namespace korvan::domain::counting {

// The monitor a count meant for it feeds: the totals and the history the program holds.
struct MonitorFeed {
    count::Totals& totals;
    Value& history;
};

struct ScanHooks {
    // Makes the stocktaking record of a code the file lacks from the article pool, with whatever the
    // caller shows meanwhile; answers whether a record was made (it is current then). Asked only
    // with automatic creation on (_INVAUTOA). Unset: nothing is made.
    std::function<bool(const Bytes& code)> createFromPool;
};

enum class Found {
    No,       // the file has no article of that code (the file stands where the path says)
    Yes,      // the article's record is current (or its main article's, when linked)
    Created,  // the pool made the article's record, current now
};

// ---- The scan dialog

// What the scan dialog's lookup found.
struct ScannedCode {
    Found found = Found::No;
    bool linked = false;  // the second code led to the main article, current now
    Bytes mainCode;       // that main article's code as the second code field holds it
    uint32_t record = 0;  // the current record, when found or created
    double location = 0;  // its storage location (LAORT)
    // The order the file is to stand in once the dialog is done: 1 after a find, otherwise the
    // order it stood in before.
    int order = 0;
    Status status;  // the lookup failed (a seek or write the file refused): found is No
};
// Looks a code up for the scan dialog: order 1, the article's record for the storage location
// (seekArticle); with second codes on (_INVEAN2) an article sought by its own number follows its
// second code (width 13). A miss with automatic creation on asks the pool for the code as given.
// The caller sets the order the answer names when it is done with the record.
ScannedCode lookupScanned(const Bytes& code, double location, const ScanHooks& hooks);

// Whether the current record is the article of the code (its number, padded to 20): the scan
// dialog then takes its count. After a lookup that followed a second code to an article of
// another number, it is not, and the dialog hands the code to the main window's search.
bool standsOnArticle(const Bytes& code);

// ---- The quick and the express scan

// What one entry of the quick or the express scan did.
struct ScanEntry {
    Found found = Found::No;
    bool quantity = false;  // quick scan: a quantity barcode, added to the pending quantity
    bool linked = false;    // counted into the main article its second code names
    Bytes code;             // the code the dialog names: the one scanned, or the main article's
    bool counted = false;   // a count was applied (stored unless stored.outcome says refused)
    Stored stored;          // what storing did, and whether the monitor took the count
    // Express scan: the counted record's number and IVSTK after a stored count, and the record the
    // file went back to (the one the scan started on, the article's own record when linked).
    Bytes artnum;
    Decimal ivstk;
    uint32_t home = 0;
    // What failed: the lookup (a seek or write the file refused; nothing counted, found is No) or
    // storing the count (stored.status).
    Status status;
};

// The quick scan: quantity barcodes (the prefix _INVPRFIX, then the number) add up exactly, and the
// next article code stores them on the article as one count under the upper limit.
class QuickScan {
public:
    explicit QuickScan(Bytes prefix) : prefix_(std::move(prefix)) {}

    // One entry. A code beginning with the prefix (every code when the prefix is empty) adds its
    // quantity. Any other code is sought in order 1 for the storage location; found, it follows
    // the second code (width 20) with _INVEAN2 on and stores the pending quantity there for the
    // monitor; created from the pool (the code padded to 20), the new record takes it, not for the
    // monitor. Not found, the file goes back to the record it stood on. Every article code ends the
    // pending quantity, stored, refused or not.
    ScanEntry enter(const Bytes& code, double location, MonitorFeed monitor, const ScanHooks& hooks);

    const Decimal& pending() const { return pending_; }

private:
    Bytes prefix_;
    Decimal pending_;
};

// One entry of the express scan: one piece. The code is sought in order 1 as it is (the article's
// first record, whatever its storage location); found, it follows the second code (width 13) with
// _INVEAN2 on, stores one piece under the upper limit for the monitor, writes it to the disk and
// goes back (to the record it stood on, or the article's own record when it followed the link).
// Created from the pool (the code padded to 13), the new record takes one piece without limits,
// not for the monitor, and stays current. Not found, the file goes back to the record it stood on.
ScanEntry expressScan(const Bytes& code, MonitorFeed monitor, const ScanHooks& hooks);

// ---- The count entry

// The limits of the count entry on the current record for a typed quantity (typedQuantity).
Refusal checkEntered(const count::Fields& fields, const Decimal& quantity);
// Stores the typed quantity on the current record for the monitor, under both limits; a quantity
// of 0 stores nothing (counted false).
ScanEntry storeEntered(const count::Fields& fields, const Decimal& quantity, MonitorFeed monitor);

// What the count entry shows of the prices typed: the margin (RENDITE of the sales and the
// purchase price, each text read as a number) and whether it is a loss (not above 0).
struct Margin {
    double value = 0;
    bool loss = false;
};
Margin enteredMargin(const Bytes& salesText, const Bytes& purchaseText);

// ---- The save step

// The stored counts after which the stocktaking file is opened anew.
inline constexpr int kSavesPerReopen = 20;

// What the save step after a stored count did.
struct SaveOutcome {
    Status status;          // the write to the disk failed: the save is not counted, nothing reopened
    bool reopened = false;  // the file was opened anew and stands on the record the count was stored on
    bool lost = false;      // the reopen ended without the file (the open has said why)
};
// After a stored count: the stocktaking file is selected and written to the disk, and the save is
// counted in saves. At kSavesPerReopen the count starts again, every work area is closed and the
// file opened anew through `open` (the program's open, which tells what it has to); open again, it
// is selected on the record it stood on before.
SaveOutcome saveStoredCount(int& saves, const std::function<void()>& open);

}  // namespace korvan::domain::counting
