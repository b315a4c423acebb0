// DIDAVERO:ISUMMS: the stock sums over the stocktaking file, stored as the monitor totals and shown
// in a small window on request.
#include <memory>

#include "controls/dialogframe.h"
#include "controls/keyboard.h"
#include "controls/progressbar.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stocksums.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/decimal.h"
#include "platform/core/number.h"
#include "platform/core/status.h"
#include "platform/core/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "state/program.h"
#include "stocktake/stocktakeapp.h"

namespace korvan {

namespace st = domain::stocktake;

namespace {

// The monitor shows the totals from now on.
void storeMonitorTotals(StocktakeApp& app, const st::StockTotals& totals) {
    // Value and mean value go to the monitor as doubles, and mond4 takes totals.counts rather than
    // totals.quantity; SETMON comes last so that it sees all four fields.
    app.state.monitor.mond1 = totals.value.toDouble();
    app.state.monitor.mond2 = totals.meanValue.toDouble();
    app.state.monitor.mond3 = totals.noStock;
    app.state.monitor.mond4 = totals.counts;
    app.SETMON();
}

// The result lines of the sums window, the value of the photo bags first when there is one.
void showTotals(ui::Window* drawing, const st::StockTotals& totals, const std::optional<Decimal>& photoBags) {
    // Rows are stacked by y from the bottom. The photo-bag row sits at y 140, so it fits only in
    // the 200-high window that ISUMMS opens when photoBags is set.
    drawing->setColorBG(-57);
    // Each row has a 150-wide label at x 10 and a 140-wide, right-aligned value at x 160. The bold
    // flags let only the photo-bag value stay in the normal font.
    auto row = [&](int y, const Bytes& label, const Bytes& value, bool boldLabel, bool boldValue, int labelAlign) {
        auto* l = new ui::Static(drawing, {10, y}, {150, 16}, ui::statictype::Text, labelAlign);
        l->setCaption(label);
        if (boldLabel) l->setFontName("9.Arial Fett");
        auto* v = new ui::Static(drawing, {160, y}, {140, 16}, ui::statictype::Text, ui::textopt::Right);
        v->setCaption(value);
        if (boldValue) v->setFontName("9.Arial Fett");
    };
    if (photoBags) row(140, cp(u8"Vk. Wert Fototaschen:"), str(*photoBags, 13, 2), true, false, ui::textopt::Right);
    row(110, cp(u8"Warenwert ") + trim(domain::settings::INVWSYM()) + cp(u8" netto: "), str(totals.value, 13, 2), true,
        true, ui::textopt::Left);
    row(80, cp(u8"Wert mittlerer Ek. :"), str(totals.meanValue, 13, 2), true, true, ui::textopt::Left);
    row(50, cp(u8"Gesamtanzahl Artikel:"), str(totals.quantity, 13, 0), true, true, ui::textopt::Left);
    row(20, cp(u8"Artikel ohne Bestand:"), str(totals.noStock, 13, 0), true, true, ui::textopt::Left);
}

}  // namespace

// Nothing is stored while the stocktaking table is not open, so the monitor keeps its old totals.
// The totals are those for the current lagort.
void StocktakeApp::resetMonitorTotals() {
    if (db::Table* t = st::stocktaking()) storeMonitorTotals(*this, st::monitorTotals(*t, lagort));
}

// Returns true on every path. With lNoDialog the sums are still counted and stored, but the window
// closes without showing them or waiting for Esc.
bool StocktakeApp::ISUMMS(std::optional<bool> lNoDialogArg) {
    KORVAN_FRAME("DIDAVERO:ISUMMS");
    const bool lNoDialog = lNoDialogArg.value_or(false);
    // Returns before BTNDIS, so no BTNENA is owed on this path.
    if (!st::stocktaking()) return true;  // nothing to sum while the file is not open
    // The photo bags' value when their file could be read; a file that could not be is said once
    // the sums are shown, as the photo-bag counting says it.
    const st::PhotoBagValue bags = st::photoBagValue(program::startFolder());
    // A photo-bag file that cannot be read leaves photoBags empty and drops its row. Only a
    // failure other than NotFound is reported after the sums are shown.
    const std::optional<Decimal> photoBags = bags.status.ok() ? std::optional<Decimal>(bags.value) : std::nullopt;
    const bool unread = !bags.status.ok() && bags.status.code != Status::Code::NotFound;
    const int height = photoBags ? 200 : 170;

    // Paired with BTNENA after the dialog closes.
    shell.BTNDIS();
    const ui::Size size{320, height};
    auto [dialog, drawing, help] = controls::openDialog(
        {.owner = state.mainWindow.MDIALOG,
         .pos = controls::centredIn(state.mainWindow.MDIALOG, size),
         .size = size,
         .title = cp(u8" Summen Ermittlung:   ") + (domain::settings::INVLORT()
                                                        ? cp(u8" Lager-Ort = ") + std::to_string(long(lagort))
                                                        : cp(u8"ohne Lager-Ort"))});

    auto* heading = new ui::Static(drawing, {10, 50}, {290, 16});
    heading->setCaption(cp(u8"Summen werden ermittelt  ....."));
    auto* oPrgTx = new ui::Static(drawing, {10, 30}, {290, 16});
    controls::ProgressCaption captionScope(oPrgTx);
    controls::PROGRESSBAR* bar = nullptr;
    // The first callback gets the record count and creates the bar, and the second advances it by
    // n. bar stays null until the first callback has run.
    const st::FilterSums sums = st::sumsOfCurrentFilter(
        lagort,
        [&bar, area = drawing, self = dialog.get()](uint32_t records) {
            bar = controls::startProgressBar(area, {10, 10}, {290, 16}, double(records), 100);
            self->setFocus();
        },
        [&bar](uint32_t n) { bar->INCREMENT(double(n)); });
    // The progress widgets are removed before showTotals draws its rows. Without this, the heading
    // at y 50 would overlap the row drawn at y 50.
    if (bar) bar->DESTROY();
    oPrgTx->destroy();
    heading->destroy();
    // Stored even with lNoDialog, so a silent call still refreshes the monitor.
    storeMonitorTotals(*this, sums.totals);

    if (!lNoDialog) {
        showTotals(drawing, sums.totals, photoBags);
        if (unread) ui::messageBox(dialog.get(), bags.status.text, cp(u8"Fehler:"), ui::mb::Ok | ui::mb::IconStop);
        // Blocks until Esc, then falls through to the same teardown as the silent path.
        controls::waitForKey({ui::key::Esc});
    }

    controls::DELKEY();
    controls::closeDialog(dialog);
    shell.BTNENA();
    // Once the dialog is closed, the main browse is redrawn and takes the focus back.
    if (state.mainWindow.hBrowse) {
        state.mainWindow.hBrowse->refreshAll();
        state.mainWindow.hBrowse->setFocus();
    }
    return true;
}

}  // namespace korvan
