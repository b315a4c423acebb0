// The main window driven through the event queue: its title, the splash, the quick and Joker
// search, the deletion mark and online flag with their colours, the Esc after a scan dialog, the
// menu, the size change and the quit question.

#include <QAbstractScrollArea>
#include <algorithm>
#include <fstream>
#include <map>

#include "controls/help.h"
#include "env/environment.h"
#include "pictures/pictures.h"
#include "platform/ui/style.h"
#include "state/program.h"
#include "tests/frame/mainwindow_fixture.h"

namespace korvan::frame::testing {
namespace {

namespace k = ui::key;

// Background colour of a column in the browse's cursor row.
int rowBackground(ui::Browse& b, int column) {
    // The rows are indexed by the cursor row and the 1-based column is shifted to 0-based; .at
    // throws on a row or column outside the visible rows, so a wrong index stops the test instead
    // of reading past the rows.
    const auto rows = b.visibleRows();
    return rows.at(size_t(b.cursorRow())).at(size_t(column - 1)).bg;
}

// The fixture writes three articles, so the title counts 3 records; titleBeforeOpen was taken
// after initApplication and before buildMainWindow, when only the bare name stands.
TEST_F(MainWindowTest, TitleNamesTheFirmFileDateAndRecordCountOnceTheFileIsOpen) {
    build();
    EXPECT_EQ(titleBeforeOpen, " Didavero ");
    // The date in the title is the data file's own date, read back here, so the expected text does
    // not depend on the day the test runs.
    const Date date = db::fileDate(data / "INVENT42.DBF");
    EXPECT_EQ(app.mainWindow.MDIALOG->title(),
              cp(u8" Didavero Muster Müller   vom ") + dtoc(date) + cp(u8"   3 Sätze"));
    EXPECT_EQ(app.mainWindow.MDIALOG->size(), (ui::Size{1024, 768}));
    ASSERT_NE(app.mainWindow.hBrowse, nullptr);
    EXPECT_EQ(app.mainWindow.hBrowse->columnCount(), 17);
    EXPECT_EQ(app.mainWindow.indxsle->caption(), " Artikelnummer");
    EXPECT_EQ(app.mainWindow.fsle->caption(), "Alle Datens\x84tze");
    // SetUp turned the storage locations off, so the LAGERORT recorder is never called, only the
    // monitor runs, and the storage location button stays disabled.
    EXPECT_EQ(calls, (std::vector<std::string>{"MONITOR"}));
    EXPECT_FALSE(app.mainWindow.ortbtn->isEnabled());
}

// The filter field is narrow: the filter's name gives way, the count of records it lets through is
// always shown whole.
TEST_F(MainWindowTest, TheFilterFieldShowsTheCountWhole) {
    // The filter is set after build and OPEN is called again, so the filter field's caption is
    // computed anew with this long filter name.
    build();
    domain::settings::setINVCFILTER(Value(cp(u8"Datensätze ohne Lieferant")));
    app.OPEN();
    const Bytes caption = app.mainWindow.fsle->caption();
    // The count part is built from the open table's own record count, here 3, giving " (3 Sätze)"
    // in the code page.
    const Bytes count = " (" + std::to_string(iv().count()) + cp(u8" Sätze)");
    EXPECT_TRUE(caption.ends_with(count)) << caption;
    // The caption's pixel width in the field's font must not exceed the field's width, so the name
    // is what gets shortened.
    EXPECT_LE(ui::textExtent(caption, app.mainWindow.fsle->widget()->font()).width(), app.mainWindow.fsle->size().width)
        << caption;
}

TEST_F(MainWindowTest, StorageLocationIsAskedBeforeTheSumsAndMonitorWhenLocationsAreOn) {
    // Set before build, so the storage location question runs during the build and its recorder
    // comes before the monitor's.
    domain::settings::setINVLORT(Value(true));
    build();
    EXPECT_EQ(calls, (std::vector<std::string>{"LAGERORT", "MONITOR"}));
    EXPECT_TRUE(app.mainWindow.ortbtn->isEnabled());
}

// One splash scenario: act runs in a single idle step, splashGone is the expected lSplashGone
// after it, and calls is what the recorders must hold.
struct SplashCase {
    const char* name;
    std::function<void(MainWindowTest&, ui::TestDriver&, DIDAVERO&)> act;
    bool splashGone;
    std::vector<std::string> calls;
};

TEST_F(MainWindowTest, FirstKeyOrClickRemovesTheSplashAndStillActsButAPostedKeyDoesNot) {
    // Of the four cases, the typed F2 and the click on the browse remove the splash while the
    // button and the menu item leave it; all but the browse click still reach their scan recorder.
    const SplashCase cases[] = {
        {"typed F2", [](MainWindowTest&, ui::TestDriver& d, DIDAVERO&) { d.key(k::F2); }, true, {"ISCAN 2"}},
        {"button Enter",
         [](MainWindowTest&, ui::TestDriver& d, DIDAVERO& a) { d.click(*a.mainWindow.edibtn); },
         false,
         {"ISCAN 1"}},
        {"menu F3", [](MainWindowTest& t, ui::TestDriver&, DIDAVERO&) { t.menu(1)->selectItem(2); }, false, {"SSCAN"}},
        {"click on the browse",
         [](MainWindowTest&, ui::TestDriver& d, DIDAVERO& a) { d.click(*a.mainWindow.hBrowse, 5, 40); },
         true,
         {}},
    };
    build();
    for (const SplashCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh splash for every case.
        closeMainWindow(app);
        // The tables are closed so that buildMainWindow can open the stocktaking file again for
        // the fresh window.
        db::closeAll();
        calls.clear();
        // The second clear drops whatever the rebuild itself recorded, so only the action's calls
        // are compared.
        buildMainWindow(app, true);
        calls.clear();
        ASSERT_NE(oSplash, nullptr);
        ASSERT_FALSE(lSplashGone);
        // The Ref tests false once the splash window is destroyed, which the check after the loop
        // compares with the expected splashGone.
        ui::Ref<ui::Window> splash(oSplash);
        run({[&] { c.act(*this, *driver, app); }});
        EXPECT_EQ(lSplashGone, c.splashGone);
        EXPECT_EQ(bool(splash), !c.splashGone);
        EXPECT_EQ(calls, c.calls);
        // Clears the scan-open flag before the next case, so a scan opened in one case does not
        // change how the next key is taken.
        lScanOpen = false;
    }
}

TEST_F(MainWindowTest, TypedCharactersBuildTheSearchTextAndAMissDropsTheLastOne) {
    // Each step notes cSeek and then types the next key; the final note records the state after
    // Del.
    build();
    std::vector<Bytes> texts;
    auto note = [&] { texts.push_back(app.mainSearch.cSeek); };
    // Answers the one "not found" message that the 'x' produces, so the loop goes on.
    driver->answerMessageBox(ui::mb::IdNo);
    run({
        [&] { driver->key('a'); },
        [&] {
            note();
            driver->key('b');
        },
        [&] {
            note();
            EXPECT_EQ(trim(iv().get("ARTNUM").text()), "AB200");
            driver->key('x');
        },
        [&] {
            note();
            driver->key(' ');
        },
        [&] {
            note();
            driver->key(k::Backspace);
        },
        [&] {
            note();
            driver->key(k::Del);
        },
        note,
    });
    // Traced: 'a' gives "A" (uppercased), 'b' gives "AB" and lands on AB200, 'x' makes "ABX",
    // which misses and is cut back to "AB", space appends, Backspace drops it, Del empties the
    // text.
    EXPECT_EQ(texts, (std::vector<Bytes>{"A", "AB", "AB", "AB ", "AB", ""}));
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, "Artikel Suche:");
    EXPECT_NE(driver->messages()[0].text.find("Suchbegriff = [ABX]  nicht gefunden!"), Bytes::npos);
    // The search field shows the empty text padded to its 20 characters, and the index order is
    // still the first.
    EXPECT_EQ(field(), padr("", 20));
    EXPECT_EQ(iv().currentOrder(), 1);
}

TEST_F(MainWindowTest, UmlautsCountAsSearchCharactersAndBracesDoNot) {
    struct Case {
        int key;
        bool counts;
    };
    // Printable ASCII up to the backquote counts, the brace and a control code do not; the single
    // code-page bytes are split the same way, and F2, a key code, is no character.
    const Case cases[] = {{' ', true},  {'0', true},  {'Z', true},   {'z', true},   {'`', true},
                          {'{', false}, {31, false},  {0x84, true},  {0x8E, true},  {0x94, true},
                          {0x81, true}, {0xE1, true}, {0x82, false}, {k::F2, false}};
    for (const Case& c : cases) EXPECT_EQ(isSearchCharacter(c.key), c.counts) << c.key;
}

TEST_F(MainWindowTest, F11SwitchesToTheJokerSearchAndBack) {
    build();
    struct Seen {
        Bytes caption;
        bool quick;
        bool joker;
        Bytes seek;
    };
    std::vector<Seen> seen;
    // Records the button caption, which group is visible and the search text, one entry per idle
    // step.
    auto note = [&] {
        seen.push_back({app.mainSearch.seekbtn->caption(), app.mainSearch.seegrp->isVisible(),
                        app.mainSearch.jokgrp->isVisible(), app.mainSearch.cSeek});
    };
    run({
        note,
        [&] { driver->key(k::F11); },
        [&] {
            note();
            driver->key('b');
        },
        [&] {
            note();
            driver->click(*app.mainSearch.seekbtn);
        },
        note,
    });
    ASSERT_EQ(seen.size(), 4u);
    // The button's caption always names the mode F11 switches to, not the current one.
    EXPECT_EQ(seen[0].caption, "Joker F11");
    EXPECT_TRUE(seen[0].quick);
    EXPECT_FALSE(seen[0].joker);
    EXPECT_EQ(seen[1].caption, "Schnellsuche F11");
    EXPECT_FALSE(seen[1].quick);
    EXPECT_TRUE(seen[1].joker);
    EXPECT_EQ(seen[1].seek, "");
    // In Joker mode a typed character only builds the text; no search runs.
    EXPECT_EQ(seen[2].seek, "B");
    EXPECT_TRUE(driver->messages().empty());
    // The typed text appears in the Joker field, padded to 20 characters.
    EXPECT_EQ(static_cast<ui::SingleLineEdit*>(app.mainSearch.joksle)->text(), padr("B", 20));
    // Clicking the button switches back to the quick search and clears the search text.
    EXPECT_EQ(seen[3].caption, "Joker F11");
    EXPECT_TRUE(seen[3].quick);
    EXPECT_FALSE(seen[3].joker);
    EXPECT_EQ(seen[3].seek, "");
    EXPECT_FALSE(lJoker);
}

TEST_F(MainWindowTest, F8AndAltF5ToggleTheDeletionMarkAndOnlineFlagWithTheirColours) {
    build();
    // Column 3 holds the article name and column 2 the online flag; rowBackground reads both in
    // the cursor row.
    ui::Browse& b = *app.mainWindow.hBrowse;
    struct Seen {
        bool deleted;
        bool online;
        int nameBg;
        int onlineBg;
        Bytes f5;
        Bytes status;
    };
    std::vector<Seen> seen;
    auto note = [&] {
        // Each entry holds the current record's deletion mark and online flag, both cell colours,
        // the F5 button caption and the status field caption.
        seen.push_back({iv().deleted(), iv().get("WebArtikel").logical(), rowBackground(b, 3), rowBackground(b, 2),
                        app.mainWindow.f5btn->caption(), app.mainWindow.statsle->caption()});
    };
    run({
        note,
        [&] { driver->key(k::alt(k::F5)); },
        [&] {
            note();
            driver->key(k::F8);
        },
        [&] {
            note();
            driver->key(k::F8);
        },
        [&] {
            note();
            driver->key(k::alt(k::F5));
        },
        note,
    });
    ASSERT_EQ(seen.size(), 5u);
    // The F5 caption names the action the key would take next, so it reads offline while the
    // article is online.
    const Bytes on = "online  Alt + F5", off = "offline  Alt + F5", gone = cp(u8"    g e l ö s c h t !");
    // First record A100: neither deleted nor online.
    EXPECT_FALSE(seen[0].deleted);
    EXPECT_EQ(seen[0].nameBg, -57);
    EXPECT_EQ(seen[0].onlineBg, -57);
    EXPECT_EQ(seen[0].f5, on);
    EXPECT_EQ(seen[0].status, " Artikel suchen");
    // Online: only the online cell is marked, the button names the way back.
    EXPECT_TRUE(seen[1].online);
    EXPECT_EQ(seen[1].nameBg, -57);
    EXPECT_EQ(seen[1].onlineBg, 7);
    EXPECT_EQ(seen[1].f5, off);
    // Deleted: the whole row, the online cell included.
    EXPECT_TRUE(seen[2].deleted);
    EXPECT_EQ(seen[2].nameBg, 3);
    EXPECT_EQ(seen[2].onlineBg, 3);
    EXPECT_EQ(seen[2].status, gone);
    EXPECT_EQ(app.mainWindow.statsle->colorBG(), -57);  // back to normal at the end (checked below)
    // Recalled.
    EXPECT_FALSE(seen[3].deleted);
    EXPECT_EQ(seen[3].onlineBg, 7);
    EXPECT_EQ(seen[3].status, " Artikel suchen");
    EXPECT_FALSE(seen[4].online);
    EXPECT_EQ(seen[4].onlineBg, -57);
    EXPECT_EQ(seen[4].f5, on);
    const auto& sounds = driver->sounds();
    // Two Alt+F5 and two F8 presses make four toggles, each playing the sound once.
    EXPECT_EQ(std::count_if(sounds.begin(), sounds.end(),
                            [](const std::string& s) { return s.find("ZAVO0.WAV") != std::string::npos; }),
              4);
}

TEST_F(MainWindowTest, EscAfterAScanDialogIsSwallowedAndTheNextAsksTheQuitQuestion) {
    build();
    struct Case {
        const char* name;
        std::function<void()> openScan;
    };
    // Each case opens a scan a different way: two typed keys, Enter on the browse and a menu item.
    const Case cases[] = {
        {"F2 typed", [&] { driver->key(k::F2); }},
        {"F4 typed", [&] { driver->key(k::F4); }},
        {"Enter on the browse", [&] { driver->key(k::Enter); }},
        {"menu item", [&] { menu(1)->selectItem(3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages accumulate across cases, so each case counts from its own starting size.
        const size_t before = driver->messages().size();
        size_t afterFirstEsc = 0;
        // Cancel keeps the program running; any other answer would end it and throw ProgramEnded
        // out of run before the next case.
        driver->answerMessageBox(ui::mb::IdCancel);
        run({
            c.openScan,
            [&] { driver->key(k::Esc); },
            [&] {
                afterFirstEsc = driver->messages().size();
                driver->key(k::Esc);
            },
        });
        // The first Esc only closes the scan state and shows no message; the second one asks the
        // quit question.
        EXPECT_EQ(afterFirstEsc, before);
        ASSERT_EQ(driver->messages().size(), before + 1);
        EXPECT_EQ(driver->messages().back().title, "Programm Ende:");
        EXPECT_FALSE(lScanOpen);
    }
}

TEST_F(MainWindowTest, EnterOnTheBrowseAndADoubleClickReachTheDispatcherOnce) {
    build();
    // The middle of the first row, in the browse's coordinates (from its bottom).
    auto* area = static_cast<QAbstractScrollArea*>(app.mainWindow.hBrowse->widget());
    // The browse counts y from its bottom edge: with a height of 500, a viewport at 2, a header of
    // 20 and rows of 16 the first row's middle is 500 - 1 - (2 + 20 + 8) = 469.
    const int firstRow =
        app.mainWindow.hBrowse->widget()->height() - 1 -
        (area->viewport()->y() + app.mainWindow.hBrowse->headerHeight() + app.mainWindow.hBrowse->rowHeight() / 2);
    run({
        [&] { driver->key(k::Enter); },
        [&] { driver->doubleClick(*app.mainWindow.hBrowse, 20, firstRow); },
    });
    // MONITOR comes from the build; Enter and the double click each reach the scan dispatcher
    // once, in mode 1.
    EXPECT_EQ(calls, (std::vector<std::string>{"MONITOR", "ISCAN 1", "ISCAN 1"}));
}

// One answer to the quit question, whether the program ends, and the recorder calls expected on
// the way.
struct QuitCase {
    int answer;
    bool ends;
    std::vector<std::string> calls;
};

TEST_F(MainWindowTest, QuitQuestionYesBacksUpBeforeReleasingTheLockNoEndsCancelStays) {
    // Yes backs up while the single-copy lock is still held and then ends, No ends without backup,
    // Cancel stays.
    const QuitCase cases[] = {
        {ui::mb::IdYes, true, {"IDATASAVE lock held"}},
        {ui::mb::IdNo, true, {}},
        {ui::mb::IdCancel, false, {}},
    };
    build();
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.answer);
        // The lock is taken anew in each case, since an ending case releases it along with its
        // marker file.
        ASSERT_TRUE(acquireSingleCopyLock(start));
        calls.clear();
        driver->answerMessageBox(c.answer);
        bool ended = false;
        try {
            // Without an argument APPQUIT asks first; ending goes through the exitProgram hook
            // that SetUp makes throw ProgramEnded with the exit code.
            app.APPQUIT();
        } catch (const ProgramEnded& e) {
            ended = true;
            EXPECT_EQ(e.code, 0);
        }
        EXPECT_EQ(ended, c.ends);
        EXPECT_EQ(calls, c.calls);
        // When the program stays, the lock and its marker file in the start folder remain; when it
        // ends, both are gone.
        EXPECT_EQ(holdsSingleCopyLock(), !c.ends);
        EXPECT_EQ(fs::exists(start / "zavoinv.hid"), !c.ends);
        const ui::ShownMessage& m = driver->messages().back();
        EXPECT_EQ(m.title, "Programm Ende:");
        EXPECT_EQ(m.style, 65536 + 32 + 3);
        releaseSingleCopyLock();
    }
    // With an argument it ends at once, without question and without backup.
    const size_t shown = driver->messages().size();
    calls.clear();
    // With an argument the quit neither shows a message nor calls the backup recorder before
    // ending.
    EXPECT_THROW(app.APPQUIT(Value(true)), ProgramEnded);
    EXPECT_EQ(driver->messages().size(), shown);
    EXPECT_TRUE(calls.empty());
}

TEST_F(MainWindowTest, TheMainWindowsCloseButtonAsksTheQuitQuestion) {
    build();
    driver->answerMessageBox(ui::mb::IdNo);
    // The close request goes through the same quit question; answered No, ProgramEnded leaves run
    // as an exception.
    EXPECT_THROW(run({[&] { driver->close(*app.mainWindow.MDIALOG); }}), ProgramEnded);
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].text,
              cp(u8"Zelvanor mit Datensicherung beenden [ Ja ] ?\r\nzurück zu Zelvanor mit [ Abbrechen ]"));
}

TEST_F(MainWindowTest, MenuHasItsItemsWithAndWithoutTheEditionFlag) {
    struct Case {
        bool edition;
        int first;
        int options;
        Bytes firstLast;
    };
    // Without the edition flag the first menu has four items and the options menu ten; with it
    // each gains one.
    const Case cases[] = {{false, 4, 10, "Artikelpool "}, {true, 5, 11, "EAN-Fototaschen F12"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        closeMainWindow(app);
        // The data folder is emptied and recreated so that build writes the fixture file anew
        // under the new flag.
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        // The flag must be set before build, since the menu is made while the main window is
        // built.
        memvars().set("_L_QLM", Value(c.edition));
        build();
        ui::MenuBar* bar = program::APPMENU();
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(bar->count(), 9);
        const char* titles[] = {"~Erfassen ",          "~Anzeige ",     "~Didavero Neu/Abschluss ",
                                "A~uswertungen ",      "~Listendruck ", "~Optionen ",
                                "Artikelpool Alt+F2 ", "E~xtras ",      "~Hilfe "};
        for (int n = 1; n <= 9; ++n) EXPECT_EQ(bar->menu(n)->title(), titles[n - 1]);
        EXPECT_EQ(bar->menu(1)->count(), c.first);
        EXPECT_EQ(bar->menu(6)->count(), c.options);
        EXPECT_EQ(bar->menu(5)->count(), 7);
        EXPECT_EQ(bar->menu(1)->item(c.first).caption, "beenden ESC");
        // With the flag the extra item stands fourth, pushing "beenden ESC" to fifth; without it
        // the fourth item is already "beenden ESC".
        EXPECT_EQ(bar->menu(1)->item(4).caption, c.edition ? Bytes("EAN-Fototaschen F12") : Bytes("beenden ESC"));
        EXPECT_TRUE(bar->menu(8)->item(2).separator);
    }
}

TEST_F(MainWindowTest, SizeItemsRebuildTheWindowInTheOneLoopAndMoveTheCheckMark) {
    build();
    struct Seen {
        ui::Size size;
        bool checks[3];
        int browses;
        bool splash;
    };
    std::vector<Seen> seen;
    auto note = [&] {
        ui::Menu* m = menu(2);
        int browses = 0;
        // A std::function is used so the lambda can call itself to walk every child window.
        std::function<void(ui::Window&)> count = [&](ui::Window& w) {
            if (dynamic_cast<ui::Browse*>(&w)) ++browses;
            for (auto& c : w.children()) count(*c);
        };
        count(*app.mainWindow.MDIALOG);
        // Each note follows a rebuild or the start, so a fresh splash stands every time, which the
        // checks after the run expect.
        seen.push_back({app.mainWindow.MDIALOG->size(),
                        {m->isItemChecked(1), m->isItemChecked(2), m->isItemChecked(3)},
                        browses,
                        !lSplashGone && oSplash});
    };
    run({
        note,
        [&] { driver->key(k::F11); },
        [&] { menu(2)->selectItem(1); },
        [&] {
            note();
            driver->key(k::Down);
        },
        [&] { menu(2)->selectItem(3); },
        [&] {
            note();
            menu(2)->selectItem(3);
        },
        note,
    });
    ASSERT_EQ(seen.size(), 4u);
    // Traced: the start size from SetUp's setting 2, item 1 rebuilds at 800x600, item 3 at
    // 1152x864, and choosing item 3 again keeps the size and the check mark.
    const ui::Size sizes[] = {{1024, 768}, {800, 600}, {1152, 864}, {1152, 864}};
    const int checked[] = {2, 1, 3, 3};
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].size, sizes[i]);
        for (int n = 1; n <= 3; ++n) EXPECT_EQ(seen[i].checks[n - 1], n == checked[i]);
        // Only one browse after each rebuild, so the old window's contents are not left behind.
        EXPECT_EQ(seen[i].browses, 1);
        EXPECT_TRUE(seen[i].splash);
    }
    // The last chosen size item is saved back into the setting.
    EXPECT_EQ(domain::settings::INVAUFLOES(), 3);
    // The rebuilt window searches quickly again.
    EXPECT_FALSE(lJoker);
    EXPECT_EQ(app.mainSearch.seekbtn->caption(), "Joker F11");
    EXPECT_EQ(asysize.items()[0].num(), 1152);
}

}  // namespace
}  // namespace korvan::frame::testing

namespace korvan::frame::testing {
namespace {

namespace k = ui::key;

TEST_F(MainWindowTest, KeyTableReachesItsServices) {
    build();
    Commands& s = commands();
    // Set by the pool search recorder when the edit button is disabled and the picture window is
    // not showing.
    bool buttonsOffDuringPool = false;
    s.MONITOR = [this](DIDAVERO&) { calls.push_back("MONITOR"); };
    s.LSELECT = [this](DIDAVERO&) {
        calls.push_back("LSELECT");
        // Changes the order so that the check at the end shows the window setting the first order
        // again afterwards.
        iv().setOrder(2);
    };
    s.EXTIMPORT = [this](ui::Window* w) {
        calls.push_back(w == app.mainWindow.MDIALOG ? "EXTIMPORT main" : "EXTIMPORT");
    };
    s.IVKORR = [this](DIDAVERO&) { calls.push_back("IVKORR"); };
    s.EANFINV = [this](ui::Window*) { calls.push_back("EANFINV"); };
    s.GHSUCHE = [&](ui::Window*, const Bytes& text, int mode) {
        buttonsOffDuringPool = !app.mainWindow.edibtn->isEnabled() && !app.pictureWindow.lshow;
        calls.push_back("GHSUCHE '" + text + "' " + std::to_string(mode));
        return Value();
    };
    // Alt+B opens the picture viewer for the article (no picture: the placeholder); its F2 leads to
    // the import dialog with the article's name, whose answer becomes the record's picture name.
    fs::create_directories(start / "pics");
    // The import recorder names the article whose picture is asked for; the file is written
    // because the viewer accepts only a name that is stored.
    env().pictureImport = [this](const Bytes&, const Bytes& name) {
        calls.push_back("IMAGSEEK " + name);
        std::ofstream(start / "pics" / "neu.jpg") << "imported";  // the viewer answers only a stored name
        return Bytes("neu.jpg");
    };
    s.JOKSEEK = [this](DIDAVERO&, ui::Window*, const Bytes& text) {
        calls.push_back("JOKSEEK " + text);
        return true;
    };
    struct Case {
        int key;
        std::vector<std::string> calls;
        std::function<void()> then = {};  // a step in the dialog the key opened
    };
    // Each key is checked against the recorder calls it must produce; the two last keys record
    // nothing.
    const Case cases[] = {
        {k::altChar('M'), {"MONITOR"}},
        {k::altChar('F'), {"LSELECT"}},
        {k::altChar('X'), {"EXTIMPORT main"}},
        {k::F5, {"IVNEW "}},
        {k::Ins, {"IVNEW  copy"}},
        {k::F9, {"IVKORR"}},
        {k::F12, {"EANFINV"}},
        {k::alt(k::F2), {"GHSUCHE '' 0"}},
        {k::altChar('B'), {"IMAGSEEK A100"}, [&] { driver->key(k::F2); }},
        {k::F6, {}},  // storage locations are off
        {k::fn(1), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        calls.clear();
        // The follow-up step runs in a second idle step, while the dialog the key opened waits.
        if (c.then) run({[&] { driver->key(c.key); }, c.then});
        else run({[&] { driver->key(c.key); }});
        EXPECT_EQ(calls, c.calls);
    }
    // During the pool search the edit button was disabled and the picture window was not showing;
    // afterwards the button is enabled again.
    EXPECT_TRUE(buttonsOffDuringPool);
    EXPECT_TRUE(app.mainWindow.edibtn->isEnabled());
    EXPECT_EQ(iv().currentOrder(), 1);  // the supplier filter goes back to order 1
    // The picture name returned by the import is written to the first record, A100.
    iv().goTop();
    EXPECT_EQ(trim(iv().get("IBild1").text()), "neu.jpg");
    // Enter in the Joker field searches the text; with an empty text it does nothing.
    calls.clear();
    // The first Enter with an empty Joker field calls nothing; 'b' makes the text "B" and the
    // second Enter hands it to the Joker search.
    run({
        [&] { driver->key(k::F11); },
        [&] { driver->key(k::Enter); },
        [&] { driver->key('b'); },
        [&] { driver->key(k::Enter); },
    });
    EXPECT_EQ(calls, (std::vector<std::string>{"JOKSEEK B"}));
    // The Joker search leaves no scan marked open.
    EXPECT_FALSE(lScanOpen);
}

TEST_F(MainWindowTest, PictureCheckBoxFollowsItsSettingOnlyOnceTheSplashIsGone) {
    domain::settings::setINVLPICT(Value(true));
    build();
    // While the splash stands the check box stays off although the setting is on.
    EXPECT_FALSE(app.pictureWindow.psle->isChecked());
    // The first typed key removes the splash, and only then is the picture window shown and its
    // box checked.
    run({[&] { driver->key(k::Down); }});
    EXPECT_TRUE(lSplashGone);
    EXPECT_TRUE(app.pictureWindow.lshow);
    EXPECT_TRUE(app.pictureWindow.psle->isChecked());
}

}  // namespace
}  // namespace korvan::frame::testing

namespace korvan::frame::testing {
namespace {

namespace k = ui::key;

// A rebuild that breaks off while the new window is opened (a damaged or locked file) must not
// leave the splash holder on the splash of the window it has already destroyed: the next key
// removes "the splash" and would destroy freed memory.
TEST_F(MainWindowTest, ARebuildThatBreaksOffLeavesNoSplashOfTheDestroyedWindowBehind) {
    build();
    // The splash made by the first build, which the failed rebuild's window would replace.
    ui::Window* oldSplash = oSplash;
    ASSERT_NE(oldSplash, nullptr);
    // The new window's open finds its data folder gone and breaks off in the settings step it
    // offers.
    bool brokeOff = false;
    // The settings step stands in the path the rebuild takes when the data folder is missing;
    // throwing here breaks the rebuild off partway.
    env().settingsDialog = [&] {
        brokeOff = true;
        throw BreakException(ErrorRecord{});
    };
    ui::Window* splashAfter = oldSplash;
    run({
        [&] {
            // Tables are closed before the folder is renamed away, so the rebuild's open finds no
            // data folder.
            db::closeAll();
            fs::rename(data, root / "weg");
            driver->answerMessageBox(ui::mb::IdNo);  // the settings
            // Size item 1 starts the rebuild that destroys the current window and then breaks off.
            menu(2)->selectItem(1);
        },
        [&] {
            // The splash holder as it stands after the broken rebuild, before any key.
            splashAfter = oSplash;
            driver->key(k::Down);
        },
    });
    env().settingsDialog = {};
    ASSERT_TRUE(brokeOff);
    // The holder no longer points at the destroyed window's splash, and the next key clears it to
    // null without touching that window.
    EXPECT_NE(splashAfter, oldSplash);
    EXPECT_TRUE(lSplashGone);
    EXPECT_EQ(oSplash, nullptr);
}

TEST_F(MainWindowTest, HelpKeyShowsTheStartPageFromTheMainWindowAndItsControls) {
    // A help file must exist in the start folder for F1 to launch anything.
    std::ofstream(start / "korvan42.chm") << "x";
    std::vector<std::vector<std::string>> launched;
    env().launch = ([&launched](const std::string&, const std::vector<std::string>& a) {
        launched.push_back(a);
        return true;
    });
    // Every program name is found under /usr/bin, so the launcher recorder sees the call.
    env().findProgram = ([](const std::string& name) { return "/usr/bin/" + name; });
    build();
    struct Case {
        const char* where;
        std::function<ui::Window*()> focus;
    } cases[] = {
        {"browse", [&] { return static_cast<ui::Window*>(app.mainWindow.hBrowse); }},
        {"search field", [&] { return app.mainSearch.seeksle; }},
        {"button bar", [&] { return static_cast<ui::Window*>(app.mainWindow.edibtn); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        launched.clear();
        run({[&] {
            // Focus is moved first, so F1 is taken by the named control rather than the main
            // window itself.
            c.focus()->setFocus();
            driver->key(k::F1);
        }});
        ASSERT_EQ(launched.size(), 1u);
        // Whichever control has the focus, the launched program gets the start page as its second
        // argument.
        EXPECT_EQ(launched[0].at(1), "didavero.html");
    }
    env().launch = {};
    env().findProgram = {};
}

// The contents are laid out for the chosen size: a frame dragged larger left a blank band under the
// menu, a smaller one hid the search row, the scroll bar and the right buttons. The window keeps
// its size; only the menu's size items change it.
TEST_F(MainWindowTest, TheWindowKeepsTheSizeItsContentsAreLaidOutFor) {
    build();
    EXPECT_EQ(app.mainWindow.MDIALOG->size(), (ui::Size{1024, 768})) << "the size at start is the chosen one";
    QWidget* native = app.mainWindow.MDIALOG->widget();
    // The widget's size at start, which every drag below must leave unchanged.
    const QSize client = native->size();
    for (const QSize dragged : {QSize(5000, 5000), QSize(1100, 800), QSize(900, 700), QSize(10, 10)}) {
        // Sizes larger, slightly larger, smaller and far smaller than the window are tried; each
        // must fall back to the start size.
        native->resize(dragged);
        EXPECT_EQ(native->size(), client) << dragged.width() << "x" << dragged.height();
        EXPECT_EQ(app.mainWindow.MDIALOG->size(), (ui::Size{1024, 768})) << dragged.width() << "x" << dragged.height();
    }
    // Equal minimum and maximum sizes fix the frame at one size.
    EXPECT_EQ(native->minimumSize(), native->maximumSize()) << "the window manager offers no resizing";
}

// The mnemonics of the menus and the keys the main window names: Alt and a letter of the menu bar
// opens its menu (no key of the main window takes it), and within a menu each letter selects one
// item. Before, "~EAN-Fototaschen" and "~Export Didavero" shared E, "~Artikelpool" and
// "~Artikelpool Update" shared A, and Alt+X ran the CSV import instead of opening "E~xtras".
TEST_F(MainWindowTest, MnemonicsAndNamedKeysNeverClash) {
    // The letter after '~', uppercased, or 0 when there is none or '~' ends the caption; "E~xtras
    // " gives 'X'.
    auto mnemonic = [](const Bytes& caption) -> char {
        const size_t at = caption.find('~');
        return at == Bytes::npos || at + 1 >= caption.size() ? 0 : upper(caption.substr(at + 1, 1))[0];
    };
    // The main window's own Alt+letter keys: picture, monitor, supplier filter.
    const std::string windowAltLetters = "BMF";
    for (bool edition : {false, true}) {
        SCOPED_TRACE(edition);
        closeMainWindow(app);
        db::closeAll();
        // The folder is cleared so that build writes the fixture afresh with the edition flag set
        // just below.
        fs::remove_all(data);
        fs::create_directories(data);
        memvars().set("_L_QLM", Value(edition));
        build();
        ui::MenuBar* bar = program::APPMENU();
        ASSERT_NE(bar, nullptr);
        std::map<char, Bytes> barLetters;
        for (int n = 1; n <= bar->count(); ++n) {
            ui::Menu* menu = bar->menu(n);
            // Each bar letter may appear once and must not be one of the main window's own Alt
            // keys.
            if (const char letter = mnemonic(menu->title())) {
                EXPECT_TRUE(barLetters.emplace(letter, menu->title()).second)
                    << menu->title() << " and " << barLetters[letter];
                EXPECT_EQ(windowAltLetters.find(letter), std::string::npos) << "Alt+" << letter << " " << menu->title();
            }
            // Letters are compared only within one menu; two menus may reuse a letter.
            std::map<char, Bytes> letters;
            for (int i = 1; i <= menu->count(); ++i) {
                const Bytes& caption = menu->item(i).caption;
                if (const char letter = mnemonic(caption)) {
                    EXPECT_TRUE(letters.emplace(letter, caption).second)
                        << menu->title() << ": " << caption << " and " << letters[letter];
                }
            }
        }
        // Exactly one bar menu takes X, and the import item inside the eighth menu takes I.
        EXPECT_EQ(barLetters.count('X'), 1u) << "Alt+X opens the Extras menu";
        ui::Menu* extras = bar->menu(8);
        EXPECT_EQ(mnemonic(extras->item(3).caption), 'I') << "the CSV import within it";
    }
}

}  // namespace
}  // namespace korvan::frame::testing
