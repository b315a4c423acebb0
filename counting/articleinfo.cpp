// The article information and edit dialog of the count entry (DIDAVERO:IVSHOW). Its fields are
// linked to the record of the stocktaking file it opened on.
#include <memory>

#include "controls/dialogframe.h"
#include "controls/entryfield.h"
#include "controls/keyboard.h"
#include "controls/xbpget.h"
#include "counting/articledialog.h"
#include "counting/counting.h"
#include "counting/countingapp.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"
#include "platform/ui/style.h"

namespace korvan {

using domain::counting::iv;

// Shows the current record of the stocktaking file in the eleven-field dialog, read-only or
// editable. A read-only dialog closed with Enter reopens at once as the edit dialog on the same
// record, through the recursive call at the end.
void CountingApp::IVSHOW(bool edit) {
    KORVAN_FRAME("DIDAVERO:IVSHOW");
    // Without an open stocktaking area or a current record there is nothing to show.
    if (!db::used(domain::stocktake::kStocktakingArea) || domain::counting::iv().eof()) return;
    std::vector<ui::Window*>& fields = counting::editList();
    // The shared edit list is cleared here and again after the dialog closes, so it never keeps
    // controls of an earlier or a destroyed dialog.
    fields.clear();
    const ui::Ref<ui::Window> focusedBefore(ui::Window::focusWindow());
    // Taken before anything can move the file: the F2 write and the final repositioning both go
    // back to this record.
    const uint32_t recno = domain::counting::iv().recNo();
    const ui::Size mainSize = state.mainWindow.MDIALOG ? state.mainWindow.MDIALOG->size() : ui::desktopSize();
    const ui::Point mainPos = state.mainWindow.MDIALOG ? state.mainWindow.MDIALOG->pos() : ui::Point{};
    // Centred on the main dialog: an 800 x 600 main dialog at (100, 50) puts the 400 x 260 dialog
    // at (300, 220). Without a main dialog it is centred on the desktop from (0, 0).
    counting::ArticleDialog opened = counting::openArticleDialog(
        *this, {mainPos.x + (mainSize.width - 400) / 2, mainPos.y + (mainSize.height - 260) / 2}, edit);
    std::unique_ptr<ui::Dialog> dlg = std::move(opened.dialog);
    counting::buildArticleFields(
        opened.panel, counting::infoFields(), edit, recno, [this](int key, int n) { EDIT(key, n); }, fields);
    dlg->setFocus();
    if (edit) fields[1]->setFocus();

    int lastKey = 0;
    controls::ModalLoop how;
    if (edit)
        how.before = [](const ui::Event& ev) {
            if (ev.isKey()) counting::settleTypedNumber(ev.target(), ev.key());
        };
    how.close = controls::CloseGoes::ToAppWindow;
    controls::runModal(
        [&](const ui::Event& ev) {
            const int key = ev.key();
            lastKey = key;
            // lastKey keeps the key that ended the loop; an Enter that ends the read-only dialog
            // is what reopens it in edit mode below.
            if (key == ui::key::Enter) {
                if (!edit) return controls::Step::End;
                // The Tab moves on like Enter, whether the field took the Enter itself or not.
                ui::postAppEvent(ui::event::Keyboard, Value(ui::key::Tab), {}, ev.target());
            }
            // In the read-only dialog every key event ends it, so the F2 branch below is reached
            // only when editing.
            if (!edit && (ev.isKey() || key == ui::key::Esc)) return controls::Step::End;
            if (edit && key == ui::key::F2) {
                // The file is put back on the opened record before the fields are written, since
                // the loop may have moved it.
                domain::counting::iv().goTo(recno);
                counting::writeArticleFields(fields);
                return controls::Step::End;
            }
            return key == ui::key::Esc ? controls::Step::End : controls::Step::Continue;
        },
        how);
    // Runs on every way out (F2, Esc, closing), leaving the file on the record the dialog showed.
    domain::counting::iv().goTo(recno);
    fields.clear();
    controls::closeDialog(dlg);
    controls::DELKEY();
    // Only the edit dialog commits. The dialog is already closed, so a failure is shown without an
    // owner.
    if (edit) counting::tellFailure(nullptr, domain::counting::commitStocktaking());
    if (ui::Window* w = focusedBefore.get()) w->setFocus();
    // Focus has been restored first, so the edit dialog records the same earlier window to return
    // to.
    if (!edit && lastKey == ui::key::Enter) IVSHOW(true);
}

}  // namespace korvan
