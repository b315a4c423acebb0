// The count correction (DIDAVERO:IVKORR): adds a quantity to IVkor of the current record.
#include <memory>

#include "controls/dialogframe.h"
#include "controls/entryfield.h"
#include "controls/keyboard.h"
#include "controls/xbpget.h"
#include "counting/counting.h"
#include "counting/countingapp.h"
#include "counting/dialogend.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/decimal.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"

namespace korvan {

using domain::counting::iv;

// Asks for a correction for the current record. Enter or PgDn hands it to storeCorrection for the
// record taken here. A refused correction shows its message, resets the field to zero and stays
// open. Esc, a storage failure or a stored correction ends the dialog.
Value CountingApp::IVKORR() {
    KORVAN_FRAME("DIDAVERO:IVKORR");
    if (!db::used(domain::stocktake::kStocktakingArea)) return {};
    // Without a current record there is nothing to correct.
    if (domain::counting::iv().eof()) return {};
    // The quantity lives in a shared value so the field's getter and setter lambdas keep it alive.
    // It starts as zero with two decimals.
    auto menge = std::make_shared<Value>(Value(0.0, 2));
    // The correction belongs to the article the dialog shows: it is checked and stored there,
    // wherever the file stands when it is taken.
    const uint32_t recno = domain::counting::iv().recNo();
    // The field layout is read once; the display and the store use the same layout.
    const domain::count::Fields fields = domain::counting::ivFields();
    // Buttons are disabled and the status line set while the dialog is open; backToBrowse at the
    // end follows it.
    shell.BTNDIS();
    cStatusText = cp(u8" Didavero Korrektur");
    shell.STATSET();
    const counting::Placement at = counting::centred(360, 182);
    // With storage locations enabled the title shows the current lagort number, otherwise the
    // fixed "ohne Lager-Ort" text.
    auto [dlg, area, help] =
        controls::openDialog({.owner = state.mainWindow.MDIALOG,
                              .pos = {at.x, at.y},
                              .size = {360, 182},
                              .title = cp(u8" Didavero Korrektur:   ") +
                                       (domain::settings::INVLORT() ? cp(u8" Lager-Ort = ") + alltrim(str(lagort, 12))
                                                                    : cp(u8"ohne Lager-Ort")),
                              .icon = 0,
                              .background = ui::rgb(160, 255, 255)});
    auto* box = new ui::Static(area, {2, 2}, {346, 152}, ui::statictype::RecessedBox);
    auto* panel = new ui::Static(box, {3, 3}, {340, 146});
    panel->setColorFG(9);
    panel->setColorBG(ui::color::SystemRows);
    db::Table& t = domain::counting::iv();
    // Read only for the display lines: with izaeh 2 the line reads "3." as the count to come. The
    // quantity so far is shown without decimals.
    const domain::count::Quantities held = domain::count::read(t, fields);
    (new ui::Static(panel, {0, 120}, {326, 18}, ui::statictype::Text, ui::textopt::Center))
        ->setCaption(cp(u8"Artikel:   ") + t.get("ARTNUM").text() + "  " +
                     domain::settings::CONV(trim(t.get("ARTBEZ").text())));
    (new ui::Static(panel, {0, 95}, {326, 18}, ui::statictype::Text, ui::textopt::Center))
        ->setCaption(alltrim(str(held.izaeh + Decimal::whole(1), 12)) +
                     cp(u8".  Zählung      bisher  gezählte  Menge  = ") + str(held.effective(), 8, 0));
    (new ui::Static(panel, {0, 10}, {326, 18}, ui::statictype::Text, ui::textopt::Center))
        ->setCaption("Korrektur der Eingabe-Menge reduziert den Bestand");
    (new ui::Static(panel, {90, 55}, {60, 18}))->setCaption("Korrektur:");
    // DECPICT is the quantity picture. The buffer holds nine characters, the value is
    // right-aligned, and SETDATA shows the zero from the link.
    auto* field = new controls::XBPGET(panel, {150, 55}, {75, 20});
    field->Picture = domain::counting::DECPICT();
    field->field().bufferLength = 9;
    field->field().alignment = 2;
    field->setFontName("9.Fixedsys");
    field->dataLink = {[menge] { return *menge; }, [menge](const Value& v) { *menge = v; }};
    field->CREATE();
    field->SETDATA();
    field->setFocus();
    const std::vector<ui::Window*> own{field};

    controls::runModal(
        [&](const ui::Event& ev) {
            const int key = ev.key();
            if (key == ui::key::Esc) return controls::Step::End;
            // Only Esc, Enter and PgDn act; every other key stays with the field.
            if (key != ui::key::Enter && key != ui::key::PgDn) return controls::Step::Continue;
            *menge = field->GETDATA();
            // The correction exactly as the field shows it.
            const domain::counting::Corrected corrected =
                domain::counting::storeCorrection(recno, fields, domain::counting::typedQuantity(field->buffer()));
            // A storage failure has already been shown and ends the dialog without looking at the
            // outcome.
            if (!counting::tellFailure(dlg.get(), corrected.status)) return controls::Step::End;
            const domain::count::Outcome& outcome = corrected.outcome;
            // The refused correction is discarded: the field goes back to zero with the cursor at
            // its start in insert mode, and the posted Home key puts the cursor there again once
            // the field handles it.
            if (!outcome.stored()) {
                const domain::counting::RefusalMessage message =
                    domain::counting::correctionRefusalMessage(outcome.refused);
                ui::messageBox(dlg.get(), message.text, message.title, ui::mb::Ok | ui::mb::IconQuestion);
                *menge = Value(0.0, 2);
                field->SETDATA();
                field->HOME();
                controls::setInsertMode(true);
                field->setFocus();
                ui::postAppEvent(ui::event::Keyboard, Value(ui::key::Home), {}, field);
                return controls::Step::Continue;
            }
            return controls::Step::End;
        },
        counting::routedTo(own, field));
    controls::closeDialog(dlg);
    counting::backToBrowse(*this);
    return {};
}

// Asks for a new storage location number and stores it in the global lagort. Enter is refused
// while the number is zero; Esc ends without reading the field.
Value CountingApp::LAGERORT() {
    KORVAN_FRAME("DIDAVERO:LAGERORT");
    const ui::Size desk = ui::desktopSize();
    shell.BTNDIS();
    cStatusText = " Lager-Ort Eingabe";
    shell.STATSET();
    // Centred on the desktop, not on the main dialog: on 1920 x 1080 the 180 x 120 dialog sits at
    // (870, 480).
    auto [dlg, area, help] = controls::openDialog({.owner = state.mainWindow.MDIALOG,
                                                   .pos = {(desk.width - 180) / 2, (desk.height - 120) / 2},
                                                   .size = {180, 120},
                                                   .title = "Lager-Ort Eingabe",
                                                   .icon = 0,
                                                   .helpTopic = "invent1.html#lort"});
    auto* box = new ui::Static(area, {2, 2}, {166, 90}, ui::statictype::RecessedBox);
    auto* panel = new ui::Static(box, {1, 1}, {164, 88});
    panel->setColorFG(9);
    auto* old = new ui::Static(panel, {1, 60}, {150, 18}, ui::statictype::Text, ui::textopt::Center);
    old->setFontName("9.Arial Fett");
    old->setCaption(" Lager-Ort bisher = " + alltrim(str(lagort, 12)));
    (new ui::Static(panel, {7, 20}, {105, 18}))->setCaption(" Lager-Ort Nr. neu:");
    auto* field = new controls::XBPGET(panel, {112, 20}, {40, 20});
    // Up to three digits fit the picture and buffer.
    field->Picture = "999";
    field->field().bufferLength = 3;
    field->setFontName("9.Fixedsys");
    // The getter starts the field empty rather than showing the old number. The setter takes a
    // number as it is, or else the value of the trimmed text.
    field->dataLink = {[] { return Value(Bytes()); },
                       [](const Value& v) { lagort = v.isNumber() ? v.num() : val(alltrim(v.text())).num(); }};
    field->CREATE();
    field->setFocus();
    controls::setInsertMode(true);
    field->HOME();
    field->SETDATA();
    const std::vector<ui::Window*> own{field};
    controls::runModal(
        [&](const ui::Event& ev) {
            if (!ev.isKey()) return controls::Step::Continue;
            const int key = ev.key();
            if (key == ui::key::Esc) return controls::Step::End;
            if (key != ui::key::Enter) return controls::Step::Continue;
            // GETDATA runs the setter, so lagort is already changed when the zero test runs.
            field->GETDATA();
            if (lagort == 0) {
                ui::messageBox(dlg.get(), cp(u8"Lagerort muß angegeben werden!"),
                               "Lagerort:", ui::mb::Ok | ui::mb::IconQuestion);
                field->setFocus();
                return controls::Step::Continue;
            }
            return controls::Step::End;
        },
        counting::routedTo(own, field));
    controls::closeDialog(dlg);
    // Undoes the dialog's setup: status line cleared, pending keys dropped, buttons enabled again,
    // focus back on the browse if there is one.
    cStatusText.clear();
    shell.STATSET();
    controls::DELKEY();
    shell.BTNENA();
    if (state.mainWindow.hBrowse) state.mainWindow.hBrowse->setFocus();
    return {};
}

}  // namespace korvan
