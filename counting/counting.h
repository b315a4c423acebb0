#pragma once
// Counting and article entry: what the counting dialogs share. The dialogs themselves are methods
// of DIDAVERO (ISCAN, IVEDIT, SSCAN, XSCAN, IVKORR, IVNEW, IVSHOW, LAGERORT, MONITOR ...); the
// helpers here keep the rules every path that stores a count must follow in one place.

#include <vector>

#include "controls/modalloop.h"
#include "counting/countingapp.h"
#include "platform/core/value.h"

namespace korvan {
class CountingApp;
namespace ui {
class Window;
class Dialog;
}  // namespace ui
namespace db {
class Table;
}
}  // namespace korvan

namespace korvan::counting {

// The stocktaking file (work area 25); raises an error when it is not open.
db::Table& iv();

// The upper limit of a record's counted quantity IVSTK.
inline constexpr double kMaxCount = 999999;

// The message boxes of refused counts, the same on every path that stores one.
enum class Refusal { None, NegativeStock, TooLarge };
// The check itself, without any window: adding q to a record with IVSTK ivstk and IVkor ivkor
// would leave a counted quantity below 0, or IVSTK above kMaxCount (compared at two decimals).
Refusal checkCount(double ivstk, double ivkor, double q);
// Checks adding q to the current record: the counted quantity may not fall below 0 and IVSTK
// may not go above 999999. Refusing shows the message box (owned by owner); the upper limit
// plays sound 0 first.
Refusal refuseCount(ui::Window* owner, double q);
// The same check for a record with the given IVSTK and IVkor (a record not yet written).
Refusal refuseCount(ui::Window* owner, double ivstk, double ivkor, double q);
// Only the upper limit (the quick and express scans count whatever the correction is).
Refusal refuseTooLarge(ui::Window* owner, double q);
Refusal refuseTooLarge(ui::Window* owner, double ivstk, double q);
// A quantity as IVSTK and IVkor hold it, at their two decimals. The limits compare such values,
// so a count that lands exactly on a limit is not refused for the last bit of a binary fraction.
double atCountDecimals(double n);

// Stores q as one count into the current record: izaeh + 1, IVSTK + q, the monitor totals and
// the history (SETMON). The caller has checked the limits; q must not be 0.
void storeCount(CountingApp& app, double q);

// Writes the stocktaking file's buffers to the disk.
void commitStocktaking();

// The editing picture of counted quantities under _INVDECI.
Bytes DECPICT();
// The margin per piece: the sales price without VAT (by the current record's Stink and Stsatz)
// minus the purchase price.
double RENDITE(double salesPrice, double purchasePrice);
// Appends a label request for the current record to LLABEL.DBF in the merchandise folder; false
// after a message when the file is missing or cannot be opened.
bool SAVEETT();

// Copies the current record of the stocktaking file for the storage location given: the copy is
// appended, becomes current and has IVSTK, IVkor and izaeh 0.
void copyForLocation(double location);

// The article's record for a storage location: order 1 is selected and the record for the
// location made current when there is one (answers true). Without one the article's first record
// is current and the answer is false. The article must exist.
bool seekLocationRecord(const Bytes& artnum20, double location);

// The counting dialogs' own state lives in the application object's CountingState
// (frame/didavero.h); here under the names the counting code uses.
inline ui::Dialog*& scanDialog = CountingState::scanDialog;
inline ui::Window*& scanPanel = CountingState::scanPanel;
inline bool& countEntryRan = CountingState::countEntryRan;
inline int& openDialogs = CountingState::openDialogs;
inline long& navigationCalls = CountingState::navigationCalls;

// The field lists walked by the field navigation: aedits (new article, count entry) and edits
// (article information).
std::vector<ui::Window*>& aeditList();
std::vector<ui::Window*>& editList();

// Pauses the working loop (sound pairs, the pink not-found signal) without taking input.
void pause(int milliseconds);

// Centres a dialog of the given size over the application window (the main window when none).
struct Placement {
    int x;
    int y;
};
Placement centred(int width, int height);

}  // namespace korvan::counting

namespace korvan::ui {
struct Event;
}

namespace korvan::counting {
// Hands an event to its target, except a typed key whose target is not one of the dialog's own
// input controls (a field of a count entry that has just closed, the dialog window itself): that
// key goes to the fallback control, so a scanner's characters typed ahead are never lost.
void handleRouted(const ui::Event& ev, const std::vector<ui::Window*>& own, ui::Window* fallback);
// The loop of a counting dialog: events handed on by handleRouted, a close passed on to the
// application window.
controls::ModalLoop routedTo(std::vector<ui::Window*> own, ui::Window* fallback);
}  // namespace korvan::counting

namespace korvan::ui {
struct DataLink;
}

namespace korvan::counting {
// The data link of an entry field or check box to a field of the stocktaking file's current record
// (ARTNUM, WGRUPP, EANCD2, SUCHCOD, ARTBEZ, TEX1, EKPR, STSATZ, PREIS, STINK, WEBARTIKEL, IVART,
// IVSTK, IVKOR): reading answers the field (the article name converted for display by CONV),
// writing stores the value (the article name converted for storage). With a record number the link
// reads and writes that record, wherever the file stands meanwhile, and leaves the current record
// as it was.
ui::DataLink articleLink(const char* field, uint32_t recno = 0);
}  // namespace korvan::counting

namespace korvan::counting {
// A number typed over a numeric field's shown value leaves the old digits behind the cursor (the
// field clears them only on Enter). Before a key that leaves the field or saves (Tab, Down, Up,
// PgUp, PgDn, F2), the field given gets the same clean-up, so what was typed is what is taken.
void settleTypedNumber(ui::Window* field, int key);
}  // namespace korvan::counting
