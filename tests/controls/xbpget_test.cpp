// XBPGET in a dialog: keys from the queue edit the fields, and the keys a field does not use reach
// the dialog's field navigation.

#include <QApplication>
#include <QMouseEvent>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "controls/xbpget.h"
#include "platform/core/codepage.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"

using namespace korvan;
using namespace korvan::controls;

namespace {

// Getter and setter share one Value through the shared_ptr, which keeps it alive inside the
// lambdas and lets the test read what the field wrote.
ui::DataLink linkTo(std::shared_ptr<Value> v) {
    return {[v] { return *v; }, [v](const Value& x) { *v = x; }};
}

}  // namespace

// Worked from the cases: Enter and Tab go to the next field. Down at the last field stays there
// without wrap and goes to 1 with it. Up at field 1 stays at 1 even with wrap. CtrlA gives the
// current field. Esc and PgDn give 0, meaning no field.
TEST(FieldNavigation, Targets) {
    struct Case {
        int key, n, count;
        bool wrap;
        int target;
    } cases[] = {
        {ui::key::Enter, 1, 3, false, 2}, {ui::key::Tab, 2, 3, false, 3}, {ui::key::Down, 3, 3, false, 3},
        {ui::key::Down, 3, 3, true, 1},   {ui::key::Up, 2, 3, false, 1},  {ui::key::Up, 1, 3, true, 1},
        {ui::key::CtrlA, 2, 3, false, 2}, {ui::key::Esc, 2, 3, true, 0},  {ui::key::PgDn, 1, 3, true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fieldNavigationTarget(c.key, c.n, c.count, c.wrap), c.target) << c.key << " at " << c.n;
}

TEST(XbpgetDialog, EditsByQueuedKeysAndHandsTheRestToTheNavigation) {
    ui::TestDriver driver;
    setInsertMode(false);
    ui::Dialog dlg(nullptr, nullptr, {100, 100}, {300, 150});
    auto price = std::make_shared<Value>(Value(0.0, 2));
    auto name = std::make_shared<Value>(Value("    "));
    std::vector<XBPGET*> edits;
    std::vector<std::pair<int, int>> navigation;  // (key, field)
    // Every key a field passes on is recorded. A target of 0 (Esc, PgDn) moves nothing; any other
    // target takes the focus with its cursor at the start.
    auto navigate = [&](int key, int n) {
        navigation.emplace_back(key, n);
        int target = fieldNavigationTarget(key, n, int(edits.size()), true);
        if (target >= 1) {
            edits[size_t(target - 1)]->setFocus();
            edits[size_t(target - 1)]->HOME();
        }
    };
    for (int i = 0; i < 2; ++i) {
        auto* f = new XBPGET(dlg.drawingArea(), {10, 80 - 40 * i}, {120, 22});
        f->Picture = i == 0 ? "99999.99" : "@!";
        f->dataLink = linkTo(i == 0 ? price : name);
        f->onKeyboard = [&navigate, i](int key) { navigate(key, i + 1); };
        f->CREATE();
        f->SETDATA();
        edits.push_back(f);
    }
    dlg.show();
    edits[0]->setFocus();

    // Expected path: "12" goes into price; Enter is not passed on; Down moves from field 1 to 2;
    // "ab" goes into name as "AB"; Up returns to 1; PgDn and Esc at 1 move nothing.
    driver.type("12");
    driver.key(ui::key::Enter);
    driver.key(ui::key::Down);
    driver.type("ab");
    driver.keys({ui::key::Up, ui::key::PgDn, ui::key::Esc});
    std::vector<int> loopKeys;
    // Stops at Esc, the last queued key, so every queued key goes through handleEvent once.
    for (;;) {
        ui::Event ev = ui::appEvent();
        ui::handleEvent(ev);
        loopKeys.push_back(ev.key());
        if (ev.key() == ui::key::Esc) break;
    }

    EXPECT_EQ(navigation, (std::vector<std::pair<int, int>>{
                              {ui::key::Down, 1}, {ui::key::Up, 2}, {ui::key::PgDn, 1}, {ui::key::Esc, 1}}));
    EXPECT_EQ(loopKeys,
              (std::vector<int>{'1', '2', 13, ui::key::Down, 'a', 'b', ui::key::Up, ui::key::PgDn, ui::key::Esc}))
        << "the dialog's loop still sees every key";
    // Insert mode is off, so "12" overwrites the first two places of the picture's blanks, around
    // its fixed dot.
    EXPECT_EQ(edits[0]->buffer(), "12   .  ");
    EXPECT_EQ(edits[0]->text(), "12   .  ") << "the control shows the editor's buffer";
    EXPECT_EQ(edits[0]->GETDATA().num(), 12.0);
    EXPECT_EQ(price->num(), 12.0);
    EXPECT_EQ(edits[1]->buffer(), "AB  ");
    EXPECT_EQ(name->text(), "    ") << "typing alone never writes the linked value";
    EXPECT_EQ(edits[1]->GETTITLE(), "Eingabe");
    dlg.destroy();
}

// A character the data cannot hold (the euro sign in an article text) is refused where it is typed:
// the beep, the field's hint, the field as it was; the keys after it go on in their order.
TEST(XbpgetDialog, ACharacterTheDataCannotHoldIsRefusedWithABeepAndAHint) {
    // Untypable + 0x20AC queues the euro sign as a character the data's code page lacks. With
    // insert mode on, "5Kg" closes up over it, giving "5Kg   ".
    ui::TestDriver driver;
    setInsertMode(true);
    ui::Dialog dlg(nullptr, nullptr, {100, 100}, {300, 150});
    auto text = std::make_shared<Value>(Value(std::string(6, ' ')));
    auto* f = new XBPGET(dlg.drawingArea(), {10, 80}, {120, 22});
    f->dataLink = linkTo(text);
    f->CREATE();
    f->SETDATA();
    dlg.show();
    f->setFocus();
    std::vector<int> navigation;
    // Set after show and focus, but before any queued key is handled.
    f->onKeyboard = [&navigation](int key) { navigation.push_back(key); };

    driver.type("5");
    driver.key(ui::key::Untypable + 0x20AC);
    driver.type("Kg");
    driver.key(ui::key::Esc);
    for (;;) {
        ui::Event ev = ui::appEvent();
        ui::handleEvent(ev);
        if (ev.key() == ui::key::Esc) break;
    }
    EXPECT_EQ(f->buffer(), "5Kg   ");
    EXPECT_EQ(driver.sounds(), std::vector<std::string>{"beep"});
    ASSERT_EQ(driver.hints().size(), 1u);
    EXPECT_EQ(narrowUtf8(driver.hints()[0]),
              narrowUtf8(u8"Das Zeichen \u20ac kann hier nicht eingegeben werden: der Zeichensatz der Daten kennt es "
                         u8"nicht."));
    EXPECT_EQ(navigation, std::vector<int>{ui::key::Esc}) << "the refused character is no key of the dialog's";
    dlg.destroy();
}

TEST(XbpgetDialog, ControlCharacterPastedIntoAFieldReachesItsKeyboardCallback) {
    ui::TestDriver driver;
    setInsertMode(true);
    ui::Dialog dlg(nullptr, nullptr, {100, 100}, {300, 150});
    auto name = std::make_shared<Value>(Value("      "));
    std::vector<int> passed;
    auto* f = new XBPGET(dlg.drawingArea(), {10, 80}, {120, 22});
    f->Picture = "@!";
    f->dataLink = linkTo(name);
    f->onKeyboard = [&passed](int key) { passed.push_back(key); };
    f->CREATE();
    f->SETDATA();
    dlg.show();
    f->setFocus();

    struct Case {
        const char* clipboard;
        std::vector<int> passed;
        const char* buffer;
    } cases[] = {
        {"ab\rc", {13}, "ABC   "},
        {"a\tb", {9}, "AB    "},
        {"xyz", {}, "XYZ   "},
    };
    // Each case first resets the buffer with SETDATA and HOME. The clipboard is pasted uppercased
    // by "@!". A control character in it (\r as 13, \t as 9) goes to the callback and not into the
    // buffer, and the text after it is still inserted.
    for (const Case& c : cases) {
        passed.clear();
        f->SETDATA();
        f->HOME();
        fieldClipboard().setText(c.clipboard);
        f->KEYBOARD(ui::key::ShiftIns);
        EXPECT_EQ(passed, c.passed) << "pasting " << c.clipboard;
        EXPECT_EQ(f->buffer(), c.buffer) << "pasting " << c.clipboard;
        EXPECT_TRUE(insertMode()) << "insert mode is put back after pasting";
    }
    // A key the field does not use reaches the callback exactly once.
    passed.clear();
    f->KEYBOARD(ui::key::Down);
    EXPECT_EQ(passed, std::vector<int>{ui::key::Down});
    // Insert mode is process-wide; each test sets it at its start.
    setInsertMode(false);
    dlg.destroy();
}

// A number typed over the shown value ("4" over "     0") is the number taken, however the field
// is left: by a key or by a mouse click into another field.
TEST(XbpgetDialog, ANumberTypedOverTheShownValueIsTakenWhicheverWayTheFieldIsLeft) {
    struct Case {
        const char* name;
        int key;  // 0: a mouse click into the second field
    } cases[] = {{"Tab", ui::key::Tab}, {"Down", ui::key::Down},   {"Up", ui::key::Up}, {"PgDn", ui::key::PgDn},
                 {"F2", ui::key::F2},   {"Enter", ui::key::Enter}, {"mouse", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::TestDriver driver;
        setInsertMode(false);
        ui::Dialog dlg(nullptr, nullptr, {100, 100}, {300, 150});
        std::vector<XBPGET*> edits;
        std::vector<std::shared_ptr<Value>> values;
        for (int i = 0; i < 2; ++i) {
            // A value of 0 under "999999" shows as "     0". With the cursor at the start, "4" is
            // typed over it, and leaving the field must give 4 with the buffer "4     ", not 40 or
            // "4    0".
            values.push_back(std::make_shared<Value>(Value(0.0, 0)));
            auto* f = new XBPGET(dlg.drawingArea(), {10, 80 - 40 * i}, {120, 22});
            f->Picture = "999999";
            f->dataLink = linkTo(values.back());
            // Focus moves only to a field that is not this one. edits is captured by reference and
            // is full before any key runs.
            f->onKeyboard = [&edits, i](int key) {
                const int target = fieldNavigationTarget(key, i + 1, 2, true);
                if (target >= 1 && target != i + 1) edits[size_t(target - 1)]->setFocus();
            };
            f->CREATE();
            f->SETDATA();
            edits.push_back(f);
        }
        dlg.show();
        edits[0]->setFocus();
        edits[0]->HOME();
        driver.type("4");
        if (c.key) {
            driver.key(c.key);
        } else {
            // Queued as an idle step, so the click comes after the typed "4" has been handled.
            driver.whenIdle([&] {
                // What Qt does for a click of the window system: the field clicked takes the focus
                // (for the mouse), then gets the press and the release.
                QWidget* other = edits[1]->widget();
                other->setFocus(Qt::MouseFocusReason);
                const QPointF at(5, 5);
                QMouseEvent press(QEvent::MouseButtonPress, at, other->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                                  Qt::NoModifier);
                QMouseEvent release(QEvent::MouseButtonRelease, at, other->mapToGlobal(at), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(other, &press);
                QApplication::sendEvent(other, &release);
            });
        }
        // Esc comes after the leaving key or click, so the loop ends once the field has been left.
        driver.whenIdle([&] { driver.key(ui::key::Esc); });
        for (;;) {
            ui::Event ev = ui::appEvent();
            ui::handleEvent(ev);
            if (ev.key() == ui::key::Esc) break;
        }
        EXPECT_EQ(edits[0]->buffer(), "4     ");
        EXPECT_EQ(edits[0]->text(), "4     ");
        EXPECT_EQ(edits[0]->GETDATA().num(), 4.0);
        dlg.destroy();
    }
}

// Leaving a field whose shown value was not typed over, or whose cursor stands at its start,
// changes nothing.
TEST(EntryField, SettlingLeavesAnUntouchedNumberAlone) {
    // EntryField is used here without a dialog. "   123" with the cursor at End settles nothing.
    // After "7" at the start and Home again, the cursor stands at the start, so "7  123" is kept
    // as it is.
    auto value = std::make_shared<Value>(Value(123.0, 0));
    EntryField f;
    f.Picture = "999999";
    f.dataLink = getSetLink(value);
    f.CREATE();
    f.SETDATA(*value);
    f.KEYBOARD(ui::key::End);
    EXPECT_FALSE(f.settleTypedNumber());
    EXPECT_EQ(f.displayed(), "   123");
    f.KEYBOARD(ui::key::Home);
    f.KEYBOARD('7');
    f.KEYBOARD(ui::key::Home);
    EXPECT_FALSE(f.settleTypedNumber()) << "the cursor at the start clears nothing";
    EXPECT_EQ(f.displayed(), "7  123");
}
