#pragma once
// The loop of a modal dialog. Events reach the program through one queue (platform/ui/events.h):
// the dialog takes the next one, hands it to its target (only then does a typed key reach an edit
// field) and looks at what happened afterwards. A close request of any window ends the dialog; the
// close is put back into the queue, so that the loop that called the dialog (in the end the main
// window's) sees it too. The few windows that end only on their own flag, a pass count or a time
// (the about box, the folder picker, the lock wait, the timed message) let the close stay and wait
// with a timeout where they count time. Dialogs run this loop through runModal instead of writing
// it out, so that no dialog forgets the close or hands a key on too late.

#include <functional>
#include <initializer_list>

#include "platform/ui/events.h"

namespace korvan::controls {

enum class Step { Continue, End };

// What becomes of a close request that ends the loop.
enum class CloseGoes {
    Back,         // put back as it came (same target), for the caller's loop
    ToAppWindow,  // put back as a bare close, which the application window receives
    Nowhere,      // taken by the dialog; the caller does not see it
    Stays,        // handed on like any other event and seen by step; the loop goes on
};

struct ModalLoop {
    // Sees each event before it is handed on (to settle a number typed into a field, to note which
    // field a key was meant for).
    std::function<void(const ui::Event&)> before;
    // Hands the event on; ui::handleEvent when empty. Counting dialogs route stray keys to a field.
    std::function<void(const ui::Event&)> deliver;
    CloseGoes close = CloseGoes::Back;
    // The longest wait for the next event, in hundredths of a second (0: no limit). A wait that runs
    // out gives step an event of code ui::event::None (it has no target, so handing it on does
    // nothing): a timed wait counts its passes in step.
    double timeout = 0;
};

enum class LoopEnd { Stepped, Closed };

// Takes events until step answers End (after the event was handed on) or a window is closed.
// step does not see the close event, unless the close stays (CloseGoes::Stays).
LoopEnd runModal(const std::function<Step(const ui::Event&)>& step, const ModalLoop& how = {});

// Handles events until one of the keys is pressed or a window is closed (the close is put back as
// it came). Answers the key, 0 after a close.
int waitForKey(std::initializer_list<int> keys);

}  // namespace korvan::controls
