/*
 * Holds what every list dialog shares: a subclass builds its controls, then calls buildFoot,
 * buildButtonBar and showAtFirstField. runKeys passes the keys to the ListKeys handlers until one
 * ends the loop; the buttons post F2, F3 and Esc, so a click takes the same path as its key.
 * runCount and printStep wrap a count and a print with the caption, the bar and the focus, and
 * runListDialog wraps a whole dialog.
 */
#include "lists/listdialog.h"

#include <string>

#include "controls/keyboard.h"
#include "controls/modalloop.h"
#include "controls/progressbar.h"
#include "controls/sound.h"
#include "platform/core/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"

namespace korvan::lists {

// A child window counts from its own origin; a top-level parent at (100, 50) that is 500 high
// gives (110, 190).
ui::Point ListDialog::belowParentTop(ui::Window* parent) {
    if (!parent) return {10, 0};
    const ui::Point p = parent->parent() ? ui::Point{} : parent->pos();
    return {p.x + 10, p.y + parent->size().height - 360};
}

void ListDialog::buildFoot(ui::Window* area, uint32_t records, const Bytes& caption) {
    line_ = new ui::Static(area, {0, 66}, {310, 2}, ui::statictype::RaisedLine);
    caption_ = new ui::Static(area, {5, 47}, {300, 16}, ui::statictype::Text, ui::textopt::Center);
    caption_->setCaption(caption);
    progress_ = new controls::PROGRESSBAR(area, {5, 30}, {300, 16});
    progress_->setCurrent(Value(1));
    progress_->every = 10;
    // The bar starts at 1, steps every 10, and its maximum is the file's record count.
    progress_->setMaximum(double(records));
    progress_->CREATE();
}

void ListDialog::buildButtonBar(ui::Window* area, const Bytes& startCaption, StartSide side) {
    const int startX = side == StartSide::Left ? 2 : 208;
    const int cancelX = side == StartSide::Left ? 208 : 2;
    startButton_ = new ui::PushButton(area, {startX, 2}, {100, 25}, startCaption);
    startButton_->postsKey(ui::key::F2);
    countButton_ = new ui::PushButton(area, {104, 2}, {102, 25}, cp(u8"Sätze zählen F3"));
    countButton_->postsKey(ui::key::F3);
    cancelButton_ = new ui::PushButton(area, {cancelX, 2}, {100, 25}, "Abbruch   ESC");
    cancelButton_->postsKey(ui::key::Esc);
}

void ListDialog::showAtFirstField() {
    oDlg_->show();
    oDlg_->setFocus();
    nav.position = 1;
    nav.ARTEDIT(1, 1);
}

std::function<void(double)> ListDialog::barStep() const {
    // The lambda holds the bar, not this, and the bar must outlive the count.
    controls::PROGRESSBAR* bar = progress_;
    return [bar](double n) { bar->INCREMENT(n); };
}

std::function<void(uint32_t)> ListDialog::takenStep() const {
    // The rule over the caption takes the running record count (a text control of its own kind).
    auto* line = dynamic_cast<ui::Static*>(line_);
    return [line](uint32_t n) {
        if (line) line->setCaption("Satz " + std::to_string(n));
    };
}

void ListDialog::runCount(const std::function<void()>& takeOver, const std::function<Bytes()>& count, bool lockButton) {
    progress_->setCurrent(Value(1));
    progress_->every = 10;
    caption_->setCaption(cp(u8"zähle Auswahl ..."));
    if (lockButton) countButton_->setEnabled(false);
    takeOver();
    Bytes answer;
    {
        controls::ProgressCaption scope(caption_);
        answer = count();
    }
    // The answer goes into the caption only after the progress scope has closed.
    caption_->setCaption(answer);
    if (lockButton) countButton_->setEnabled(true);
    // Keys typed while the count ran are dropped, then the focus goes back to the control at
    // nav.position.
    controls::DELKEY();
    nav.ARTEDIT(1, nav.position);
}

void ListDialog::runKeys(const ListKeys& keys) {
    controls::ProgressCaption scope(caption_);
    controls::runModal([&](const ui::Event& ev) {
        const int key = ev.key();
        if (key == ui::key::Enter) {
            if (keys.enter) keys.enter();
        } else if (key == ui::key::F3) {
            if (keys.count) keys.count();
        } else if (key == ui::key::F2) {
            // An empty start, or one that answers true, ends the loop; false keeps it running. Any
            // key other than these four continues it.
            if (!keys.start || keys.start()) return controls::Step::End;
        } else if (key == ui::key::Esc) {
            return controls::Step::End;
        }
        return controls::Step::Continue;
    });
}

void ListDialog::printStep(const std::function<void()>& print) {
    controls::PLAYSOUND(0);
    print();
    // Only a holder that get() still returns gets the focus back.
    if (ui::Window* holder = nav.focusHolder.get()) holder->setFocus();
}

void ListDialog::printSelection(PrintModule& module, const ListHooks& hooks, domain::lists::Records& records,
                                int copies, const std::function<void(int)>& copiesLeft) {
    printList(oDlg_.get(), module, hooks, records, copies, copiesLeft);
}

void runListDialog(const std::function<void()>& run) {
    // The focus window is remembered before the dialog runs and is given back only if get() still
    // returns it; the keys left over from the dialog are dropped first.
    ui::Ref<ui::Window> focus(ui::Window::focusWindow());
    run();
    controls::DELKEY();
    if (ui::Window* f = focus.get()) f->setFocus();
}

}  // namespace korvan::lists
