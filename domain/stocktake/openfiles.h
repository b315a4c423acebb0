#pragma once
// The work areas of the stocktaking as the dialogs reach them: the stocktaking file (work area 25)
// and the merchandise program's stock file (work area 26). The dialogs read the file through the
// handle these answer; which area is open, closed or current is decided here.

#include <cstdint>
#include <functional>
#include <optional>

#include "domain/stocktake/stocksums.h"
#include "platform/core/status.h"
#include "platform/table/table.h"

namespace korvan::domain::stocktake {

// The stocktaking file's table; nullptr while it is not open.
db::Table* stocktaking();

// The same, its work area made the current one, for what reads the current area (expressions,
// filters, the main browse). Nothing is selected while the file is not open (nullptr then).
db::Table* makeStocktakingCurrent();

// How a dialog leaves the stocktaking file when it ends: current, in order 1, on the record given
// (its first record in that order when none is given). Nothing while it is not open.
void backToRecord(std::optional<uint32_t> record = std::nullopt);

// Every work area closed, as a full open of the stocktaking file begins.
void closeAllFiles();

// Every work area but the stocktaking file's closed (the pool the open looked at, among others),
// the stocktaking file made current.
void closeAllButStocktaking();

// What a step on the stocktaking file answers while the file is not open (NotFound).
Status notOpen();

// The steps of the open for counting that need a window, in the order openForCounting calls them.
struct CountingOpenSteps {
    // Opens the stocktaking file with its progress and its questions; the file is open in its work
    // area afterwards, unless the open ended without it.
    std::function<void()> openFile;
    // The file is open, current, under the supplier filter and in order 1: the window shows it.
    std::function<void(db::Table& file, const SupplierFilterShown& filter)> shown;
    // The article pool looked at; the work areas it opens are closed again after it.
    std::function<void()> openPool;
};

// The stocktaking file opened for counting: every work area closed, the file opened (openFile), put
// under the supplier filter the settings choose in order 1 and shown (shown), the article pool
// looked at (openPool), and every work area but the file's closed again, the file current. NotFound
// when the open ended without the file; nothing is shown and the pool not looked at then.
Status openForCounting(const CountingOpenSteps& steps);

// ---- What the main window shows of the stocktaking file. Each makes the file current; nothing
// happens while it is not open.

// The file in order 1 (the article number), on the record it stands on.
void showByArticleNumber();

// The file in the order given: the order a search found its article in, or the one currentOrder
// answered before a dialog began.
void showInOrder(int order);

// The order the file is in; 0 while it is not open.
int currentOrder();

// The file on its first record in the order it is in.
void showFromTop();

// The file under the supplier filter the settings choose (filterBySupplier), on its record; nothing
// while it is not open.
std::optional<SupplierFilterShown> showBySupplier();

// Whether the file is under a filter (the main window's supplier filter); false while it is not
// open.
bool filterOn();

// The file without the supplier filter: every record shows.
void showAllSuppliers();

// The file's orders let go (the file current or not, as it was), so that nothing reads an order
// file found damaged before a reorganisation opens the file again.
void closeOrders();

// The stock file closed, the stocktaking file made current again.
void closeStockFile();

}  // namespace korvan::domain::stocktake
