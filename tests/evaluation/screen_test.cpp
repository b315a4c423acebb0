// The evaluation screen inside the real main window: opened from the main menu, its buttons,
// browse, keys, search and the way back.

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

#include "controls/xbpget.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "env/environment.h"
#include "frame/mainwindow_fixture.h"
#include "platform/table/workarea.h"
#include "state/program.h"

namespace korvan::frame::testing {
namespace {

namespace k = ui::key;

// Counts the visible top-level windows, so a step can tell whether a key opened a new window by
// comparing the count before and after.
int visibleWindows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow()) ++n;
    return n;
}

class ScreenTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        resetCommands();  // the real screen and its dialogs
    }
    // The screen's push buttons by caption start (UTF-8), nullptr when none.
    ui::PushButton* button(std::string_view start) {
        // Without the screen's dialog there are no buttons to search, so every lookup returns
        // nullptr until the screen is open.
        if (!app.evalScreen.infdlg) return nullptr;
        for (const auto& w : app.evalScreen.infdlg->children())
            if (auto* b = dynamic_cast<ui::PushButton*>(w.get()))
                if (narrowUtf8(cp850ToUtf8(b->caption())).rfind(start, 0) == 0) return b;
        return nullptr;
    }
    std::string caption(std::string_view start) {
        ui::PushButton* b = button(start);
        return b ? narrowUtf8(cp850ToUtf8(b->caption())) : "<none>";
    }
    size_t rows() { return app.evalScreen.ifbrowse ? app.evalScreen.ifbrowse->visibleRows().size() : 0; }
    // Item 1 of main menu 4 opens the evaluation screen. Every test's first step calls this.
    void openScreen() { menu(4)->selectItem(1); }
};

TEST_F(ScreenTest, OpensWithItsCountsAndLeavesToTheWholeFileInOrderOne) {
    build();
    // A supplier filter is set before opening. The last step checks that leaving the screen
    // replaced it with "Alle Datensätze".
    domain::settings::setINVCFILTER(Value(Bytes("Lieferant X")));
    // Records that the step after opening really ran. If the screen never went idle, the run would
    // end without any of these checks.
    bool seen = false;
    run({
        [&] { openScreen(); },
        [&] {
            seen = true;
            ui::MenuBar* bar = program::APPMENU();
            // ASSERT rather than EXPECT, because menus 1 to 3 are read next. While the screen is
            // open it has three menus; after leaving, the main menu has nine.
            ASSERT_EQ(bar->count(), 3);
            EXPECT_EQ(bar->menu(1)->title(), "~Datei           ");
            EXPECT_EQ(bar->menu(2)->title(), "~Filter           ");
            EXPECT_EQ(bar->menu(3)->title(), "~Einstellungen           ");
            EXPECT_EQ(bar->menu(1)->item(2).caption, "Hauptmenu ESC");
            EXPECT_EQ(caption("Artikel ohne Bestand"), "Artikel ohne Bestand:         3");
            EXPECT_EQ(caption("Artikel gel"), narrowUtf8(u8"Artikel gelöscht          1"));
            EXPECT_EQ(caption("Artikel online"), "Artikel online          1");
            EXPECT_EQ(caption("Fossile"), narrowUtf8(u8"Fossile älter 365 Tage         3"));
            // The active evaluation's button is drawn in the bold font and the others in the plain
            // one. "ifn" = 1 below confirms evaluation one is active on opening.
            EXPECT_EQ(button("Artikel ohne Bestand")->fontName(), "9.Arial Fett");
            EXPECT_EQ(button("Artikel online")->fontName(), "9.Arial");
            EXPECT_EQ(rows(), 3u);
            EXPECT_TRUE(app.evalScreen.ifbrowse->hasFocus());
            EXPECT_EQ(memvars().number("ifn"), 1);
            // F8 and Alt+F5 act on the current record. The next step sees the deleted and online
            // counts go from 1 to 2 and the two action buttons change their captions. The same
            // keys then bring both counts back to 1.
            driver->keys({k::F8, k::alt(k::F5)});
        },
        [&] {
            EXPECT_EQ(caption("Artikel gel"), narrowUtf8(u8"Artikel gelöscht          2"));
            EXPECT_EQ(caption("Artikel online"), "Artikel online          2");
            EXPECT_EQ(caption("entl"), narrowUtf8(u8"entlöschen F8"));
            EXPECT_EQ(caption("offline"), "offline  Alt + F5");
            driver->keys({k::F8, k::alt(k::F5)});
        },
        [&] {
            EXPECT_EQ(caption("Artikel gel"), narrowUtf8(u8"Artikel gelöscht          1"));
            EXPECT_EQ(caption("Artikel online"), "Artikel online          1");
            // Switching to the online evaluation sets cFilt1 to "iv->webartikel". That leaves one
            // row and moves the bold font to the online button.
            driver->click(*button("Artikel online"));
        },
        [&] {
            EXPECT_EQ(rows(), 1u);
            EXPECT_EQ(button("Artikel online")->fontName(), "9.Arial Fett");
            EXPECT_EQ(button("Artikel ohne Bestand")->fontName(), "9.Arial");
            EXPECT_EQ(memvars().text("cFilt1"), "iv->webartikel");
            driver->key(k::Esc);
        },
        [&] {
            EXPECT_EQ(app.evalScreen.infdlg, nullptr);
            // Esc removed the screen's dialog and brought back the nine-menu main bar. It also
            // restored order 1, cleared the filter and put the record pointer on record 1.
            EXPECT_EQ(program::APPMENU()->count(), 9);
            EXPECT_EQ(iv().currentOrder(), 1);
            EXPECT_FALSE(iv().hasFilter());
            EXPECT_EQ(iv().recNo(), 1u);
            EXPECT_EQ(narrowUtf8(cp850ToUtf8(domain::settings::INVCFILTER())), narrowUtf8(u8"Alle Datensätze"));
            EXPECT_EQ(narrowUtf8(cp850ToUtf8(app.mainWindow.fsle->caption())), narrowUtf8(u8"Alle Datensätze"));
        },
    });
    EXPECT_TRUE(seen);
    // The pass wrote the repaired date and the age.
    iv().goTo(1);
    // The age in NSORT matches the days between the repaired DATUM and today: 3650. That is above
    // 365, so the record counts as fossil.
    EXPECT_EQ(iv().get("DATUM").date().julian, today().julian - 3650);
    EXPECT_EQ(iv().get("NSORT").num(), 3650);
}

// A stocktaking file the pass cannot write (opened read-only here; a full disk in a shop): the
// reason is told in a message of the screen's own, never the error box, and the screen does not
// open on figures it could not finish.
TEST_F(ScreenTest, APassThatCannotWriteIsToldAndTheScreenDoesNotOpen) {
    build();
    const fs::path file = data / domain::stocktake::kStocktakingFile;
    // The last argument opens the file read-only, in exclusive mode, under the stocktaking area.
    // attachStocktakingOrders then reattaches its orders, so the screen finds the file as it
    // normally would, only unwritable.
    ASSERT_TRUE(db::open(domain::stocktake::kStocktakingArea, file, "IV", db::Share::Exclusive, true));
    ASSERT_TRUE(domain::stocktake::attachStocktakingOrders(iv(), data));
    int errors = 0;
    // Counts every call to the error handler. The final check for 0 proves the failure reached the
    // user only through the screen's own message.
    ScopedErrorHandler guard([&](ErrorRecord&) {
        ++errors;
        return ErrorAnswer::useDefault();
    });
    // The answer is queued before the run because the message box is modal and appears while the
    // screen tries to open.
    driver->answerMessageBox(ui::mb::IdOk);
    run({
        [&] { openScreen(); },
        [&] {
            ASSERT_EQ(driver->messages().size(), 1u);
            EXPECT_EQ(driver->messages()[0].title, "Fehler!");
            // The message must name the stocktaking file. Streaming the text makes a failure show
            // what was actually said.
            EXPECT_NE(driver->messages()[0].text.find("INVENT42.DBF"), Bytes::npos) << driver->messages()[0].text;
            EXPECT_EQ(app.evalScreen.infdlg, nullptr);
            EXPECT_EQ(program::APPMENU()->count(), 9) << "the main menu is back";
        },
    });
    EXPECT_EQ(errors, 0);
}

TEST_F(ScreenTest, DefaultUserConditionGivesAMessageOnly) {
    build();
    int errors = 0;
    ScopedErrorHandler guard([&](ErrorRecord&) {
        ++errors;
        return ErrorAnswer::useDefault();
    });
    run({
        [&] { openScreen(); },
        [&] {
            // The answer is queued before the click, because the click itself shows the modal
            // message about the default condition.
            driver->answerMessageBox(ui::mb::IdOk);
            driver->click(*button("Macro 1"));
        },
        [&] {
            ASSERT_EQ(driver->messages().size(), 1u);
            EXPECT_EQ(narrowUtf8(cp850ToUtf8(driver->messages()[0].text))
                          .rfind("Die Bedingung [Bedingung] ist fehlerhaft:\r\r", 0),
                      0u);
            EXPECT_EQ(driver->messages()[0].title, "Definierte Makros:");
            EXPECT_EQ(driver->messages()[0].style & 48, 48);
            // The invalid default condition leaves cFilt1 empty, so all three rows stay in the
            // browse even though Macro 1's button is now bold.
            EXPECT_EQ(memvars().text("cFilt1"), "");
            EXPECT_EQ(rows(), 3u);
            EXPECT_EQ(button("Macro 1")->fontName(), "9.Arial Fett");
            driver->key(k::Esc);
        },
    });
    EXPECT_EQ(errors, 0);
}

TEST_F(ScreenTest, SearchFieldFindsByNumberAndSaysWhenNothingMatches) {
    // Set before build() so the fixture creates these three articles in this order, as records 1
    // to 3.
    articles = {{"A100", "Apfelsaft"}, {"AB200", "Birnen"}, {"C300", "Zitronen"}};
    build();
    int windows = 0;
    run({
        [&] { openScreen(); },
        [&] { driver->key(k::F2); },
        [&] {
            windows = visibleWindows();
            EXPECT_TRUE(app.evalScreen.infsle->hasFocus());
            driver->type("AB2");
            driver->key(k::Enter);
        },
        [&] {
            // "AB2" found the second article without leaving order 1 and showed no message. lFound
            // reports the success.
            EXPECT_EQ(iv().recNo(), 2u);
            EXPECT_EQ(iv().currentOrder(), 1);
            EXPECT_TRUE(lFound);
            EXPECT_TRUE(driver->messages().empty());
            EXPECT_EQ(visibleWindows(), windows);  // searching opened no dialog
            driver->key(k::F2);
        },
        [&] {
            // Writing cSeek and calling SETDATA puts the term into the search field directly,
            // without typing over its old contents.
            app.mainSearch.cSeek = "ZIT";
            static_cast<controls::XBPGET*>(app.evalScreen.infsle)->SETDATA();
            driver->key(k::Enter);
        },
        [&] {
            EXPECT_EQ(iv().recNo(), 3u);
            // The name search for "ZIT" landed on record 3 and left order 2 active, unlike the
            // number search above.
            EXPECT_EQ(iv().currentOrder(), 2);
            driver->key(k::F2);
        },
        [&] {
            // The not-found box is answered No. Record and order must then stay where the previous
            // search left them.
            driver->answerMessageBox(ui::mb::IdNo);
            app.mainSearch.cSeek = "QQ";
            static_cast<controls::XBPGET*>(app.evalScreen.infsle)->SETDATA();
            driver->key(k::Enter);
        },
        [&] {
            ASSERT_EQ(driver->messages().size(), 1u);
            EXPECT_EQ(driver->messages()[0].text, "Suchbegriff = [QQ]  nicht gefunden!\r\r");
            EXPECT_EQ(driver->messages()[0].title, "Artikel Suche:");
            EXPECT_EQ(driver->messages()[0].style, 4 + 32 + 256);
            EXPECT_EQ(iv().recNo(), 3u);
            EXPECT_EQ(iv().currentOrder(), 2);
            EXPECT_TRUE(app.evalScreen.ifbrowse->hasFocus());  // after the search the browse has the focus
            driver->key(k::Esc);
        },
    });
    EXPECT_EQ(app.evalScreen.infdlg, nullptr);
}

// "~Parameter" restarts the screen under the new settings; one Esc then leaves; "Hauptmenu ESC"
// leaves as Esc does.
TEST_F(ScreenTest, SettingsRestartTheScreenAndTheMenuItemLeaves) {
    build();
    int settingsShown = 0;
    env().evaluationSettings = [&](ui::Window*) {
        ++settingsShown;
        domain::settings::setINVFOSSIL(Value(5000));
    };
    run({
        [&] { openScreen(); },
        [&] {
            // A foreign filter is planted first, so the restart must visibly reinitialise cFilt1
            // to evaluation one's condition.
            memvars().set("cFilt1", Value(Bytes("x")));
            program::APPMENU()->menu(3)->selectItem(1);
        },
        [&] {
            EXPECT_EQ(settingsShown, 1);
            // With the threshold at 5000 days, an age of 3650 no longer counts as fossil, so the
            // count drops from 3 to 0.
            EXPECT_EQ(caption("Fossile"), narrowUtf8(u8"Fossile älter 5000 Tage         0"));
            EXPECT_EQ(memvars().text("cFilt1"), "(iv->ivstk-iv->ivkor)=0");  // evaluation 1 again
            EXPECT_EQ(program::APPMENU()->count(), 3);
            driver->key(k::Esc);
        },
        [&] {
            EXPECT_EQ(app.evalScreen.infdlg, nullptr);
            EXPECT_EQ(program::APPMENU()->count(), 9);
            openScreen();
        },
        [&] { program::APPMENU()->menu(1)->selectItem(2); },
        [&] {
            EXPECT_EQ(app.evalScreen.infdlg, nullptr);
            EXPECT_EQ(program::APPMENU()->count(), 9);
        },
    });
}

// Cell backgrounds of the first row under each evaluation: a deleted record's cells all in the
// deleted colour, else the columns of the evaluation marked.
TEST_F(ScreenTest, CellColoursFollowTheEvaluationAndDeletionComesFirst) {
    articles = {{"A100", "Apfelsaft", true}, {"C300", "Zitronen", false, true}};
    build();
    struct Case {
        const char* button;
        // Column 2 is marked in every evaluation that shows rows; the second number is the
        // evaluation's own column.
        std::vector<int> marked;  // columns (from 1) in the highlight colour on row 1
    } cases[] = {
        {"Artikel ohne Bestand", {2, 7}},
        {"Artikel ohne EkPreis", {2, 6}},
        {"Rendite", {2}},  // no row: price 12.50 is above a purchase price of 0
        {"Fossile", {2, 11}},
        {"Artikel online", {2}},
    };
    std::vector<std::string> failures;
    std::vector<std::function<void()>> steps{[&] { openScreen(); }};
    for (const Case& c : cases) {
        // Each pushed lambda copies its Case, so every step keeps its own button name however the
        // steps are later run.
        steps.push_back([&, c] { driver->click(*button(c.button)); });
        steps.push_back([&, c] {
            auto rowsNow = app.evalScreen.ifbrowse->visibleRows();
            if (std::string(c.button) == "Rendite") {
                EXPECT_TRUE(rowsNow.empty());
                return;
            }
            ASSERT_FALSE(rowsNow.empty()) << c.button;
            ASSERT_EQ(rowsNow[0].size(), 12u);
            EXPECT_EQ(narrowUtf8(cp850ToUtf8(rowsNow[0][0].text)).find("A100"), 0u) << c.button;
            for (int col = 1; col <= 12; ++col) {
                const bool marked = std::find(c.marked.begin(), c.marked.end(), col) != c.marked.end();
                // Columns are numbered from 1 in the cases, so cell col - 1 is checked. Unmarked
                // cells must carry the normal background.
                EXPECT_EQ(rowsNow[0][size_t(col - 1)].bg, marked ? nColorBG3 : nColorBG2)
                    << c.button << " column " << col;
            }
        });
    }
    steps.push_back([&] { driver->click(*button("Artikel gel")); });
    steps.push_back([&] {
        auto rowsNow = app.evalScreen.ifbrowse->visibleRows();
        ASSERT_EQ(rowsNow.size(), 1u);
        // In the deleted evaluation the single row has every cell in the deleted colour, whatever
        // columns that evaluation would mark.
        for (const auto& cell : rowsNow[0]) EXPECT_EQ(cell.bg, nColorBG1);
        EXPECT_EQ(narrowUtf8(cp850ToUtf8(app.evalScreen.infdel->caption())), narrowUtf8(u8"entlöschen F8"));
        driver->key(k::Esc);
    });
    run(steps);
    EXPECT_EQ(app.evalScreen.infdlg, nullptr);
}

TEST_F(ScreenTest, ColumnSumsOnlyWithTheSettingAndTheExtraFilterLine) {
    articles = {{"A100", "Apfelsaft"}, {"AB200", "Birnen"}, {"C300", "Zitronen", false, true}};
    build();
    struct Case {
        bool count;
        double infmeng;
    } cases[] = {{false, 0}, {true, 3}};
    for (const Case& c : cases) {
        // Tags any failure inside the loop with the INVCOUNT value of the case that produced it.
        SCOPED_TRACE(c.count);
        domain::settings::setINVCOUNT(Value(c.count));
        std::string footerCount;
        run({
            [&] { openScreen(); },
            [&] {
                EXPECT_EQ(memvars().number("infmeng"), c.infmeng);
                // Looks for a static text in the footer containing "Sätze". footerCount stays
                // empty when none is shown, which is what the false case expects.
                for (const auto& w : app.evalScreen.infmen->children())
                    if (auto* st = dynamic_cast<ui::Static*>(w.get()))
                        if (narrowUtf8(cp850ToUtf8(st->caption())).find(narrowUtf8(u8"Sätze")) != std::string::npos)
                            footerCount = narrowUtf8(cp850ToUtf8(st->caption()));
                // What the extra-filter dialog leaves behind shows in the filter line.
                memvars().set("cFilt4", Value(Bytes("Lieferant = X")));
                // infset() rereads cFilt4 and rewrites the filter line. An empty cFilt4 yields
                // "Filter nicht gesetzt!".
                app.infset();
                EXPECT_EQ(narrowUtf8(cp850ToUtf8(app.evalScreen.oxbf->caption())),
                          narrowUtf8(u8"Filter: Lieferant = X   ...wird bei Druck übernommen!"));
                memvars().set("cFilt4", Value(Bytes()));
                app.infset();
                EXPECT_EQ(app.evalScreen.oxbf->caption(), "Filter nicht gesetzt!");
                driver->key(k::Esc);
            },
        });
        EXPECT_EQ(footerCount, c.count ? narrowUtf8(u8"3 Sätze") : "");
    }
}

// The browse scrolls sideways whenever its twelve columns are wider than it, as they are in every
// main window size (at 1024 x 768 "Ek.Datum" and " Zählung" lay past the right edge with no bar to
// reach them). It always scrolls up and down.
class ScreenWidth : public ScreenTest, public ::testing::WithParamInterface<int> {};

TEST_P(ScreenWidth, TheHorizontalScrollBarWheneverTheColumnsDoNotFit) {
    const int resolution = GetParam();  // 1: 800 x 600, 2: 1024 x 768, 3: 1152 x 864
    // The resolution index is stored before build(), so the main window is created at the matching
    // size.
    domain::settings::setINVAUFLOES(Value(double(resolution), 0));
    build();
    bool sideways = false, reachesLast = false;
    Qt::ScrollBarPolicy vertical = Qt::ScrollBarAlwaysOff;
    int columns = 0, room = 0;
    run({[&] { openScreen(); },
         [&] {
             // The browse's widget is a QAbstractScrollArea; its viewport width is the room the
             // columns have.
             auto* area = static_cast<QAbstractScrollArea*>(app.evalScreen.ifbrowse->widget());
             for (const ui::BrowseColumn& c : app.evalScreen.ifbrowse->columns()) columns += c.width;
             room = area->viewport()->width();
             QScrollBar* bar = area->horizontalScrollBar();
             sideways = bar->isVisible();
             // Scrolled to its end, the bar shows the last column's right edge.
             reachesLast = sideways && bar->maximum() == columns - room;
             vertical = area->verticalScrollBarPolicy();
             driver->key(k::Esc);
         }});
    EXPECT_EQ(sideways, columns > room) << columns << " pixels of columns in " << room;
    if (resolution == 2) {
        EXPECT_TRUE(sideways);
    }
    EXPECT_EQ(reachesLast, columns > room);
    // Any policy but AlwaysOff lets the browse scroll vertically.
    EXPECT_NE(vertical, Qt::ScrollBarAlwaysOff);
}

// Runs the width test once for each of the three main window sizes.
INSTANTIATE_TEST_SUITE_P(MainWindowSizes, ScreenWidth, ::testing::Values(1, 2, 3));

TEST_F(ScreenTest, EnterOnTheBrowseOpensTheArticleDialog) {
    build();
    int before = 0, during = 0;
    run({
        [&] { openScreen(); },
        [&] {
            // Enter on the browse must add exactly one visible window, the article dialog. Its Esc
            // returns to the screen, and a second Esc leaves it.
            before = visibleWindows();
            driver->key(k::Enter);
        },
        [&] {
            during = visibleWindows();
            driver->key(k::Esc);
        },
        [&] {
            EXPECT_NE(app.evalScreen.infdlg, nullptr);  // back in the screen
            driver->key(k::Esc);
        },
    });
    EXPECT_EQ(during, before + 1);
    EXPECT_EQ(app.evalScreen.infdlg, nullptr);
}

}  // namespace
}  // namespace korvan::frame::testing
