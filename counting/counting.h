#pragma once
// Counting and article entry: what the counting dialogs share. The dialogs themselves are methods
// of DIDAVERO (ISCAN, IVEDIT, SSCAN, XSCAN, IVKORR, IVNEW, IVSHOW, LAGERORT, MONITOR ...); every
// change of a counted quantity goes through the count module (stocktake/count.h).

#include <vector>

#include "controls/modalloop.h"
#include "counting/countingapp.h"
#include "domain/counting/article.h"
#include "domain/counting/scans.h"
#include "domain/stocktake/count.h"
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

// The record work, the limits and the arithmetic of a count are the domain's
// (domain/counting/article.h, domain/stocktake/count.h); here the messages the counting dialogs
// show for a refusal and the monitor they feed.

// Shows the message box of a refused count (owned by owner) and answers the refusal: a negative
// counted quantity, or a quantity too large, after sound 0. Nothing for Refusal::None.
domain::count::Refusal tellRefusal(ui::Window* owner, domain::count::Refusal refusal);

// Shows what a write of the file work answered when it failed (owned by owner); answers whether
// it went through.
bool tellFailure(ui::Window* owner, const Status& status);

// Applies a change to the current record of the stocktaking file. A stored change meant for the
// monitor adds to the monitor totals and history of app and refreshes the monitor (SETMON).
domain::count::Outcome storeChange(CountingApp& app, const domain::count::Fields& fields,
                                   const domain::count::Change& change);

// The monitor of app for a counting path that stores a count (domain/counting/scans.h): feed()
// hands its totals and history to the path; shown() takes the totals back and refreshes the
// monitor (SETMON) when the stored count changed them.
class AppMonitor {
public:
    explicit AppMonitor(CountingApp& app);
    domain::counting::MonitorFeed feed() { return {totals_, history_}; }
    void shown(const domain::counting::Stored& stored);

private:
    CountingApp& app_;
    domain::count::Totals totals_;
    Value& history_;
};

// The hooks of the counting paths: an article the file lacks is created from the pool (AUTONEW),
// then the browse settles on it and the creation is signalled (sound 0, a short pause, sound 0).
domain::counting::ScanHooks scanHooks(CountingApp& app);

// The counting dialogs' own state lives in the application object's CountingState
// (frame/didavero.h); here under the names the counting code uses.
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
