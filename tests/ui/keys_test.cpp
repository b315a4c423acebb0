#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/core/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/style.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"
#include "support.h"

using namespace korvan;
using namespace korvan::ui;
using korvan::ui::testing::settle;

namespace {

struct QtCase {
    const char* name;
    int qtKey;
    Qt::KeyboardModifiers mods;
    const char* utf8Text;
    int code;
};

const QtCase kQtCases[] = {
    {"F2", Qt::Key_F2, Qt::NoModifier, "", 65649},
    {"F1", Qt::Key_F1, Qt::NoModifier, "", 65648},
    {"F12", Qt::Key_F12, Qt::NoModifier, "", 65659},
    {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier, "", 196647},
    {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier, "", 589863},
    {"Shift+Ins", Qt::Key_Insert, Qt::ShiftModifier, "", 196653},
    {"Ctrl+Ins", Qt::Key_Insert, Qt::ControlModifier, "", 589869},
    {"Shift+End", Qt::Key_End, Qt::ShiftModifier, "", 196643},
    {"Ctrl+U", Qt::Key_U, Qt::ControlModifier, "\x15", 21},
    {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, "\x01", 1},
    {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier, "", 524415},
    {"Alt+F5", Qt::Key_F5, Qt::AltModifier, "", 327796},
    {"Alt+F", Qt::Key_F, Qt::AltModifier, "f", 327750},
    {"Alt+B", Qt::Key_B, Qt::AltModifier, "b", 327746},
    {"Alt+Shift+B", Qt::Key_B, Qt::AltModifier | Qt::ShiftModifier, "B", 327746},
    {"PgUp", Qt::Key_PageUp, Qt::NoModifier, "", 65569},
    {"PgDn", Qt::Key_PageDown, Qt::NoModifier, "", 65570},
    {"Home", Qt::Key_Home, Qt::NoModifier, "", 65572},
    {"keypad Home", Qt::Key_Home, Qt::KeypadModifier, "", 65572},
    {"Up", Qt::Key_Up, Qt::NoModifier, "", 65574},
    {"Down", Qt::Key_Down, Qt::NoModifier, "", 65576},
    {"Del", Qt::Key_Delete, Qt::NoModifier, "", 65582},
    {"Enter", Qt::Key_Return, Qt::NoModifier, "\r", 13},
    {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", 13},
    {"Esc", Qt::Key_Escape, Qt::NoModifier, "\x1b", 27},
    {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", 8},
    {"Tab", Qt::Key_Tab, Qt::NoModifier, "\t", 9},
    {"Shift+Tab", Qt::Key_Tab, Qt::ShiftModifier, "", 131081},
    {"Shift+Tab (Backtab)", Qt::Key_Backtab, Qt::ShiftModifier, "", 131081},
    {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, "", 589859},
    {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, "", 589860},
    {"Alt+F2", Qt::Key_F2, Qt::AltModifier, "", 327793},
    {"Alt+F4", Qt::Key_F4, Qt::AltModifier, "", 327795},
    {"Alt+X", Qt::Key_X, Qt::AltModifier, "x", 327768},
    {"a", Qt::Key_A, Qt::NoModifier, "a", 'a'},
    {"A", Qt::Key_A, Qt::ShiftModifier, "A", 'A'},
    {"7", Qt::Key_7, Qt::NoModifier, "7", '7'},
    {"keypad 7", Qt::Key_7, Qt::KeypadModifier, "7", '7'},
    {"space", Qt::Key_Space, Qt::NoModifier, " ", 32},
    {"\xC3\xA4", Qt::Key_Adiaeresis, Qt::NoModifier, "\xC3\xA4", 132},
    {"\xC3\xB6", Qt::Key_Odiaeresis, Qt::NoModifier, "\xC3\xB6", 148},
    {"\xC3\xBC", Qt::Key_Udiaeresis, Qt::NoModifier, "\xC3\xBC", 129},
    {"\xC3\x84", Qt::Key_Adiaeresis, Qt::ShiftModifier, "\xC3\x84", 142},
    {"\xC3\x96", Qt::Key_Odiaeresis, Qt::ShiftModifier, "\xC3\x96", 153},
    {"\xC3\x9C", Qt::Key_Udiaeresis, Qt::ShiftModifier, "\xC3\x9C", 154},
    {"\xC3\x9F", Qt::Key_ssharp, Qt::NoModifier, "\xC3\x9F", 225},
    {"AltGr @ (X11)", Qt::Key_At, Qt::GroupSwitchModifier, "@", '@'},
    {"AltGr @ (Ctrl+Alt)", Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier, "@", '@'},
    {"Shift alone", Qt::Key_Shift, Qt::ShiftModifier, "", 0},
    {"euro sign has no CP850 code", Qt::Key_E, Qt::NoModifier, "\xE2\x82\xAC", 0},
};

}  // namespace

TEST(Keys, QtKeysGiveTheProgramsCodes) {
    for (const auto& c : kQtCases) {
        EXPECT_EQ(keyCodeFromQt(c.qtKey, c.mods, QString::fromUtf8(c.utf8Text)), c.code) << c.name;
    }
}

TEST(Keys, EveryCodeMapsBackToAPressThatGivesItAgain) {
    std::vector<int> codes = {8, 9, 13, 27, 21, 1, 26, 524415, 131081, 'a', 'Z', '0', ' ', 132, 148, 129,
                              142, 153, 154, 225};
    for (int f = 1; f <= 12; ++f) {
        codes.push_back(key::fn(f));
        codes.push_back(key::alt(key::fn(f)));
        codes.push_back(key::ctrl(key::fn(f)));
        codes.push_back(key::shift(key::fn(f)));
    }
    for (int k : {key::PgUp, key::PgDn, key::End, key::Home, key::Left, key::Up, key::Right, key::Down,
                  key::Ins, key::Del})
        for (int mod : {0, key::ShiftAdd, key::CtrlAdd, key::AltAdd, key::ShiftAdd + key::CtrlAdd})
            codes.push_back(k + mod);
    for (char c = 'A'; c <= 'Z'; ++c) codes.push_back(key::altChar(c));
    for (int code : codes) {
        QtKeyPress p;
        ASSERT_TRUE(qtFromKeyCode(code, p)) << code;
        EXPECT_EQ(keyCodeFromQt(p.qtKey, p.mods, p.text), code) << code;
    }
    QtKeyPress p;
    EXPECT_FALSE(qtFromKeyCode(0, p));
    EXPECT_FALSE(qtFromKeyCode(65536 + 300, p));
}

// A real key press on one of our widgets is queued, and reaches the edit only when the loop hands
// it over.
TEST(Keys, NativePressesAreQueuedAndReachTheEditOnlyWhenHandled) {
    Dialog dlg(nullptr, nullptr, {100, 100}, {320, 110});
    SingleLineEdit edit(dlg.drawingArea(), {10, 50}, {100, 20});
    dlg.show();
    edit.setFocus();
    settle();

    struct Press { int qtKey; Qt::KeyboardModifiers mods; const char* text; int code; };
    const Press presses[] = {
        {Qt::Key_Adiaeresis, Qt::NoModifier, "\xC3\xA4", 132},
        {Qt::Key_B, Qt::NoModifier, "b", 'b'},
        {Qt::Key_F2, Qt::NoModifier, "", 65649},
        {Qt::Key_Right, Qt::ShiftModifier, "", 196647},
    };
    for (const auto& p : presses) {
        QKeyEvent ev(QEvent::KeyPress, p.qtKey, p.mods, QString::fromUtf8(p.text));
        QApplication::sendEvent(edit.lineEdit(), &ev);
    }
    EXPECT_EQ(edit.lineEdit()->text(), QString());  // nothing typed yet
    ASSERT_EQ(pendingEvents(), 4);
    int i = 0;
    for (const auto& p : presses) {
        Event ev = appEvent(1);
        EXPECT_EQ(ev.code, event::Keyboard);
        EXPECT_EQ(ev.key(), p.code) << i;
        EXPECT_EQ(ev.target(), &edit);
        handleEvent(ev);
        ++i;
    }
    EXPECT_EQ(fromQs(edit.lineEdit()->text()), Bytes("\x84" "b"));
}

TEST(Keys, ClearKeysDropsTypedKeysButKeepsOtherEvents) {
    TestDriver driver;
    Dialog dlg(nullptr, nullptr, {100, 100}, {320, 110});
    SingleLineEdit edit(dlg.drawingArea(), {10, 50}, {100, 20});
    dlg.show();
    edit.setFocus();
    settle();
    driver.type("123");
    postAppEvent(event::User + 1, 5, {}, &dlg);
    driver.key(key::F2);
    clearKeys();
    ASSERT_EQ(pendingEvents(), 1);
    Event ev = appEvent(1);
    EXPECT_EQ(ev.code, event::User + 1);
    EXPECT_EQ(ev.target(), &dlg);
    // Keys typed after the clearing arrive.
    driver.type("9");
    ev = appEvent();
    EXPECT_EQ(ev.key(), '9');
    EXPECT_EQ(ev.target(), &edit);
}
