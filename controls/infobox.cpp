/*
 * Shows a centred one-line box that closes after a number of passes, a key, a close, or the focus
 * leaving it. runModal waits at most one hundredth of a second for each event, counts the passes
 * and drops every event. Afterwards the window that had the focus gets it back.
 */
#include "controls/infobox.h"

#include <chrono>
#include <thread>

#include "controls/dialogframe.h"
#include "controls/keyboard.h"
#include "controls/modalloop.h"
#include "platform/core/error.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/style.h"
#include "platform/ui/window.h"

namespace korvan::controls {

void CENTERBOX(ui::Window* owner, std::vector<int>& size, std::string_view text, std::optional<int> passes) {
    KORVAN_FRAME("CENTERBOX");
    int left = passes.value_or(50);
    ui::Ref<ui::Window> focus(ui::Window::focusWindow());
    const ui::Size desk = ui::desktopSize();
    if (size.size() < 2) size.resize(2, 0);
    // The caller's vector is changed in place: 8 pixels per character plus 26, so a 20-character
    // text gives width 186, and the height gets 54 more.
    size[0] = int(text.size()) * 8 + 26;
    size[1] += 54;
    const ui::Size box{size[0], size[1]};

    FramedDialog framed = openDialog({.owner = owner,
                                      .pos = {(desk.width - box.width) / 2, (desk.height - box.height) / 2 + 100},
                                      .size = box,
                                      .title = " Info !",
                                      .border = 11,
                                      .font = {}});
    ui::Dialog& dlg = *framed.dialog;
    const ui::Size area = dlg.drawingAreaSize();
    auto* caption = new ui::Static(dlg.drawingArea(), {3, 3}, {area.width - 6, area.height - 6}, ui::statictype::Text,
                                   ui::textopt::Center | ui::textopt::VCenter);
    caption->setCaption(text);
    caption->setFontName("12.System");
    caption->setColorBG(12);
    caption->setColorFG(0);
    dlg.setFocus();
    // Keys typed before the box opened are dropped, so they cannot end it at once.
    DELKEY();

    // One pass per event or per hundredth of a second without one. Events are taken and dropped:
    // nothing else reacts meanwhile. A key, the last pass, the focus leaving the box or, after its
    // pass, a close end it.
    runModal(
        [&](const ui::Event& ev) {
            // A passes value of 0 or less never brings left to exactly 0, so then only a key, a
            // focus change or a close ends the box.
            --left;
            if (left == 0 || ev.code == ui::event::Keyboard) return Step::End;
            ui::Window* now = ui::Window::focusWindow();
            if (now != &dlg && (!now || now->widget() == nullptr || !dlg.widget()->isAncestorOf(now->widget())))
                return Step::End;
            ui::processPaintEvents();
            // Each pass also sleeps 20 ms, so the default 50 passes last at least one second.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return ev.code == ui::event::Close ? Step::End : Step::Continue;
        },
        {.deliver = [](const ui::Event&) {}, .close = CloseGoes::Stays, .timeout = 1});
    dlg.destroy();
    if (ui::Window* f = focus.get()) {
        if (auto* d = dynamic_cast<ui::Dialog*>(f)) d->toFront();
        f->setFocus();
    }
}

}  // namespace korvan::controls
