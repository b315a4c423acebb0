// The form controller on a real dialog: the focus moves through the queued focus events, keys come
// from the test driver, and refusals sound their tones.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controls/entryfield.h"
#include "controls/xbpget.h"
#include "extras/getcontroller.h"
#include "extras/xbpgetc.h"
#include "platform/core/codepage.h"
#include "platform/core/text.h"
#include "platform/ui/appkeys.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/tabpage.h"
#include "platform/ui/testdriver.h"
#include "support.h"

using namespace korvan;
using namespace korvan::extras;
using korvan::extras::test::waitActive;
namespace key = korvan::ui::key;

namespace {

// Handles every waiting event, window-system input included.
void pump() {
    while (ui::nextAppEvent()) ui::handleEvent(ui::appEvent());
}

// Three text fields and a push button, in this order, on one dialog.
struct Sheet {
    // Declared first, so the test driver is constructed before the dialog and destroyed after it.
    ui::TestDriver driver;
    ui::Dialog dlg{nullptr, nullptr, {100, 100}, {360, 240}};
    // Each field's value lives in a shared Value that the field's dataLink reads and writes, so
    // tests can see what a field stored.
    std::vector<std::shared_ptr<Value>> vars;
    std::vector<XbpGetC*> fields;
    ui::PushButton* button = nullptr;
    int pressed = 0;
    // Each pre and post block call of the fields is recorded here in call order.
    std::vector<std::string> asked;  // "pre A", "post B", ...

    explicit Sheet(bool shown = true) {
        // Overwrite mode for every field, so typing "xy" into "aaaa" gives "xyaa".
        controls::setInsertMode(false);
        ui::Window* area = dlg.drawingArea();
        for (int i = 0; i < 3; ++i) {
            // Field i starts with four copies of 'a' + i: "aaaa", "bbbb", "cccc"; the fields are
            // named A, B and C.
            auto v = std::make_shared<Value>(Value(std::string(4, char('a' + i))));
            auto* f = new XbpGetC(area, {10, 170 - 40 * i}, {120, 22});
            f->dataLink = {[v] { return *v; }, [v](const Value& x) { *v = x; }};
            const std::string name(1, char('A' + i));
            // The blocks capture this and look up refuseEntry and refuseValue when they are
            // called, so a test can set or clear those strings after construction; a field refuses
            // when its letter appears in the string.
            f->preBlock = [this, name](XbpGetC&) {
                asked.push_back("pre " + name);
                return refuseEntry.find(name) == std::string::npos;
            };
            f->postBlock = [this, name](XbpGetC&) {
                asked.push_back("post " + name);
                return refuseValue.find(name) == std::string::npos;
            };
            f->Create();
            vars.push_back(v);
            fields.push_back(f);
        }
        // The button is created after the three fields, so in child order it is the fourth and
        // last focus stop.
        button = new ui::PushButton(area, {200, 10}, {80, 24}, "OK");
        button->onActivate = [this] { ++pressed; };
        // Sheet(false) leaves the dialog hidden so that a modal read can show it itself.
        if (!shown) return;
        dlg.show();
        waitActive(dlg);
    }
    std::string refuseEntry;  // names of the fields that refuse to be entered
    std::string refuseValue;  // names of the fields that refuse their value

    // The field whose editor has the focus ("" when none).
    std::string editing() const {
        // Letters of every field whose editor has the focus; "" while the button or nothing has
        // it.
        std::string out;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i]->editor()->hasFocus()) out += char('A' + i);
        return out;
    }
    std::vector<std::string> tones() const {
        std::vector<std::string> out;
        for (const auto& s : driver.sounds())
            if (s.rfind("tone ", 0) == 0) out.push_back(s.substr(5, s.find(' ', 5) - 5));
        return out;
    }
};

TEST(GetController, CollectsStopsInChildOrderAndLinksTheFields) {
    Sheet s;
    s.fields[2]->setTabStop(false);                             // an edit control becomes a stop all the same
    new ui::Static(s.dlg.drawingArea(), {200, 100}, {80, 20});  // no stop
    XbpGetController ctl(&s.dlg);
    ctl.create();
    EXPECT_TRUE(s.fields[2]->tabStop());
    const auto stops = ctl.focusStops();
    // Three fields and the button are stops; the static control is not.
    ASSERT_EQ(stops.size(), 4u);
    EXPECT_EQ(stops[0], s.fields[0]);
    EXPECT_EQ(stops[3], s.button);
    // The get list holds only the three fields, not the button.
    EXPECT_EQ(ctl.getList().size(), 3u);
    // create sets each field's controller pointer, and destroy clears it again.
    for (auto* f : s.fields) EXPECT_EQ(f->controller, &ctl);
    ctl.destroy();
    for (auto* f : s.fields) EXPECT_EQ(f->controller, nullptr);
}

TEST(GetController, TabEnterAndArrowsWrapAndPassOverHiddenStops) {
    Sheet s;
    XbpGetController ctl(&s.dlg);
    ctl.create();
    // read(1, false) starts the edit on field A and returns without waiting.
    ctl.read(1, false);
    pump();
    ASSERT_EQ(s.editing(), "A");
    struct Step {
        int key;
        const char* editing;  // "" when the button has the focus
    } steps[] = {
        {key::Tab, "B"},     {key::Enter, "C"}, {key::Down, ""},      {key::Tab, "A"},
        {key::ShiftTab, ""}, {key::Up, "C"},    {key::CtrlHome, "A"}, {key::CtrlEnd, ""},
    };
    // From A: Tab to B, Enter to C, Down to the button, Tab wraps to A, Shift+Tab wraps back to
    // the button, Up to C, Ctrl+Home to the first stop and Ctrl+End to the last.
    for (const Step& st : steps) {
        s.driver.key(st.key);
        pump();
        EXPECT_EQ(s.editing(), st.editing) << "after key " << st.key;
    }
    // With B hidden, the moves pass over it in both directions.
    s.fields[1]->hide();
    s.driver.key(key::CtrlHome);
    pump();
    s.driver.key(key::Tab);
    pump();
    EXPECT_EQ(s.editing(), "C");
    s.driver.key(key::ShiftTab);
    pump();
    EXPECT_EQ(s.editing(), "A");
    // Moving between stops sounds no tone.
    EXPECT_TRUE(s.tones().empty());
}

TEST(GetController, EnterOnAButtonPressesItAndStays) {
    Sheet s;
    XbpGetController ctl(&s.dlg);
    ctl.create();
    ctl.read(1, false);
    pump();
    s.driver.key(key::CtrlEnd);
    pump();
    s.driver.key(key::Enter);
    pump();
    // Enter on the button runs its action once, and the focus stays on the button instead of
    // moving on.
    EXPECT_EQ(s.pressed, 1);
    EXPECT_EQ(ui::Window::focusWindow(), s.button);
    EXPECT_EQ(s.editing(), "");
}

TEST(GetController, AFieldThatRefusesEntryIsPassedInTheDirectionOfTravel) {
    struct Case {
        int key;
        const char* from;
        const char* to;
    } cases[] = {{key::Tab, "A", "C"}, {key::ShiftTab, "C", "A"}, {key::Down, "A", "C"}, {key::Up, "C", "A"}};
    for (const Case& c : cases) {
        Sheet s;
        s.refuseEntry = "B";
        XbpGetController ctl(&s.dlg);
        ctl.create();
        // Start on A for the forward keys and on C for the backward ones, so B lies in between
        // either way.
        ctl.read(c.from[0] == 'A' ? 1 : 3, false);
        pump();
        s.driver.key(c.key);
        pump();
        EXPECT_EQ(s.editing(), c.to) << c.key;
        // Passing over a field that refuses entry sounds one 500 tone and sets the exit state to
        // EntryRefused.
        EXPECT_EQ(s.tones(), std::vector<std::string>{"500"}) << c.key;
        EXPECT_EQ(ctl.exitState(), XbpGetController::EntryRefused);
    }
}

TEST(GetController, ARefusedValueBringsTheFocusBackWithoutAskingTheNextField) {
    Sheet s;
    s.refuseValue = "A";
    XbpGetController ctl(&s.dlg);
    ctl.create();
    ctl.read(1, false);
    pump();
    // Overwrite mode turns "aaaa" into "xyaa" before the Tab tries to leave A.
    s.driver.type("xy");
    s.driver.key(key::Tab);
    pump();
    EXPECT_EQ(s.editing(), "A");
    // A refused value sounds a 1000 tone and keeps the focus on A.
    EXPECT_EQ(s.tones(), std::vector<std::string>{"1000"});
    EXPECT_EQ(s.asked, (std::vector<std::string>{"pre A", "post A"}));  // B was not asked
    EXPECT_EQ(s.vars[0]->text(), "xyaa");                               // a refused value has been stored all the same
    EXPECT_EQ(ui::Window::focusWindow(), s.fields[0]);
    // Corrected, the value goes and B is entered.
    s.refuseValue = "";
    // With the refusal cleared, the same Tab now leaves A and enters B.
    s.driver.key(key::Tab);
    pump();
    EXPECT_EQ(s.editing(), "B");
}

TEST(GetController, AKeyTheApplicationBoundRunsBeforeTheNavigation) {
    Sheet s;
    XbpGetController ctl(&s.dlg);
    ctl.create();
    ctl.read(1, false);
    pump();
    std::vector<std::pair<int, ui::Window*>> ran;
    // setAppKeyBlock returns the previous binding, which is restored after the key so later tests
    // do not run this block.
    auto previous = ui::setAppKeyBlock(key::Tab, [&](int k, ui::Window* w) { ran.emplace_back(k, w); });
    s.driver.key(key::Tab);
    pump();
    ui::setAppKeyBlock(key::Tab, previous);
    ASSERT_EQ(ran.size(), 1u);
    // The block gets the window that had the focus, field A, and the Tab it ran for does not move
    // the focus.
    EXPECT_EQ(ran[0].second, s.fields[0]);
    EXPECT_EQ(s.editing(), "A");  // no move
    // The controller does not take F5, which it has no binding for.
    EXPECT_TRUE(ctl.keyboard(key::F5) == false);
}

TEST(GetController, ACloseWhileTheValueIsRefusedIsRefusedAndTheWindowComesBack) {
    Sheet s;
    s.refuseValue = "B";
    int closed = 0;
    s.dlg.onClose = [&] { ++closed; };
    XbpGetController ctl(&s.dlg);
    ctl.create();
    ctl.read(2, false);
    pump();
    s.dlg.setFrameState(1);
    // The driver answers the coming message box with OK in advance, so the refused close does not
    // block the test.
    s.driver.answerMessageBox(ui::mb::IdOk);
    s.driver.key(key::AltF4);
    pump();
    // The refused close never reaches the dialog's own onClose, and exactly one message is shown.
    EXPECT_EQ(closed, 0);
    ASSERT_EQ(s.driver.messages().size(), 1u);
    EXPECT_EQ(s.driver.messages()[0].text,
              cp(u8"Ungültige Daten. Bitte korrigieren bevor das Fenster geschlossen wird."));
    // The frame state set to 1 before the close reads 3 after it.
    EXPECT_EQ(s.dlg.frameState(), 3);
    EXPECT_EQ(s.tones(), std::vector<std::string>{"1000"});
    EXPECT_EQ(s.editing(), "B");
    EXPECT_TRUE(ctl.active());

    // Accepted, the close goes on to the window's own close and the controller lets go.
    s.refuseValue = "";
    // With B's value accepted, the next close runs onClose and ends the controller, which clears
    // every field's controller pointer.
    s.driver.close(s.dlg);
    pump();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(ctl.active());
    for (auto* f : s.fields) EXPECT_EQ(f->controller, nullptr);
}

TEST(GetController, DeactivatingValidatesNothingAndActivatingReturnsToTheField) {
    Sheet s;
    XbpGetController ctl(&s.dlg);
    ctl.create();
    ctl.read(2, false);
    pump();
    // Earlier block calls are cleared so that only calls made while focus is lost and regained are
    // checked below.
    s.asked.clear();
    s.driver.displayFocus(s.dlg, false);
    pump();
    s.button->setFocus();  // another window would take the focus; here a control of ours does
    pump();
    // Losing the focus to another window ends with exit state Return and runs no post block.
    EXPECT_EQ(ctl.exitState(), XbpGetController::Return);
    s.driver.displayFocus(s.dlg, true);
    pump();
    // Activating the dialog again puts the focus back into B, the field that had it.
    EXPECT_EQ(s.editing(), "B");
    EXPECT_EQ(ui::Window::focusWindow(), s.fields[1]);
    for (const auto& a : s.asked) EXPECT_EQ(a.rfind("post", 0), std::string::npos) << a;
    EXPECT_TRUE(s.tones().empty());
}

TEST(GetController, ThePageOfARefusedFieldStaysInFront) {
    ui::TestDriver driver;
    ui::Dialog dlg(nullptr, nullptr, {100, 100}, {360, 240});
    auto* page1 = new ui::TabPage(dlg.drawingArea(), {0, 0}, {340, 200}, "Eins");
    auto* page2 = new ui::TabPage(dlg.drawingArea(), {0, 0}, {340, 200}, "Zwei");
    int ownCallback = 0;
    // Page 2's own callback counts its calls and brings page 2 to front; while the controller is
    // active, activating the tab must not run it.
    page2->onTabActivate = [&] {
        ++ownCallback;
        page2->toFront();
    };
    auto v = std::make_shared<Value>(Value("abcd"));
    auto* f = new XbpGetC(page1, {10, 100}, {120, 22});
    f->dataLink = {[v] { return *v; }, [v](const Value& x) { *v = x; }};
    // f refuses every value, so leaving it always brings the focus back.
    f->postBlock = [](XbpGetC&) { return false; };
    f->Create();
    auto* f2 = new XbpGetC(page1, {10, 50}, {120, 22});
    f2->dataLink = {[v] { return *v; }, [v](const Value& x) { *v = x; }};
    f2->Create();
    auto* g = new XbpGetC(page2, {10, 100}, {120, 22});
    g->dataLink = {[v] { return *v; }, [v](const Value& x) { *v = x; }};
    g->Create();
    dlg.show();
    waitActive(dlg);
    page1->toFront();
    XbpGetController ctl(&dlg);
    ctl.create();
    ctl.read(1, false);
    pump();
    ASSERT_TRUE(f->editor()->hasFocus());
    driver.key(key::Tab);  // to f2: f refuses its value, and the return is pending until f2's entry
    while (ctl.exitState() != XbpGetController::Return && ui::nextAppEvent()) ui::handleEvent(ui::appEvent());
    ASSERT_EQ(ctl.exitState(), XbpGetController::Return);
    // While f's return is pending, activating page 2 leaves page 1 in front and skips page 2's own
    // callback.
    page2->tabActivate();
    EXPECT_TRUE(page1->isInFront());
    EXPECT_FALSE(page2->isInFront());
    EXPECT_EQ(ownCallback, 0);
    pump();
    // Handling the rest of the queue returns the focus to f's editor.
    EXPECT_TRUE(f->editor()->hasFocus());
    ctl.destroy();
    page2->tabActivate();  // the page's own callback is back
    EXPECT_EQ(ownCallback, 1);
    EXPECT_TRUE(page2->isInFront());
}

TEST(GetController, DestroyPutsEveryCallbackBackAndEmptiesAnEntryFieldsSlotMeanwhile) {
    ui::TestDriver driver;
    ui::Dialog dlg(nullptr, nullptr, {100, 100}, {360, 240});
    auto v = std::make_shared<Value>(Value("abcd"));
    auto* entry = new controls::XBPGET(dlg.drawingArea(), {10, 100}, {120, 22});
    entry->dataLink = {[v] { return *v; }, [v](const Value& x) { *v = x; }};
    entry->CREATE();
    auto* button = new ui::PushButton(dlg.drawingArea(), {10, 10}, {80, 24}, "OK");
    std::vector<std::string> calls;
    entry->onKeyboard = [&](int) { calls.push_back("entry"); };
    button->onKeyboard = [&](int) { calls.push_back("button"); };
    dlg.onClose = [&] { calls.push_back("close"); };
    dlg.onSetInputFocus = [&] { calls.push_back("focus"); };
    {
        XbpGetController ctl(&dlg);
        ctl.create();
        // create takes over the entry field's keyboard callback and leaves the button's own in
        // place.
        EXPECT_FALSE(entry->onKeyboard);
        EXPECT_TRUE(button->onKeyboard);
        EXPECT_EQ(ctl.getList().size(), 1u);  // the entry field
        // The entry field and the button are both stops.
        EXPECT_EQ(ctl.focusStops().size(), 2u);
        ctl.destroy();
    }
    // After destroy every callback is the original again: the four calls land in the order entry,
    // button, close, focus.
    entry->onKeyboard(1);
    button->onKeyboard(1);
    dlg.onClose();
    dlg.onSetInputFocus();
    EXPECT_EQ(calls, (std::vector<std::string>{"entry", "button", "close", "focus"}));
}

TEST(GetController, ModalReadRunsUntilAValidCloseAndTheOtherModeOnlyStarts) {
    Sheet s(false);  // the read shows the dialog
    *s.vars[1] = Value("wxyz");
    XbpGetController ctl(&s.dlg);
    ctl.create();
    // An idle step runs inside the modal read's loop: it checks the dialog is application-modal,
    // types "Q" into B and closes.
    s.driver.whenIdle([&] {
        waitActive(s.dlg);
        EXPECT_EQ(s.dlg.modalState(), ui::modal::AppModal);
        s.driver.type("Q");
        s.driver.close(s.dlg);
    });
    // read(2) with its default waits until a valid close, so it returns only after the idle step
    // has run.
    ctl.read(2);
    EXPECT_FALSE(ctl.active());
    EXPECT_EQ(s.dlg.modalState(), ui::modal::Modeless);
    EXPECT_EQ(s.fields[1]->text(), "Qxyz");  // loaded, then edited
    EXPECT_EQ(s.vars[1]->text(), "Qxyz");    // stored by the validation on close
}

TEST(GetController, AModalReadGoesOnAfterARefusedClose) {
    Sheet s(false);
    s.refuseValue = "B";
    XbpGetController ctl(&s.dlg);
    ctl.create();
    s.driver.answerMessageBox(ui::mb::IdOk);
    // The first idle step's close is refused; the second finds the read still running, clears the
    // refusal and closes again.
    s.driver.whenIdle([&] {
        waitActive(s.dlg);
        s.driver.close(s.dlg);
    });
    s.driver.whenIdle([&] {
        EXPECT_TRUE(ctl.active()) << "the refused close leaves the read running";
        EXPECT_EQ(s.driver.messages().size(), 1u);
        s.refuseValue = "";
        s.driver.close(s.dlg);
    });
    ctl.read(2);
    // read returns only after both idle steps have been used up.
    EXPECT_EQ(s.driver.idleStepsLeft(), 0);
    EXPECT_FALSE(ctl.active());
    EXPECT_EQ(s.dlg.modalState(), ui::modal::Modeless);
}

TEST(GetController, ReadWithoutWaitingOnlyStartsAndAStartOutsideTheListDoesNothing) {
    Sheet t;
    XbpGetController other(&t.dlg);
    other.create();
    // A start outside the list neither starts an edit nor loads any field, so B stays empty.
    other.read(99, false);  // outside the list: nothing happens
    pump();
    EXPECT_EQ(t.fields[1]->text(), "");
    other.read(3, false);
    pump();
    EXPECT_EQ(t.editing(), "C");
    // A read starting at C still loads every field, so B shows "bbbb".
    EXPECT_EQ(t.fields[1]->text(), "bbbb");
}

}  // namespace
