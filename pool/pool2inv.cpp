// DIDAVERO:POOL2INV: the menu's import of the whole article pool into the stocktaking file. The
// dialog asks to start, runs importPool and shows the count; the stocktaking file is re-opened at
// the end.
#include <memory>
#include <string>

#include "controls/dialogframe.h"
#include "controls/keyboard.h"
#include "controls/modalloop.h"
#include "controls/progressbar.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"
#include "pool/pool.h"
#include "pool/poolapp.h"

namespace korvan {

namespace {

// Waits after the import: any key, the cancel button (Esc), a posted F2 or a close ends it.
void waitForAnything() {
    // Any key event ends the wait. F2 and Esc are tested on their own because they are the keys
    // the start and cancel buttons post.
    controls::runModal([](const ui::Event& ev) {
        const int key = ev.key();
        if (ev.isKey() || key == ui::key::F2 || key == ui::key::Esc) return controls::Step::End;
        return controls::Step::Continue;
    });
}

}  // namespace

Value PoolApp::POOL2INV() {
    // The main window's buttons stay disabled for the whole run; they are enabled again only in
    // the callback passed to reopenAfterImport at the end.
    shell.BTNDIS();
    if (oSplash) shell.removeSplash();
    // This may be null. The dialog still opens and shows the pool count, but the && stocktaking
    // test below then skips the import.
    db::Table* const stocktaking = domain::stocktake::makeStocktakingCurrent();

    const ui::Size size{450, 260};
    const ui::Size desk = ui::desktopSize();
    // The dialog is centred on the desktop: on a 1024 x 768 desktop it is placed at ((1024-450)/2,
    // (768-260)/2) = (287, 254).
    controls::FramedDialog framed =
        controls::openDialog({.owner = state.mainWindow.MDIALOG,
                              .pos = {(desk.width - size.width) / 2, (desk.height - size.height) / 2},
                              .size = size,
                              .title = cp(u8" Artikelpool in Didavero-Daten übernehmen!"),
                              .taskList = true,
                              .background = -57});
    std::unique_ptr<ui::Dialog> dialog = std::move(framed.dialog);
    ui::Window* area = framed.area;
    auto* start = new ui::PushButton(area, {289, 1}, {150, 22}, cp(u8"Import starten  F2"));
    start->postsKey(ui::key::F2);
    auto* cancel = new ui::PushButton(area, {2, 1}, {150, 22}, cp(u8"Abbruch ESC"));
    cancel->postsKey(ui::key::Esc);
    auto* explanation =
        new ui::Static(area, {0, 170}, {440, 44}, ui::statictype::Text, ui::textopt::Center | ui::textopt::WordBreak);
    explanation->setFontName("8.Arial Fett");
    explanation->setColorFG(9);
    explanation->setCaption(cp(u8"Alle Datensätze aus Artikelpool werden in die Didavero-Datei übernommen.") + "\r" +
                            cp(u8"Vorhandene Datensätze werden nicht überschrieben,") + "\r" +
                            cp(u8"bei Bedarf eventuell vorhandene Didavero vorher löschen.") + "\r");

    // When GHOPEN fails, it has already shown its own message; the block below is skipped and the
    // dialog is destroyed straight away.
    db::Table* const opened = pool::GHOPEN(false) ? db::find(domain::pool::kPoolArea) : nullptr;
    if (opened) {
        db::Table& p = *opened;
        const uint32_t count = p.recCount();
        auto* info =
            new ui::Static(area, {0, 100}, {440, 16}, ui::statictype::Text, ui::textopt::Center | ui::textopt::VCenter);
        info->setFontName("9.Arial Fett");
        info->setColorFG(10);
        info->setCaption(cp(u8"Artikelpool mit ") + std::to_string(count) +
                         cp(u8" Sätzen wird in Didavero übernommen!"));
        auto* caption = new ui::Static(area, {30, 50}, {390, 16});
        controls::ProgressCaption captionScope(caption);
        // The bar runs from the pool's record count down to nothing, and the import callback moves
        // it by record number.
        auto* bar = controls::startProgressBar(area, {10, 30}, {420, 16}, double(count), 10);
        dialog->setFocus();

        // Only F2 or Esc ends this wait. In either case the start button is disabled afterwards
        // and cancel is relabelled, so a second import cannot start from this dialog.
        const int key = controls::waitForKey({ui::key::F2, ui::key::Esc});
        controls::DELKEY();
        start->setEnabled(false);
        cancel->setCaption(cp(u8"beenden  ESC"));
        // Esc, or a missing stocktaking table, leaves the dialog without importing anything.
        if (key == ui::key::F2 && stocktaking) {
            info->setCaption(cp(u8"Daten werden importiert ..."));
            const domain::pool::PoolImport r =
                domain::pool::importPool(p, *stocktaking, domain::settings::INVLQLM(), lagort,
                                         [bar](uint32_t recno) { bar->INCREMENT(double(recno)); });
            // A failed import has no wait afterwards, because the box is the answer. When the
            // status carries failure details, the text says what the stocktaking file holds now
            // (asBefore); otherwise the status text is shown.
            if (!r.status.ok()) {
                info->setCaption(cp(u8"Import wurde abgebrochen !"));
                ui::messageBox(dialog.get(),
                               r.status.failure ? domain::stocktake::brokenImportText(*r.status.failure, r.asBefore)
                                                : r.status.text,
                               cp(u8"Artikelpool Import:"), ui::mb::Ok | ui::mb::IconStop | ui::mb::Foreground);
            } else {
                info->setCaption(std::to_string(r.imported) + cp(u8" Datensätze wurden importiert !"));
                // Only a successful import waits, so that the user can read the count.
                waitForAnything();
            }
        }
        controls::DELKEY();
        // The bar is destroyed while its dialog still exists; the dialog is destroyed next.
        bar->DESTROY();
    }
    dialog->destroy();
    dialog.reset();
    // The open tells what it has to; what is left is where the browse begins.
    static_cast<void>(domain::pool::reopenAfterImport([this] {
        shell.BTNENA();
        stocktake.IVOPEN(state.mainWindow.MDIALOG, false);
    }));
    // The browse is refreshed whether or not an import ran.
    if (state.mainWindow.hBrowse) {
        state.mainWindow.hBrowse->refreshAll();
        state.mainWindow.hBrowse->setFocus();
    }
    return Value();
}

}  // namespace korvan
