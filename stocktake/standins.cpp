// STAND-INS: see standins.h. Remove each piece when its subsystem defines it.
#include "stocktake/standins.h"

#include <cstdlib>

#include "controls/routines.h"
#include "frame/didavero.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/msgbox.h"
#include "settings/settings.h"
#include "stocktake/stocktakinglayout.h"

namespace korvan::stocktake::standins {

std::filesystem::path startFolder() {
    return std::filesystem::current_path();
}

void INVPARS() {
    if (settingsDialog) settingsDialog();
    controls::DELKEY();
}

// A set hook takes over completely and returns, so no table is committed or closed and the program
// goes on running.
void QUITNOW() {
    if (endProgram) {
        endProgram();
        return;
    }
    // Work areas 1 to 255 are tried in turn and empty ones skipped; each table found is committed
    // before closeAll closes them.
    for (int a = 1; a <= 255; ++a)
        if (db::Table* t = db::find(a)) t->commit();
    db::closeAll();
    std::exit(0);
}

// With a hook the exchange goes to it with lExport; otherwise lExport is not looked at, and the
// stocktaking area, when in use, is left selected on order 1 at its first record.
void INVEXPO(bool lExport) {
    if (exchangeDialog) {
        exchangeDialog(lExport);
        return;
    }
    if (db::used(kStocktakingArea)) {
        db::select(kStocktakingArea);
        db::current().setOrder(1);
        db::current().goTop();
    }
}

// The argument is ignored. True only when INVGHART is set; with INVAUTOA set instead, the message
// shows and INVAUTOA is cleared, so a second call answers false without a message.
bool GHOPEN(bool) {
    if (settings::INVGHART()) return true;
    if (settings::INVAUTOA()) {
        ui::messageBox(theApp ? static_cast<ui::Window*>(theApp->MDIALOG) : nullptr,
                       cp("Zugriff auf Artikelpool ist abgeschaltet!"), cp("Datei öffnen:"), ui::mb::Ok | 64);
        settings::setINVAUTOA(Value(false));
    }
    return false;
}

}  // namespace korvan::stocktake::standins

namespace korvan {

namespace {
// Null buttons are skipped. Disabling turns all seven off; enabling turns ortbtn on only while
// INVLORT is set as well.
void enableButtons(DIDAVERO& app, bool on) {
    for (ui::PushButton* b : {app.delbtn, app.ortbtn, app.sumbtn, app.edibtn, app.newbtn, app.korbtn, app.picbtn})
        if (b) b->setEnabled(on && (b != app.ortbtn || settings::INVLORT()));
}
// The seek control shows the emptied text only when it is a single-line edit; any other kind keeps
// what it showed.
void clearSeek(DIDAVERO& app) {
    app.cSeek.clear();
    if (auto* f = dynamic_cast<ui::SingleLineEdit*>(app.seeksle)) f->setText(app.cSeek);
}
}  // namespace

// Stand-in of the frame's button handling.
void DIDAVERO::BTNDIS() {
    enableButtons(*this, false);
    clearSeek(*this);
    if (MDIALOG) MDIALOG->setEnabled(false);
}

void DIDAVERO::BTNENA() {
    enableButtons(*this, true);
    clearSeek(*this);
    if (MDIALOG) {
        ui::Dialog* w = MDIALOG;
        w->setEnabled(true);
        w->setFocus();
    }
}

void DIDAVERO::STATSET() {}

// Stand-in of the main browse: article number, name and counted quantity over work area 25.
Value DIDAVERO::IBROWSE(ui::Window* oParent, ui::Window*, Value aPos, Value aSize) {
    // Item i of an array as a whole number, 0 when the value is no array or too short: aPos {10}
    // gives the point (10, 0).
    auto num = [](const Value& a, size_t i) {
        return a.isArray() && a.items().size() > i ? int(a.items()[i].num()) : 0;
    };
    if (!oParent) return {};
    auto* b = new ui::Browse(oParent, {num(aPos, 0), num(aPos, 1)}, {num(aSize, 0), num(aSize, 1)});
    // The table is looked up anew in each callback, so the browse follows the area when it is
    // reopened; while it is not open, moves do nothing and positions read 0.
    auto table = []() -> db::Table* { return db::find(stocktake::kStocktakingArea); };
    b->nav.skip = [table](int n) { return table() ? int(table()->skip(n)) : 0; };
    b->nav.goTop = [table] { if (table()) table()->goTop(); };
    b->nav.goBottom = [table] { if (table()) table()->goBottom(); };
    b->nav.physicalPos = [table] { return table() ? long(table()->recNo()) : 0L; };
    b->nav.logicalPos = [table] { return table() ? long(table()->keyNo()) : 0L; };
    b->nav.firstPos = [] { return 1L; };
    b->nav.lastPos = [table] { return table() ? long(table()->keyCount()) : 0L; };
    for (const char* f : {"ARTNUM", "ARTBEZ"}) {
        ui::BrowseColumn c;
        c.heading = f;
        c.width = 160;
        c.value = [table, f]() -> Value { return table() ? table()->get(f) : Value(); };
        b->addColumn(std::move(c));
    }
    b->show();
    hBrowse = b;
    return {};
}

// Stand-in of the monitor bookkeeping: keeps the last ten entries, saves them and shows the totals.
void DIDAVERO::SETMON() {
    // With 12 entries, the first is erased, leaving 11, and the resize then cuts the last one,
    // leaving 10.
    if (amond.isArray() && amond.items().size() > 10) {
        auto& items = amond.items();
        items.erase(items.begin());
        if (items.size() > 10) items.resize(10);
    }
    // Only an array is stored as cmonitor and saved to MONITOR.XPF in the start folder.
    if (amond.isArray()) {
        memvars().set("cmonitor", amond);
        saveMemFile(stocktake::standins::startFolder() / "MONITOR.XPF", "cmonitor");
    }
    // The first two totals show two decimals, the last two whole numbers.
    const std::pair<ui::Static*, Bytes> shown[] = {
        {omon1, transform(Value(mond1, 2), "999,999,999.99")},
        {omon2, transform(Value(mond2, 2), "999,999,999.99")},
        {omon3, transform(Value(mond3, 0), "999,999,999")},
        {omon4, transform(Value(mond4, 0), "999,999,999")},
    };
    if (mondlg)
        for (const auto& [control, text] : shown)
            if (control) control->setCaption(text);
}

}  // namespace korvan
