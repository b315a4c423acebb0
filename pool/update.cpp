// The pool update's window: its steps, its messages and the wait at the end around the
// window-free run (domain/pool/poolupdate.h).
#include "pool/update.h"

#include "controls/modalloop.h"
#include "controls/progresswindow.h"
#include "domain/settings/settings.h"
#include "platform/core/codepage.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"
#include "pool/pool.h"

namespace korvan::pool {

// ---- The window

namespace {

// The update's window: the step line, the caption and the bar.
struct UpdateWindow : controls::ProgressWindow {
    void open(const Bytes& package) {
        ProgressWindow::open({.owner = nullptr,
                              .pos = controls::overMainWindow({320, 105}, 0),
                              .size = {320, 105},
                              .title = cp(u8" QLM Update ") + package,
                              .left = 5,
                              .width = 300,
                              .lineHeight = 18,
                              .stepFont = "8.Arial",
                              .captionFont = "9.Arial",
                              .every = 10});
    }
    domain::pool::UpdateHooks hooks() {
        domain::pool::UpdateHooks h;
        h.step = [this](std::string_view text) { step(text); };
        h.start = [this](uint32_t maximum) {
            controls::PROGRESSBAR* b = bar();
            if (!b) return;
            b->setMinimum(1);
            b->every = 100;
            b->setMaximum(double(maximum));
            b->INCREMENT(1);
        };
        h.advance = [this](uint32_t position) { advance(position); };
        h.installed = [this] { close(); };
        // The update's pool is the distributor's with the program's own orders.
        h.switchOn = [] {
            domain::settings::setINVGHART(Value(true));
            domain::settings::setINVINDEX(Value(true));
        };
        h.openPool = [](bool rebuild) { return GHOPEN(rebuild); };
        return h;
    }
};

// Only the user ends the wait: a key, a mouse click or the window's close button. Focus changes,
// repaints and other events the program makes itself while the message is shown do not.
bool madeByUser(const ui::Event& ev) {
    switch (ev.code) {
    case ui::event::Keyboard:
    case ui::event::LbClick:
    case ui::event::LbDblClick:
    case ui::event::RbDown:
    case ui::event::RbUp: return true;
    default: return false;
    }
}

void waitForUser() {
    controls::runModal(
        [](const ui::Event& ev) { return madeByUser(ev) ? controls::Step::End : controls::Step::Continue; },
        {.close = controls::CloseGoes::Nowhere});
}

}  // namespace

bool QLM01IFS(const Bytes& package) {
    const ui::Ref<ui::Window> focus(ui::Window::focusWindow());
    const Bytes title = cp(u8"QLM Update:");
    if (!domain::settings::INVLQLM()) {
        ui::messageBox(ui::appWindow(), cp(u8"Ein Update-Paket kann nur in den Artikelpool QLMDBF übernommen werden!"),
                       title, ui::mb::Ok | ui::mb::IconWarning);
        if (focus) focus->setFocus();
        return true;
    }
    UpdateWindow window;
    window.open(package);
    const domain::pool::UpdateResult r = runPoolUpdate(hostPath(cp850ToUtf8(package)), window.hooks());
    bool wait = true;
    switch (r.outcome) {
    case domain::pool::UpdateOutcome::Installed:
        domain::settings::saveSettings();  // the pool switched on, or off again by an open that failed
        wait = false;
        break;
    case domain::pool::UpdateOutcome::PoolFailed:
        wait = false;  // the pool open has told why
        break;
    case domain::pool::UpdateOutcome::NoFolder:
        ui::messageBox(window.dialog(), domain::pool::updateOutcomeText(r), title,
                       ui::mb::Ok | ui::mb::IconInformation);
        wait = false;  // the box was the answer
        break;
    case domain::pool::UpdateOutcome::NotInstalled:
    case domain::pool::UpdateOutcome::Broken:
        ui::messageBox(window.dialog(), updateOutcomeText(r), title,
                       ui::mb::Ok | ui::mb::IconStop | ui::mb::Foreground);
        wait = false;  // the box was the answer
        break;
    case domain::pool::UpdateOutcome::NoTable:
    case domain::pool::UpdateOutcome::Refused:
    case domain::pool::UpdateOutcome::TooLarge:
    case domain::pool::UpdateOutcome::NotPoolTable:
        ui::messageBox(window.dialog(), updateOutcomeText(r), title, ui::mb::Ok | ui::mb::IconWarning);
        break;
    case domain::pool::UpdateOutcome::Merged: window.step(updateOutcomeText(r)); break;
    }
    if (wait && window.isOpen()) waitForUser();
    window.close();
    if (focus) focus->setFocus();
    return true;
}

}  // namespace korvan::pool
