/*
 * Locks the current work area's record or table, and opens a waiting dialog only when the first
 * try fails. The dialog retries until the lock holds, Esc is pressed or the passes run out.
 * makeWaitDialog places the dialog over the main window, and waitForLock drives runModal and
 * retries every tenth pass. Both locks then give the focus back to the window that had it. UUNLOCK
 * releases every lock and turns an error into a short wait.
 */
#include "controls/locks.h"

#include <chrono>
#include <string>
#include <thread>

#include "controls/dialogframe.h"
#include "controls/mainplace.h"
#include "controls/modalloop.h"
#include "env/environment.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"

namespace korvan::controls {

namespace {

// 300 passes with a try every tenth make 30 tries; with the 50 ms pause they take at least 15
// seconds.
constexpr int kMaxPasses = 300;
constexpr auto kPassPause = std::chrono::milliseconds(50);

// Position and size of the main window, as start-up records them; the desktop before that.
void mainWindowGeometry(int& x, int& width, int& height) {
    const ui::Size desk = ui::desktopSize();
    const Value& pos = asyspos;
    const Value& size = asysize;
    // x is the first item of asyspos, else 0; width and height come from asysize only when it
    // holds at least two items, else from the desktop.
    x = pos.isArray() && pos.arrayRef() && !pos.items().empty() ? int(pos.items()[0].num()) : 0;
    const bool sized = size.isArray() && size.arrayRef() && size.items().size() >= 2;
    width = sized ? int(size.items()[0].num()) : desk.width;
    height = sized ? int(size.items()[1].num()) : desk.height;
}

struct WaitDialog {
    std::unique_ptr<ui::Dialog> dialog;
    ui::Static* message = nullptr;
};

WaitDialog makeWaitDialog(int width, std::string_view title, int buttonX) {
    int x, mainWidth, mainHeight;
    mainWindowGeometry(x, mainWidth, mainHeight);
    WaitDialog w;
    // The dialog is centred on the main window's width: x 0, main width 1024 and dialog width 370
    // give 327. y is (main height + 100) / 2, so 434 for height 768. It is built hidden and shown
    // once its controls exist.
    w.dialog = openDialog({.pos = {x + mainWidth / 2 - width / 2, (mainHeight + 100) / 2},
                           .size = {width, 100},
                           .title = Bytes(title),
                           .taskList = false,
                           .sysMenu = false,
                           .border = 11,
                           .font = {},
                           .show = false})
                   .dialog;
    ui::Dialog& d = *w.dialog;
    auto* button = new ui::PushButton(d.drawingArea(), {buttonX, 4}, {100, 24}, "Abbruch   ESC");
    // The button posts Esc, so a click ends the loop through the same key test as the key itself.
    button->postsKey(ui::key::Esc);
    auto* message = new ui::Static(d.drawingArea(), {0, 40}, {width - 10, 24}, ui::statictype::Text,
                                   ui::textopt::Center | ui::textopt::VCenter);
    message->setColorFG(2);
    message->setFontName("9.Arial");
    w.message = message;
    d.show();
    d.setFocus();
    return w;
}

// The waiting loop shared by both locks.
bool waitForLock(WaitDialog& w, const std::function<bool()>& tryLock, const std::function<Bytes(int)>& messageText,
                 bool refocus, bool pause) {
    // runModal waits 0.1 hundredths, one millisecond, per event; the close stays, so it is handed
    // on and the wait goes on.
    bool locked = false;
    int pass = 0;
    // One pass per event or per millisecond without one; a close is handed on and waits on.
    controls::runModal(
        [&](const ui::Event& ev) {
            // Esc ends the wait before the pass is counted; locked then still holds the last
            // failed try.
            if (ev.key() == ui::key::Esc) return controls::Step::End;
            ++pass;
            // Every tenth pass shows the try number and retries, so pass 30 shows try 3. A success
            // ends the loop at the end of that pass.
            if (pass % 10 == 0) {
                w.message->setCaption(messageText(pass / 10));
                locked = tryLock();
                if (refocus) w.dialog->setFocus();
            }
            if (auto& observe = env().lockWait) observe({w.dialog.get(), w.message, pass});
            ui::processPaintEvents();
            if (pause) {
                if (env().lockPassPause) env().lockPassPause(kPassPause);
                else std::this_thread::sleep_for(kPassPause);
            }
            // Pass 301 ends the loop once the 30th try, at pass 300, has failed.
            return locked || pass > kMaxPasses ? controls::Step::End : controls::Step::Continue;
        },
        {.close = controls::CloseGoes::Stays, .timeout = 0.1});
    return locked;
}

}  // namespace

bool RECLOCK(std::source_location caller) {
    KORVAN_FRAME("RECLOCK");
    ui::Ref<ui::Window> focus(ui::Window::focusWindow());
    db::Table& table = db::current();
    // This first try has no dialog; when it succeeds, no dialog is shown at all.
    bool locked = table.lockRecord();
    if (!locked) {
        WaitDialog w = makeWaitDialog(370, " Netzwerk Info:   " + str(double(caller.line()), 5), 126);
        const int area = db::select();
        locked = waitForLock(
            w, [&] { return db::current().lockRecord(); },
            [area](int retry) {
                return "Datei " + std::to_string(area) + "  " + std::to_string(retry) +
                       cp(u8". Versuch  Datensatzsperre, zur Zeit nicht möglich ");
            },
            false, true);
        // The dialog goes whatever the outcome; the focus Ref gives nothing when its window is
        // gone, and then no focus is set.
        w.dialog->destroy();
    }
    if (ui::Window* f = focus.get()) f->setFocus();
    return locked;
}

bool FILLOCK() {
    KORVAN_FRAME("FILLOCK");
    ui::Ref<ui::Window> focus(ui::Window::focusWindow());
    bool locked = db::current().lockFile();
    if (!locked) {
        WaitDialog w = makeWaitDialog(340, " Netzwerk Info:", 111);
        locked = waitForLock(
            w, [] { return db::current().lockFile(); },
            [](int retry) { return std::to_string(retry) + cp(u8". Versuch  Dateisperre, zur Zeit nicht möglich "); },
            true, true);
        w.dialog->destroy();
    }
    if (ui::Window* f = focus.get()) f->setFocus();
    return locked;
}

void UUNLOCK() {
    // An error in unlockAll breaks out of the sequence instead of reaching the caller; when
    // sequence reports no release, the routine waits 200 ms before returning.
    ScopedErrorHandler breakOut([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
    bool released = sequence([] {
        if (db::used()) db::current().unlockAll();
    });
    if (!released) std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

}  // namespace korvan::controls
