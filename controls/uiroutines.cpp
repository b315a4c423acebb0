// The routines of routines.h that work with windows, keys and sound.

#include <QFontMetricsF>
#include <QPainter>
#include <chrono>
#include <thread>

#include "controls/dialogframe.h"
#include "controls/modalloop.h"
#include "controls/routines.h"
#include "controls/sound.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"

namespace korvan::controls {

// Throws away the keys waiting in the queue; MOVBROW calls it after each move and CENTERBOX before
// its loop, so keys typed meanwhile are not handled again.
void DELKEY() { ui::clearKeys(); }

// The caption is the trimmed filter plus the count, e.g. 12 records give " (12 Sätze)". When that
// is wider than the label, the name loses characters from its end until the trimmed rest, ".." and
// the count fit. If nothing of the name fits, only ".." and the count are shown. Without a widget
// the width is measured with a default QFont.
void showFilterCount(ui::Static& label, const Bytes& filter, uint32_t records) {
    const Bytes count = " (" + std::to_string(records) + cp(u8" Sätze)");
    const QFont font = label.widget() ? label.widget()->font() : QFont();
    const int width = label.size().width;
    auto fits = [&](const Bytes& text) { return ui::textExtent(text, font).width() <= width; };
    Bytes name = trim(filter);
    if (!fits(name + count)) {
        while (!name.empty() && !fits(trim(name) + ".." + count)) name.pop_back();
        name = trim(name) + "..";
    }
    label.setCaption(name + count);
}

// The box size is written back into `size`, which is padded to two entries first. The width comes
// from the text alone: 8 pixels per character plus 26, so 20 characters give 186. The height is
// the caller's size[1] plus 54. The box is centred across the desktop and placed 100 pixels below
// its vertical centre. Without `passes` the box lasts 50 passes.
void CENTERBOX(ui::Window* owner, std::vector<int>& size, std::string_view text, std::optional<int> passes) {
    KORVAN_FRAME("CENTERBOX");
    int left = passes.value_or(50);
    // The window that had the focus before the box; it gets the focus back after the box is
    // destroyed.
    ui::Ref<ui::Window> focus(ui::Window::focusWindow());
    const ui::Size desk = ui::desktopSize();
    if (size.size() < 2) size.resize(2, 0);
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
    auto* caption = new ui::Static(dlg.drawingArea(), {3, 3}, {area.width - 6, area.height - 6},
                                   ui::statictype::Text, ui::textopt::Center | ui::textopt::VCenter);
    caption->setCaption(text);
    caption->setFontName("12.System");
    caption->setColorBG(12);
    caption->setColorFG(0);
    dlg.setFocus();
    DELKEY();

    // One pass per event or per hundredth of a second without one. Events are taken and dropped:
    // nothing else reacts meanwhile. A key, the last pass, the focus leaving the box or, after its
    // pass, a close end it.
    runModal(
        [&](const ui::Event& ev) {
            // With the 20 ms sleep below, 50 passes keep the box up for at least one second.
            --left;
            if (left == 0 || ev.code == ui::event::Keyboard) return Step::End;
            // A focus window without a widget counts as outside the box and ends the loop.
            ui::Window* now = ui::Window::focusWindow();
            if (now != &dlg && (!now || now->widget() == nullptr || !dlg.widget()->isAncestorOf(now->widget())))
                return Step::End;
            ui::processPaintEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // A close is honoured only after this pass has painted and slept.
            return ev.code == ui::event::Close ? Step::End : Step::Continue;
        },
        {.deliver = [](const ui::Event&) {}, .close = CloseGoes::Stays, .timeout = 1});
    dlg.destroy();
    // A dialog that had the focus is brought to the front before it gets the focus again.
    if (ui::Window* f = focus.get()) {
        if (auto* d = dynamic_cast<ui::Dialog*>(f)) d->toFront();
        f->setFocus();
    }
}

// x is the right end of the text. The width is measured with the painter's font on its device, so
// a 40-pixel text at x 200 starts at 160. y is the baseline.
void GRARIGHTAT(QPainter& surface, int x, int y, std::string_view text) {
    const QString t = ui::qs(text);
    const qreal width = QFontMetricsF(surface.font(), surface.device()).horizontalAdvance(t);
    surface.drawText(QPointF(x - width, y), t);
}

// Only these six keys move the grid; any other key returns at once, without a refresh and with the
// keys left in the queue.
void MOVBROW(int key, ui::Browse& grid) {
    switch (key) {
    case ui::key::Home: grid.goTop(); break;
    case ui::key::End: grid.goBottom(); break;
    case ui::key::Up: grid.up(); break;
    case ui::key::Down: grid.down(); break;
    case ui::key::PgUp: grid.pageUp(); break;
    case ui::key::PgDn: grid.pageDown(); break;
    default: return;
    }
    grid.refreshCurrent();
    grid.stabilize();
    DELKEY();
}

// Blanks are removed and everything from the first comma on is cut off, so only the whole part is
// checked. "1 234 567,89" becomes "1234567": it has 7 characters, so the check gives false, plays
// sound 3 and shows the message.
bool MAXPREIS(ui::Window* owner, std::string_view text) {
    KORVAN_FRAME("MAXPREIS");
    Bytes t;
    for (char c : text)
        if (c != ' ') t += c;
    if (auto comma = t.find(','); comma != Bytes::npos) t.resize(comma);
    bool ok = !(t.size() > 6 || val(t).num() > 999999);
    if (!ok) {
        PLAYSOUND(3);
        ui::messageBox(owner, cp(u8" Maximale Länge mit  [ ") + t + cp(u8" ]  überschritten!"), "Info:",
                       ui::mb::Ok | ui::mb::IconInformation | ui::mb::Foreground);
    }
    return ok;
}

}  // namespace korvan::controls
