// The main window's button state around dialogs and the status line.
#include "controls/xbpget.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "frame/didavero.h"
#include "platform/core/codepage.h"
#include "platform/core/number.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/controls.h"
#include "platform/ui/style.h"

namespace korvan {

namespace {

// The field shows the empty search text through its editor, so no key of the editor brings the
// old text back.
void showSearchText(DIDAVERO& app) {
    // cSeek is cleared whatever type the field has; only an XBPGET field is told to show it again,
    // and any other search field keeps its shown text.
    app.mainSearch.cSeek.clear();
    if (auto* field = dynamic_cast<controls::XBPGET*>(app.mainSearch.seeksle)) field->SETDATA();
}

}  // namespace

void DIDAVERO::BTNDIS() {
    KORVAN_FRAME("DIDAVERO:BTNDIS");
    // Seven buttons go off, the location button among them; a null entry is skipped.
    for (ui::PushButton* b : {mainWindow.delbtn, mainWindow.ortbtn, mainWindow.sumbtn, mainWindow.edibtn,
                              mainWindow.newbtn, mainWindow.korbtn, mainWindow.picbtn})
        if (b) b->setEnabled(false);
    showSearchText(*this);
    if (mainWindow.MDIALOG) mainWindow.MDIALOG->setEnabled(false);
}

void DIDAVERO::BTNENA() {
    KORVAN_FRAME("DIDAVERO:BTNENA");
    // Six buttons come back on without condition; the location button is left out here because its
    // state follows the INVLORT setting.
    for (ui::PushButton* b : {mainWindow.delbtn, mainWindow.korbtn, mainWindow.sumbtn, mainWindow.edibtn,
                              mainWindow.newbtn, mainWindow.picbtn})
        if (b) b->setEnabled(true);
    if (mainWindow.ortbtn) mainWindow.ortbtn->setEnabled(domain::settings::INVLORT());
    showSearchText(*this);
    if (mainWindow.MDIALOG) {
        mainWindow.MDIALOG->setEnabled(true);
        mainWindow.MDIALOG->toFront();
        mainWindow.MDIALOG->setFocus();
    }
}

void DIDAVERO::STATSET() {
    KORVAN_FRAME("DIDAVERO:STATSET");
    db::Table* t = db::find(domain::stocktake::kStocktakingArea);
    const bool onRecord = t && !t->eof();
    if (mainWindow.statsle) {
        // The normal colours are set on every call, so the colours of a deleted record's notice do
        // not remain once another record is shown.
        mainWindow.statsle->setColorFG(1);
        mainWindow.statsle->setColorBG(ui::color::SystemRows);
    }
    if (onRecord && t->deleted()) {
        if (mainWindow.statsle) {
            mainWindow.statsle->setColorFG(0);
            mainWindow.statsle->setColorBG(3);
            mainWindow.statsle->setCaption(cp(u8"    g e l ö s c h t !"));
        }
        return;
    }
    // The status text is filled only while it is empty, so once set it stays until other code
    // clears it; a nonzero lagort gives the location text, otherwise the search hint is used.
    if (cStatusText.empty() && lagort != 0) cStatusText = cp(u8" Lager-Ort = ") + alltrim(str(lagort, 10));
    if (cStatusText.empty()) cStatusText = cp(u8" Artikel suchen");
    if (mainWindow.picbtn) {
        const Bytes picture = onRecord ? trim(t->get("IBild1").text()) : Bytes();
        // The picture button turns bold only when the record names a picture and that file exists
        // in the picture folder; off a record its font is always plain.
        const bool present =
            !picture.empty() && fileExists(filePath(domain::settings::INVBMPFAD(), picture).u8string());
        mainWindow.picbtn->setFontName(present ? "9.Arial Fett" : "9.Arial");
    }
    if (mainWindow.statsle) mainWindow.statsle->setCaption(cStatusText);
}

}  // namespace korvan
