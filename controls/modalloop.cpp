/*
 * Runs the event loop shared by modal dialogs. Each event is taken with the loop's timeout, shown
 * to before, handed on, checked for a close and only then given to step.
 */
#include "controls/modalloop.h"

#include <algorithm>

namespace korvan::controls {

LoopEnd runModal(const std::function<Step(const ui::Event&)>& step, const ModalLoop& how) {
    for (;;) {
        const ui::Event ev = ui::appEvent(how.timeout);
        if (how.before) how.before(ev);
        if (how.deliver) how.deliver(ev);
        else ui::handleEvent(ev);
        // The close is judged before step, so step sees it only with Stays; Nowhere just ends the
        // loop.
        if (ev.code == ui::event::Close && how.close != CloseGoes::Stays) {
            if (how.close == CloseGoes::Back) ui::postAppEvent(ev.code, ev.mp1, ev.mp2, ev.target());
            else if (how.close == CloseGoes::ToAppWindow) ui::postAppEvent(ui::event::Close);
            return LoopEnd::Closed;
        }
        if (step(ev) == Step::End) return LoopEnd::Stepped;
    }
}

int waitForKey(std::initializer_list<int> keys) {
    int pressed = 0;
    runModal([&](const ui::Event& ev) {
        const int key = ev.key();
        // Events without a key, or with a key not in the list, are handed on and passed over.
        if (key == 0 || std::find(keys.begin(), keys.end(), key) == keys.end()) return Step::Continue;
        pressed = key;
        return Step::End;
    });
    return pressed;
}

}  // namespace korvan::controls
