// DIDAVERO:LSELECT: the dialog in which the supplier filter is chosen. One click on an entry
// chooses it and re-opens the stocktaking file under it; Esc removes the filter.
#include "counting/lselect.h"

#include <memory>

#include "controls/dialogframe.h"
#include "controls/keyboard.h"
#include "counting/countingapp.h"
#include "domain/counting/article.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/openfiles.h"
#include "platform/core/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"

namespace korvan {

namespace counting {

void ISELECT(ui::ListBox& list, ui::Static* control) {
    const int marked = list.selected();
    if (marked <= 0) return;
    const Bytes text = list.item(marked);
    if (control) control->setCaption(text);
    domain::settings::setINVCFILTER(Value(text));
}

}  // namespace counting

Value CountingApp::LSELECT() {
    KORVAN_FRAME("DIDAVERO:LSELECT");
    domain::stocktake::showAllSuppliers();

    // 260 pixels wide, not 240: beside the window's icon and close button the window manager's
    // title font needs that room for " Filter nach Lieferant wählen" ("Filter na...t wählen").
    const ui::Size size{260, 480};
    auto [dialog, drawing, help] = controls::openDialog({.owner = state.mainWindow.MDIALOG,
                                                         .pos = controls::centredIn(state.mainWindow.MDIALOG, size),
                                                         .size = size,
                                                         .title = cp(u8" Filter nach Lieferant wählen"),
                                                         .icon = 0,
                                                         .font = "8.Arial"});

    auto* cancelBtn = new ui::PushButton(drawing, {0, 0}, {94, 20}, cp(u8"Abbruch ESC"));
    cancelBtn->postsKey(ui::key::Esc);
    auto* list = new ui::ListBox(drawing, {1, 20}, {230, 425});
    list->setTabStop(false);
    ui::Dialog* self = dialog.get();
    bool chosen = false;
    auto choose = [this, list, self, &chosen](int) {
        counting::ISELECT(*list, state.mainWindow.fsle);
        if (state.mainWindow.fsle) state.mainWindow.fsle->setCaption(domain::settings::INVCFILTER());
        // One Enter for the loop, however many marks and selections arrive before it is taken.
        if (!chosen) ui::postAppEvent(ui::key::Enter, {}, {}, self);
        chosen = true;
    };
    list->onItemMarked = choose;
    list->onItemSelected = choose;
    const ArrayRef entries = domain::settings::INVAFILTER();
    if (entries->size() > 2)
        for (const Value& e : *entries)
            if (e.isText() && !e.text().empty()) list->addItem(e.text());
    controls::DELKEY();
    dialog->setFocus();

    bool cancelled = false;
    const controls::LoopEnd end = controls::runModal(
        [&](const ui::Event& ev) {
            const int key = ev.key();
            if (key == ui::key::Enter) {
                // Enter with nothing marked (also in an empty list) leaves the dialog open.
                if (list->selected() <= 0) {
                    chosen = false;
                    return controls::Step::Continue;
                }
                domain::settings::setINVCFILTER(Value(list->item(list->selected())));
                dialog->hide();
                hooks.OPEN();
                return controls::Step::End;
            }
            cancelled = key == ui::key::Esc;
            return cancelled ? controls::Step::End : controls::Step::Continue;
        },
        {.close = controls::CloseGoes::Nowhere});
    if (cancelled || end == controls::LoopEnd::Closed) {
        // Closing the window is taken as Esc: the choice is cancelled and the filter removed.
        domain::stocktake::showAllSuppliers();
        domain::settings::setINVCFILTER(Value(cp(u8"Alle Datensätze")));
        if (state.mainWindow.fsle) state.mainWindow.fsle->setCaption(domain::settings::INVCFILTER());
    }

    controls::closeDialog(dialog);
    domain::stocktake::showFromTop();
    if (state.mainWindow.hBrowse) {
        state.mainWindow.hBrowse->refreshCurrent();
        state.mainWindow.hBrowse->setFocus();
    }
    return {};
}

}  // namespace korvan
