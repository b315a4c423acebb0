// STAND-INS, see standins.h.
#include "counting/standins.h"

#include "frame/didavero.h"
#include "platform/table/workarea.h"
#include "stocktake/stocktakinglayout.h"

namespace korvan::counting::standins {

// When the mainSearch hook is set, the search is left entirely to it. Otherwise tries orders 1 to
// 6, capped at the table's order count (with 4 orders, 1 to 4). A hit keeps that order and record;
// a miss restores order 1 and the earlier record.
void INVSEEK(DIDAVERO& app, ui::Window* parent, const Bytes& text, ui::Window* field, bool sound) {
    if (mainSearch) {
        mainSearch(app, parent, text, field, sound);
        return;
    }
    if (text.empty()) return;
    db::Table* t = db::find(stocktake::kStocktakingArea);
    if (!t) return;
    const uint32_t before = t->recNo();
    for (int n = 1; n <= 6 && n <= t->orderCount(); ++n) {
        t->setOrder(n);
        if (t->seek(text)) {
            nSeekOrder = n;
            lFound = true;
            return;
        }
    }
    lFound = false;
    nSeekOrder = 1;
    t->setOrder(1);
    t->goTo(before);
}

}  // namespace korvan::counting::standins
