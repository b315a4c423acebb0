#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "platform/core/codepage.h"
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
    // A character without a code page 850 code is a key of its own, refused where it is typed.
    {"euro sign (AltGr E)", Qt::Key_E, Qt::GroupSwitchModifier, "\xE2\x82\xAC", key::Untypable + 0x20AC},
    {"euro sign (Ctrl+Alt E)", Qt::Key_E, Qt::ControlModifier | Qt::AltModifier, "\xE2\x82\xAC",
     key::Untypable + 0x20AC},
    {"a control character is no character", Qt::Key_unknown, Qt::NoModifier, "\x7f", 0},
};

}  // namespace

TEST(Keys, QtKeysGiveTheProgramsCodes) {
    for (const auto& c : kQtCases) {
        EXPECT_EQ(keyCodeFromQt(c.qtKey, c.mods, QString::fromUtf8(c.utf8Text)), c.code) << c.name;
    }
}

TEST(Keys, EveryCodeMapsBackToAPressThatGivesItAgain) {
    std::vector<int> codes = {8,      9,      13,  27,  21,  1,   26,
                              524415, 131081, 'a', 'Z', '0', ' ', 132,
                              148,    129,    142, 153, 154, 225, key::Untypable + 0x20AC};
    for (int f = 1; f <= 12; ++f) {
        codes.push_back(key::fn(f));
        codes.push_back(key::alt(key::fn(f)));
        codes.push_back(key::ctrl(key::fn(f)));
        codes.push_back(key::shift(key::fn(f)));
    }
    for (int k :
         {key::PgUp, key::PgDn, key::End, key::Home, key::Left, key::Up, key::Right, key::Down, key::Ins, key::Del})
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

    struct Press {
        int qtKey;
        Qt::KeyboardModifiers mods;
        const char* text;
        int code;
    };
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
    EXPECT_EQ(fromQs(edit.lineEdit()->text()), Bytes("\x84"
                                                     "b"));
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

// Shift, Ctrl and Alt pressed alone are keys of their own (the first key removes the start
// picture); they still reach the toolkit (Alt alone marks the menu bar).
TEST(Keys, AModifierPressedAloneIsAKey) {
    Dialog dlg(nullptr, nullptr, {100, 100}, {320, 110});
    SingleLineEdit edit(dlg.drawingArea(), {10, 50}, {100, 20});
    dlg.show();
    edit.setFocus();
    settle();
    const std::pair<int, int> presses[] = {
        {Qt::Key_Shift, key::ShiftKey}, {Qt::Key_Control, key::CtrlKey}, {Qt::Key_Alt, key::AltKey}};
    for (auto [qtKey, code] : presses) {
        QKeyEvent ev(QEvent::KeyPress, qtKey, Qt::NoModifier, QString());
        QApplication::sendEvent(edit.lineEdit(), &ev);
        const Event queued = appEvent(1);
        EXPECT_EQ(queued.code, event::Keyboard);
        EXPECT_EQ(queued.key(), code);
        handleEvent(queued);
    }
    EXPECT_EQ(edit.text(), "");
}

// A key the toolkit never saw (it was addressed to a window a modal dialog blocks) is read from
// its keysym, its character and the modifiers of the press: it gives the code the toolkit's own
// press gives.
TEST(Keys, KeysymsGiveTheCodesOfTheToolkitsPresses) {
    struct Case {
        const char* name;
        uint32_t keysym;
        char32_t typed;
        unsigned state;  // X modifier bits: Shift 1, Control 4, Mod1 (Alt) 8, Mod2 (Num Lock) 16
        int code;
    };
    const Case cases[] = {
        {"4", 0x34, U'4', 0, '4'},
        {"Return", 0xff0d, U'\r', 0, key::Enter},
        {"keypad Enter", 0xff8d, U'\r', 16, key::Enter},
        {"keypad 7 with Num Lock", 0xffb7, U'7', 16, '7'},
        {"keypad Home without Num Lock", 0xff95, 0, 0, key::Home},
        {"keypad *", 0xffaa, U'*', 16, '*'},
        {"F2", 0xffbf, 0, 0, key::F2},
        {"Alt+F2", 0xffbf, 0, 8, key::alt(key::F2)},
        {"Escape", 0xff1b, 0x1b, 0, key::Esc},
        {"Tab", 0xff09, U'\t', 0, key::Tab},
        {"Shift+Tab", 0xfe20, 0, 1, key::ShiftTab},
        {"a", 0x61, U'a', 0, 'a'},
        {"Shift+a", 0x41, U'A', 1, 'A'},
        {"Ctrl+a", 0x61, 1, 4, 1},
        {"Alt+b", 0x62, U'b', 8, key::altChar('B')},
        {"\xC3\xA4", 0xe4, U'\u00e4', 0, 132},
        {"\xC3\x9F", 0xdf, U'\u00df', 0, 225},
        {"euro (no code page 850 form: a key of its own)", 0x20ac, U'\u20ac', 0, key::Untypable + 0x20AC},
        {"Down", 0xff54, 0, 0, key::Down},
        {"Shift+Right", 0xff53, 0, 1, key::ShiftRight},
        {"Delete", 0xffff, 0x7f, 0, key::Del},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QtKeyPress p = qtFromKeysym(c.keysym, c.typed, c.state);
        EXPECT_EQ(keyCodeFromQt(p.qtKey, p.mods, p.text), c.code);
    }
    // Modifiers alone.
    EXPECT_EQ(modifierKeyCode(qtFromKeysym(0xffe1, 0, 0).qtKey), key::ShiftKey);  // Shift_L
    EXPECT_EQ(modifierKeyCode(qtFromKeysym(0xffe9, 0, 0).qtKey), key::AltKey);    // Alt_L
}

namespace {

// A key press as the window system hands it over: the toolkit's key, the keysym and the text.
struct NativePress {
    int qtKey;
    uint32_t keysym;
    const char* utf8Text;
};

// k, ^ e, acute e, grave a, AltGr+q, AltGr+m, AltGr+e (the euro sign), z on a German keyboard.
const NativePress kAccentedWord[] = {
    {Qt::Key_K, 0x6b, "k"},         {Qt::Key_Dead_Circumflex, 0xfe52, ""},
    {Qt::Key_E, 0x65, "e"},         {Qt::Key_Dead_Acute, 0xfe51, ""},
    {Qt::Key_E, 0x65, "e"},         {Qt::Key_Dead_Grave, 0xfe50, ""},
    {Qt::Key_A, 0x61, "a"},         {Qt::Key_At, 0x40, "@"},
    {Qt::Key_mu, 0xb5, "\xC2\xB5"}, {0x20ac, 0x20ac, "\xE2\x82\xAC"},
    {Qt::Key_Z, 0x7a, "z"},
};

QKeyEvent* nativePress(const NativePress& p) {
    return new QKeyEvent(QEvent::KeyPress, p.qtKey, Qt::NoModifier, 0, p.keysym, 0, QString::fromUtf8(p.utf8Text));
}

void handleAll() {
    for (Event ev = appEvent(1); ev.code != event::None; ev = appEvent(1)) handleEvent(ev);
}

}  // namespace

// Dead keys give their accented letters in the program's fields whether the loop handles each key
// before the next comes or the keys are read in together first (a busy machine, a program held up
// while they were typed): the program puts them together in the order the keys come, whichever
// window had the focus when they were read in. The euro sign has no form in the data's code page
// and is refused.
TEST(Keys, DeadKeysGiveTheirLettersAlsoWhenReadInTogether) {
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "read in together" : "one by one");
        TestDriver driver;
        Dialog dlg(nullptr, nullptr, {100, 100}, {320, 110});
        auto* edit = new SingleLineEdit(dlg.drawingArea(), {10, 50}, {200, 20});
        dlg.show();
        edit->setFocus();
        settle();
        for (const NativePress& p : kAccentedWord) {
            QCoreApplication::postEvent(edit->lineEdit(), nativePress(p));
            if (!together) handleAll();
        }
        handleAll();
        EXPECT_EQ(edit->text(), cp(u8"k\u00ea\u00e9\u00e0@\u00b5z"));
        EXPECT_EQ(driver.hints().size(), 1u);
        dlg.destroy();
    }
}

// The hint at a field that refused a character stays while the keys after it are typed, so that
// someone who looks up after typing sees why the character is missing; it goes when the field is
// left.
TEST(Keys, TheHintAtARefusedCharacterStaysUntilTheFieldIsLeft) {
    TestDriver driver;
    Dialog dlg(nullptr, nullptr, {100, 100}, {320, 140});
    auto* text = new SingleLineEdit(dlg.drawingArea(), {10, 80}, {200, 20});
    auto* group = new SingleLineEdit(dlg.drawingArea(), {10, 40}, {200, 20});
    dlg.show();
    text->setFocus();
    settle();
    const std::u8string hint =
        u8"Das Zeichen \u20ac kann hier nicht eingegeben werden: der Zeichensatz der Daten kennt es nicht.";

    driver.setKeyGap(5);
    driver.typeInOneBatch({'1', '0', ' ', key::Untypable + 0x20AC, ' ', 'f', 0x81, 'r', ' ', 'C', 'a', 'f', 0x82});
    handleAll();
    EXPECT_EQ(text->text(), "10  f\x81r Caf\x82");
    EXPECT_EQ(narrowUtf8(TestDriver::visibleHint()), narrowUtf8(hint)) << "the hint went while typing on";

    group->setFocus();
    handleAll();
    EXPECT_TRUE(TestDriver::visibleHint().empty()) << "the hint stays after the field was left";
    dlg.destroy();
}
