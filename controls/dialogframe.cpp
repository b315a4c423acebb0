/*
 * Turns a DialogFrame description into a live dialog and ends it again. openDialog creates the
 * dialog, applies each setting and returns it together with its drawing area and any help label,
 * which the caller keeps. closeDialog, called directly or through closeOnExit, unlinks that label
 * before it destroys the dialog.
 */
#include "controls/dialogframe.h"

#include "controls/help.h"
#include "platform/ui/events.h"

namespace korvan::controls {

FramedDialog openDialog(const DialogFrame& frame) {
    FramedDialog out;
    out.dialog = std::make_unique<ui::Dialog>(nullptr, frame.owner, frame.pos, frame.size);
    ui::Dialog& dlg = *out.dialog;
    dlg.setTitle(frame.title);
    if (frame.icon != 0) dlg.setIcon(frame.icon);
    dlg.setTaskList(frame.taskList);
    dlg.setSysMenu(frame.sysMenu);
    dlg.setMinButton(false);
    dlg.setMaxButton(false);
    dlg.setBorder(frame.border);
    dlg.setModalState(frame.modal);
    if (!frame.helpTopic.empty()) {
        // The returned FramedDialog owns the label; the dialog only receives a raw pointer to it.
        out.help = makeHelpLabel(IHELPOBJ(), frame.helpTopic);
        dlg.setHelpLink(out.help.get());
    }
    out.area = dlg.drawingArea();
    if (!frame.font.empty()) out.area->setFontName(frame.font);
    if (frame.background) out.area->setColorBG(*frame.background);
    if (frame.show) dlg.show();
    return out;
}

ui::Point centredIn(const ui::Window* owner, ui::Size size) {
    const ui::Size outer = owner ? owner->size() : size;
    // A dialog stands on the desktop: over an owner on the desktop it counts from the owner's place.
    const ui::Point at = owner && !owner->parent() ? owner->pos() : ui::Point{};
    // Example: an owner at {100, 50} sized 400x300 and a dialog of 200x100 give {100 + 100, 50 +
    // 100} = {200, 150}.
    return {at.x + (outer.width - size.width) / 2, at.y + (outer.height - size.height) / 2};
}

void closeDialog(std::unique_ptr<ui::Dialog>& dialog) {
    if (!dialog) return;
    dialog->setHelpLink(nullptr);
    dialog->destroy();
    dialog.reset();
}

ScopeExit closeOnExit(std::unique_ptr<ui::Dialog>& dialog) {
    // The lambda holds a reference, so the pointer must outlive the returned ScopeExit.
    return ScopeExit([&dialog] { closeDialog(dialog); });
}

}  // namespace korvan::controls
