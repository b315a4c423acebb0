// The main menu: nine menus, written as a table; their items post a main-window key or run an action.
#include "controls/help.h"
#include "domain/settings/settings.h"
#include "frame/about.h"
#include "frame/commands.h"
#include "frame/didavero.h"
#include "frame/frame.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/browse.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/menu.h"
#include "state/program.h"

namespace korvan {

namespace {

namespace k = ui::key;

// One item of the main menu: it posts a main-window key (the main loop hands it to the dispatcher
// like the typed key), or sets the window size (checked when it is the size in use), or runs its
// action, which reaches the subsystems through the command table (frame/commands.h) and the
// application object's own methods.
struct MenuItem {
    const char8_t* caption;
    int key = 0;                       // the key posted, 0 for none
    void (*run)(DIDAVERO&) = nullptr;  // the action
    int size = 0;                      // _INVAUFLOES set by a window-size item, 0 for none
    bool editionOnly = false;          // only in the edition (_L_QLM)
    bool separatorBefore = false;
};
struct MenuOfBar {
    const char8_t* title;
    std::vector<MenuItem> items;
};

frame::Commands& cmd() { return frame::commands(); }

// The nine menus. Every mnemonic is unique in its menu, and the menu bar's own (Alt+letter) take the
// keys they name: "~Export Didavero" keeps E ("EAN-~Fototaschen" takes F), "~Artikelpool" keeps A
// ("Artikelpool ~Update" takes U), and Alt+X opens "E~xtras", whose "~Import Extern" runs the CSV
// import.
const std::vector<MenuOfBar>& mainMenus() {
    static const std::vector<MenuOfBar> menus = {
        {u8"~Erfassen",
         {{.caption = u8"~erfassen         F2", .key = k::F2},
          {.caption = u8"~schnell Scan   F3", .key = k::F3},
          {.caption = u8"e~xpress Scan   F4", .key = k::F4},
          {.caption = u8"EAN-Fototaschen F12", .key = k::F12, .editionOnly = true},
          {.caption = u8"beenden ESC", .key = k::Esc}}},
        {u8"~Anzeige",
         {{.caption = u8"800 x ~600", .size = 1},
          {.caption = u8"1024 x ~768", .size = 2},
          {.caption = u8"1152 x ~864", .size = 3}}},
        {u8"~Didavero Neu/Abschluss",
         {{.caption = u8"Didavero ~neu", .run = [](DIDAVERO& app) { cmd().INVNEU(app); }},
          {.caption = u8"Didavero ~Abschluss", .run = [](DIDAVERO& app) { cmd().INVFINI(app); }}}},
        {u8"A~uswertungen",
         {{.caption = u8"~Zaruzuvoro",
           .run =
               [](DIDAVERO& app) {
                   app.FULLPICT(Value(Bytes()));
                   cmd().MINFO(app);
               }}}},
        {u8"~Listendruck",
         {{.caption = u8"~Bestands Liste", .run = [](DIDAVERO&) { cmd().INVLIST(1); }},
          {.caption = u8"~Zähler Liste ", .run = [](DIDAVERO&) { cmd().INVLIST(2); }},
          {.caption = u8"~Differenzen Liste", .run = [](DIDAVERO&) { cmd().INVLIST(3); }},
          {.caption = u8"~Artikel ohne Bestand", .run = [](DIDAVERO&) { cmd().INVLIST(4); }},
          {.caption = u8"Liste ~Neuanlagen", .run = [](DIDAVERO&) { cmd().INVLIST(5); }},
          {.caption = u8"Liste ~gelöscht", .run = [](DIDAVERO&) { cmd().INVLIST(6); }},
          {.caption = u8"Liste nach ~Lieferant",
           .run =
               [](DIDAVERO& app) {
                   cmd().INVLIST(8);
                   app.OPEN();
               }}}},
        {u8"~Optionen",
         {{.caption = u8"EAN-~Fototaschen",
           .run = [](DIDAVERO& app) { cmd().EANFINV(app.mainWindow.MDIALOG); },
           .editionOnly = true},
          {.caption = u8"~Artikelpool", .run = [](DIDAVERO& app) { cmd().GHSUCHE(app.mainWindow.MDIALOG, {}, 0); }},
          {.caption = u8"~Parameter",
           .run =
               [](DIDAVERO& app) {
                   app.BTNDIS();
                   cmd().INVPARS();
                   app.OPEN();
                   // The data folder may name another stocktaking file now: the monitor shows its totals.
                   app.resetMonitorTotals();
               }},
          {.caption = u8"~Import Didavero",
           .run =
               [](DIDAVERO& app) {
                   // An import that broke off (a full disk) left the file as it was: nothing to
                   // reorganise, and a reorganisation could not be written there either.
                   if (app.EXPO(false)) cmd().IVOPEN(app, true);
               }},
          {.caption = u8"~Export Didavero", .run = [](DIDAVERO& app) { app.EXPO(true); }},
          {.caption = u8"~Bestandswerte auf Null", .run = [](DIDAVERO& app) { cmd().INVNULL(app); }},
          {.caption = u8"~Didavero ~löschen", .run = [](DIDAVERO& app) { cmd().INVDEL(app); }},
          {.caption = u8"~Sicherung zeigen", .run = [](DIDAVERO& app) { cmd().RESAVE(app); }},
          {.caption = u8"~Reorganisation", .run = [](DIDAVERO& app) { cmd().IVOPEN(app, true); }},
          {.caption = u8"Artikelpool ~Update",
           .run =
               [](DIDAVERO& app) {
                   cmd().IUPDATE();
                   cmd().IVOPEN(app, true);
               }},
          {.caption = u8"~Währung konvertieren", .run = [](DIDAVERO& app) { cmd().INVCONVERT(app); }}}},
        {u8"Artikelpool Alt+F2",
         {{.caption = u8"Artikelpool ", .key = k::alt(k::F2)},
          {.caption = u8"Artikelpool Import nach Didavero ", .run = [](DIDAVERO& app) { cmd().POOL2INV(app); }}}},
        {u8"E~xtras",
         {{.caption = u8"~Monitor", .key = k::altChar('M')},
          {.caption = u8"~Import Extern ",
           .run =
               [](DIDAVERO& app) {
                   cmd().EXTIMPORT(app.mainWindow.MDIALOG);
                   if (app.mainWindow.hBrowse) app.mainWindow.hBrowse->refreshAll();
               },
           .separatorBefore = true}}},
        {u8"~Hilfe",
         {{.caption = u8"~Dokumentation ",
           .run =
               [](DIDAVERO&) {
                   if (!cmd().HELP()) controls::HERROR();
               }},
          {.caption = u8"~Scan-Table Druck ", .run = [](DIDAVERO& app) { cmd().TABLEPRN(app.mainWindow.MDIALOG); }},
          {.caption = u8"~Produktinformation",
           .run = [](DIDAVERO& app) { frame::IABOUTBOX(app.mainWindow.MDIALOG); },
           .separatorBefore = true},
          {.caption = u8"~Email an QLM ", .run = [](DIDAVERO&) { frame::MAIL(); }},
          {.caption = u8"www.zavosoft.de", .run = [](DIDAVERO&) { frame::QLM2DE(); }}}},
    };
    return menus;
}

}  // namespace

void DIDAVERO::SMENU(ui::MenuBar* oMenuBar) {
    KORVAN_FRAME("DIDAVERO:SMENU");
    if (!oMenuBar) return;
    const bool edition = memvars().logical("_L_QLM");
    const double size = domain::settings::INVAUFLOES();
    for (const MenuOfBar& entry : mainMenus()) {
        ui::Menu* m = program::SUBMENUNEW(oMenuBar, cp(entry.title) + " ");
        for (const MenuItem& it : entry.items) {
            if (it.editionOnly && !edition) continue;
            if (it.separatorBefore) m->addSeparator();
            std::function<void()> action;
            if (it.key) {
                ui::Ref<ui::Menu> target(m);
                action = [target, key = it.key] { ui::postAppEvent(key, {}, {}, target.get()); };
            } else if (it.size) {
                action = [n = it.size] {
                    domain::settings::setINVAUFLOES(Value(n));
                    frame::requestRebuild();
                };
            } else {
                action = [this, run = it.run] { run(*this); };
            }
            const int pos = m->addItem(cp(it.caption), std::move(action));
            if (it.size) m->checkItem(pos, size == it.size);
        }
    }
}

}  // namespace korvan
