// The main window's searches as the user reaches them: typed characters, F11 and Enter in the
// Joker field.
#include <QCoreApplication>

#include "tests/frame/mainwindow_fixture.h"

namespace korvan::frame::testing {
namespace {

namespace k = ui::key;

// Walks the Joker search through a hit and then a miss. F11 reaches it, the typed "birn" is shown
// upper-cased between asterisks, and Enter searches. The miss must leave the focus in the Joker
// field and show no message box.
TEST_F(MainWindowTest, F11TextAndEnterRunTheJokerSearch) {
    // Two names contain BIRN, Birnen and Bio-Birne, which is the 2 the caption must show;
    // Apfelsaft and Zitronen do not match.
    articles = {{"A100", "Apfelsaft"}, {"AB200", "Birnen"}, {"C300", "Zitronen", false, true}, {"D400", "Bio-Birne"}};
    build();
    bool jokerFocusAfterMiss = false;
    run({
        [&] { driver->key(k::F11); },
        [&] {
            driver->keys({'b', 'i', 'r', 'n'});
        },
        [&] { driver->key(k::Enter); },
        [&] {
            EXPECT_EQ(app.mainSearch.jokst->caption(), cp(u8"2 Joker [*BIRN*] gefunden!"));
            EXPECT_EQ(app.mainWindow.indxsle->caption(), "Joker");
            // Order 7 is the one the hit leaves the table in; after the miss the test expects
            // order 2 again.
            EXPECT_EQ(iv().currentOrder(), 7);
            EXPECT_TRUE(lFound);
            driver->key(k::Del);
        },
        [&] {
            app.mainSearch.joksle->setFocus();
            driver->keys({'x', 'y', 'z'});
        },
        [&] { driver->key(k::Enter); },
        [&] {
            // Pending events are handled first, so a focus change queued by the search has taken
            // effect before hasFocus is read.
            QCoreApplication::processEvents();
            jokerFocusAfterMiss = app.mainSearch.joksle->hasFocus();
        },
    });
    // The miss count is expected right-aligned in four places, unlike the hit's plain 2.
    EXPECT_EQ(app.mainSearch.jokst->caption(), cp(u8"   0 Joker [*XYZ*] gefunden!"));
    EXPECT_TRUE(jokerFocusAfterMiss);
    EXPECT_FALSE(lFound);
    EXPECT_EQ(iv().currentOrder(), 2);
    EXPECT_EQ(app.mainWindow.indxsle->caption(), "suche Joker");
    EXPECT_TRUE(driver->messages().empty());
}

TEST_F(MainWindowTest, TypedTextFindsANameAndShowsItsOrder) {
    build();
    // Each letter is its own step; together they build the seek text ZI, which must land on C300
    // in order 2.
    run({[&] { driver->key('z'); }, [&] { driver->key('i'); }});
    EXPECT_TRUE(lFound);
    EXPECT_EQ(app.mainSearch.cSeek, "ZI");
    EXPECT_EQ(iv().currentOrder(), 2);
    EXPECT_EQ(trim(iv().get("ARTNUM").text()), "C300");
    EXPECT_EQ(app.mainWindow.indxsle->caption(), " Bezeichnung");
}

}  // namespace
}  // namespace korvan::frame::testing

namespace korvan::frame::testing {
namespace {

TEST_F(MainWindowTest, F12OpensThePhotoBagCounting) {
    build();
    Bytes shown;
    run({
        [&] { driver->key(ui::key::F12); },
        [&] {
            // rfind at position 0 only tests whether the title starts with the prefix, since the
            // date behind it varies; the match is kept for the check after run.
            for (ui::Dialog* d : ui::Dialog::visibleDialogs())
                if (d->title().rfind(cp(u8"Foto-Taschen Didavero vom: "), 0) == 0) shown = d->title();
            driver->scan("2000000012344");
        },
        [&] { driver->key(ui::key::Esc); },
    });
    EXPECT_EQ(shown, cp(u8"Foto-Taschen Didavero vom: ") + dtoc(today()));
    // The scanned bag is expected to leave EANFINV.XPF in the start folder.
    EXPECT_TRUE(fs::exists(start / "EANFINV.XPF"));
}

}  // namespace
}  // namespace korvan::frame::testing

namespace korvan::frame::testing {
namespace {

// A quick-search text that matches nothing, taken into a new article: however the dialog ends,
// the main window works again afterwards and the next keys search as before.
TEST_F(MainWindowTest, ANewArticleFromAQuickSearchMissGivesTheMainWindowBack) {
    struct Case {
        const char* name;
        std::vector<int> dialogKeys;  // typed into the new-article dialog
        bool stored;
    };
    const Case cases[] = {
        {"left with Esc", {k::Esc}, false},
        {"stored with F2", {k::Enter, k::Enter, 'N', 'e', 'u', k::F2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        articles = {{"A100", "Apfelsaft"}, {"AB200", "Birnen"}, {"C300", "Zitronen"}};
        build();
        // The one queued Yes answers the box that reports Q as not found, and that answer leads
        // into the new-article dialog.
        driver->answerMessageBox(ui::mb::IdYes);
        Bytes dialogStatus;
        bool enabledAfter = false, buttonsAfter = false;
        Bytes statusAfter, seekAfter, fieldAfter;
        run({
            // The first key also takes the start picture away, with the keys typed ahead.
            [&] { driver->key(' '); },
            [&] { driver->key('q'); },
            [&] {
                // Read while the dialog is open, so it holds the new-article status rather than
                // the search status.
                dialogStatus = app.mainWindow.statsle->caption();
                for (int key : c.dialogKeys) driver->key(key);
            },
            [&] {
                enabledAfter = app.mainWindow.MDIALOG->isEnabled();
                buttonsAfter = app.mainWindow.newbtn->isEnabled();
                statusAfter = app.mainWindow.statsle->caption();
                seekAfter = app.mainSearch.cSeek;
                fieldAfter = field();
                driver->keys({'z', 'i'});
            },
            [&] { driver->key(k::Backspace); },
            [&] { driver->key(k::Backspace); },
            [&] { driver->key(k::Backspace); },
            [&] { driver->key('z'); },
        });
        EXPECT_EQ(dialogStatus, " Didavero Neuanlage");
        EXPECT_TRUE(enabledAfter);
        EXPECT_TRUE(buttonsAfter);
        EXPECT_EQ(statusAfter, " Artikel suchen");
        EXPECT_EQ(seekAfter, "");
        // A search field of twenty blanks is how the cleared state looks.
        EXPECT_EQ(fieldAfter, padr("", 20));
        // The keys after the dialog search again: "ZI" found, emptied by Backspace and "Z" found.
        EXPECT_EQ(app.mainSearch.cSeek, "Z");
        EXPECT_TRUE(lFound);
        EXPECT_EQ(trim(iv().get("ARTNUM").text()), "C300");
        ASSERT_EQ(driver->messages().size(), 1u);
        EXPECT_NE(driver->messages()[0].text.find("Suchbegriff = [Q]  nicht gefunden!"), Bytes::npos);
        // In order 1 the twenty-padded article number Q is found only if the dialog stored it.
        iv().setOrder(1);
        EXPECT_EQ(iv().seek(padr("Q", 20)), c.stored);
        if (c.stored) {
            EXPECT_EQ(trim(iv().get("ARTBEZ").text()), "Neu");
        }
        // Each case builds its own window and articles, so the fixture is torn down and set up
        // again before the next case.
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace korvan::frame::testing
