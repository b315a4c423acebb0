// The main window's dispatcher: keys, buttons and menu items meet here; typed characters build the
// quick-search text, F11 switches to the Joker search and back.
#include "controls/routines.h"
#include "controls/sound.h"
#include "controls/xbpget.h"
#include "domain/counting/recordedits.h"
#include "frame/commands.h"
#include "frame/didavero.h"
#include "frame/frame.h"
#include "pictures/pictures.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"

namespace korvan {

namespace {

namespace k = ui::key;

constexpr int kArea = stocktake::kStocktakingArea;

void show(ui::Window* field) {
    if (auto* f = dynamic_cast<controls::XBPGET*>(field)) f->SETDATA();
}

void focus(ui::Window* w) {
    if (w) w->setFocus();
}

void selectFirstOrder() {
    if (db::Table* t = db::find(kArea)) {
        db::select(kArea);
        t->setOrder(1);
    }
}

}  // namespace

namespace frame {
bool isSearchCharacter(int key) {
    if (key > 31 && key < 123) return true;
    if (key < 0 || key > 255) return false;
    const Bytes up = upper(Bytes(1, char(key)));
    const unsigned char c = static_cast<unsigned char>(up[0]);
    return c == 0x8E || c == 0x99 || c == 0x9A || c == 0xE1;  // Ä Ö Ü ß
}
}  // namespace frame

void DIDAVERO::HANDLEKEY(int nKey, int nEvent) {
    KORVAN_FRAME("DIDAVERO:HANDLEKEY");
    frame::Commands& svc = frame::commands();

    if (!lSplashGone && (nEvent == ui::event::Keyboard || nEvent == ui::event::LbClick)) {
        lshow = settings::INVLPICT();
        if (psle) psle->setData();
        takeSplashAway(!(nEvent == ui::event::Keyboard && ui::isModifierKey(nKey)));
    }

    KORVAN_LINE();
    switch (nKey) {
    case k::altChar('B'): {
        db::Table* t = counting::currentArticle();
        // The viewer's import dialog is not modal: the browse may move meanwhile, and the name
        // belongs to the article Alt+B was pressed on.
        const uint32_t pressedOn = t ? t->recNo() : 0;
        const Bytes name = pictures::FULLVIEW(trim(t ? t->get("ARTNUM").text() : Bytes()) + ".jpg", false);
        counting::storePictureName(pressedOn, name);
        if (hBrowse) hBrowse->refreshAll();
        return;
    }
    case k::altChar('M'):
        svc.MONITOR(*this);
        if (hBrowse) hBrowse->refreshAll();
        return;
    case k::altChar('F'):
        svc.LSELECT(*this);
        selectFirstOrder();
        if (hBrowse) hBrowse->refreshAll();
        return;
    case k::Esc:
        if (lScanOpen) {
            lScanOpen = false;
            return;
        }
        APPQUIT();
        return;
    case k::F11:
        lJoker = !lJoker;
        JOKSWITCH(lJoker);
        return;
    case k::alt(k::F2):
        lshow = false;
        BTNDIS();
        svc.GHSUCHE(MDIALOG, {}, 0);
        BTNENA();
        lshow = settings::INVLPICT();
        focus(MDIALOG);
        focus(hBrowse);
        return;
    case k::Enter:
        if (joksle && ui::Window::focusWindow() == joksle) {
            if (!trim(cSeek).empty()) svc.JOKSEEK(*this, MDIALOG, cSeek);
            return;
        }
        lScanOpen = true;
        svc.ISCAN(*this, 1);
        focus(MDIALOG);
        return;
    case k::F2:
        lScanOpen = true;
        svc.ISCAN(*this, 2);
        focus(MDIALOG);
        return;
    case k::F3:
        lScanOpen = true;
        svc.SSCAN(*this);
        focus(MDIALOG);
        return;
    case k::F4:
        lScanOpen = true;
        svc.XSCAN(*this);
        focus(MDIALOG);
        return;
    case k::altChar('X'):
        svc.EXTIMPORT(MDIALOG);
        if (hBrowse) hBrowse->refreshAll();
        return;
    case k::alt(k::F5):
        controls::PLAYSOUND(0);
        counting::toggleWebArticle();
        if (hBrowse) {
            hBrowse->refreshCurrent();
            hBrowse->stabilize();
            hBrowse->setFocus();
        }
        return;
    case k::F5:
        lanew = true;
        svc.IVNEW(*this, {}, false);
        focus(MDIALOG);
        return;
    case k::Ins:
        lanew = true;
        svc.IVNEW(*this, {}, true);
        focus(MDIALOG);
        return;
    case k::F6:
        if (settings::INVLORT()) {
            svc.LAGERORT(*this);
            focus(MDIALOG);
        }
        return;
    case k::F7:
        if (settings::INVLORT()) svc.LAGERORT(*this);
        ISUMMS();
        focus(MDIALOG);
        return;
    case k::F8:
        controls::PLAYSOUND(0);
        counting::toggleDeleted();
        if (hBrowse) {
            hBrowse->refreshCurrent();
            hBrowse->stabilize();
            hBrowse->setFocus();
        }
        return;
    case k::F9:
        svc.IVKORR(*this);
        return;
    case k::F12:
        svc.EANFINV(MDIALOG);
        return;
    case k::Backspace:
        if (!cSeek.empty()) cSeek.pop_back();
        if (lJoker) {
            show(joksle);
            focus(joksle);
        } else {
            show(seeksle);
        }
        return;
    case k::Del:
        cSeek.clear();
        if (lJoker) {
            show(joksle);
            focus(joksle);
        } else {
            show(seeksle);
            selectFirstOrder();
            if (hBrowse) hBrowse->refreshAll();
        }
        return;
    default:
        break;
    }

    if (!frame::isSearchCharacter(nKey)) return;
    cSeek = alltrim(cSeek) + upper(Bytes(1, char(nKey)));
    if (lJoker) {
        show(joksle);
        focus(joksle);
        return;
    }
    if (trim(cSeek).empty()) return;
    show(seeksle);
    svc.INVSEEK(*this, MDIALOG, cSeek, seeksle, false);
    // A miss drops the character that spoiled the match. A new-article dialog opened from the miss
    // has emptied the text already: there is nothing left to drop.
    if (!lFound) {
        if (!cSeek.empty()) cSeek.pop_back();
        show(seeksle);
    }
}

void DIDAVERO::JOKSWITCH(bool lOn) {
    KORVAN_FRAME("DIDAVERO:JOKSWITCH");
    lJoker = lOn;
    if (lOn) {
        if (seekbtn) seekbtn->setCaption("Schnellsuche F11");
        if (seegrp) seegrp->hide();
        if (jokst) jokst->setCaption("Joker = [wort1*wort2*wort3) usw.");
        if (jokgrp) jokgrp->show();
        cSeek.clear();
        show(joksle);
        if (hBrowse) hBrowse->deHilite();
        focus(joksle);
        return;
    }
    if (seekbtn) seekbtn->setCaption("Joker F11");
    if (seegrp) seegrp->show();
    if (jokgrp) jokgrp->hide();
    cSeek.clear();
    show(seeksle);
    focus(MDIALOG);
    if (hBrowse) hBrowse->hilite();
    selectFirstOrder();
    if (hBrowse) hBrowse->refreshAll();
}

}  // namespace korvan
