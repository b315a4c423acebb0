// STAND-INS: see standins.h. Remove each entry's stand-in when its subsystem provides the service.
#include "frame/standins.h"

#include <algorithm>


#include "controls/sound.h"
#include "frame/didavero.h"
#include "lists/invliste.h"
#include "lists/scantable.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "pool/pool.h"
#include "stocktake/stocktakinglayout.h"

namespace korvan::frame {

namespace {

constexpr int kArea = stocktake::kStocktakingArea;

ui::Window* mainWindow() {
    return theApp ? static_cast<ui::Window*>(theApp->MDIALOG) : nullptr;
}

// What a service that is not in this version yet answers.
void notYet(std::string_view what) {
    ui::messageBox(mainWindow(), cp(what) + "\r\r" + cp("Diese Funktion ist in dieser Version noch nicht enthalten."),
                   cp("Didavero Info:"), ui::mb::Ok | ui::mb::IconInformation);
}

}  // namespace

void seekInOrders(DIDAVERO& app, ui::Window* oParent, const Bytes& cText, ui::Window* oField, bool lSound) {
    db::Table* t = db::find(kArea);
    if (!t) {
        lFound = false;
        return;
    }
    db::select(kArea);
    const uint32_t before = t->recNo();
    const int orders = std::min(6, t->orderCount());
    lFound = false;
    for (int n = 1; n <= orders && !lFound; ++n) {
        t->setOrder(n);
        if (t->seek(trim(cText))) {
            lFound = true;
            nSeekOrder = n;
        }
    }
    if (lFound) {
        if (lSound) controls::PLAYSOUND(0);
        if (app.indxsle && aSortNames.isArray() && int(aSortNames.items().size()) >= nSeekOrder)
            app.indxsle->setCaption(" " + aSortNames.items()[size_t(nSeekOrder) - 1].text());
    } else {
        controls::PLAYSOUND(4);
        if (oField) oField->setColorBG(ui::rgb(255, 160, 160));
        const int answer = ui::messageBox(oParent,
                                          cp("Suchbegriff = [") + trim(cText) + cp("]  nicht gefunden!") + "\r\n" +
                                              cp("wollen sie den Artikel neu anlegen!"),
                                          cp("Artikel Suche:"), ui::mb::YesNo | ui::mb::DefButton2 | ui::mb::IconQuestion);
        if (oField) oField->setColorBG(ui::rgb(160, 255, 255));
        if (answer == ui::mb::IdYes) {
            app.lanew = true;
            services().IVNEW(app, Value(cText), false);
        } else {
            t->setOrder(1);
            t->goTo(before);
            if (t->eof()) t->goTop();
        }
    }
    if (app.hBrowse) app.hBrowse->refreshAll();
}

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
    s.ISCAN = [](DIDAVERO& app, int mode) { app.ISCAN(Value(mode)); };
    s.SSCAN = [](DIDAVERO& app) { app.SSCAN(); };
    s.XSCAN = [](DIDAVERO& app) { app.XSCAN(); };
    s.IVNEW = [](DIDAVERO& app, Value cArtnum, bool lCopy) {
        app.IVNEW(cArtnum, lCopy ? Value(true) : Value());
    };
    s.IVKORR = [](DIDAVERO& app) { app.IVKORR(); };
    s.LAGERORT = [](DIDAVERO& app) { app.LAGERORT(); };
    s.LSELECT = [](DIDAVERO& app) { app.LSELECT(); };
    s.INVSEEK = seekInOrders;
    s.JOKSEEK = [](DIDAVERO&, ui::Window*, const Bytes&) {
        notYet("Jokersuche");
        return false;
    };
    s.MONITOR = [](DIDAVERO& app) { app.MONITOR(); };
    s.EANFINV = [](ui::Window*) { notYet("EAN-Fototaschen"); };
    s.GHSUCHE = [](ui::Window* parent, const Bytes& text, int mode) { return pool::GHSUCHE(parent, text, mode); };
    s.IUPDATE = [] { notYet("Artikelpool Update"); };
    s.POOL2INV = [](DIDAVERO& app) { app.POOL2INV(); };
    s.INVNEU = [](DIDAVERO& app) { app.INVNEU(); };
    s.INVFINI = [](DIDAVERO& app) { app.INVFINI(); };
    s.RESAVE = [](DIDAVERO& app) { app.RESAVE(); };
    s.INVCONVERT = [](DIDAVERO& app) { app.INVCONVERT(); };
    s.MINFO = [](DIDAVERO&) { notYet("Zaruzuvoro"); };
    s.INVLIST = [](int nList) { lists::INVLIST(nList); };
    s.TABLEPRN = [](ui::Window* oParent) { lists::TABLEPRN(oParent); };
    s.IDATASAVE = [](ui::Window*) { notYet("Datensicherung"); };
    s.EXTIMPORT = [](ui::Window*) { notYet("Import Extern"); };
    s.FULLPICT = [](DIDAVERO&, const Bytes&) {};
    s.FULLVIEW = [](const Bytes&, bool) {
        notYet("Bild anzeigen");
        return Bytes();
    };
}

}  // namespace korvan::frame
