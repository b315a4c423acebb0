#pragma once
// The article pool as the dialogs use it: the open with its messages (GHOPEN), which switches the
// pool off in memory when it cannot be used, the index build with its window (GHINDEX), the
// automatic creation of a scanned article (AUTONEW) and the gate to the pool search (GHSUCHE).
//
// The file work is window-free in domain/pool: the places, orders and open (poolfile.h), the
// mapping and the import into the stocktaking file (poolmapping.h).

#include "domain/pool/poolfile.h"
#include "domain/pool/poolmapping.h"
#include "platform/core/value.h"

namespace korvan {
namespace ui {
class Window;
}
namespace controls {
class ProgressWindow;
}
}  // namespace korvan

namespace korvan::pool {

// GHOPEN: the open with its messages; a failure switches the pool (and automatic creation) off in
// memory. True when the pool is usable; area 27 is selected then.
bool GHOPEN(bool lRebuild);

// The hooks of an index build that show it in the window ("Indizierung Artikelpool ..."), opened
// when the build begins; the caller closes it.
domain::pool::IndexProgress indexProgress(controls::ProgressWindow& window);

// GHINDEX: builds the five orders of the table in the selected area with the progress window; a
// build that fails is told in a message box with its file and reason.
void GHINDEX(const Bytes& indexBase);

// AUTONEW: creates the stocktaking record of a scanned code from the pool. True when the pool holds
// the code (its article number equals the code without trailing blanks) and a record was appended;
// it is then current in area 25. The pool is closed and area 25 selected afterwards.
bool AUTONEW(const Bytes& code);

// GHSUCHE: the gate to the pool search; the pool switched off leads to the pool update (mode 0).
Value GHSUCHE(ui::Window* parent, const Bytes& text, int mode);

}  // namespace korvan::pool
