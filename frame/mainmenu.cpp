// The main menu: nine menus whose items post a main-window key or run their action directly.
#include "controls/help.h"
#include "frame/about.h"
#include "frame/didavero.h"
#include "frame/frame.h"
#include "frame/commands.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/browse.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/menu.h"
#include "settings/settings.h"
#include "state/program.h"
#include "settings/settingsdialog.h"

namespace korvan {

void DIDAVERO::SMENU(ui::MenuBar* oMenuBar) {
    KORVAN_FRAME("DIDAVERO:SMENU");
    if (!oMenuBar) return;
    const bool edition = memvars().logical("_L_QLM");
    auto menu = [oMenuBar](std::u8string_view utf8) { return program::SUBMENUNEW(oMenuBar, cp(utf8) + " "); };
    // An item that posts a key: the main loop hands it to the dispatcher like the typed key.
    auto poster = [](ui::Menu* m, int key) {
        ui::Ref<ui::Menu> target(m);
        return [target, key] { ui::postAppEvent(key, {}, {}, target.get()); };
    };
    auto item = [](ui::Menu* m, std::u8string_view utf8, std::function<void()> action) {
        return m->addItem(cp(utf8), std::move(action));
    };

    ui::Menu* m = menu(u8"~Erfassen");
    item(m, u8"~erfassen         F2", poster(m, ui::key::F2));
    item(m, u8"~schnell Scan   F3", poster(m, ui::key::F3));
    item(m, u8"e~xpress Scan   F4", poster(m, ui::key::F4));
    if (edition) item(m, u8"EAN-Fototaschen F12", poster(m, ui::key::F12));
    item(m, u8"beenden ESC", poster(m, ui::key::Esc));

    m = menu(u8"~Anzeige");
    const double size = settings::INVAUFLOES();
    const char8_t* sizes[] = {u8"800 x ~600", u8"1024 x ~768", u8"1152 x ~864"};
    for (int n = 1; n <= 3; ++n) {
        const int pos = item(m, sizes[n - 1], [n] {
            settings::setINVAUFLOES(Value(n));
            frame::requestRebuild();
        });
        m->checkItem(pos, size == n);
    }

    m = menu(u8"~Didavero Neu/Abschluss");
    item(m, u8"Didavero ~neu", [this] { frame::commands().INVNEU(*this); });
    item(m, u8"Didavero ~Abschluss", [this] { frame::commands().INVFINI(*this); });

    m = menu(u8"A~uswertungen");
    item(m, u8"~Zaruzuvoro", [this] {
        FULLPICT(Value(Bytes()));
        frame::commands().MINFO(*this);
    });

    m = menu(u8"~Listendruck");
    const char8_t* lists[] = {u8"~Bestands Liste",   u8"~Zähler Liste ",    u8"~Differenzen Liste",
                           u8"~Artikel ohne Bestand", u8"Liste ~Neuanlagen", u8"Liste ~gelöscht"};
    for (int n = 1; n <= 6; ++n) item(m, lists[n - 1], [n] { frame::commands().INVLIST(n); });
    item(m, u8"Liste nach ~Lieferant", [this] {
        frame::commands().INVLIST(8);
        OPEN();
    });

    // Every mnemonic is unique in its menu, and the menu bar's own (Alt+letter) take the keys they
    // name: "~Export Didavero" keeps E ("EAN-~Fototaschen" takes F), "~Artikelpool" keeps A
    // ("Artikelpool ~Update" takes U), and Alt+X opens "E~xtras", whose "~Import Extern" runs the
    // CSV import.
    m = menu(u8"~Optionen");
    if (edition) item(m, u8"EAN-~Fototaschen", [this] { frame::commands().EANFINV(MDIALOG); });
    item(m, u8"~Artikelpool", [this] { frame::commands().GHSUCHE(MDIALOG, {}, 0); });
    item(m, u8"~Parameter", [this] {
        BTNDIS();
        settings::INVPARS();
        OPEN();
        // The data folder may name another stocktaking file now: the monitor shows its totals.
        resetMonitorTotals();
    });
    item(m, u8"~Import Didavero", [this] {
        EXPO(false);
        IVOPEN(MDIALOG, true);
    });
    item(m, u8"~Export Didavero", [this] { EXPO(true); });
    item(m, u8"~Bestandswerte auf Null", [this] { INVNULL(); });
    item(m, u8"~Didavero ~löschen", [this] { INVDEL(); });
    item(m, u8"~Sicherung zeigen", [this] { frame::commands().RESAVE(*this); });
    item(m, u8"~Reorganisation", [this] { IVOPEN(MDIALOG, true); });
    item(m, u8"Artikelpool ~Update", [this] {
        frame::commands().IUPDATE();
        IVOPEN(MDIALOG, true);
    });
    item(m, u8"~Währung konvertieren", [this] { frame::commands().INVCONVERT(*this); });

    m = menu(u8"Artikelpool Alt+F2");
    item(m, u8"Artikelpool ", poster(m, ui::key::alt(ui::key::F2)));
    item(m, u8"Artikelpool Import nach Didavero ", [this] { frame::commands().POOL2INV(*this); });

    m = menu(u8"E~xtras");
    item(m, u8"~Monitor", poster(m, ui::key::altChar('M')));
    m->addSeparator();
    item(m, u8"~Import Extern ", [this] {
        frame::commands().EXTIMPORT(MDIALOG);
        if (hBrowse) hBrowse->refreshAll();
    });

    m = menu(u8"~Hilfe");
    item(m, u8"~Dokumentation ", [] {
        if (!controls::IHELPOBJ().showHelpPage("didavero.html")) controls::HERROR();
    });
    item(m, u8"~Scan-Table Druck ", [this] { frame::commands().TABLEPRN(MDIALOG); });
    m->addSeparator();
    item(m, u8"~Produktinformation", [this] { frame::IABOUTBOX(MDIALOG); });
    item(m, u8"~Email an QLM ", [] { frame::MAIL(); });
    item(m, u8"www.zavosoft.de", [] { frame::QLM2DE(); });
}

}  // namespace korvan
