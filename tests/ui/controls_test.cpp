/*
 * Tests for the korvan UI controls, menus and windows, run on top of native Qt widgets. Each test
 * builds a Dialog, places controls on its drawing area, and checks two things: the native widget's
 * state, and the program's event queue. Input from TestDriver or from native widgets is queued,
 * and pendingEvents/appEvent read it back; callbacks run only when handleEvent is given the event,
 * so the tests drain the queue before they check results. settle is called after show and focus
 * changes, before input is driven.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>

#include <gtest/gtest.h>

#include "platform/core/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/menu.h"
#include "platform/ui/style.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"
#include "support.h"

using namespace korvan;
using namespace korvan::ui;
using korvan::ui::testing::settle;

TEST(SingleLineEdit, MarkedRangesCountFromOneWithTheEndExcluded) {
    Dialog dlg(nullptr, nullptr, {100, 100}, {320, 110});
    SingleLineEdit edit(dlg.drawingArea(), {10, 50}, {120, 20});
    edit.setText("ABCDEF");
    struct Case {
        int start, end;
        std::pair<int, int> marked;
        int caret;  // Qt cursor position afterwards
        const char* selected;
    };
    // The range is 1-based with the end excluded, and the Qt caret goes to start minus one. {2,5}
    // marks positions 2..4, so "BCD" is selected with the caret at 1. {5,99} has its end cut to
    // length plus one, 7, so "EF" is selected. {0,0} is raised to {1,1}.
    const Case cases[] = {
        {3, 3, {3, 3}, 2, ""},   // a bare caret before C
        {3, 4, {3, 4}, 2, "C"},  // C marked, caret stays on it (block cursor)
        {2, 5, {2, 5}, 1, "BCD"}, {1, 7, {1, 7}, 0, "ABCDEF"}, {5, 99, {5, 7}, 4, "EF"},  // cut to the text
        {0, 0, {1, 1}, 0, ""},
    };
    for (const auto& c : cases) {
        // The same edit is reused for every case, so each setMarked must replace the previous mark
        // entirely.
        edit.setMarked(c.start, c.end);
        EXPECT_EQ(edit.queryMarked(), c.marked) << c.start << "," << c.end;
        EXPECT_EQ(edit.lineEdit()->cursorPosition(), c.caret) << c.start << "," << c.end;
        EXPECT_EQ(edit.lineEdit()->selectedText(), QString::fromLatin1(c.selected));
    }
}

TEST(SingleLineEdit, KeysFromTheLoopEditNativelyUnlessSwitchedOff) {
    TestDriver driver;
    Dialog dlg(nullptr, nullptr, {100, 100}, {320, 110});
    auto* edit = new SingleLineEdit(dlg.drawingArea(), {10, 50}, {120, 20});
    std::vector<int> seen;
    edit->onKeyboard = [&](int k) { seen.push_back(k); };
    dlg.show();
    edit->setFocus();
    settle();
    // ß reaches onKeyboard as the single value 225, not as UTF-8 bytes, as the expected list below
    // shows.
    driver.typeUtf8(u8"Maß");
    // Worked through: "Maß" with Left puts the caret before ß, Backspace removes a, and 'x' is
    // inserted, giving "Mxß". End and F2 leave the text alone but still reach onKeyboard.
    driver.keys({key::Left, key::Backspace, 'x', key::End, key::F2});
    while (pendingEvents() > 0) handleEvent(appEvent());
    EXPECT_EQ(edit->text(), cp(u8"Mxß"));
    EXPECT_EQ(seen, (std::vector<int>{'M', 'a', 225, key::Left, key::Backspace, 'x', key::End, key::F2}));

    // A control that edits the text itself gets the keys but the native edit does not.
    edit->setNativeKeys(false);
    edit->setBufferLength(10);
    driver.type("12");
    while (pendingEvents() > 0) handleEvent(appEvent());
    // The text is unchanged although onKeyboard saw the digits: with native keys off, the keys are
    // only reported.
    EXPECT_EQ(edit->text(), cp(u8"Mxß"));
    EXPECT_EQ(seen.back(), '2');

    // Read-only and password echo.
    edit->setNativeKeys(true);
    edit->setEditable(false);
    // With the edit read-only, the native edit ignores the typed key even though native keys are
    // on again.
    driver.type("Z");
    while (pendingEvents() > 0) handleEvent(appEvent());
    EXPECT_EQ(edit->text(), cp(u8"Mxß"));
    edit->setPassword(true);
    EXPECT_EQ(edit->lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->bufferLength(), 10);
}

TEST(Controls, DataLinksCarryValuesBothWays) {
    Dialog dlg(nullptr, nullptr, {100, 100}, {320, 200});
    bool lshow = true;
    Bytes name = cp(u8"Müller");
    auto* box = new CheckBox(dlg.drawingArea(), {10, 10}, {200, 18}, " Bild anzeigen ");
    // A dataLink pairs a getter and a setter. setData() pulls the getter's value into the control,
    // and getData() pushes the control's value into the setter and returns it.
    box->dataLink = {[&] { return Value(lshow); }, [&](const Value& v) { lshow = v.logical(); }};
    auto* edit = new SingleLineEdit(dlg.drawingArea(), {10, 40}, {200, 20});
    edit->dataLink = {[&] { return Value(name); }, [&](const Value& v) { name = v.text(); }};
    box->setData();
    edit->setData();
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(edit->text(), cp(u8"Müller"));
    // setData with an argument sets the control directly and leaves the linked variable untouched,
    // as the next checks show.
    box->setData(false);
    edit->setText("Meier");
    EXPECT_TRUE(lshow);  // nothing written before getData
    EXPECT_FALSE(box->getData());
    EXPECT_EQ(edit->getData().text(), "Meier");
    EXPECT_FALSE(lshow);
    EXPECT_EQ(name, "Meier");
}

TEST(Controls, ButtonsPostKeysOrRunActionsWhenTheLoopHandsThemOver) {
    TestDriver driver;
    Dialog dlg(nullptr, nullptr, {100, 100}, {320, 110});
    auto* ok = new PushButton(dlg.drawingArea(), {170, 3}, {140, 22}, "OK u. speichern F2");
    // This button posts F2 when its activation is handled, where esc runs its onActivate callback
    // instead.
    ok->postsKey(key::F2);
    int pressed = 0;
    auto* esc = new PushButton(dlg.drawingArea(), {3, 3}, {140, 22}, "beenden   ESC");
    esc->onActivate = [&] { ++pressed; };
    dlg.show();
    settle();
    // A real click on the native button.
    static_cast<QPushButton*>(ok->widget())->click();
    driver.click(*esc);
    std::vector<int> keys;
    while (pendingEvents() > 0) {
        const Event ev = appEvent();
        handleEvent(ev);
        // For activation events, key() yields event::Activate, so the queue's order can be
        // compared with posted keys.
        keys.push_back(ev.key());
    }
    // The key a button posts stands at its click, before the click on the second button.
    EXPECT_EQ(keys, (std::vector<int>{event::Activate, key::F2, event::Activate}));
    EXPECT_EQ(pressed, 1);
    // findByCaption needs the whole caption, spaces included, and returns nullptr when no control
    // matches.
    EXPECT_EQ(TestDriver::findByCaption(dlg, "beenden   ESC"), esc);
    EXPECT_EQ(TestDriver::findByCaption(dlg, "gibt es nicht"), nullptr);
}

// "~" marks a mnemonic in button captions as in menus; it is drawn but takes no key away from the
// dialog's loop, and the caption reads back as given.
TEST(Controls, ButtonCaptionsShowTheirMnemonicAndKeepAmpersands) {
    Dialog dlg(nullptr, nullptr, {100, 100}, {320, 200});
    struct Case {
        const char* caption;
        const char* shown;
    };
    // "~" becomes Qt's "&" mnemonic marker, and a literal "&" is doubled so that Qt shows it
    // instead of taking it as a mnemonic.
    const Case cases[] = {
        {"Artikel ~Info", "Artikel &Info"},
        {"Preis & Menge", "Preis && Menge"},
        {"beenden   ESC", "beenden   ESC"},
    };
    for (const auto& c : cases) {
        // Created as "x" and then renamed, so setCaption goes through the same translation as a
        // caption given to the constructor.
        auto* push = new PushButton(dlg.drawingArea(), {3, 3}, {140, 22}, "x");
        push->setCaption(c.caption);
        auto* check = new CheckBox(dlg.drawingArea(), {3, 30}, {140, 22}, c.caption);
        auto* radio = new RadioButton(dlg.drawingArea(), {3, 60}, {140, 22}, c.caption);
        auto* pushBtn = new PushButton(dlg.drawingArea(), {3, 90}, {140, 22}, c.caption);
        for (Window* w : {static_cast<Window*>(push), static_cast<Window*>(check), static_cast<Window*>(radio),
                          static_cast<Window*>(pushBtn)}) {
            auto* b = qobject_cast<QAbstractButton*>(w->widget());
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->text(), QString::fromUtf8(c.shown)) << c.caption;
            // An empty shortcut means Qt claims no Alt key combination, which leaves those keys to
            // the dialog's loop.
            EXPECT_TRUE(b->shortcut().isEmpty()) << c.caption;
        }
        // caption() returns the text as given, with "~", rather than the translated Qt text.
        EXPECT_EQ(push->caption(), c.caption);
        EXPECT_EQ(check->caption(), c.caption);
        EXPECT_EQ(radio->caption(), c.caption);
    }
}

TEST(Controls, ListsComboBoxesSpinButtonsAndTrees) {
    TestDriver driver;
    Dialog dlg(nullptr, nullptr, {100, 100}, {400, 300});
    auto* list = new ListBox(dlg.drawingArea(), {10, 10}, {150, 120});
    for (const char* s : {"eins", "zwei", "drei"}) list->addItem(s);
    // Positions are 1-based: this removes "zwei". insertItem(1) then puts "null" first, so the
    // items are null, eins, drei.
    list->delItem(2);
    list->insertItem(1, cp(u8"null"));
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(1), "null");
    EXPECT_EQ(list->item(3), "drei");
    int chosen = 0;
    std::vector<int> marks;
    list->onItemSelected = [&](int pos) { chosen = pos; };
    list->onItemMarked = [&](int pos) { marks.push_back(pos); };
    list->setSelected(3);
    EXPECT_EQ(list->selected(), 3);
    EXPECT_EQ(pendingEvents(), 0);  // the program's own choice is not reported back
    dlg.show();
    list->setFocus();
    settle();
    // Up moves from item 3 to item 2 and reports it through onItemMarked. Enter then chooses it
    // through onItemSelected. The earlier setSelected(3) added nothing to marks.
    driver.keys({key::Up, key::Enter});
    while (pendingEvents() > 0) handleEvent(appEvent());
    EXPECT_EQ(list->selected(), 2);
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(marks, std::vector<int>{2});

    auto* combo = new ComboBox(dlg.drawingArea(), {200, 10}, {150, 100});
    for (const char* s : {"800 x 600", "1024 x 768", "1152 x 864"}) combo->addItem(s);
    // The linked value is a 1-based item index: 2 shows the second entry, and selecting 3 writes 3
    // back.
    int size = 2;
    combo->dataLink = {[&] { return Value(size); }, [&](const Value& v) { size = int(v.num()); }};
    combo->setData();
    EXPECT_EQ(combo->text(), "1024 x 768");
    combo->setSelected(3);
    combo->getData();
    EXPECT_EQ(size, 3);

    auto* spin = new SpinButton(dlg.drawingArea(), {200, 150}, {60, 20});
    spin->setRange(0, 2);
    // A value outside the range is clamped to the nearest bound, so 5 becomes 2.
    spin->setValue(5);
    EXPECT_EQ(spin->value(), 2);

    auto* tree = new TreeView(dlg.drawingArea(), {10, 150}, {150, 100});
    // The Value stored with an item comes back unchanged through its value field, as the check on
    // marked() shows.
    TreeItem* c = tree->addItem("C:", 0, 0, Value("C:\\"));
    TreeItem* daten = c->addItem("DATEN", 0, 0, Value("C:\\DATEN"));
    c->addItem("TEMP");
    c->expand(true);
    EXPECT_TRUE(c->isExpanded());
    ASSERT_EQ(c->children().size(), 2u);
    EXPECT_EQ(c->children()[0], daten);
    EXPECT_EQ(daten->parentItem(), c);
    tree->setMarked(daten);
    EXPECT_EQ(tree->marked()->value.text(), "C:\\DATEN");
    // remove() also takes the item out of its parent's children, leaving only DATEN.
    c->children()[1]->remove();
    EXPECT_EQ(c->children().size(), 1u);
    while (pendingEvents() > 0) handleEvent(appEvent());
}

TEST(Menus, CaptionsMnemonicsStatesAndSelectionThroughTheLoop) {
    // Menu captions follow the same "~" and "&" rules as button captions, and code-page text such
    // as "Größe" reaches Qt as proper Unicode.
    EXPECT_EQ(menuCaption("~Datei"), QString("&Datei"));
    EXPECT_EQ(menuCaption(cp(u8"~Größe")), QString::fromUtf8(u8"&Größe"));
    EXPECT_EQ(menuCaption("A & B"), QString("A && B"));

    TestDriver driver;
    Dialog dlg(nullptr, nullptr, {100, 100}, {400, 300});
    Menu* file = dlg.menuBar()->addMenu("~Datei");
    std::vector<std::string> ran;
    file->addItem("~erfassen         F2", [&] {
        postAppEvent(key::F2);
        ran.push_back("erfassen");
    });
    file->addSeparator();
    Menu* sizes = file->addSubmenu(cp(u8"~Größe"));
    sizes->addItem("800 x 600", [&] { ran.push_back("800"); });
    file->addItem("~Ende", [&] { ran.push_back("Ende"); });
    // The separator and the submenu both count as items: erfassen, separator, Größe, Ende. That is
    // why item 4 is Ende.
    EXPECT_EQ(file->count(), 4);
    EXPECT_EQ(file->qmenu()->actions().size(), 4);
    EXPECT_TRUE(file->qmenu()->actions()[1]->isSeparator());
    // Menu item numbers are 1-based while Qt's action list starts at 0, so item 4 is actions()[3].
    file->checkItem(4, true);
    EXPECT_TRUE(file->qmenu()->actions()[3]->isChecked());
    file->disableItem(4);
    EXPECT_FALSE(file->qmenu()->actions()[3]->isEnabled());

    // Triggering the native action queues the selection; the action runs when handled.
    file->qmenu()->actions()[0]->trigger();
    EXPECT_TRUE(ran.empty());
    file->selectItem(4);  // disabled: nothing
    sizes->selectItem(1);
    std::vector<int> keys;
    while (pendingEvents() > 0) {
        const Event ev = appEvent();
        handleEvent(ev);
        keys.push_back(ev.key());
    }
    // "Ende" is missing because the disabled item's action did not run.
    EXPECT_EQ(ran, (std::vector<std::string>{"erfassen", "800"}));
    // The key an item posts stands where the item was chosen, before the selections made after it.
    EXPECT_EQ(keys, (std::vector<int>{event::MenuItem, key::F2, event::MenuItem, event::MenuItem}));

    // Destroy and rebuild.
    file->clear();
    EXPECT_EQ(file->count(), 0);
    EXPECT_TRUE(file->qmenu()->actions().isEmpty());
    dlg.menuBar()->clear();
    // Clearing the bar removes its menus, so the next menu added is number 1.
    EXPECT_EQ(dlg.menuBar()->count(), 0);
    Menu* again = dlg.menuBar()->addMenu("~Hilfe");
    EXPECT_EQ(dlg.menuBar()->menu(1), again);
}

TEST(Windows, DestroyingAWindowFreesItsChildrenAndStaleRefsSeeIt) {
    auto dlg = std::make_unique<Dialog>(nullptr, nullptr, Point{100, 100}, Size{300, 200});
    auto* panel = new Static(dlg->drawingArea(), {0, 0}, {100, 100}, statictype::RecessedBox);
    auto* label = new Static(panel, {1, 1}, {50, 14});
    Ref<Static> panelRef(panel);
    Ref<Static> labelRef(label);
    EXPECT_TRUE(panelRef);
    // Destroying a window also destroys its children, so both Refs turn false and the drawing area
    // loses the panel.
    panel->destroy();
    EXPECT_FALSE(panelRef);
    EXPECT_FALSE(labelRef);
    EXPECT_TRUE(dlg->drawingArea()->children().empty());
    Ref<Dialog> dlgRef(dlg.get());
    // The Dialog object outlives destroy() and reports isDestroyed. Its Ref is checked only after
    // the object itself is deleted.
    dlg->destroy();
    EXPECT_TRUE(dlg->isDestroyed());
    dlg.reset();
    EXPECT_FALSE(dlgRef);
}

TEST(Windows, ModalDialogsBlockTheOthers) {
    Dialog mainWin(nullptr, nullptr, {0, 0}, {400, 300});
    mainWin.show();
    Dialog modalDlg(nullptr, &mainWin, {50, 50}, {200, 100});
    modalDlg.setModalState(modal::AppModal);
    modalDlg.show();
    Dialog modeless(nullptr, nullptr, {50, 50}, {200, 100});
    modeless.show();
    EXPECT_EQ(modalDlg.widget()->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(modeless.widget()->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), modalDlg.widget());
    modalDlg.hide();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Disabling a dialog also disables its drawing area.
    mainWin.setEnabled(false);
    EXPECT_FALSE(mainWin.drawingArea()->isEnabled());
    mainWin.setEnabled(true);

    // The title reaches Qt unchanged, leading and trailing spaces included.
    modalDlg.setTitle(cp(u8" Didavero erfassen:        "));
    EXPECT_EQ(modalDlg.widget()->windowTitle(), QString(" Didavero erfassen:        "));
    modalDlg.setMinButton(false);
    modalDlg.setMaxButton(false);
    EXPECT_FALSE(modalDlg.widget()->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(modalDlg.widget()->windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST(Windows, FocusChangesAreQueuedAndTheirCallbacksRunWhenHandled) {
    Dialog dlg(nullptr, nullptr, {100, 100}, {320, 110});
    auto* a = new SingleLineEdit(dlg.drawingArea(), {10, 50}, {100, 20});
    auto* b = new SingleLineEdit(dlg.drawingArea(), {150, 50}, {100, 20});
    std::vector<std::string> calls;
    a->onSetInputFocus = [&] { calls.push_back("a+"); };
    a->onKillInputFocus = [&] { calls.push_back("a-"); };
    b->onSetInputFocus = [&] { calls.push_back("b+"); };
    dlg.show();
    // On a real X server activation takes a round trip; the test makes the dialog active at once.
    QApplication::setActiveWindow(dlg.widget());
    dlg.setFocus();
    a->setFocus();
    settle();
    // Drops the callbacks from the initial focus, so that only the move from a to b is recorded.
    calls.clear();
    b->setFocus();
    b->setFocus();  // already there: no second event
    // Letting Qt deliver the focus change still runs no callback. The callbacks wait for
    // handleEvent.
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.empty());
    std::vector<int> codes;
    while (pendingEvents() > 0) {
        const Event ev = appEvent();
        codes.push_back(ev.code);
        handleEvent(ev);
    }
    // The old focus's Kill event comes before the new one's Set event, and the callbacks run in
    // that order.
    EXPECT_EQ(codes, (std::vector<int>{event::KillInputFocus, event::SetInputFocus}));
    EXPECT_EQ(calls, (std::vector<std::string>{"a-", "b+"}));
    EXPECT_EQ(Window::focusWindow(), b);
}

TEST(Windows, ActivationIsQueuedForTheDialogsThatListenToIt) {
    Dialog first(nullptr, nullptr, {0, 0}, {300, 200});
    Dialog second(nullptr, nullptr, {50, 50}, {300, 200});
    Dialog deaf(nullptr, nullptr, {100, 100}, {300, 200});
    std::vector<std::string> calls;
    first.onSetDisplayFocus = [&] { calls.push_back("first+"); };
    first.onKillDisplayFocus = [&] { calls.push_back("first-"); };
    second.onKillDisplayFocus = [&] { calls.push_back("second-"); };
    first.show();
    second.show();
    deaf.show();
    // Starting with deaf active makes first's activation a real change. deaf has no display-focus
    // callbacks.
    QApplication::setActiveWindow(deaf.widget());
    settle();
    calls.clear();
    // Lets Qt deliver the activation, then drains the queue, recording each event's code and
    // target.
    auto take = [] {
        std::vector<std::pair<int, Window*>> out;
        QCoreApplication::processEvents();
        while (pendingEvents() > 0) {
            const Event ev = appEvent();
            out.emplace_back(ev.code, ev.target());
            handleEvent(ev);
        }
        return out;
    };
    QApplication::setActiveWindow(first.widget());
    EXPECT_EQ(take(), (std::vector<std::pair<int, Window*>>{{event::SetDisplayFocus, &first}}));
    // Another window becoming the active one: only a dialog that listens hears of it.
    QApplication::setActiveWindow(second.widget());
    // second has no onSetDisplayFocus, so its activation queues nothing. Only first's loss is
    // reported.
    EXPECT_EQ(take(), (std::vector<std::pair<int, Window*>>{{event::KillDisplayFocus, &first}}));
    QApplication::setActiveWindow(deaf.widget());
    // second listens for losing display focus, so deaf becoming active queues that event for
    // second.
    EXPECT_EQ(take(), (std::vector<std::pair<int, Window*>>{{event::KillDisplayFocus, &second}}));
    EXPECT_EQ(calls, (std::vector<std::string>{"first+", "first-", "second-"}));
}

TEST(Windows, ADialogOverAnotherCountsFromItsParentsDrawingArea) {
    Dialog mainWin(nullptr, nullptr, {0, 0}, {640, 480});
    mainWin.show();
    auto* child = new Dialog(mainWin.drawingArea(), &mainWin, {100, 50}, {200, 100});
    const QWidget* area = mainWin.drawingArea()->widget();
    // The child's y is measured upward from the bottom of the parent's drawing area. With y 50 and
    // height 100, its top is at the area's height minus 150.
    const QPoint outer = area->mapToGlobal(QPoint(100, area->height() - 50 - 100));
    EXPECT_EQ(child->widget()->pos(), outer) << "placed by its frame";
    child->show();
    // Every visible dialog, the child included, shows up as a visible title.
    EXPECT_EQ(TestDriver::visibleTitles().size(), Dialog::visibleDialogs().size());
    child->destroy();
    // Destroying the child dialog takes it out of the parent's drawing area.
    EXPECT_TRUE(mainWin.drawingArea()->children().empty());
}

// A window the window system keeps in front of its owner is a transient dialog of it: one left out
// of the task list, and an owned one that takes no focus. A window manager puts a new window that
// does not get the keyboard below the active one, so the open's progress window stood hidden behind
// the main window.
TEST(Windows, OwnedWindowsThatTakeNoFocusStandInFrontOfTheirOwner) {
    Dialog owner(nullptr, nullptr, {0, 0}, {640, 480});
    owner.show();
    struct Case {
        const char* what;
        bool taskList;
        bool takesFocus;
        bool owned;
        bool inFront;
    };
    // A dialog stands in front only when it has an owner and is either left out of the task list
    // or takes no focus. Without an owner, a window that takes no focus does not.
    const Case cases[] = {
        {"a dialog in the task list", true, true, true, false},
        {"a dialog left out of the task list", false, true, true, true},
        {"a progress window", true, false, true, true},
        {"a progress window of nobody", true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dialog dlg(nullptr, c.owned ? &owner : nullptr, {100, 100}, {320, 110});
        dlg.setTaskList(c.taskList);
        dlg.setTakesFocus(c.takesFocus);
        dlg.show();
        // A window of type Qt::Dialog is what the window system keeps in front. For those windows,
        // its transient parent must be the owner's window.
        EXPECT_EQ(dlg.widget()->windowType() == Qt::Dialog, c.inFront);
        if (c.inFront) {
            EXPECT_EQ(dlg.widget()->windowHandle()->transientParent(), owner.widget()->windowHandle());
        }
        dlg.hide();
    }
}

TEST(PaintBox, PaintsThroughItsCallbackAtOnce) {
    Dialog dlg(nullptr, nullptr, {100, 100}, {320, 110});
    auto* box = new PaintBox(dlg.drawingArea(), {10, 10}, {200, 20});
    int painted = 0;
    double fraction = 0.25;
    box->onPaint = [&](QPainter& p, Size s) {
        ++painted;
        p.fillRect(0, 0, int(s.width * fraction), s.height, toQColor(color::Blue));
        p.fillRect(int(s.width * fraction), 0, s.width, s.height, toQColor(color::Background));
    };
    dlg.show();
    settle();
    painted = 0;
    // repaintNow runs onPaint at once, exactly once, without waiting for the event loop.
    box->repaintNow();
    EXPECT_EQ(painted, 1);
    fraction = 0.75;
    // grab paints again with the new fraction: 200 times 0.75 is 150, so pixel 140 is blue and
    // pixel 160 is background.
    const QImage img = box->widget()->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(140, 10)), toQColor(color::Blue));
    EXPECT_EQ(QColor(img.pixel(160, 10)), toQColor(color::Background));
    processPaintEvents();
}

TEST(SingleLineEdit, FirstVisibleCharacter) {
    Dialog dlg(nullptr, nullptr, {100, 100}, {320, 110});
    auto* edit = new SingleLineEdit(dlg.drawingArea(), {10, 50}, {80, 20});
    dlg.show();
    settle();
    // The 46 characters are far wider than 80 pixels, so the view must scroll to show the caret.
    edit->setText("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJ");
    edit->setMarked(46, 46);  // caret at the end: the edit shows the tail
    const int atEnd = edit->lineEdit()->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
    // A caret x above 40 shows that the view has scrolled to the tail.
    EXPECT_GT(atEnd, 40);
    edit->setMarked(1, 2);
    // setFirstChar scrolls so that the given 1-based character stands at the left edge, and it
    // keeps the marked range.
    edit->setFirstChar(1);
    EXPECT_LT(edit->lineEdit()->inputMethodQuery(Qt::ImCursorRectangle).toRect().x(),
              10);  // display from the first character
    EXPECT_EQ(edit->queryMarked(), (std::pair{1, 2}));
    edit->setMarked(30, 31);
    edit->setFirstChar(30);
    EXPECT_LT(edit->lineEdit()->inputMethodQuery(Qt::ImCursorRectangle).toRect().x(),
              10);  // position 30 at the left edge
    EXPECT_EQ(edit->queryMarked(), (std::pair{30, 31}));
}

// A text the edit shows whole stands at one place wherever the caret is: going to its start paints
// nothing (a scanner's code field goes there for every code), and the display is the same.
TEST(SingleLineEdit, AWholeTextIsNotPaintedToGoToItsStart) {
    struct CountPaints : QObject {
        int paints = 0;
        // Only counts events: returning false lets every paint reach the line edit.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    };
    Dialog dlg(nullptr, nullptr, {100, 100}, {320, 110});
    auto* edit = new SingleLineEdit(dlg.drawingArea(), {10, 50}, {160, 20});
    dlg.show();
    settle();
    // Thirteen digits fit in 160 pixels, so the whole text is visible wherever the caret is.
    edit->setText("4006381333931");
    // Position 14 is just past the last of the 13 characters, so the caret is at the end.
    edit->setMarked(14, 14);
    processPaintEvents();
    const QImage before = edit->lineEdit()->grab().toImage();
    CountPaints counter;
    edit->lineEdit()->installEventFilter(&counter);
    edit->setMarked(1, 14);
    edit->setFirstChar(1);
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(edit->queryMarked(), (std::pair{1, 14}));
    // With the caret back at the end and pending paints done, the picture must match the first
    // one. This shows the earlier setFirstChar(1) left the scroll offset where it was.
    edit->setMarked(14, 14);
    processPaintEvents();
    edit->lineEdit()->removeEventFilter(&counter);
    EXPECT_EQ(edit->lineEdit()->grab().toImage(), before);
}
