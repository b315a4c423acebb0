/*
 * Connects the window-free pool work in domain/pool to the dialogs. GHOPEN and GHINDEX each keep a
 * progress window on their stack, hand the hooks from indexProgress to the domain call, close the
 * window and turn a failed result into a message box. AUTONEW and PoolApp::openArticlePool both
 * open the pool through GHOPEN. When an open fails, GHOPEN switches the pool and automatic
 * creation off in memory, so the next GHSUCHE sees INVGHART false and, in mode 0, leads to the
 * update dialog instead of the search.
 */
#include "pool/pool.h"

#include <system_error>

#include "controls/progresswindow.h"
#include "controls/sound.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/msgbox.h"
#include "pool/ighseek.h"
#include "pool/iupdate.h"
#include "pool/poolapp.h"

namespace korvan::pool {

namespace {

// AUTONEW's PoolVisit and createFromPool both work against this stocktaking area.
constexpr int kIvArea = domain::stocktake::kStocktakingArea;

void showPoolMessage(ui::Window* owner, const Bytes& text, std::u8string_view title) {
    ui::messageBox(owner, text, cp(title), ui::mb::Ok | ui::mb::IconStop);
}

ui::Window* applicationWindow() { return ui::appWindow(); }

}  // namespace

// Every hook captures the window by reference, so the window has to outlive the domain call;
// GHOPEN and GHINDEX keep it on their stack for that reason. A second begin finds the window open
// and leaves it as it is, so a run that begins more than once reuses one window.
domain::pool::IndexProgress indexProgress(controls::ProgressWindow& window) {
    domain::pool::IndexProgress p;
    p.begin = [&window] {
        if (window.isOpen()) return;
        window.open({.owner = applicationWindow(),
                     .pos = controls::overMainWindow({320, 100}, 80),
                     .size = {320, 100},
                     .title = cp(u8"Indizierung Artikelpool ...")});
    };
    p.step = [&window](std::string_view text) { window.step(text); };
    p.restart = [&window](uint32_t maximum) { window.restart(maximum); };
    p.advance = [&window](uint32_t position) { window.advance(position); };
    p.end = [&window] { window.close(); };
    return p;
}

// ---- Open

bool GHOPEN(bool lRebuild) {
    controls::ProgressWindow window;
    const domain::pool::PoolOpenResult r = openPool(lRebuild, indexProgress(window));
    // The window is closed here as well as by the end hook, which covers a run that returns before
    // it calls end.
    window.close();
    // Only the failure paths below reach a message box.
    if (r.outcome == domain::pool::PoolOutcome::Opened) return true;
    ui::Window* owner = applicationWindow();
    // The pool was switched off by its setting. The user is told only while automatic creation is
    // on, and that flag is then cleared, so the message shows once rather than on every later
    // open.
    if (r.outcome == domain::pool::PoolOutcome::Off) {
        if (domain::settings::INVAUTOA()) {
            ui::messageBox(owner, "\r\r" + cp(u8"Zugriff auf Artikelpool ist abgeschaltet!"), cp(u8"Datei öffnen:"),
                           ui::mb::Ok | ui::mb::IconStop);
            domain::settings::setINVAUTOA(Value(false));
        }
        return false;
    }
    // The text names the places where the pool was looked for. INVGHART and INVAUTOA are both
    // cleared before the box, so later searches and scans stop trying to open the pool.
    const Bytes text = domain::pool::openFailureText(r, domain::pool::poolPlaces());
    controls::PLAYSOUND(4);
    domain::settings::setINVGHART(Value(false));
    domain::settings::setINVAUTOA(Value(false));
    showPoolMessage(owner, text, u8"Datei öffnen:");
    return false;
}

void GHINDEX(const Bytes& indexBase) {
    // With no table in the selected area, nothing is built and nothing is shown.
    if (!db::used()) return;
    controls::ProgressWindow window;
    const Status built =
        domain::pool::buildPoolIndexes(db::current(), indexBase, domain::settings::INVLQLM(), indexProgress(window));
    window.close();
    if (!built) showPoolMessage(applicationWindow(), built.text, u8"Indizierung Artikelpool ...");
}

// ---- Automatic creation

bool AUTONEW(const Bytes& code) {
    // The visit is made before the open so that its lifetime covers every return below, the early
    // false ones included.
    const domain::pool::PoolVisit visit(kIvArea);
    if (!GHOPEN(false)) return false;
    db::Table* pool = visit.pool();
    db::Table* iv = db::find(kIvArea);
    // A missing pool or stocktaking table gives false with no message.
    if (!pool || !iv) return false;
    const domain::pool::PoolCreation made =
        domain::pool::createFromPool(*pool, *iv, kIvArea, code, domain::settings::INVLQLM(), lagort);
    // The box has no owner; created is still returned exactly as the domain call reported it.
    if (!made.status.ok())
        ui::messageBox(nullptr, made.status.text, cp(u8"Artikelpool:"), ui::mb::Ok | ui::mb::IconStop);
    return made.created;
}

// ---- The gate to the pool search

Value GHSUCHE(ui::Window* parent, const Bytes& text, int mode) {
    // With the pool switched off, only mode 0 opens the update dialog; every mode returns an empty
    // value.
    if (!domain::settings::INVGHART()) {
        if (mode == 0) IUPDATE();
        return Value();
    }
    const domain::pool::PoolPlaces places = domain::pool::poolPlaces();
    // A missing table also clears INVGHART in memory, so the next call takes the switched-off path
    // above.
    if (!places.tableFound()) {
        controls::PLAYSOUND(4);
        domain::settings::setINVGHART(Value(false));
        showPoolMessage(parent, domain::pool::poolMissingText(places.tableText()), u8"Didavero Neu:");
        return Value();
    }
    // The pool search dialog opens the pool itself.
    return IGHSUCHE(parent, parent, text, mode);
}

}  // namespace korvan::pool

namespace korvan {

bool PoolApp::openArticlePool(bool lRebuild) { return pool::GHOPEN(lRebuild); }

}  // namespace korvan
