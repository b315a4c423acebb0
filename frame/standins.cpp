// STAND-INS: see standins.h. Remove each entry's stand-in when its subsystem provides the service.
#include "frame/standins.h"

#include <memory>

#include "controls/routines.h"
#include "controls/sound.h"
#include "controls/xbpget.h"
#include "frame/didavero.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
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

// Around a dialog over the main window: buttons off, the dialog, buttons on.
void overMain(DIDAVERO& app, std::string_view what) {
    app.BTNDIS();
    notYet(what);
    app.BTNENA();
}

// The storage-location question: a three-digit entry bound to lagort.
void storageLocation(DIDAVERO& app) {
    app.BTNDIS();
    cStatusText = cp(" Lager-Ort Eingabe");
    app.STATSET();
    const ui::Size size{180, 120};
    const ui::Size desk = ui::desktopSize();
    ui::Dialog dlg(nullptr, app.MDIALOG, {(desk.width - size.width) / 2, (desk.height - size.height) / 2}, size);
    dlg.setTitle(cp("Lager-Ort Eingabe"));
    dlg.setModalState(ui::modal::AppModal);
    dlg.show();
    ui::Window* area = dlg.drawingArea();
    new ui::Static(area, {10, 60}, {160, 16});
    static_cast<ui::Static*>(area->children().back().get())
        ->setCaption(cp(" Lager-Ort bisher = ") + alltrim(str(lagort, 3)));
    new ui::Static(area, {10, 30}, {110, 16});
    static_cast<ui::Static*>(area->children().back().get())->setCaption(cp(" Lager-Ort Nr. neu:"));
    auto* field = new controls::XBPGET(area, {120, 30}, {40, 18});
    field->Picture = "999";
    field->dataLink.get = [] { return Value(lagort, 0); };
    field->dataLink.set = [](const Value& v) { lagort = v.num(); };
    field->CREATE();
    field->SETDATA();
    field->setFocus();
    controls::DELKEY();
    for (;;) {
        const ui::Event ev = ui::appEvent();
        ui::handleEvent(ev);
        const int key = ev.key();
        if (key == ui::event::Close || key == ui::key::Esc) break;
        if (key == ui::key::Enter) {
            field->GETDATA();
            if (lagort == 0) {
                ui::messageBox(&dlg, cp("Lagerort muß angegeben werden!"), cp("Lagerort:"), ui::mb::Ok);
                field->setFocus();
                continue;
            }
            break;
        }
    }
    dlg.destroy();
    cStatusText.clear();
    controls::DELKEY();
    app.BTNENA();
    if (app.hBrowse) app.hBrowse->setFocus();
}

// The monitor: a modeless window with the four totals at the desktop's top-right corner.
std::unique_ptr<ui::Dialog> monitorWindow;

void monitor(DIDAVERO& app) {
    if (monitorWindow) monitorWindow->destroy();
    monitorWindow.reset();
    app.mondlg = nullptr;
    ui::Size size{286, 316};
    if (app.abrsize.isArray() && app.abrsize.items().size() == 2)
        size = {int(app.abrsize.items()[0].num()), int(app.abrsize.items()[1].num())};
    const ui::Size desk = ui::desktopSize();
    monitorWindow = std::make_unique<ui::Dialog>(nullptr, nullptr, ui::Point{desk.width - size.width, desk.height - size.height},
                                                 size);
    ui::Dialog* dlg = monitorWindow.get();
    dlg->setTitle(cp(" Zelvanor Monitor"));
    dlg->setMaxButton(false);
    dlg->show();
    ui::Window* area = dlg->drawingArea();
    const char* labels[] = {"Warenwert netto", "Mittlerer E.K. netto", "Artikel ohne Bestand", "Menge Zählungen"};
    ui::Static** fields[] = {&app.omon1, &app.omon2, &app.omon3, &app.omon4};
    const int top = size.height - 60;
    for (int i = 0; i < 4; ++i) {
        auto* label = new ui::Static(area, {6, top - i * 22}, {140, 18});
        label->setCaption(cp(labels[i]));
        *fields[i] = new ui::Static(area, {150, top - i * 22}, {120, 18}, ui::statictype::Text, ui::textopt::Right);
    }
    dlg->onClose = [&app, dlg] {
        dlg->hide();
        app.mondlg = nullptr;
    };
    app.mondlg = dlg;
    app.SETMON();
    if (app.MDIALOG) app.MDIALOG->setFocus();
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
    s.ISCAN = [](DIDAVERO& app, int) { overMain(app, "Didavero erfassen"); };
    s.SSCAN = [](DIDAVERO& app) { overMain(app, "Schnell Scan"); };
    s.XSCAN = [](DIDAVERO& app) { overMain(app, "Express Scan"); };
    s.IVNEW = [](DIDAVERO& app, Value, bool) {
        overMain(app, "Didavero Neuanlage");
        app.lanew = false;
    };
    s.IVKORR = [](DIDAVERO& app) { overMain(app, "Didavero Korrektur"); };
    s.LAGERORT = storageLocation;
    s.LSELECT = [](DIDAVERO& app) { app.LSELECT(); };
    s.INVSEEK = seekInOrders;
    s.JOKSEEK = [](DIDAVERO&, ui::Window*, const Bytes&) {
        notYet("Jokersuche");
        return false;
    };
    s.MONITOR = monitor;
    s.EANFINV = [](ui::Window*) { notYet("EAN-Fototaschen"); };
    s.GHSUCHE = [](ui::Window*, const Bytes&, int) {
        notYet("Artikelpool");
        return Value();
    };
    s.IUPDATE = [] { notYet("Artikelpool Update"); };
    s.POOL2INV = [](DIDAVERO&) {
        if (!lSplashGone && oSplash) {
            lSplashGone = true;
            oSplash->destroy();
        }
        notYet("Artikelpool Import nach Didavero");
    };
    s.INVNEU = [](DIDAVERO& app) { app.INVNEU(); };
    s.INVFINI = [](DIDAVERO& app) { app.INVFINI(); };
    s.RESAVE = [](DIDAVERO& app) { app.RESAVE(); };
    s.INVCONVERT = [](DIDAVERO& app) { app.INVCONVERT(); };
    s.MINFO = [](DIDAVERO&) { notYet("Zaruzuvoro"); };
    s.INVLIST = [](int) { notYet("Listendruck"); };
    s.TABLEPRN = [](ui::Window*) { notYet("Scan-Table Druck"); };
    s.IDATASAVE = [](ui::Window*) { notYet("Datensicherung"); };
    s.EXTIMPORT = [](ui::Window*) { notYet("Import Extern"); };
    s.FULLPICT = [](DIDAVERO&, const Bytes&) {};
    s.FULLVIEW = [](const Bytes&, bool) {
        notYet("Bild anzeigen");
        return Bytes();
    };
}

}  // namespace korvan::frame
