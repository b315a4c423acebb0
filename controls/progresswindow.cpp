/*
 * Builds and drives the small progress window. open() makes a dialog without system menu or
 * border, shows it, and stacks the step line, the caption and a PROGRESSBAR at y 50, 30 and 10 in
 * its drawing area; it may also declare the caption as the current ProgressCaption. The hooks
 * reach step(), restart() and advance(), which touch a control only while its pointer is set.
 * close() drops the caption scope, then removes the bar and the dialog and clears the pointers.
 */
#include "controls/progresswindow.h"

#include "controls/dialogframe.h"
#include "controls/mainplace.h"
#include "platform/ui/controls.h"

namespace korvan::controls {

namespace {
// Item i of an array value as an int; a value that is not an array, or is too short, gives 0, so
// an unrecorded frame reads as all zeros.
int element(const Value& a, size_t i) { return a.isArray() && a.items().size() > i ? int(a.items()[i].num()) : 0; }
}  // namespace

MainWindowFrame mainWindowFrame() {
    return {element(asyspos, 0), element(asyspos, 1), element(asysize, 0), element(asysize, 1)};
}

ui::Point overMainWindow(ui::Size size, int below) {
    const MainWindowFrame main = mainWindowFrame();
    // Example: main window at x 100, 800 wide and 600 high, window 320 by 100, below 0: x = 100 +
    // 240 = 340, y = (600 + 100) / 2 = 350; main.y takes no part.
    return {main.x + (main.width - size.width) / 2, (main.height + size.height) / 2 + below};
}

void ProgressWindow::open(const ProgressLayout& layout) {
    dialog_ = openDialog({.owner = layout.owner,
                          .pos = layout.pos,
                          .size = layout.size,
                          .title = layout.title,
                          .sysMenu = false,
                          .border = 0,
                          .modal = layout.modal,
                          .font = {},
                          .show = false})
                  .dialog;
    // The font is the whole window's here, not only the drawing area's.
    dialog_->setFontName("9.Arial");
    if (!layout.takesFocus) dialog_->setTakesFocus(false);
    // The dialog is made hidden and shown only once its font and focus setting are in place; the
    // controls are then added to the shown dialog.
    dialog_->show();
    ui::Window* area = dialog_->drawingArea();
    stepLine_ = new ui::Static(area, {layout.left, 50}, {layout.width, layout.lineHeight});
    if (!layout.stepFont.empty()) stepLine_->setFontName(layout.stepFont);
    caption_ = new ui::Static(area, {layout.left, 30}, {layout.width, layout.lineHeight});
    if (!layout.captionFont.empty()) caption_->setFontName(layout.captionFont);
    bar_ = new PROGRESSBAR(area, {layout.left, 10}, {layout.width, 16});
    // The bar's own minimum is 0; here it counts from 1, which restart() also goes back to.
    bar_->setMinimum(1);
    bar_->every = layout.every;
    bar_->CREATE();
    // The scope lasts while the window is open, so bars run meanwhile write their captions into
    // this window's caption line.
    if (layout.declaresCaption) scope_ = std::make_unique<ProgressCaption>(caption_);
    dialog_->setFocus();
}

void ProgressWindow::close() {
    // The scope goes first, even when no dialog is open, so no later bar writes into a caption
    // that is about to be destroyed.
    scope_.reset();
    if (!dialog_) return;
    bar_->DESTROY();
    closeDialog(dialog_);
    // The controls went with the dialog; null pointers make step(), restart() and advance() do
    // nothing from here on.
    stepLine_ = caption_ = nullptr;
    bar_ = nullptr;
}

void ProgressWindow::step(std::string_view text) {
    if (stepLine_) stepLine_->setCaption(text);
}

void ProgressWindow::restart(uint32_t maximum) {
    if (!bar_) return;
    bar_->setCurrent(Value(1));
    bar_->setMaximum(double(maximum));
}

void ProgressWindow::advance(uint32_t position) {
    if (bar_) bar_->INCREMENT(double(position));
}

}  // namespace korvan::controls
