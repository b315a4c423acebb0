// The Joker search of the main window (DIDAVERO:JOKSEEK): every article whose name matches a
// wildcard pattern goes into the hand-filled order AJOKER (domain/counting/search.h), which the
// main browse then shows. As the hits come from all records, the supplier filter is reset and the
// main window's filter line says so.
#include <chrono>
#include <memory>

#include "controls/keyboard.h"
#include "controls/sound.h"
#include "counting/countingapp.h"
#include "domain/counting/article.h"
#include "domain/counting/search.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/table/ntxorder.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"

namespace korvan {

Value CountingApp::JOKSEEK(ui::Window* oOwner, const Bytes& cText) {
    KORVAN_FRAME("DIDAVERO:JOKSEEK");
    (void)oOwner;
    db::Table* t = domain::stocktake::makeStocktakingCurrent();
    if (!t) return {};
    const uint32_t before = t->recNo();
    nSeekOrder = t->currentOrder();
    lFound = false;
    const Bytes pattern = domain::counting::jokerPattern(cText);
    if (pattern.empty()) return {};
    if (state.mainWindow.indxsle) {
        state.mainWindow.indxsle->setColorBG(ui::rgb(220, 220, 140));
        state.mainWindow.indxsle->setCaption("suche Joker");
    }
    // After a renewal that failed the table may lack the hit list's order.
    domain::counting::showJokerList(*t);
    if (pattern == "*") {
        lFound = true;
        return {};
    }

    const Status renewal =
        domain::counting::renewJokerList(*t, domain::stocktake::dataFolder(domain::settings::INVPFAD()));
    if (!renewal.ok()) {
        // The search does not run.
        controls::PLAYSOUND(4);
        ui::messageBox(state.mainWindow.MDIALOG, renewal.text, cp(u8"Joker Suche:"), ui::mb::Ok | ui::mb::IconStop);
        // A failed rebuild may have left fewer orders: the message above is the only one.
        domain::counting::backToNameOrder(*t, before);
        if (state.mainWindow.indxsle) {
            state.mainWindow.indxsle->setColorBG(ui::color::SystemRows);
            state.mainWindow.indxsle->setCaption(" " + (aSortNames.isArray() && aSortNames.items().size() >= 2
                                                            ? aSortNames.items()[1].text()
                                                            : Bytes("Bezeichnung")));
        }
        if (state.mainSearch.joksle) state.mainSearch.joksle->setFocus();
        controls::DELKEY();
        return Value(false);
    }
    // The hits come from all records: the supplier filter no longer applies.
    domain::settings::setINVCFILTER(Value(cp(u8"Alle Datensätze")));
    if (state.mainWindow.fsle) state.mainWindow.fsle->setCaption(domain::settings::INVCFILTER());

    // The result line is the only sign of a long search: it is shown at most every 50 ms.
    auto lastPaint = std::chrono::steady_clock::now();
    const long hits = domain::counting::collectJokerHits(*t, pattern, [&](long n) {
        if (!state.mainSearch.jokst) return;
        state.mainSearch.jokst->setCaption(domain::counting::jokerResultLine(n, pattern));
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPaint >= std::chrono::milliseconds(50)) {
            ui::processPaintEvents();
            lastPaint = now;
        }
    });
    if (hits > 0) {
        lFound = true;
        domain::counting::showJokerHits(*t);
        if (state.mainWindow.indxsle) {
            state.mainWindow.indxsle->setCaption("Joker");
            state.mainWindow.indxsle->setColorBG(ui::color::SystemRows);
        }
        if (state.mainSearch.jokst)
            state.mainSearch.jokst->setCaption(domain::counting::jokerResultLine(hits, pattern));
        controls::DELKEY();
        if (state.mainWindow.hBrowse) {
            state.mainWindow.hBrowse->setFocus();
            state.mainWindow.hBrowse->refreshAll();
        }
        return Value(true);
    }
    if (state.mainSearch.jokst) state.mainSearch.jokst->setCaption(domain::counting::jokerResultLine(0, pattern));
    if (state.mainSearch.joksle) state.mainSearch.joksle->setFocus();
    t->goTo(before);
    controls::DELKEY();
    return Value(false);
}

}  // namespace korvan
