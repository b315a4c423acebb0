// The main window's button state around dialogs and the status line.
#include "controls/xbpget.h"
#include "frame/didavero.h"
#include "platform/core/codepage.h"
#include "platform/core/number.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/controls.h"
#include "platform/ui/style.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"

namespace korvan {

namespace {

// The field shows the empty search text through its editor, so no key of the editor brings the
// old text back.
void showSearchText(DIDAVERO& app) {
    app.cSeek.clear();
    if (auto* field = dynamic_cast<controls::XBPGET*>(app.seeksle)) field->SETDATA();
}

}  // namespace

void DIDAVERO::BTNDIS() {
    KORVAN_FRAME("DIDAVERO:BTNDIS");
    for (ui::PushButton* b : {delbtn, ortbtn, sumbtn, edibtn, newbtn, korbtn, picbtn})
        if (b) b->setEnabled(false);
    showSearchText(*this);
    if (MDIALOG) MDIALOG->setEnabled(false);
}

void DIDAVERO::BTNENA() {
    KORVAN_FRAME("DIDAVERO:BTNENA");
    for (ui::PushButton* b : {delbtn, korbtn, sumbtn, edibtn, newbtn, picbtn})
        if (b) b->setEnabled(true);
    if (ortbtn) ortbtn->setEnabled(domain::settings::INVLORT());
    showSearchText(*this);
    if (MDIALOG) {
        MDIALOG->setEnabled(true);
        MDIALOG->toFront();
        MDIALOG->setFocus();
    }
}

void DIDAVERO::STATSET() {
    KORVAN_FRAME("DIDAVERO:STATSET");
    db::Table* t = db::find(domain::stocktake::kStocktakingArea);
    const bool onRecord = t && !t->eof();
    if (statsle) {
        statsle->setColorFG(1);
        statsle->setColorBG(ui::color::SystemRows);
    }
    if (onRecord && t->deleted()) {
        if (statsle) {
            statsle->setColorFG(0);
            statsle->setColorBG(3);
            statsle->setCaption(cp(u8"    g e l ö s c h t !"));
        }
        return;
    }
    if (cStatusText.empty() && lagort != 0) cStatusText = cp(u8" Lager-Ort = ") + alltrim(str(lagort, 10));
    if (cStatusText.empty()) cStatusText = cp(u8" Artikel suchen");
    if (picbtn) {
        const Bytes picture = onRecord ? trim(t->get("IBild1").text()) : Bytes();
        const bool present =
            !picture.empty() && fileExists(cp850ToUtf8(trim(domain::settings::INVBMPFAD()) + "\\" + picture));
        picbtn->setFontName(present ? "9.Arial Fett" : "9.Arial");
    }
    if (statsle) statsle->setCaption(cStatusText);
}

}  // namespace korvan
