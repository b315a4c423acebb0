// The loop every dialog runs on: the step sees an event only after its target handled it, a close
// ends the loop and goes where the dialog says, and the teardown guard ends a dialog however its
// scope ends.

#include <functional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "controls/dialogframe.h"
#include "controls/modalloop.h"
#include "drain.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"

using namespace korvan;
using korvan::testsupport::drainEvents;
using namespace korvan::controls;

namespace {

// Four keys are posted to the dialog before the loop starts. The recorded pairs show that each key
// reached onKeyboard before the step saw it, since the handled count is already 1, 2 and 3. The
// step ends on Esc, so 'c' is never taken and must still be the next queued event.
TEST(ModalLoop, TheStepSeesAKeyAfterTheTargetHandledIt) {
    ui::TestDriver driver;
    ui::Dialog dlg(nullptr, nullptr, {0, 0}, {200, 100});
    std::vector<int> handled;
    dlg.onKeyboard = [&](int key) { handled.push_back(key); };
    // Clears events left by earlier tests so the loop's first event is the posted 'a'.
    drainEvents();
    for (int key : {int('a'), int('b'), ui::key::Esc, int('c')})
        ui::postAppEvent(ui::event::Keyboard, Value(key), {}, &dlg);
    std::vector<std::pair<int, size_t>> seen;  // key, keys handled when the step saw it
    const LoopEnd end = runModal([&](const ui::Event& ev) {
        seen.emplace_back(ev.key(), handled.size());
        return ev.key() == ui::key::Esc ? Step::End : Step::Continue;
    });
    EXPECT_EQ(end, LoopEnd::Stepped);
    EXPECT_EQ(seen, (std::vector<std::pair<int, size_t>>{{'a', 1}, {'b', 2}, {ui::key::Esc, 3}}));
    // The key behind the end stays queued for whoever loops next.
    EXPECT_EQ(ui::appEvent(1).key(), 'c');
}

// Each case queues a close for a fresh dialog, and the loop ends with LoopEnd::Closed without ever
// calling the step. What happens to the close afterwards depends on how.close. Back puts it back
// still aimed at the dialog, ToAppWindow puts it back aimed at the application window, and Nowhere
// queues nothing.
TEST(ModalLoop, ACloseEndsTheLoopAndGoesWhereTheDialogSays) {
    ui::TestDriver driver;
    ui::Dialog appWindow(nullptr, nullptr, {0, 0}, {300, 200});
    ui::setAppWindow(&appWindow);
    struct Case {
        const char* name;
        CloseGoes close;
        bool queued;
        bool toDialog;  // the close put back still names the dialog that was closed
    };
    for (const Case& c : std::vector<Case>{{"back", CloseGoes::Back, true, true},
                                           {"to the application window", CloseGoes::ToAppWindow, true, false},
                                           {"nowhere", CloseGoes::Nowhere, false, false}}) {
        SCOPED_TRACE(c.name);
        ui::Dialog dlg(nullptr, nullptr, {0, 0}, {200, 100});
        int closes = 0;
        dlg.onClose = [&] { ++closes; };
        drainEvents();
        driver.close(dlg);
        int steps = 0;
        ModalLoop how;
        how.close = c.close;
        EXPECT_EQ(runModal(
                      [&](const ui::Event&) {
                          ++steps;
                          return Step::Continue;
                      },
                      how),
                  LoopEnd::Closed);
        EXPECT_EQ(steps, 0);
        EXPECT_EQ(closes, 1);  // handed to the dialog once, before the loop ended
        const ui::Event next = ui::appEvent(1);
        EXPECT_EQ(next.code, c.queued ? ui::event::Close : ui::event::None);
        if (c.queued) {
            EXPECT_EQ(next.target(), c.toDialog ? static_cast<ui::Window*>(&dlg) : &appWindow);
        }
    }
    // appWindow is a local of this test, so the application window is reset before it goes out of
    // scope.
    ui::setAppWindow(nullptr);
}

// With CloseGoes::Stays the close is first handed to the dialog, so closes is already 1, and is
// then given to the step like any other event. The loop keeps running through both keys, ends only
// on Esc, and queues no close back.
TEST(ModalLoop, ACloseThatStaysIsHandedOnAndSeenAndTheLoopGoesOn) {
    ui::TestDriver driver;
    ui::Dialog dlg(nullptr, nullptr, {0, 0}, {200, 100});
    int closes = 0;
    dlg.onClose = [&] { ++closes; };
    drainEvents();
    driver.close(dlg);
    ui::postAppEvent(ui::event::Keyboard, Value('a'), {}, &dlg);
    ui::postAppEvent(ui::event::Keyboard, Value(ui::key::Esc), {}, &dlg);
    std::vector<std::pair<int, int>> seen;  // event code, closes handled when the step saw it
    const LoopEnd end = runModal(
        [&](const ui::Event& ev) {
            seen.emplace_back(ev.code, closes);
            return ev.key() == ui::key::Esc ? Step::End : Step::Continue;
        },
        {.close = CloseGoes::Stays});
    EXPECT_EQ(end, LoopEnd::Stepped);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{
                        {ui::event::Close, 1}, {ui::event::Keyboard, 1}, {ui::event::Keyboard, 1}}));
    EXPECT_EQ(closes, 1);
    // Nothing was put back.
    EXPECT_EQ(ui::appEvent(1).code, ui::event::None);
}

// Only one key is queued. With a timeout of 1, each empty wait still calls the step, with an event
// whose code is None. The third call, the second empty one, ends the loop.
TEST(ModalLoop, ATimedWaitGivesTheStepAPassWithoutAnEventWhenNoneCame) {
    ui::TestDriver driver;
    ui::Dialog dlg(nullptr, nullptr, {0, 0}, {200, 100});
    drainEvents();
    ui::postAppEvent(ui::event::Keyboard, Value('x'), {}, &dlg);
    std::vector<int> codes;
    const LoopEnd end = runModal(
        [&](const ui::Event& ev) {
            codes.push_back(ev.code);
            return codes.size() == 3 ? Step::End : Step::Continue;
        },
        {.timeout = 1});
    EXPECT_EQ(end, LoopEnd::Stepped);
    EXPECT_EQ(codes, (std::vector<int>{ui::event::Keyboard, ui::event::None, ui::event::None}));
}

// When before and deliver are set, both see every event in order, and deliver takes the place of
// handing the event to its target, so the dialog's onKeyboard is never called.
TEST(ModalLoop, BeforeAndDeliverReplaceTheHandingOn) {
    ui::TestDriver driver;
    ui::Dialog dlg(nullptr, nullptr, {0, 0}, {200, 100});
    int handled = 0;
    dlg.onKeyboard = [&](int) { ++handled; };
    drainEvents();
    for (int key : {int('x'), ui::key::Enter}) ui::postAppEvent(ui::event::Keyboard, Value(key), {}, &dlg);
    std::vector<int> before, delivered;
    ModalLoop how;
    how.before = [&](const ui::Event& ev) { before.push_back(ev.key()); };
    how.deliver = [&](const ui::Event& ev) { delivered.push_back(ev.key()); };
    runModal([](const ui::Event& ev) { return ev.key() == ui::key::Enter ? Step::End : Step::Continue; }, how);
    EXPECT_EQ(before, (std::vector<int>{'x', ui::key::Enter}));
    EXPECT_EQ(delivered, before);
    EXPECT_EQ(handled, 0);
}

// Both ways open a framed dialog, check that it has a help link, then throw. Afterwards the Ref
// taken to the dialog must be empty and no dialog may remain visible. So the guard, either
// closeOnExit's ScopeExit or OwnedDialog's own teardown, closed the dialog while the exception
// unwound the scope.
TEST(ModalLoop, TheTeardownGuardsEndTheDialogWhenTheScopeIsLeftByAnError) {
    ui::TestDriver driver;
    const DialogFrame frame{.size = {200, 100}, .title = "x", .helpTopic = "help.html#x"};
    struct Way {
        const char* name;
        std::function<void(ui::Ref<ui::Window>&)> failingRun;
    };
    const std::vector<Way> ways = {
        {"closeOnExit",
         [&](ui::Ref<ui::Window>& made) {
             FramedDialog framed = openDialog(frame);
             ScopeExit teardown = closeOnExit(framed.dialog);
             made = ui::Ref<ui::Window>(framed.dialog.get());
             EXPECT_NE(framed.dialog->helpLink(), nullptr);
             throw std::runtime_error("step failed");
         }},
        {"OwnedDialog",
         [&](ui::Ref<ui::Window>& made) {
             OwnedDialog owned;
             owned.open(frame);
             made = ui::Ref<ui::Window>(owned.get());
             EXPECT_NE(owned->helpLink(), nullptr);
             EXPECT_NE(owned.area(), nullptr);
             throw std::runtime_error("step failed");
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ui::Ref<ui::Window> made;
        EXPECT_THROW(way.failingRun(made), std::runtime_error);
        EXPECT_EQ(made.get(), nullptr);
        EXPECT_TRUE(ui::Dialog::visibleDialogs().empty());
    }
}

// now() closes the dialog at once and nulls framed.dialog. The explicit closeDialog on the null
// dialog, and the guard's own run at the closing brace, then have nothing left to close.
TEST(ModalLoop, ClosingADialogEarlyLeavesNothingForTheGuard) {
    ui::TestDriver driver;
    FramedDialog framed = openDialog({.size = {200, 100}, .title = "x"});
    {
        ScopeExit teardown = closeOnExit(framed.dialog);
        teardown.now();
        EXPECT_EQ(framed.dialog, nullptr);
        // A second close, and the guard's own at the end of the scope, find nothing to do.
        closeDialog(framed.dialog);
    }
    EXPECT_EQ(framed.dialog, nullptr);
}

}  // namespace
