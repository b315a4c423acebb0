// The command table: see commands.h.
#include "frame/commands.h"

#include <algorithm>

#include "controls/help.h"
#include "controls/sound.h"
#include "counting/photobag.h"
#include "domain/exchange/csvimport.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "evaluation/evallist.h"
#include "evaluation/extrafilter.h"
#include "evaluation/settings.h"
#include "exchange/exchange.h"
#include "frame/didavero.h"
#include "lists/invliste.h"
#include "lists/scantable.h"
#include "pictures/imagseek.h"
#include "pictures/pictures.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "pool/ighseek.h"
#include "pool/iupdate.h"
#include "pool/pool.h"
#include "settings/settingsdialog.h"

namespace korvan::frame {

namespace {
// The table and whether resetCommands has filled it; commands() fills it on first use.
Commands table;
bool filled = false;
}  // namespace

// Fills the table only on first use; after that, entries a test replaced stay until resetCommands
// runs.
Commands& commands() {
    if (!filled) resetCommands();
    return table;
}

void resetCommands() {
    // Every entry is assigned anew, which also drops any replacement a test made.
    filled = true;
    Commands& s = table;
    s.ISCAN = [](DIDAVERO& app, int mode) { app.ISCAN(mode); };
    s.SSCAN = [](DIDAVERO& app) { app.SSCAN(); };
    s.XSCAN = [](DIDAVERO& app) { app.XSCAN(); };
    // A false lCopy reaches IVNEW as an empty Value, not as false, the same as its left-out
    // default.
    s.IVNEW = [](DIDAVERO& app, Value cArtnum, bool lCopy) { app.IVNEW(cArtnum, lCopy ? Value(true) : Value()); };
    s.IVKORR = [](DIDAVERO& app) { app.IVKORR(); };
    s.LAGERORT = [](DIDAVERO& app) { app.LAGERORT(); };
    s.LSELECT = [](DIDAVERO& app) { app.LSELECT(); };
    s.INVSEEK = [](DIDAVERO& app, ui::Window* oParent, const Bytes& cText, ui::Window* oField, bool lSound) {
        app.INVSEEK(oParent, cText, oField, lSound);
    };
    s.JOKSEEK = [](DIDAVERO& app, ui::Window* oOwner, const Bytes& cText) {
        // JOKSEEK's Value result is read as a logical for the table's bool entry.
        return app.JOKSEEK(oOwner, cText).logical();
    };
    s.MONITOR = [](DIDAVERO& app) { app.MONITOR(); };
    s.EANFINV = [](ui::Window* oParent) { counting::EANFINV(oParent); };
    s.GHSUCHE = [](ui::Window* parent, const Bytes& text, int mode) { return pool::GHSUCHE(parent, text, mode); };
    s.IUPDATE = [] { pool::IUPDATE(); };
    s.POOL2INV = [](DIDAVERO& app) { app.POOL2INV(); };
    s.INVNEU = [](DIDAVERO& app) { app.INVNEU(); };
    s.INVFINI = [](DIDAVERO& app) { app.INVFINI(); };
    s.RESAVE = [](DIDAVERO& app) { app.RESAVE(); };
    s.INVCONVERT = [](DIDAVERO& app) { app.INVCONVERT(); };
    // Always opens with the main window's MDIALOG as parent.
    s.IVOPEN = [](DIDAVERO& app, bool lReorg) { app.IVOPEN(app.mainWindow.MDIALOG, lReorg); };
    s.INVNULL = [](DIDAVERO& app) { app.INVNULL(); };
    s.INVDEL = [](DIDAVERO& app) { app.INVDEL(); };
    s.INVPARS = [] { settings::INVPARS(); };
    s.HELP = [] { return controls::IHELPOBJ().showHelpPage("didavero.html"); };
    s.MINFO = [](DIDAVERO& app) { app.MINFO(); };
    s.INVLIST = [](int nList) { lists::INVLIST(nList); };
    s.TABLEPRN = [](ui::Window* oParent) { lists::TABLEPRN(oParent); };
    s.IDATASAVE = [](ui::Window* owner) { exchange::IDATASAVE(owner); };
    s.EXTIMPORT = [](ui::Window* oParent) {
        // The import also runs without the application object; only the reopen callback and the
        // follow-up below are then skipped.
        DIDAVERO* app = theApp ? didavero() : nullptr;
        // The callback handed to the import reopens the stocktaking file as it is, not
        // reorganised.
        const bool imported = exchange::EXTIMPORT(oParent, [app] {
            if (app) app->IVOPEN(app->mainWindow.MDIALOG, false);
        });
        if (!app) return;
        // showStocktakingAgain runs whether or not the import took anything in, but the changed
        // file is shown only when it yields a result and imported is true.
        if (const std::optional<domain::exchange::ShownAgain> shown = domain::exchange::showStocktakingAgain({}, false);
            shown && imported)
            exchange::showChangedFile(app->mainWindow.MDIALOG, app->mainWindow.fsle, *shown);
        // The import fills the stocktaking file: the monitor's totals follow it.
        app->resetMonitorTotals();
    };
}

}  // namespace korvan::frame
