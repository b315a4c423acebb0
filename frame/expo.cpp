// DIDAVERO:EXPO: the exchange file from the main window, its buttons off while it runs, the supplier
// filter and the row shown again afterwards.
#include "exchange/exchange.h"
#include "frame/didavero.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/window.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocksums.h"
#include "domain/stocktake/stocktakinglayout.h"

namespace korvan {

bool DIDAVERO::EXPO(bool lExport) {
    KORVAN_FRAME("DIDAVERO:EXPO");
    uint32_t recno = 0;
    if (db::used(stocktake::kStocktakingArea)) recno = db::area(stocktake::kStocktakingArea).recNo();
    const bool filtered = mainFilterOn();
    BTNDIS();
    const bool changed = exchange::INVEXPO(lExport);
    BTNENA();
    if (db::used(stocktake::kStocktakingArea)) {
        db::select(stocktake::kStocktakingArea);
        db::Table& t = db::current();
        // The runs gave the filter back; an import that started the file anew opened it without
        // one. Either way the filter shows again with the records it now lets through.
        if (filtered && !lExport) applyMainFilter(t);
        if (!lExport) resetMonitorTotals();
        t.setOrder(1);
        t.goTo(recno);
        if (t.eof()) t.goTop();
        if (hBrowse) hBrowse->setFocus();
        if (!lExport) {
            if (MDIALOG) MDIALOG->setTitle(stocktake::mainTitle(settings::INVNAME(), today(), t.recCount()));
            if (hBrowse) hBrowse->refreshAll();
        }
    }
    return changed;
}

}  // namespace korvan
