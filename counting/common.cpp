// What every counting dialog shares: the messages of refused counts, storing a change with the
// monitor, the placement and the routing of keys. The record work is domain/counting/article.h,
// the arithmetic of a count the count module's (domain/stocktake/count.h).
#include <QThread>
#include <algorithm>

#include "controls/sound.h"
#include "counting/counting.h"
#include "counting/countingapp.h"
#include "platform/core/codepage.h"
#include "platform/core/decimal.h"
#include "platform/core/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"
#include "pool/pool.h"

namespace korvan::counting {

// Shows the message for a refusal and hands the refusal back unchanged, so callers can test it in
// the same expression. A refusal whose message text is empty shows nothing. TooLarge also plays
// sound 0 before the box.
domain::count::Refusal tellRefusal(ui::Window* owner, domain::count::Refusal refusal) {
    const domain::counting::RefusalMessage message = domain::counting::countRefusalMessage(refusal);
    if (message.text.empty()) return refusal;
    if (refusal == domain::count::Refusal::TooLarge) controls::PLAYSOUND(0);
    ui::messageBox(owner, message.text, message.title, ui::mb::Ok | ui::mb::IconQuestion);
    return refusal;
}

// Answers true for a successful status without any box; otherwise it shows the status text under
// the label message title with a stop icon and answers false.
bool tellFailure(ui::Window* owner, const Status& status) {
    if (status.ok()) return true;
    ui::messageBox(owner, status.text, domain::counting::labelMessageTitle(), ui::mb::Ok | ui::mb::IconStop);
    return false;
}

// Stores a count change with the monitor totals taken from the application state. shown() writes
// them back only when the store changed them. A failed status is reported over the main dialog,
// but the outcome is returned either way.
domain::count::Outcome storeChange(CountingApp& app, const domain::count::Fields& fields,
                                   const domain::count::Change& change) {
    AppMonitor monitor(app);
    const domain::counting::MonitorFeed feed = monitor.feed();
    const domain::counting::Stored stored = domain::counting::storeCount(fields, change, feed.totals, feed.history);
    monitor.shown(stored);
    tellFailure(app.state.mainWindow.MDIALOG, stored.status);
    return stored.outcome;
}

// mond1 and mond2 are held as doubles and rebuilt as decimals at the most field decimals; mond3
// and mond4 are taken as they are, and amond is the history.
AppMonitor::AppMonitor(CountingApp& app)
    : app_(app),
      // The totals are kept as the doubles nearest to the exact sums: their shortest texts are those sums.
      totals_{Decimal::ofDouble(app.state.monitor.mond1, Decimal::kMaxFieldDecimals),
              Decimal::ofDouble(app.state.monitor.mond2, Decimal::kMaxFieldDecimals), app.state.monitor.mond3,
              app.state.monitor.mond4},
      history_(app.state.monitor.amond) {}

// Nothing is written back or redisplayed when the store left the monitor alone; otherwise all four
// totals go back to the state before SETMON repaints.
void AppMonitor::shown(const domain::counting::Stored& stored) {
    if (!stored.monitorChanged) return;
    app_.state.monitor.mond1 = totals_.value.toDouble();
    app_.state.monitor.mond2 = totals_.meanValue.toDouble();
    app_.state.monitor.mond3 = totals_.noStock;
    app_.state.monitor.mond4 = totals_.counts;
    app_.SETMON();
}

// The hook captures app by reference, so app must outlive the returned hooks. When AUTONEW fails
// the hook answers false with no sound. On success the browse is stabilised and sound 0 plays
// twice, 50 ms apart.
domain::counting::ScanHooks scanHooks(CountingApp& app) {
    domain::counting::ScanHooks hooks;
    hooks.createFromPool = [&app](const Bytes& code) {
        if (!pool::AUTONEW(code)) return false;
        if (app.state.mainWindow.hBrowse) app.state.mainWindow.hBrowse->stabilize();
        controls::PLAYSOUND(0);
        pause(50);
        controls::PLAYSOUND(0);
        return true;
    };
    return hooks;
}

// Function-local statics: each list lives for the whole program and is shared by every call.
// Callers clear it before filling it; aeditList holds the count entry's fields and editList the
// article dialogs'.
std::vector<ui::Window*>& aeditList() {
    static std::vector<ui::Window*> list;
    return list;
}

std::vector<ui::Window*>& editList() {
    static std::vector<ui::Window*> list;
    return list;
}

// Blocks the calling (UI) thread for the given time.
void pause(int milliseconds) {
    // Under the test driver nobody sees the pause; the screen has been painted already.
    if (ui::TestDriver::active()) return;
    QThread::msleep(unsigned(milliseconds));
}

// Centres on the application window, else on the main dialog, else on the desktop. The window's
// position is added only when it has no parent; a child window is centred from (0, 0). Example: a
// 400 x 260 box on an 800 x 600 top-level window at (100, 50) lands at (300, 220).
Placement centred(int width, int height) {
    ui::Window* w = ui::appWindow();
    if (!w && theApp) w = theApp->mainWindow.MDIALOG;
    const ui::Size s = w ? w->size() : ui::desktopSize();
    const ui::Point p = w && !w->parent() ? w->pos() : ui::Point{};
    return {p.x + (s.width - width) / 2, p.y + (s.height - height) / 2};
}

}  // namespace korvan::counting

namespace korvan::counting {

// A key aimed at a window outside own goes to fallback instead of its target. Other events, and
// every event when fallback is null, get the normal handling.
void handleRouted(const ui::Event& ev, const std::vector<ui::Window*>& own, ui::Window* fallback) {
    if (ev.isKey() && fallback) {
        ui::Window* target = ev.target();
        if (std::find(own.begin(), own.end(), target) == own.end()) {
            fallback->handleEvent(ev.code, ev.mp1, ev.mp2);
            return;
        }
    }
    ui::handleEvent(ev);
}

controls::ModalLoop routedTo(std::vector<ui::Window*> own, ui::Window* fallback) {
    controls::ModalLoop how;
    // own is moved into the deliver function, which keeps its own copy for the whole loop.
    how.deliver = [own = std::move(own), fallback](const ui::Event& ev) { handleRouted(ev, own, fallback); };
    how.close = controls::CloseGoes::ToAppWindow;
    return how;
}

}  // namespace korvan::counting

#include "controls/fieldeditor.h"
#include "controls/xbpget.h"
#include "platform/ui/keys.h"

namespace korvan::counting {

// Only the navigation keys and F2 settle a typed number; any other key returns at once. Only an
// editable XBPGET is touched, and its field is marked editable before the number is settled.
void settleTypedNumber(ui::Window* field, int key) {
    switch (key) {
    case ui::key::Tab:
    case ui::key::Down:
    case ui::key::Up:
    case ui::key::PgUp:
    case ui::key::PgDn:
    case ui::key::F2: break;
    default: return;
    }
    auto* e = dynamic_cast<controls::XBPGET*>(field);
    if (!e || !e->editable()) return;
    e->field().editable = true;
    e->field().settleTypedNumber();
}

}  // namespace korvan::counting
