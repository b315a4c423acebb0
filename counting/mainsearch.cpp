// The main window's quick search (DIDAVERO:INVSEEK): the typed text is sought as the beginning of a
// key in the first six orders of the stocktaking file; the first order with a match stays current.
// A text that matches nowhere leads to the question whether to create the article.
#include <algorithm>

#include "controls/sound.h"
#include "counting/counting.h"
#include "counting/countingapp.h"
#include "counting/dialogend.h"
#include "domain/counting/article.h"
#include "domain/counting/search.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/text.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"

namespace korvan {

namespace {

// The caption of the order field for order n: a blank and the order's display name.
Bytes orderCaption(int n) {
    if (!aSortNames.isArray() || n < 1 || std::size_t(n) > aSortNames.items().size()) return " ";
    return " " + aSortNames.items()[std::size_t(n - 1)].text();
}

}  // namespace

CountingApp& CountingApp::INVSEEK(ui::Window* oParent, const Bytes& cText, ui::Window* oField, bool lSound) {
    KORVAN_FRAME("DIDAVERO:INVSEEK");
    db::Table* t = domain::stocktake::makeStocktakingCurrent();
    if (!t) return *this;
    const uint32_t before = t->recNo();
    nSeekOrder = t->currentOrder();
    // A text of blanks is no search text (it would match the first key of every order).
    if (isEmptyText(cText)) return *this;
    lFound = false;

    // Blanks at the ends are not sought: a blank typed last leaves the text before it matching.
    const int hit = domain::counting::seekFirstSixOrders(*t, trim(cText));
    if (hit) {
        if (lSound) controls::PLAYSOUND(0);
        nSeekOrder = hit;
        lFound = true;
        if (state.mainWindow.indxsle) {
            state.mainWindow.indxsle->setColorBG(ui::color::SystemRows);
            state.mainWindow.indxsle->setCaption(orderCaption(hit));
        }
    } else {
        controls::PLAYSOUND(4);
        if (oField) oField->setColorBG(3);
        const int answer =
            ui::messageBox(oParent,
                           cp(u8"Suchbegriff = [") + cText + cp(u8"]  nicht gefunden!") + "\r\r" +
                               cp(u8"wollen sie den Artikel neu anlegen!"),
                           cp(u8"Artikel Suche:"), ui::mb::YesNo | ui::mb::IconQuestion | ui::mb::DefButton2);
        if (answer == ui::mb::IdYes) {
            IVNEW(Value(cText));
            // The dialog leaves the main window to the one who gave it the number: its mode text
            // goes, the window and its buttons work again. Inside a counting dialog that one
            // gives the main window back when it ends.
            if (counting::openDialogs == 0) counting::backToBrowse(*this);
            if (db::Table* after = db::find(domain::stocktake::kStocktakingArea);
                after && after->eof() && state.mainWindow.hBrowse)
                state.mainWindow.hBrowse->goTop();
        } else {
            // Back to the article number order, on the record the search began on.
            domain::stocktake::backToRecord(before);
            nSeekOrder = 1;
            if (state.mainWindow.indxsle) state.mainWindow.indxsle->setCaption(orderCaption(1));
        }
        if (oField) oField->setColorBG(ui::color::SystemRows);
    }
    if (state.mainWindow.hBrowse) state.mainWindow.hBrowse->refreshAll();
    return *this;
}

}  // namespace korvan
