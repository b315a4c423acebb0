#include "extras/password.h"

#include <memory>
#include <optional>
#include <thread>

#include "controls/keyboard.h"
#include "controls/modalloop.h"
#include "extras/environment.h"
#include "extras/globals.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"
#include "platform/ui/style.h"
#include "platform/ui/window.h"

namespace korvan::extras {

namespace {

constexpr int kOkEvent = ui::key::Enter;  // the OK button's pseudo-event, taken as the key Enter
constexpr int kLength = 9;                // characters the entry takes

// The window's background: element 9 of _aColors, an RGB triple; the dialog colour without one.
std::optional<int> background() {
    const Value* colors = memvars().find("_aColors");
    if (!colors || !colors->isArray() || colors->items().size() < 9) return std::nullopt;
    const Value& triple = colors->items()[8];
    if (!triple.isArray() || triple.items().size() < 3) return std::nullopt;
    const Array& c = triple.items();
    return ui::rgb(int(c[0].num()), int(c[1].num()), int(c[2].num()));
}

// The master password, empty when there is none.
Bytes masterPassword() {
    const Value list = globalVar("_GL_PASW");
    if (!list.isArray() || list.items().empty()) return {};
    return trim(list.items()[0].text());
}

}  // namespace

bool PASSWORD(std::string_view given, std::string_view prompt, ui::Window* owner) {
    const ui::Ref<ui::Window> focus(ui::Window::focusWindow());
    if (isEmptyText(given)) return true;

    const Bytes title = isEmptyText(prompt) ? cp(u8"für Zugang ist Passwort erforderlich") : Bytes(prompt);
    Bytes typed = space(kLength);
    bool granted = false;

    ui::Window* app = ui::appWindow();
    if (!owner) owner = app;
    const ui::Point appPos = app ? app->pos() : ui::Point{};
    const ui::Size appSize = app ? app->size() : ui::desktopSize();
    const ui::Point at{(appSize.width - 280) / 2 + appPos.x, (appSize.height - 100) / 2 + appPos.y + 100};

    auto dlg = std::make_unique<ui::Dialog>(nullptr, owner, at, ui::Size{280, 100});
    bool end = false;
    dlg->setBorder(11);
    dlg->setTitle(title);
    dlg->setMaxButton(false);
    dlg->setMinButton(false);
    dlg->setSysMenu(true);
    dlg->setTaskList(true);
    dlg->onClose = [&end] { end = true; };
    dlg->setFontName("8.Helv.normal");
    ui::DrawingArea* area = dlg->drawingArea();
    area->setFontName("8.Helv.normal");
    if (auto bg = background()) area->setColorBG(*bg);

    auto* message =
        new ui::Static(area, {8, 35}, {254, 20}, ui::statictype::Text, ui::textopt::Center | ui::textopt::VCenter);
    message->setFontName("9.Arial Fett");
    message->setColorFG(3);
    new ui::Static(area, {8, 5}, {60, 16});
    static_cast<ui::Static*>(area->children().back().get())->setCaption("Password:");
    auto* entry = new ui::SingleLineEdit(area, {70, 4}, {70, 22});
    // The entry shows the start value without its blanks, so that all 9 places take typed characters.
    entry->dataLink = {[&typed] { return Value(trim(typed)); }, [](const Value&) {}};
    entry->setTabStop(true);
    entry->setBufferLength(int(typed.size()));
    entry->setPassword(true);
    entry->setData();
    auto* ok = new ui::PushButton(area, {150, 4}, {100, 22}, "OK Enter");
    ok->setTabStop(true);
    ok->onActivate = [ok] {
        const ui::Event& ev = ui::lastAppEvent();
        ui::postAppEvent(kOkEvent, ev.mp1, ev.mp2, ok);
    };

    const ScopeExit teardown([&dlg, &focus] {
        controls::DELKEY();
        dlg.reset();
        controls::DELKEY();
        if (ui::Window* w = focus.get()) w->setFocus();
    });

    // Not modal: this loop takes the events of every window until the question is answered.
    dlg->show();
    entry->setFocus();
    // A close request is handed to its window and taken: closing this window ends the question
    // (its close callback sets the end flag), closing another one does not.
    controls::ModalLoop how;
    how.close = controls::CloseGoes::Nowhere;
    while (!end) {
        controls::runModal(
            [&](const ui::Event& ev) {
                const int key = ev.key();
                if (key == ui::key::Esc) {
                    typed = space(kLength - 1);
                    end = true;
                } else if (key == kOkEvent) {
                    typed = alltrim(entry->text());
                    end = true;
                }
                return end ? controls::Step::End : controls::Step::Continue;
            },
            how);
    }

    const Bytes master = masterPassword();
    granted = typed == given || (!master.empty() && typed == master);
    typed.assign(typed.size(), ' ');
    if (!granted) {
        message->setCaption("Zugang abgewiesen, Passwort falsch!");
        ui::processPaintEvents();
        if (extrasEnv().passwordRefusalPause) extrasEnv().passwordRefusalPause(std::chrono::seconds(2));
        else std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    return granted;
}

}  // namespace korvan::extras
