// Who gets the keys while windows come and go: keys the window system handed to a window that is
// destroyed before the loop read them (a progress window during a reopen, with a window manager
// moving the activation around) belong to the dialog the user typed into; an open menu owns the
// keyboard until it closes.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/menu.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"
#include "support.h"

using namespace korvan;
using namespace korvan::ui;
using korvan::ui::testing::settle;

namespace {

QKeyEvent* keyPress(char c) {
    if (c == '\r') return new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    return new QKeyEvent(QEvent::KeyPress, Qt::Key_0 + (c - '0'), Qt::NoModifier, QString(QChar(c)));
}

// A loop written as the program's simple dialogs write it: let the target handle the event, then
// look at the key. Answers what the field held at each Enter.
std::vector<std::string> runLoop(SingleLineEdit& field) {
    std::vector<std::string> entries;
    for (;;) {
        const Event ev = appEvent(5);
        if (ev.code == event::None) break;
        handleEvent(ev);
        if (ev.key() == key::Enter) {
            entries.push_back(field.text());
            field.setText("");
        }
    }
    return entries;
}

// The main window with its search field in the focus, settled.
struct MainWindow {
    Dialog dialog{nullptr, nullptr, {0, 0}, {600, 400}};
    SingleLineEdit* search = new SingleLineEdit(dialog.drawingArea(), {10, 10}, {200, 20});
    MainWindow() {
        dialog.show();
        search->setFocus();
        settle();
    }
};

// A count or scan dialog over the main window, application-modal, its field in the focus; not
// settled, so that keys typed before it showed stay in the queue.
struct CountDialog {
    Dialog dialog;
    SingleLineEdit* field;
    explicit CountDialog(Dialog& main) : dialog(nullptr, &main, {100, 100}, {360, 220}) {
        dialog.setModalState(modal::AppModal);
        field = new SingleLineEdit(dialog.drawingArea(), {10, 100}, {120, 20});
        dialog.show();
        field->setFocus();
    }
};

int queuedKeys() {
    int n = 0;
    for (;;) {
        const Event ev = appEvent(1);
        if (ev.code == event::None) return n;
        if (ev.isKey()) ++n;
        handleEvent(ev);
    }
}

}  // namespace

// The reopen of the stocktaking file shows a progress window; the window manager makes it active,
// so the scanner's next keys are addressed to it, and it is gone before the program reads them.
TEST(KeyOwner, KeysAddressedToAWindowThatIsDestroyedReachTheDialogTypedInto) {
    struct Case {
        const char* name;
        bool toChild;        // the keys went to a control inside the window, else to the window
        bool alreadyQueued;  // the layer had queued them, else the window system still held them
        bool viaDestroy;     // destroy(), else the owner's pointer ending
    };
    const std::vector<Case> cases = {
        {"window system, window, destroy", false, false, true},
        {"window system, control, destroy", true, false, true},
        {"window system, control, pointer ends", true, false, false},
        {"queued, control, destroy", true, true, true},
        {"queued, window, pointer ends", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dialog scan(nullptr, nullptr, {100, 100}, {360, 220});
        scan.setTitle("Erfassen:");
        auto* field = new SingleLineEdit(scan.drawingArea(), {10, 100}, {120, 20});
        scan.show();
        field->setFocus();
        settle();

        auto progress = std::make_unique<Dialog>(nullptr, &scan, Point{150, 150}, Size{320, 110});
        progress->setTitle("Datei ...");
        auto* line = new Static(progress->drawingArea(), {10, 50}, {290, 16});
        progress->show();
        progress->setFocus();
        settle();

        Window* addressee = c.toChild ? static_cast<Window*>(line) : progress.get();
        for (char ch : std::string("1021\r")) {
            if (c.alreadyQueued) {
                std::unique_ptr<QKeyEvent> ke(keyPress(ch));
                postAppEvent(event::Keyboard, keyCodeFromQt(ke->key(), ke->modifiers(), ke->text()), {}, addressee);
            } else {
                QCoreApplication::postEvent(addressee->widget(), keyPress(ch));
            }
        }
        if (c.viaDestroy) progress->destroy();
        progress.reset();
        field->setFocus();

        EXPECT_EQ(runLoop(*field), std::vector<std::string>{"1021"});
    }
}

// An open menu takes its keys itself: a mnemonic runs its item, Return the marked item, Esc closes
// it. Nothing of it reaches the program's queue, so no Esc waits there to act later.
TEST(KeyOwner, AnOpenMenuOwnsTheKeyboardUntilItCloses) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, QString>> keys;
        int runs;  // how often the item "Einstellungen" ran
    };
    const std::vector<Case> cases = {
        {"mnemonic letter", {{Qt::Key_E, QStringLiteral("e")}}, 1},
        {"Down and Return", {{Qt::Key_Down, {}}, {Qt::Key_Return, QStringLiteral("\r")}}, 1},
        {"Esc", {{Qt::Key_Escape, QStringLiteral("\x1b")}}, 0},
        {"a letter without item, then Esc",
         {{Qt::Key_P, QStringLiteral("p")}, {Qt::Key_Escape, QStringLiteral("\x1b")}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dialog main(nullptr, nullptr, {100, 100}, {500, 300});
        main.setTitle("Haupt");
        auto* field = new SingleLineEdit(main.drawingArea(), {10, 100}, {120, 20});
        Menu* params = main.menuBar()->addMenu("~Parameter");
        int runs = 0;
        params->addItem("~Einstellungen", [&runs] { ++runs; });
        params->addItem("~Lager-Ort", [] {});
        main.show();
        field->setFocus();
        settle();

        QMenu* qm = params->qmenu();
        qm->popup(QPoint(120, 120));
        QCoreApplication::processEvents();
        ASSERT_TRUE(qm->isVisible());
        for (const auto& [k, text] : c.keys) {
            if (!qm->isVisible()) break;
            // The window system hands the keys of a popup to the popup.
            QWidget* to = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : qm;
            QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
            QCoreApplication::sendEvent(to, &press);
            QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
            QCoreApplication::sendEvent(to, &release);
        }
        QCoreApplication::processEvents();
        EXPECT_FALSE(qm->isVisible());
        EXPECT_EQ(queuedKeys(), 0);
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(field->text(), "");
    }
}

// A popup menu closed from outside (a click elsewhere) closes and asks the program nothing.
TEST(KeyOwner, AMenuClosedFromOutsideClosesAndAsksTheProgramNothing) {
    Dialog main(nullptr, nullptr, {100, 100}, {500, 300});
    main.setTitle("Haupt");
    auto* field = new SingleLineEdit(main.drawingArea(), {10, 100}, {120, 20});
    Menu* params = main.menuBar()->addMenu("~Parameter");
    params->addItem("~Einstellungen", [] {});
    main.show();
    field->setFocus();
    settle();

    QMenu* qm = params->qmenu();
    qm->popup(QPoint(120, 120));
    QCoreApplication::processEvents();
    ASSERT_TRUE(qm->isVisible());
    qm->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(qm->isVisible());
    int closes = 0;
    for (;;) {
        const Event ev = appEvent(1);
        if (ev.code == event::None) break;
        if (ev.code == event::Close) ++closes;
    }
    EXPECT_EQ(closes, 0);
}

// The toolkit drops every key the window system addresses to a window that an application-modal
// dialog blocks. Giving the focus to something in such a window (the main window's browse after a
// reopen, while the scan dialog is open) therefore must not make it the active window: the keys
// typed meanwhile would be lost.
TEST(KeyOwner, AWindowThatAModalDialogBlocksIsNotMadeActive) {
    struct Case {
        const char* name;
        std::function<void(Dialog& main, Window& browse)> act;
    };
    const std::vector<Case> cases = {
        {"a control of the blocked window takes the focus", [](Dialog&, Window& browse) { browse.setFocus(); }},
        {"the blocked window takes the focus", [](Dialog& main, Window&) { main.setFocus(); }},
        {"the blocked window comes to the front", [](Dialog& main, Window&) { main.toFront(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dialog main(nullptr, nullptr, {0, 0}, {600, 400});
        main.setTitle("Haupt");
        auto* browse = new SingleLineEdit(main.drawingArea(), {10, 10}, {200, 20});
        main.show();
        browse->setFocus();
        settle();
        Dialog scan(nullptr, &main, {100, 100}, {360, 220});
        scan.setTitle("Erfassen:");
        scan.setModalState(modal::AppModal);
        auto* field = new SingleLineEdit(scan.drawingArea(), {10, 100}, {120, 20});
        scan.show();
        field->setFocus();
        settle();
        ASSERT_EQ(QApplication::activeWindow(), scan.widget());

        c.act(main, *browse);
        settle();
        EXPECT_EQ(QApplication::activeWindow(), scan.widget());
        EXPECT_TRUE(field->hasFocus());
    }
}

namespace {

// A scanner's burst after the key that opens a dialog: F2, the code and Enter, 5 ms apart.
struct OpeningCase {
    const char* name;
    bool clearBeforeShow;  // the opening code clears pending keys before the window shows
    bool clearAfterShow;   // ... or after it, before its loop
    bool clearOnFirstKey;  // the key itself clears first (as the first key removes the start picture)
};

std::string runOpening(const OpeningCase& c) {
    TestDriver driver;
    driver.setKeyGap(5);
    MainWindow main;
    driver.key(key::F2);
    driver.type("4002");
    driver.key(key::Enter);

    const Event opener = appEvent(1);
    EXPECT_EQ(opener.key(), key::F2);
    if (c.clearOnFirstKey) clearKeys();
    if (c.clearBeforeShow) clearKeys();
    const CountDialog scan(main.dialog);
    if (c.clearAfterShow) clearKeys();
    for (;;) {
        const Event ev = appEvent(5);
        if (ev.code == event::None) break;
        handleEvent(ev);
        if (ev.key() == key::Enter) break;
    }
    return scan.field->text() + "|" + main.search->text();
}

}  // namespace

// Keys typed after the key that opens a dialog are the dialog's, however soon they follow: the
// clearing of pending keys that dialogs do when they open does not cut the code in two.
TEST(KeyOwner, KeysTypedWithTheKeyThatOpensADialogReachItWhole) {
    const OpeningCase cases[] = {
        {"no clearing", false, false, false},
        {"cleared before the window shows", true, false, false},
        {"cleared after the window shows", false, true, false},
        {"the opening key cleared first, and the dialog twice", true, true, true},
    };
    for (const OpeningCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runOpening(c), "4002|");
    }
}

// The keys typed right after the key that ends a dialog are dropped by its clearing as one burst:
// also those the window system hands over only after the clearing; a key after a pause arrives.
TEST(KeyOwner, AClearingDropsTheWholeBurstNeverItsFirstHalf) {
    TestDriver driver;
    MainWindow main;
    {
        const CountDialog scan(main.dialog);
        driver.setKeyGap(5);
        driver.key(key::Esc);
        driver.type("1");
        ASSERT_EQ(appEvent(1).key(), key::Esc);
    }
    main.search->setFocus();
    clearKeys();
    driver.type("2");  // the rest of the burst comes in after the clearing
    driver.key(key::Enter);
    driver.setKeyGap(1000);
    driver.type("7");  // typed after a pause
    std::vector<int> seen;
    for (Event ev = appEvent(5); ev.code != event::None; ev = appEvent(5)) {
        handleEvent(ev);
        if (ev.isKey()) seen.push_back(ev.key());
    }
    EXPECT_EQ(seen, std::vector<int>{'7'});
    EXPECT_EQ(main.search->text(), "7");
}

// Keys the window system addressed to the window below a modal dialog (typed before the dialog
// took the keyboard) go to the dialog's focus, not to the window they were addressed to.
TEST(KeyOwner, KeysForAWindowThatAModalDialogBlocksGoToTheDialog) {
    MainWindow main;
    for (char ch : std::string("4002")) {
        std::unique_ptr<QKeyEvent> ke(keyPress(ch));
        QApplication::sendEvent(main.search->lineEdit(), ke.get());
    }
    const CountDialog scan(main.dialog);
    for (Event ev = appEvent(5); ev.code != event::None; ev = appEvent(5)) handleEvent(ev);
    EXPECT_EQ(scan.field->text(), "4002");
    EXPECT_EQ(main.search->text(), "");
}

namespace {

// A count dialog over the main window: its loop takes the quantity and the Enter that ends it;
// then the dialog goes and pending keys are cleared, as the program does after every dialog.
struct EndingCase {
    const char* name;
    int endingKey;         // the key that ends the dialog
    int gap;               // milliseconds from it to the next scan's first key
    bool typedBeforeEnd;   // the next scan is read in before the dialog goes (a busy machine)
    bool progressBetween;  // a window that handles no input shows after the dialog (the scan typed meanwhile)
    std::string reaches;   // what the main window's field holds at the scan's Enter
};

std::string runEnding(const EndingCase& c) {
    TestDriver driver;
    MainWindow main;
    auto typeScan = [&] {
        driver.setKeyGap(c.gap);
        driver.type("7");
        driver.setKeyGap(5);
        driver.type("002");
        driver.key(key::Enter);
    };
    {
        const CountDialog count(main.dialog);
        driver.setKeyGap(5);
        driver.type("3");
        driver.key(c.endingKey);
        for (;;) {
            const Event ev = appEvent(5);
            if (ev.code == event::None) break;
            handleEvent(ev);
            if (ev.key() == c.endingKey) break;
        }
        if (c.typedBeforeEnd) typeScan();
    }
    if (c.progressBetween) {
        Dialog progress(nullptr, &main.dialog, {150, 150}, {320, 110});
        progress.setModalState(modal::AppModal);
        progress.show();
        typeScan();
    }
    main.search->setFocus();
    clearKeys();
    if (!c.typedBeforeEnd && !c.progressBetween) typeScan();
    std::string at;
    for (Event ev = appEvent(5); ev.code != event::None; ev = appEvent(5)) {
        handleEvent(ev);
        if (ev.key() == key::Enter) at = main.search->text();
    }
    return at;
}

}  // namespace

// Which keys a clearing after a dialog drops is decided by when they were typed: before the key
// that ended the dialog (they were typed while it ran), or after it (new input), however late the
// program reads them in. The rest of a burst the ending key was part of goes with it.
TEST(KeyOwner, AClearingAfterADialogDropsWhatWasTypedWhileItRanNotWhatFollowsItsEnd) {
    const EndingCase cases[] = {
        {"Enter, a scan 20 ms later", key::Enter, 20, false, false, "7002"},
        {"Enter, a scan 60 ms later", key::Enter, 60, false, false, "7002"},
        {"Enter, a scan 20 ms later read in before the dialog goes", key::Enter, 20, true, false, "7002"},
        {"Enter, a scan 250 ms later read in before the dialog goes", key::Enter, 250, true, false, "7002"},
        {"Esc in a burst, its rest 5 ms later", key::Esc, 5, true, false, ""},
        {"Esc in a burst, its rest arriving after the clearing", key::Esc, 5, false, false, ""},
        {"Esc, a scan 250 ms later", key::Esc, 250, true, false, "7002"},
        {"a scan typed while a progress window showed", key::Enter, 250, false, true, ""},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runEnding(c), c.reaches);
    }
}

// The first key at the start picture takes the picture away and takes its action: the rest of
// a scan typed with it reaches the window whole, though the picture's removal clears pending keys.
TEST(KeyOwner, AKeyThatTakesItsActionKeepsTheRestOfItsBurst) {
    TestDriver driver;
    MainWindow main;
    driver.setKeyGap(8);
    driver.scan("32562241");
    std::string at;
    bool first = true;
    for (Event ev = appEvent(5); ev.code != event::None; ev = appEvent(5)) {
        handleEvent(ev);
        if (first) {
            keyTakesItsAction();
            clearKeys();
            clearKeys();
            first = false;
        }
        if (ev.key() == key::Enter) at = main.search->text();
    }
    EXPECT_EQ(at, "32562241");
}

namespace {

// A scanner's code and its Enter, typed key by key; `pauseBefore` (a key's position, or npos for
// none) is a pause the machine made inside it.
struct ScanTyping {
    std::string keys = "80052350\r";
    int gap = 10;  // milliseconds between keys
    size_t pauseBefore = std::string::npos;
    int pause = 0;  // milliseconds before that key
};

void typeScanKeys(TestDriver& driver, const ScanTyping& s, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        driver.setKeyGap(i == s.pauseBefore ? s.pause : s.gap);
        driver.key(s.keys[i] == '\r' ? key::Enter : int(static_cast<unsigned char>(s.keys[i])));
    }
}

// A window that handles no input (a progress window) shows over the main window while `typing`
// types; then it goes and the main window's field has the focus again.
void typedWhileAWindowRan(MainWindow& main, const std::function<void()>& typing) {
    {
        Dialog progress(nullptr, &main.dialog, {150, 150}, {320, 110});
        progress.setModalState(modal::AppModal);
        progress.show();
        typing();
    }
    main.search->setFocus();
}

// What the main window's field holds at each Enter that reaches it.
std::vector<std::string> entriesOf(SingleLineEdit& search) {
    std::vector<std::string> entries;
    for (Event ev = appEvent(5); ev.code != event::None; ev = appEvent(5)) {
        handleEvent(ev);
        if (ev.key() == key::Enter) {
            entries.push_back(search.text());
            search.setText("");
        }
    }
    return entries;
}

// A window that handles no input (a progress window) goes while a scan is typed: the keys before
// `endsBefore` were typed while it ran, the rest after it went; then pending keys are cleared.
// `restAfterClearing`: the rest reaches the program only after the clearing (a busy machine).
std::vector<std::string> scanAcrossAWindowsEnd(const ScanTyping& s, size_t endsBefore, bool restAfterClearing) {
    TestDriver driver;
    MainWindow main;
    typedWhileAWindowRan(main, [&] { typeScanKeys(driver, s, 0, endsBefore); });
    if (!restAfterClearing) typeScanKeys(driver, s, endsBefore, s.keys.size());
    clearKeys();
    if (restAfterClearing) typeScanKeys(driver, s, endsBefore, s.keys.size());
    return entriesOf(*main.search);
}

}  // namespace

// A scan is dropped whole or kept whole, wherever the window that ran while it was typed ended,
// also when the machine paused inside it longer than a burst's keys ever lie apart: the keys typed
// while the window ran go, and with them the rest of their code up to its Enter.
TEST(KeyOwner, AScanCutByAWindowsEndIsDroppedWholeAtEveryKey) {
    std::vector<ScanTyping> typings{ScanTyping{}};
    for (size_t at = 1; at < ScanTyping{}.keys.size(); ++at)
        for (int pause : {60, 110, 200}) typings.push_back(ScanTyping{.pauseBefore = at, .pause = pause});
    for (const ScanTyping& s : typings)
        for (size_t endsBefore = 0; endsBefore <= s.keys.size(); ++endsBefore)
            for (bool late : {false, true}) {
                SCOPED_TRACE("window ends before key " + std::to_string(endsBefore) + ", pause of " +
                             std::to_string(s.pause) + " ms before key " + std::to_string(s.pauseBefore) +
                             (late ? ", the rest after the clearing" : ""));
                const std::vector<std::string> whole{"80052350"};
                EXPECT_EQ(scanAcrossAWindowsEnd(s, endsBefore, late),
                          endsBefore == 0 ? whole : std::vector<std::string>{});
            }
}

namespace {

// A count dialog ends with `endingKey`; a scan follows `firstGap` ms later (with the pause of its
// typing inside it); then pending keys are cleared, as after every dialog.
std::vector<std::string> scanAfterADialog(int endingKey, int firstGap, const ScanTyping& s, bool restAfterClearing) {
    TestDriver driver;
    MainWindow main;
    // A busy machine reads in what was typed before the pause while the dialog goes, the rest later.
    const size_t readIn = restAfterClearing ? std::min(s.pauseBefore, s.keys.size()) : s.keys.size();
    {
        const CountDialog count(main.dialog);
        driver.setKeyGap(1000);
        driver.key(endingKey);
        for (Event ev = appEvent(5); ev.code != event::None; ev = appEvent(5)) {
            handleEvent(ev);
            if (ev.key() == endingKey) break;
        }
        driver.setKeyGap(firstGap);
        driver.key(int(static_cast<unsigned char>(s.keys[0])));
        typeScanKeys(driver, s, 1, readIn);
    }
    main.search->setFocus();
    clearKeys();
    typeScanKeys(driver, s, std::max<size_t>(readIn, 1), s.keys.size());
    return entriesOf(*main.search);
}

}  // namespace

// Esc ends a dialog and a scan follows within a burst's pause: the scan is dropped whole, though
// the machine paused inside it, whichever part of it the program had read in when it cleared.
// After the Enter that ends a count the next scan is new input and is kept whole.
TEST(KeyOwner, APauseInsideAScanDoesNotSplitIt) {
    for (int firstGap : {0, 20, 45})
        for (size_t at = 1; at < ScanTyping{}.keys.size(); ++at)
            for (int pause : {60, 110, 200})
                for (bool late : {false, true}) {
                    const ScanTyping s{.pauseBefore = at, .pause = pause};
                    SCOPED_TRACE(std::to_string(firstGap) + " ms after the ending key, a pause of " +
                                 std::to_string(pause) + " ms before key " + std::to_string(at) +
                                 (late ? ", the rest after the clearing" : ""));
                    EXPECT_EQ(scanAfterADialog(key::Esc, firstGap, s, late), std::vector<std::string>{});
                    EXPECT_EQ(scanAfterADialog(key::Enter, firstGap + 20, s, late),
                              std::vector<std::string>{"80052350"});
                }
}

// A run of keys being dropped ends where its code ends: a key typed after the dropped Enter with a
// pause is new input, and so is one typed long after a code that was dropped without its Enter.
TEST(KeyOwner, ADroppedCodeEndsWithItsEnterOrALongPause) {
    struct Case {
        const char* name;
        std::string dropped;  // typed while the window ran
        int pause;            // milliseconds to the next scan
        std::vector<std::string> reaches;
    };
    const Case cases[] = {
        {"a scan 60 ms after the dropped scan's Enter", "4002\r", 60, {"7002"}},
        {"a scan 30 ms after the dropped scan's Enter (one burst)", "4002\r", 30, {}},
        {"a scan 200 ms after a code dropped without its Enter", "4002", 200, {}},
        {"a scan 300 ms after a code dropped without its Enter", "4002", 300, {"7002"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDriver driver;
        MainWindow main;
        typedWhileAWindowRan(main, [&] { typeScanKeys(driver, ScanTyping{.keys = c.dropped}, 0, c.dropped.size()); });
        clearKeys();
        const ScanTyping next{.keys = "7002\r", .pauseBefore = 0, .pause = c.pause};
        typeScanKeys(driver, next, 0, next.keys.size());
        EXPECT_EQ(entriesOf(*main.search), c.reaches);
    }
}

// A key the window system addressed to a popup menu that has closed since (typed right after the
// letter that chose an item) belongs to the window that has the keyboard, not to the menu.
TEST(KeyOwner, AKeyForAMenuThatHasClosedReachesTheProgram) {
    Dialog main(nullptr, nullptr, {100, 100}, {500, 300});
    auto* field = new SingleLineEdit(main.drawingArea(), {10, 100}, {120, 20});
    Menu* options = main.menuBar()->addMenu("~Optionen");
    int runs = 0;
    options->addItem("~Bestandswerte auf Null", [&runs] { ++runs; });
    main.show();
    field->setFocus();
    settle();

    QMenu* qm = options->qmenu();
    qm->popup(QPoint(120, 120));
    QCoreApplication::processEvents();
    ASSERT_TRUE(qm->isVisible());
    for (const auto& [k, text] : std::vector<std::pair<int, QString>>{{Qt::Key_B, QStringLiteral("b")},
                                                                      {Qt::Key_7, QStringLiteral("7")},
                                                                      {Qt::Key_Return, QStringLiteral("\r")}}) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QCoreApplication::sendEvent(qm, &press);  // the menu that held the keyboard, closed or not
    }
    EXPECT_FALSE(qm->isVisible());
    std::vector<int> seen;
    for (Event ev = appEvent(5); ev.code != event::None; ev = appEvent(5)) {
        handleEvent(ev);
        if (ev.isKey()) seen.push_back(ev.key());
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen, (std::vector<int>{'7', key::Enter}));
    EXPECT_EQ(field->text(), "7");
}

// A menu that Esc closed leaves the menu bar in keyboard mode: a key addressed to the closed menu
// is the bar's then (a second Esc leaves the bar), not the program's (Esc would ask to quit).
TEST(KeyOwner, AKeyForAMenuThatClosedBackToItsBarIsTheBars) {
    Dialog main(nullptr, nullptr, {100, 100}, {500, 300});
    auto* field = new SingleLineEdit(main.drawingArea(), {10, 100}, {120, 20});
    Menu* options = main.menuBar()->addMenu("~Optionen");
    options->addItem("~Bestandswerte auf Null", [] {});
    main.show();
    field->setFocus();
    settle();

    QMenuBar* bar = main.menuBar()->qmenuBar();
    QMenu* qm = options->qmenu();
    bar->setActiveAction(qm->menuAction());
    QCoreApplication::processEvents();
    ASSERT_TRUE(qm->isVisible());
    for (int i = 0; i < 2; ++i) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
        QCoreApplication::sendEvent(qm, &esc);
        QCoreApplication::processEvents();
        if (i == 0) {
            EXPECT_FALSE(qm->isVisible());
            EXPECT_EQ(QApplication::focusWidget(), bar);
        }
    }
    EXPECT_EQ(queuedKeys(), 0);
    EXPECT_NE(QApplication::focusWidget(), bar);
}

// A clearing right after the loop took a typed key drops what follows that key as a burst, and
// then the rest of that code across a pause; a person typing on at a person's pace keeps every key.
TEST(KeyOwner, AClearingAfterATakenKeyCutsOffNoOneTypingOn) {
    struct Case {
        const char* name;
        int second;  // milliseconds from the key taken to the next key
        int third;   // and to the one after it
        std::string field;
    };
    const Case cases[] = {
        {"typed on by hand", 150, 150, "abc"},
        {"a burst with a pause inside", 20, 120, "a"},
        {"a burst, then a key long after", 20, 300, "ac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDriver driver;
        MainWindow main;
        driver.key('a');
        const Event first = appEvent(5);
        ASSERT_EQ(first.key(), 'a');
        handleEvent(first);
        clearKeys();
        driver.setKeyGap(c.second);
        driver.key('b');
        driver.setKeyGap(c.third);
        driver.key('c');
        entriesOf(*main.search);
        EXPECT_EQ(main.search->text(), c.field);
    }
}

namespace {

// How a menu item is chosen and what is typed right after it.
enum class Choice { Letter, Click };
enum class TypedTo { Focus, ClosedMenu };  // the keys the window system hands on: to the focus, to the menu
struct MenuItemCase {
    const char* name;
    const char* item;  // "erfassen" posts F2 as the main menu's items do, "direkt" runs the dialog itself
    Choice choice;
    TypedTo typedTo;
    std::string typed;  // '\r' Enter, '\x1b' Esc
};

// The main window with a search field and the menu "Erfassen"; F2 (typed, or posted by the item
// "erfassen") and the item "direkt" open the scan dialog, which ends at Enter or Esc. The item is
// chosen in the open menu, the keys follow 2 ms apart, and all of it is in before the main loop
// runs (a busy machine). Answers what the scan dialog held at its end ("|esc" when Esc ended it),
// each time it ran, and what reached the main window's search field.
std::string runMenuItem(const MenuItemCase& c) {
    TestDriver driver;
    driver.setKeyGap(2);
    Dialog main(nullptr, nullptr, {0, 0}, {600, 400});
    auto* search = new SingleLineEdit(main.drawingArea(), {10, 10}, {200, 20});
    Menu* capture = main.menuBar()->addMenu("~Erfassen");
    std::vector<std::string> scans;
    auto scanDialog = [&] {
        const CountDialog scan(main);
        for (;;) {
            const Event ev = appEvent(5);
            if (ev.code == event::None) {
                scans.push_back(scan.field->text() + "|open");
                return;
            }
            handleEvent(ev);
            if (ev.key() == key::Enter || ev.key() == key::Esc) {
                scans.push_back(scan.field->text() + (ev.key() == key::Esc ? "|esc" : ""));
                return;
            }
        }
    };
    Ref<Menu> target(capture);
    capture->addItem("~erfassen", [target] { postAppEvent(key::F2, {}, {}, target.get()); });
    capture->addItem("~direkt", scanDialog);
    main.show();
    search->setFocus();
    settle();

    QMenu* qm = capture->qmenu();
    qm->popup(QPoint(120, 120));
    QCoreApplication::processEvents();
    EXPECT_TRUE(qm->isVisible());
    uint32_t time = lastAppEvent().time + 1000;  // after every input so far
    QAction* chosen = nullptr;
    for (QAction* a : qm->actions())
        if (a->text().startsWith(QStringLiteral("&")) && a->text().mid(1).startsWith(QLatin1String(c.item))) chosen = a;
    if (!chosen) {
        ADD_FAILURE() << "no item " << c.item;
        return {};
    }
    if (c.choice == Choice::Letter) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c.item[0] - 'a'), Qt::NoModifier, QString(QChar(c.item[0])));
        press.setTimestamp(time);
        QCoreApplication::sendEvent(qm, &press);
    } else {
        const QPoint at = qm->actionGeometry(chosen).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent click(type, at, qm->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            click.setTimestamp(time);
            QCoreApplication::sendEvent(qm, &click);
        }
    }
    EXPECT_FALSE(qm->isVisible());
    for (char ch : c.typed) {
        time += 2;
        if (c.typedTo == TypedTo::Focus) {
            driver.key(ch == '\r' ? key::Enter : ch == '\x1b' ? key::Esc : int(ch));
            continue;
        }
        const int qtKey = ch == '\r' ? Qt::Key_Return : ch == '\x1b' ? Qt::Key_Escape : Qt::Key_0 + (ch - '0');
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, QString(QChar(ch)));
        press.setTimestamp(time);
        QCoreApplication::sendEvent(qm, &press);  // the menu that held the keyboard, closed since
    }
    for (Event ev = appEvent(5); ev.code != event::None; ev = appEvent(5)) {
        handleEvent(ev);
        if (ev.key() == key::F2) scanDialog();
        else if (ev.key() == key::Esc) search->setText(search->text() + "<esc>");
    }
    std::string out;
    for (const std::string& s : scans) out += s + ";";
    return out + search->text();
}

}  // namespace

// The letter or click that chooses a menu item is a point in the key stream: the keys typed after
// it belong to what the item opens, as the keys typed after F2 do, however soon they follow and
// however late the program comes to them; a key the item posts stands at the choice, before them.
TEST(KeyOwner, KeysTypedAfterAMenuItemReachTheWindowItOpens) {
    const MenuItemCase cases[] = {
        {"the letter of an item that posts F2, a scan", "erfassen", Choice::Letter, TypedTo::Focus, "57919187\r"},
        {"the scan handed to the closed menu", "erfassen", Choice::Letter, TypedTo::ClosedMenu, "57919187\r"},
        {"a click on the item, a scan", "erfassen", Choice::Click, TypedTo::Focus, "57919187\r"},
        {"the letter, Esc", "erfassen", Choice::Letter, TypedTo::Focus, "\x1b"},
        {"the letter, Esc handed to the closed menu", "erfassen", Choice::Letter, TypedTo::ClosedMenu, "\x1b"},
        {"an item that opens the dialog itself, a scan", "direkt", Choice::Letter, TypedTo::Focus, "57919187\r"},
        {"an item that opens the dialog itself, Esc", "direkt", Choice::Click, TypedTo::ClosedMenu, "\x1b"},
    };
    for (const MenuItemCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool esc = c.typed == "\x1b";
        EXPECT_EQ(runMenuItem(c), esc ? "|esc;" : "57919187;");
    }
}

namespace {

// The new-article form over the main window, as the program's entry dialogs are written: three
// fields; its loop lets the target handle each key, then Enter moves the focus on to the next
// field, and F2 stores.
struct ArticleForm {
    Dialog dialog;
    std::vector<SingleLineEdit*> fields;
    size_t at = 0;  // the field the Enters moved the focus to

    ArticleForm(Dialog& main, bool modal) : dialog(nullptr, &main, {100, 100}, {360, 220}) {
        dialog.setTitle("Artikel-Neuanlage");
        if (modal) dialog.setModalState(modal::AppModal);
        for (int i = 0; i < 3; ++i)
            fields.push_back(new SingleLineEdit(dialog.drawingArea(), {10, 150 - 40 * i}, {200, 20}));
    }

    // Handles one event as the form's loop does; answers true at F2.
    bool handle(const Event& ev) {
        handleEvent(ev);
        if (ev.key() == key::Enter && at + 1 < fields.size()) fields[++at]->setFocus();
        return ev.key() == key::F2;
    }

    // The fields' texts, separated by "|".
    std::string texts() const {
        std::string shown;
        for (size_t i = 0; i < fields.size(); ++i) shown += (i ? "|" : "") + fields[i]->text();
        return shown;
    }

    // Empties the fields for the next article, the focus in the first.
    void startAgain() {
        for (SingleLineEdit* f : fields) f->setText("");
        at = 0;
        fields[0]->setFocus();
    }
};

// The form as a dialog of its own. Answers the fields' texts at F2.
struct FormCase {
    const char* name;
    bool modal;   // an application-modal dialog over the main window, else a window of its own
    int gap;      // milliseconds between the keys
    bool batch;   // read in together before the first is handled, else one by one
    bool viaBox;  // the batch is addressed to the dialog itself (no field had the keyboard)
};

std::string runForm(const FormCase& c) {
    TestDriver driver;
    Dialog main(nullptr, nullptr, {0, 0}, {600, 400});
    main.show();
    settle();
    ArticleForm form(main, c.modal);
    form.dialog.show();
    form.dialog.setFocus();
    if (!c.viaBox) form.fields[0]->setFocus();
    settle();

    std::vector<int> keys;
    for (char ch : std::string("9001")) keys.push_back(ch);
    keys.push_back(key::Enter);
    keys.push_back(key::Enter);
    for (char ch : std::string("GUTSCHEIN")) keys.push_back(ch);
    keys.push_back(key::F2);
    driver.setKeyGap(c.gap);
    if (c.batch) {
        driver.typeInOneBatch(keys);
    } else {
        for (int k : keys) driver.key(k);
    }
    if (c.viaBox) form.fields[0]->setFocus();

    for (;;) {
        const Event ev = appEvent(5);
        if (ev.code == event::None) return "no F2";
        if (form.handle(ev)) return form.texts();
    }
}

}  // namespace

// The window system hands over a scanner's burst (or a fast typist's) together when the program was
// busy: every key was addressed to the field that had the keyboard then. Each key goes to the field
// that has the focus once the keys before it are handled: the text after the Enters is the text's.
TEST(KeyOwner, KeysReadInTogetherFollowTheFocusTheKeysBeforeThemMoved) {
    const FormCase cases[] = {
        {"modal, 0 ms, one batch", true, 0, true, false},
        {"modal, 5 ms, one batch", true, 5, true, false},
        {"own window, 0 ms, one batch", false, 0, true, false},
        {"own window, 5 ms, one batch", false, 5, true, false},
        {"modal, one batch addressed to the dialog before a field took the keyboard", true, 0, true, true},
        {"modal, 0 ms, one by one", true, 0, false, false},
        {"own window, 5 ms, one by one", false, 5, false, false},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runForm(c), "9001||GUTSCHEIN");
    }
}

// The menu bar that takes the keyboard (Alt alone, handled when the window system handed it over)
// takes none of the keys read in with it but typed before it: they are the field's.
TEST(KeyOwner, KeysReadInBeforeTheMenuBarTookTheKeyboardStayTheFields) {
    TestDriver driver;
    Dialog main(nullptr, nullptr, {100, 100}, {500, 300});
    auto* field = new SingleLineEdit(main.drawingArea(), {10, 100}, {120, 20});
    Menu* options = main.menuBar()->addMenu("~Optionen");
    options->addItem("~Bestandswerte auf Null", [] {});
    main.show();
    field->setFocus();
    settle();

    driver.setKeyGap(0);
    driver.typeInOneBatch({'4', '0', '0', '2'});
    QCoreApplication::processEvents();
    QMenuBar* bar = main.menuBar()->qmenuBar();
    QMenu* qm = options->qmenu();
    bar->setActiveAction(qm->menuAction());
    QCoreApplication::processEvents();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    QCoreApplication::sendEvent(qm, &esc);
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), bar);

    for (Event ev = appEvent(5); ev.code != event::None; ev = appEvent(5)) handleEvent(ev);
    EXPECT_EQ(field->text(), "4002");
    QCoreApplication::sendEvent(bar, &esc);
}

namespace {

// What a click is followed by: keys read in together with it, before the loop handles the click.
struct ClickCase {
    const char* name;
    bool inForm;              // the form's "Speichern F2" is clicked after a first article, else the main button
    std::vector<int> typed;   // read in one batch right after the click
    const char* stored;       // the form's records at F2, ";" after each
    const char* reachedMain;  // what the main window's search field got
};

std::vector<int> keysOf(std::string_view text) {
    std::vector<int> keys;
    for (char ch : text)
        keys.push_back(ch == '\r' ? key::Enter : ch == '\x1b' ? key::Esc : ch == '\x02' ? key::F2 : ch);
    return keys;
}

// The main window with a search field and a button bar button "Satz Neuanlage F5" that posts F5; F5
// opens the new-article form (three fields, Enter moves on, F2 stores the article and starts the
// next one, Esc ends), whose own button "Speichern F2" posts F2. The click is made and the keys after
// it are read in before the loop handles the click (a busy machine, or one held up meanwhile).
// Answers the records stored and what reached the main window's search field, "|".
std::string runClick(const ClickCase& c) {
    TestDriver driver;
    Dialog main(nullptr, nullptr, {0, 0}, {600, 400});
    auto* search = new SingleLineEdit(main.drawingArea(), {10, 10}, {200, 20});
    auto* newArticle = new PushButton(main.drawingArea(), {300, 370}, {120, 20}, "Satz Neuanlage  F5");
    newArticle->postsKey(key::F5);
    main.show();
    search->setFocus();
    settle();

    std::string stored;
    PushButton* save = nullptr;
    auto form = [&] {
        ArticleForm dlg(main, true);
        save = new PushButton(dlg.dialog.drawingArea(), {240, 190}, {100, 20}, "Speichern F2");
        save->postsKey(key::F2);
        dlg.dialog.show();
        dlg.fields[0]->setFocus();
        for (;;) {
            const Event ev = appEvent(5);
            if (ev.code == event::None) {
                stored += "open";
                return;
            }
            const bool stores = dlg.handle(ev);
            if (ev.key() == key::Esc) return;
            if (stores) {
                stored += dlg.texts() + ";";
                dlg.startAgain();
            }
        }
    };

    driver.setKeyGap(0);
    if (c.inForm) {
        // The first article by hand, then the click on "Speichern F2" and the next one at once.
        driver.whenIdle([&] {
            driver.setKeyGap(1000);
            for (int k : keysOf("9001\r\rERSTER")) driver.key(k);
        });
        driver.whenIdle([&] {
            driver.setKeyGap(0);
            driver.click(*save);
            driver.typeInOneBatch(c.typed);
        });
        driver.key(key::F5);
    } else {
        driver.click(*newArticle);
        driver.typeInOneBatch(c.typed);
    }
    for (Event ev = appEvent(5); ev.code != event::None; ev = appEvent(5)) {
        handleEvent(ev);
        if (ev.key() == key::F5) form();
        else if (ev.key() == key::Esc) search->setText(search->text() + "<esc>");
    }
    return stored + "|" + search->text();
}

}  // namespace

// A click on a button is a point in the key stream as a key is: the key the button posts stands
// there, before the keys typed after the click, however late the program comes to them. So the
// main window's button that opens a dialog hands that dialog the keys typed after it, and a
// dialog's own button stores before the next article's keys arrive.
TEST(KeyOwner, KeysTypedAfterAClickOnAButtonComeAfterTheButtonsKey) {
    const ClickCase cases[] = {
        {"the main window's button, a new article", false, keysOf("9002\r\rZWEITER\x02\x1b"), "9002||ZWEITER;", ""},
        {"the main window's button, Esc", false, keysOf("\x1b"), "", ""},
        {"the form's own button, the next article", true, keysOf("9002\r\rZWEITER\x02\x1b"),
         "9001||ERSTER;9002||ZWEITER;", ""},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runClick(c), std::string(c.stored) + "|" + c.reachedMain);
    }
}
