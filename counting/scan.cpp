// The scan dialog (DIDAVERO:ISCAN) with the lookup of one code (EANSEEK) and the exact lookup per
// storage location (IVSEEK).
#include <memory>

#include "controls/dialogframe.h"
#include "controls/help.h"
#include "controls/routines.h"
#include "controls/sound.h"
#include "controls/xbpget.h"
#include "counting/counting.h"
#include "frame/didavero.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "platform/ui/window.h"
#include "pool/pool.h"
#include "settings/settings.h"
#include "stocktake/stocktakinglayout.h"

namespace korvan {

using counting::iv;

Value DIDAVERO::IVSEEK(Value cCode) {
    KORVAN_FRAME("DIDAVERO:IVSEEK");
    const Bytes code = cCode.text();
    iv().setOrder(1);
    const Bytes artnum = padr(code, 20);
    if (!iv().seek(code) || iv().get("ARTNUM").text() != artnum) return Value(false);
    if (settings::INVLORT()) {
        const uint32_t first = iv().recNo();
        const double location = iv().get("LAORT").num();
        if (location == 0) {
            iv().put("LAORT", Value(lagort, 0));
        } else if (location != lagort) {
            if (!counting::seekLocationRecord(artnum, lagort)) {
                iv().goTo(first);
                counting::copyForLocation(lagort);
            }
        }
    }
    return Value(true);
}

Value DIDAVERO::EANSEEK(Value cCode) {
    KORVAN_FRAME("DIDAVERO:EANSEEK");
    const Bytes code = cCode.text();
    if (isEmptyText(code)) return {};
    lFound = false;
    lLinked = false;
    nSeekOrder = iv().currentOrder();
    iv().setOrder(1);
    if (IVSEEK(Value(code)).logical()) {
        controls::PLAYSOUND(0);
        lFound = true;
        if (settings::INVEAN2() && trim(code) == trim(iv().get("ARTNUM").text())) {
            const uint32_t rec = iv().recNo();
            const Bytes ean = iv().get("EANCD2").text();
            if (!isEmptyText(ean)) {
                if (iv().seek(padr(ean, 13))) {
                    controls::PLAYSOUND(4);
                    cSeek = padr(ean, 13);
                    lLinked = true;
                } else {
                    iv().goTo(rec);
                }
            }
        }
        nSeekOrder = iv().currentOrder();
    } else if (settings::INVAUTOA() && pool::AUTONEW(code)) {
        if (hBrowse) hBrowse->stabilize();
        controls::PLAYSOUND(0);
        counting::pause(50);
        controls::PLAYSOUND(0);
        IVEDIT();
        counting::countEntryRan = true;
        lFound = true;
    }
    if (!lFound) {
        controls::PLAYSOUND(4);
        if (counting::scanPanel) counting::scanPanel->setColorBG(ui::color::Pink);
        const int answer = ui::messageBox(counting::scanDialog,
                                          cp("Suchbegriff = [") + code + cp("]  nicht gefunden!") + "\r\r" +
                                              cp("wollen sie den Artikel neu anlegen!"),
                                          cp("Artikel Suche:"), ui::mb::YesNo | ui::mb::IconQuestion | ui::mb::DefButton2);
        if (answer == ui::mb::IdYes) {
            IVNEW(Value(code));
            if (iv().eof() && hBrowse) hBrowse->goTop();
        }
        if (counting::scanPanel) counting::scanPanel->setColorBG(ui::color::SystemRows);
    }
    db::select(stocktake::kStocktakingArea);
    iv().setOrder(int(nSeekOrder));
    if (hBrowse) hBrowse->setFocus();
    return {};
}

namespace {

Bytes plainDigits(double n) { return alltrim(str(n, 12)); }

}  // namespace

Value DIDAVERO::ISCAN(Value nMode) {
    KORVAN_FRAME("DIDAVERO:ISCAN");
    const int mode = nMode.num() == 1 ? 1 : 2;
    if (!db::used(stocktake::kStocktakingArea)) return {};
    const int oldOrder = iv().currentOrder();
    const bool oldShow = lshow;

    const counting::Placement at = counting::centred(360, 220);
    auto [dlg, area, help] = controls::openDialog(
        {.owner = MDIALOG,
         .pos = {at.x, at.y},
         .size = {360, 220},
         .title = cp(" Didavero erfassen:        ") +
                  (settings::INVLORT() ? cp(" Lager-Ort = ") + plainDigits(lagort) : cp("ohne Lager-Ort")) + " " +
                  plainDigits(nSeekOrder),
         .icon = 0,
         .background = ui::rgb(160, 255, 255),
         .helpTopic = "invent1.html#erfassen",
         .show = false});

    BTNDIS();
    if (mode == 1) cSeek = iv().eof() ? Bytes() : iv().get("ARTNUM").text();
    cStatusText = cp(" Didavero erfassen");
    STATSET();
    dlg->show();
    auto* box = new ui::Static(area, {2, 2}, {346, 188}, ui::statictype::RecessedBox);
    auto* panel = new ui::Static(box, {1, 1}, {344, 186});
    panel->setColorFG(9);
    panel->setColorBG(ui::rgb(160, 255, 255));

    ui::Dialog* outerDialog = counting::scanDialog;
    ui::Window* outerPanel = counting::scanPanel;
    counting::scanDialog = dlg.get();
    counting::scanPanel = panel;
    ++counting::openDialogs;

    if (mode == 1) {
        const Bytes code = cSeek;
        counting::countEntryRan = false;
        lFound = false;
        EANSEEK(Value(code));
        // The count entry runs on the row whatever the lookup reported (a row without an article
        // number is counted too). An empty file has no row to count; a code the lookup created
        // through the pool has had its count entry already.
        if (!counting::countEntryRan && !iv().eof()) IVEDIT();
    } else {
        const bool autoOn = settings::INVAUTOA();
        auto* label = new ui::Static(panel, {10, 160}, {100, 18});
        label->setCaption("Artikel-Nummer:");
        auto* notice = new ui::Static(panel, {2, 90}, {326, 18}, ui::statictype::Text, ui::textopt::Center);
        notice->setColorFG(10);
        notice->setFontName("9.Arial Fett");
        const Bytes noticeText = cp("automatische Artikel-Neuanlage ist aktiv!");
        notice->setCaption(autoOn ? noticeText : Bytes());
        auto* prompt = new ui::Static(panel, {10, 50}, {326, 18}, ui::statictype::Text, ui::textopt::Center);
        prompt->setCaption(cp("Artikel wählen"));
        auto* field = new controls::XBPGET(panel, {110, 160}, {105, 20});
        field->Picture = "!!!!!!!!!!!!!";
        field->field().bufferLength = 20;
        field->dataLink = {[this] { return Value(alltrim(cSeek)); },
                           [this](const Value& v) { cSeek = alltrim(v.text()); }};
        field->CREATE();
        field->SETDATA();
        field->setFocus();
        const std::vector<ui::Window*> own{field};

        for (;;) {
            const ui::Event ev = ui::appEvent();
            counting::handleRouted(ev, own, field);
            if (ev.code == ui::event::Close) {
                ui::postAppEvent(ui::event::Close);
                break;
            }
            const int key = ev.key();
            if (key == ui::key::Esc) break;
            if (key != ui::key::Enter) continue;

            notice->setCaption("");
            notice->hide();
            label->hide();
            prompt->setCaption("");
            field->GETDATA();
            // The count entry shows its article line where the code field stands: the field makes
            // room until the next code is asked for.
            field->hide();
            counting::countEntryRan = false;
            EANSEEK(Value(cSeek));
            dlg->setFocus();
            if (!lFound) break;
            prompt->hide();
            if (!counting::countEntryRan) {
                if (!iv().eof() && iv().get("ARTNUM").text() == padr(cSeek, 20)) {
                    dlg->setFocus();
                    IVEDIT();
                } else {
                    INVSEEK(MDIALOG, cSeek, seeksle, false);
                    break;
                }
            }
            dlg->setFocus();
            prompt->show();
            label->show();
            field->show();
            notice->show();
            notice->setCaption(settings::INVAUTOA() ? noticeText : Bytes());
            prompt->setCaption(cp("Artikel wählen"));
            cSeek.clear();
            field->SETDATA();
            field->HOME();
            field->setFocus();
        }
    }

    --counting::openDialogs;
    counting::scanDialog = outerDialog;
    counting::scanPanel = outerPanel;
    dlg->setHelpLink(nullptr);
    dlg->destroy();
    dlg.reset();
    cStatusText.clear();
    STATSET();
    controls::DELKEY();
    BTNENA();
    if (db::used(stocktake::kStocktakingArea)) db::area(stocktake::kStocktakingArea).setOrder(oldOrder);
    if (hBrowse) hBrowse->setFocus();
    lshow = oldShow;
    return {};
}

}  // namespace korvan
