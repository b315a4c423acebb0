// Dialog loops over the application queue, written the way the program's dialogs write them: take
// the next event, let its target handle it, then look at the key.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"
#include "support.h"

using namespace korvan;
using namespace korvan::ui;
using korvan::ui::testing::settle;

namespace {

struct Trace {
    std::vector<std::string> lines;
    void add(std::string s) { lines.push_back(std::move(s)); }
};

// The inner dialog: an entry field and a button "beenden ESC" that posts Esc. Ends on Esc (typed
// or from the button) and on the close event, which it posts again without target. Enter records
// what the field showed at that moment.
void innerDialog(Window* owner, Trace& t) {
    Dialog dlg(nullptr, owner, {200, 200}, {300, 120});
    dlg.setTitle("Innen:");
    dlg.setModalState(modal::AppModal);
    auto* edit = new SingleLineEdit(dlg.drawingArea(), {10, 50}, {120, 20});
    auto* esc = new PushButton(dlg.drawingArea(), {10, 4}, {100, 22}, "beenden ESC");
    esc->postsKey(key::Esc);
    dlg.show();
    edit->setFocus();
    t.add("inner open");
    for (;;) {
        const Event ev = appEvent();
        handleEvent(ev);
        if (ev.code == event::Close) {
            postAppEvent(event::Close);
            t.add("inner close");
            return;
        }
        const int k = ev.key();
        if (k == key::Esc) {
            t.add(ev.code == event::Keyboard ? "inner esc key" : "inner esc button");
            return;
        }
        if (k == key::Enter) t.add("inner enter " + edit->text());
    }
}

// The outer dialog: F3 opens the inner dialog inside its own loop; Esc or close end it.
void outerDialog(Window* owner, Trace& t) {
    Dialog dlg(nullptr, owner, {100, 100}, {400, 200});
    dlg.setTitle("Aussen:");
    dlg.setModalState(modal::AppModal);
    auto* field = new SingleLineEdit(dlg.drawingArea(), {10, 100}, {120, 20});
    dlg.show();
    field->setFocus();
    for (;;) {
        const Event ev = appEvent();
        handleEvent(ev);
        if (ev.code == event::Close) {
            postAppEvent(event::Close);
            t.add("outer close");
            return;
        }
        const int k = ev.key();
        if (k == key::Esc) {
            t.add("outer esc");
            return;
        }
        if (k == key::F3) {
            innerDialog(&dlg, t);
            field->setFocus();
        }
    }
}

PushButton* findButton(std::string_view caption) {
    for (Dialog* d : Dialog::visibleDialogs())
        if (auto* w = dynamic_cast<PushButton*>(TestDriver::findByCaption(*d, caption))) return w;
    return nullptr;
}

Dialog* findDialog(std::string_view title) {
    for (Dialog* d : Dialog::visibleDialogs())
        if (d->title() == title) return d;
    return nullptr;
}

}  // namespace

TEST(DialogLoop, NestedLoopsEndOnEscOnAButtonPostingEscAndOnClose) {
    struct Case {
        const char* name;
        std::function<void(TestDriver&)> endInner;
        std::function<void(TestDriver&)> endOuter;
        std::vector<std::string> trace;
        bool closeReachesMain;
    };
    const std::vector<Case> cases = {
        {"Esc typed in both",
         [](TestDriver& d) { d.key(key::Esc); },
         [](TestDriver& d) { d.key(key::Esc); },
         {"inner open", "inner enter 4711", "inner esc key", "outer esc"},
         false},
        {"the inner button posts Esc",
         [](TestDriver& d) { d.click(*findButton("beenden ESC")); },
         [](TestDriver& d) { d.key(key::Esc); },
         {"inner open", "inner enter 4711", "inner esc button", "outer esc"},
         false},
        {"the inner close button closes both and reaches the main window",
         [](TestDriver& d) { d.close(*findDialog("Innen:")); },
         nullptr,
         {"inner open", "inner enter 4711", "inner close", "outer close"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dialog mainWin(nullptr, nullptr, {0, 0}, {640, 480});
        mainWin.setTitle("Haupt");
        Window* before = setAppWindow(&mainWin);
        mainWin.show();
        settle();
        TestDriver driver;
        Trace t;
        driver.whenIdle([&] { driver.key(key::F3); });
        // A scanner types the code and Enter into the inner dialog's field.
        driver.whenIdle([&] { driver.scan("4711"); });
        driver.whenIdle([&] { c.endInner(driver); });
        if (c.endOuter) driver.whenIdle([&] { c.endOuter(driver); });
        outerDialog(&mainWin, t);
        EXPECT_EQ(t.lines, c.trace);
        EXPECT_EQ(driver.idleStepsLeft(), 0);
        EXPECT_EQ(driver.dialogTitles(), (std::vector<Bytes>{"Aussen:", "Innen:"}));
        // What is left in the queue is the main window's business.
        std::vector<int> left;
        Window* leftTarget = nullptr;
        while (pendingEvents() > 0) {
            Event ev = appEvent(1);
            if (ev.code == event::Close) leftTarget = ev.target();
            if (ev.code == event::Close || ev.code == event::Keyboard) left.push_back(ev.code);
        }
        if (c.closeReachesMain) {
            EXPECT_EQ(left, std::vector<int>{event::Close});
            EXPECT_EQ(leftTarget, &mainWin);
        } else {
            EXPECT_TRUE(left.empty());
        }
        setAppWindow(before);
    }
}

TEST(DialogLoop, AWaitWithoutInputFailsTheTestInsteadOfHanging) {
    TestDriver driver;
    Dialog dlg(nullptr, nullptr, {100, 100}, {200, 100});
    dlg.show();
    settle();
    EXPECT_THROW(appEvent(), DriverError);
    // A timed wait answers "nothing" at once.
    EXPECT_EQ(appEvent(50).code, event::None);
}

TEST(DialogLoop, TimedWaitAnswersNothingAfterItsTime) {
    settle();
    // 0.1 hundredths is one millisecond; no event arrives, so the wait ends with code None.
    EXPECT_EQ(appEvent(0.1).code, event::None);
    postAppEvent(event::User + 7, 1, 2);
    const Event ev = appEvent(0.1);
    EXPECT_EQ(ev.code, event::User + 7);
    EXPECT_EQ(ev.mp1.num(), 1);
    EXPECT_EQ(ev.mp2.num(), 2);
    EXPECT_EQ(lastAppEvent().code, event::User + 7);
}

TEST(DialogLoop, PeekLeavesTheEventAndADestroyedTargetIsDropped) {
    settle();
    auto dlg = std::make_unique<Dialog>(nullptr, nullptr, Point{100, 100}, Size{200, 100});
    int handled = 0;
    dlg->onClose = [&] { ++handled; };
    postAppEvent(event::Close, {}, {}, dlg.get());
    postAppEvent(event::Close, {}, {}, dlg.get());
    auto peek = nextAppEvent();
    ASSERT_TRUE(peek.has_value());
    EXPECT_EQ(peek->target(), dlg.get());
    EXPECT_EQ(pendingEvents(), 2);
    handleEvent(appEvent(1));
    EXPECT_EQ(handled, 1);
    dlg.reset();
    const Event ev = appEvent(1);
    EXPECT_EQ(ev.code, event::Close);
    EXPECT_EQ(ev.target(), nullptr);
    handleEvent(ev);  // nothing to hand it to
    EXPECT_EQ(handled, 1);
}

TEST(DialogLoop, AppWindowIsTheDefaultTarget) {
    settle();
    Dialog a(nullptr, nullptr, {0, 0}, {200, 100});
    Dialog b(nullptr, nullptr, {0, 0}, {200, 100});
    Window* before = setAppWindow(&a);
    EXPECT_EQ(appWindow(), &a);
    postAppEvent(event::User);
    EXPECT_EQ(setAppWindow(&b), &a);
    postAppEvent(event::User);
    EXPECT_EQ(appEvent(1).target(), &a);
    EXPECT_EQ(appEvent(1).target(), &b);
    setAppWindow(before);
}
