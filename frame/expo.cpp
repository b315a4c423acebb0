// DIDAVERO:EXPO: the exchange file from the main window, its buttons off while it runs, the supplier
// filter and the row shown again afterwards.
#include "domain/exchange/exchangerun.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "exchange/exchange.h"
#include "frame/didavero.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/window.h"

namespace korvan {

bool DIDAVERO::EXPO(bool lExport) {
    KORVAN_FRAME("DIDAVERO:EXPO");
    const uint32_t recno =
        db::used(domain::stocktake::kStocktakingArea) ? db::area(domain::stocktake::kStocktakingArea).recNo() : 0;
    const bool filtered = domain::stocktake::filterOn();
    BTNDIS();
    const bool changed = exchange::INVEXPO(lExport);
    BTNENA();
    // The runs gave the filter back; an import that started the file anew opened it without one.
    // Either way the filter shows again with the records it now lets through.
    const std::optional<domain::exchange::ShownAgain> shown =
        domain::exchange::showStocktakingAgain(recno, filtered && !lExport);
    if (!shown) return changed;
    if (!lExport) resetMonitorTotals();
    if (mainWindow.hBrowse) mainWindow.hBrowse->setFocus();
    if (!lExport) {
        exchange::showChangedFile(mainWindow.MDIALOG, mainWindow.fsle, *shown);
        if (mainWindow.hBrowse) mainWindow.hBrowse->refreshAll();
    }
    return changed;
}

}  // namespace korvan
