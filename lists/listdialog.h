#pragma once
// What the list dialogs share (the stock list dialog, the evaluation list and the extra filter):
// the field navigation, the foot with its rule, progress caption and bar, the button bar of the
// start key (F2), "Sätze zählen F3" and "Abbruch   ESC", the count (F3) under the progress
// caption, the loop over Enter, F2, F3 and Esc, and the print of the selection owned by the
// dialog's window.

#include <cstdint>
#include <functional>
#include <memory>

#include "lists/fieldnavigation.h"
#include "lists/pagerun.h"
#include "lists/printerchoice.h"
#include "platform/core/value.h"
#include "platform/ui/window.h"

namespace korvan::ui {
class PushButton;
class Static;
}  // namespace korvan::ui

namespace korvan::controls {
class PROGRESSBAR;
}

namespace korvan::lists {

// Where the start button (F2) stands in the bar: left (the stock lists) or right (the
// evaluation's dialogs); "Sätze zählen F3" stays in the middle and "Abbruch   ESC" takes the
// other side.
enum class StartSide { Left, Right };

// The keys of a list dialog's loop. `enter` and `count` may be empty; `start` answers whether
// the dialog ends. Esc and the close button end it.
struct ListKeys {
    std::function<void()> enter;
    std::function<void()> count;
    std::function<bool()> start;
};

class ListDialog {
public:
    ListDialog(const ListDialog&) = delete;
    ListDialog& operator=(const ListDialog&) = delete;

    FieldNavigation nav;

    ui::Dialog* window() const { return oDlg_.get(); }
    ui::Static* progressCaption() const { return caption_; }

    // The place of an evaluation dialog: 10 pixels in from the parent's left and 360 below its
    // top (inside the parent when it is a child window).
    static ui::Point belowParentTop(ui::Window* parent);

protected:
    ListDialog() = default;
    ~ListDialog() = default;

    // The foot: a rule at 66, the progress caption (centred, `caption` in it) and the bar whose
    // maximum is `records`.
    void buildFoot(ui::Window* area, uint32_t records, const Bytes& caption = {});
    // The button bar at the bottom of the area, the start button with its caption on `side`.
    void buildButtonBar(ui::Window* area, const Bytes& startCaption, StartSide side);
    // Shows the window and focuses the first control of the navigation.
    void showAtFirstField();

    // F3: the bar from the start, "zähle Auswahl ..." in the caption, the count button locked
    // while it runs (when `lockButton`), the controls taken over, `count` run under the progress
    // caption; its answer goes into the caption, the pending keys are dropped and the focus goes
    // back to the control of the navigation position.
    void runCount(const std::function<void()>& takeOver, const std::function<Bytes()>& count, bool lockButton);
    // What a count gives the bar (the running number) and the rule line ("Satz n").
    std::function<void(double)> barStep() const;
    std::function<void(uint32_t)> takenStep() const;

    // The loop under the progress caption until start ends it, Esc or the close button.
    void runKeys(const ListKeys& keys);

    // F2's print: the sound, `print`, the focus back to the control that held it.
    void printStep(const std::function<void()>& print);
    // The print of the selection owned by the window: printer choice, progress, `copies` copies
    // with the copies field counted down, the record put back.
    void printSelection(PrintModule& module, const ListHooks& hooks, domain::lists::Records& records, int copies,
                        const std::function<void(int)>& copiesLeft = {});

    std::unique_ptr<ui::Dialog> oDlg_;
    ui::Static* caption_ = nullptr;
    ui::Window* line_ = nullptr;
    controls::PROGRESSBAR* progress_ = nullptr;
    ui::PushButton* startButton_ = nullptr;
    ui::PushButton* countButton_ = nullptr;
    ui::PushButton* cancelButton_ = nullptr;
};

// Runs a list dialog: the focus it had before given back and the pending keys dropped afterwards.
void runListDialog(const std::function<void()>& run);

}  // namespace korvan::lists
