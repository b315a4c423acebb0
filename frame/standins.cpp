// The services table: see standins.h. An entry marked STAND-IN goes when its owning folder is built.
#include "frame/standins.h"

#include <algorithm>


#include "controls/sound.h"
#include "counting/photobag.h"
#include "exchange/csvimport.h"
#include "exchange/exchange.h"
#include "frame/didavero.h"
#include "lists/invliste.h"
#include "lists/scantable.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "pictures/imagseek.h"
#include "pictures/pictures.h"
#include "pool/iupdate.h"
#include "pool/pool.h"
#include "stocktake/stocktakinglayout.h"

namespace korvan::frame {

namespace {

constexpr int kArea = stocktake::kStocktakingArea;

ui::Window* mainWindow() {
    return theApp ? static_cast<ui::Window*>(theApp->MDIALOG) : nullptr;
}

// What a stand-in for a service that is not in this version yet answers.
void notYet(std::string_view what) {
    ui::messageBox(mainWindow(), cp(what) + "\r\r" + cp("Diese Funktion ist in dieser Version noch nicht enthalten."),
                   cp("Didavero Info:"), ui::mb::Ok | ui::mb::IconInformation);
}

}  // namespace

namespace {
Services table;
bool filled = false;
}  // namespace

Services& services() {
    if (!filled) resetServices();
    return table;
}

void resetServices() {
    filled = true;
    Services& s = table;
    s.ISCAN = [](DIDAVERO& app, int mode) { app.ISCAN(mode); };
    s.SSCAN = [](DIDAVERO& app) { app.SSCAN(); };
    s.XSCAN = [](DIDAVERO& app) { app.XSCAN(); };
    s.IVNEW = [](DIDAVERO& app, Value cArtnum, bool lCopy) {
        app.IVNEW(cArtnum, lCopy ? Value(true) : Value());
    };
    s.IVKORR = [](DIDAVERO& app) { app.IVKORR(); };
    s.LAGERORT = [](DIDAVERO& app) { app.LAGERORT(); };
    s.LSELECT = [](DIDAVERO& app) { app.LSELECT(); };
    s.INVSEEK = [](DIDAVERO& app, ui::Window* oParent, const Bytes& cText, ui::Window* oField, bool lSound) {
        app.INVSEEK(oParent, cText, oField, lSound);
    };
    s.JOKSEEK = [](DIDAVERO& app, ui::Window* oOwner, const Bytes& cText) {
        return app.JOKSEEK(oOwner, cText).logical();
    };
    s.MONITOR = [](DIDAVERO& app) { app.MONITOR(); };
    s.EANFINV = [](ui::Window* oParent) { counting::EANFINV(oParent); };
    s.GHSUCHE = [](ui::Window* parent, const Bytes& text, int mode) { return pool::GHSUCHE(parent, text, mode); };
    s.IUPDATE = [] { pool::IUPDATE(); };
    s.POOL2INV = [](DIDAVERO& app) { app.POOL2INV(); };
    // STAND-IN, owned by pool/: the extended search of the pool search dialog.
    s.EXSEEK = [](pool::IGHSEEK&) {};
    s.FULLVIEW = [](const Bytes& cFile) { return pictures::FULLVIEW(cFile); };
    s.INVNEU = [](DIDAVERO& app) { app.INVNEU(); };
    s.INVFINI = [](DIDAVERO& app) { app.INVFINI(); };
    s.RESAVE = [](DIDAVERO& app) { app.RESAVE(); };
    s.INVCONVERT = [](DIDAVERO& app) { app.INVCONVERT(); };
    s.MINFO = [](DIDAVERO& app) { app.MINFO(); };
    // STAND-INS, owned by evaluation/: the evaluation's print, extra filter and settings dialogs.
    s.INFLIST = [](ui::Window*, int) { notYet("Auswertung drucken"); };
    s.INFILT = [](ui::Window*, int) { notYet("Filter setzen"); };
    s.INFPARS = [](ui::Window*) { notYet("Auswertung Parameter"); };
    s.INVLIST = [](int nList) { lists::INVLIST(nList); };
    s.TABLEPRN = [](ui::Window* oParent) { lists::TABLEPRN(oParent); };
    s.IDATASAVE = [](ui::Window* owner) { exchange::IDATASAVE(owner); };
    s.EXTIMPORT = [](ui::Window* oParent) { exchange::EXTIMPORT(oParent); };
    // pictures/: the import dialog the picture viewer opens (its hook lives in pictures/).
    pictures::importDialog = pictures::IMAGSEEK;
}

}  // namespace korvan::frame
