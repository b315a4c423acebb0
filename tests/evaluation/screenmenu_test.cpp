// The evaluation screen's "Filter setzen" and "Drucken" reach the real dialogs: the filter line and
// the browse follow the extra filter, a filter without criteria reads as none, the print dialog
// opens for the active evaluation.

#include <gtest/gtest.h>

#include "frame/mainwindow_fixture.h"

namespace korvan::frame::testing {
namespace {

namespace k = ui::key;

class ScreenMenuTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        resetCommands();
    }
    size_t rows() { return app.evalScreen.ifbrowse ? app.evalScreen.ifbrowse->visibleRows().size() : 0; }
    std::string filterLine() {
        return app.evalScreen.oxbf ? narrowUtf8(cp850ToUtf8(app.evalScreen.oxbf->caption())) : "<none>";
    }
};

// Opened from the menu before any key, the screen's own keys never reach the main window's
// dispatcher: the screen takes the start splash away itself, or it would cover the screen.
TEST_F(ScreenMenuTest, TheScreenOpenedBeforeAnyKeyTakesTheSplashAway) {
    build();
    ASSERT_NE(oSplash, nullptr);
    ui::Ref<ui::Window> splash(oSplash);
    bool goneInside = false;
    run({
        [&] { menu(4)->selectItem(1); },
        [&] {
            goneInside = lSplashGone && !splash;
            driver->key(k::Esc);
        },
    });
    EXPECT_TRUE(goneInside);
}

TEST_F(ScreenMenuTest, ExtraFilterNarrowsTheEvaluationAndTheLineSaysSo) {
    build();
    std::string applied, cleared;
    size_t narrowed = 0, all = 0, before = 0;
    run({
        [&] { menu(4)->selectItem(1); },
        [&] {
            before = rows();
            menu(2)->selectItem(1);  // "Filter setzen": the dialog runs inside
        },
        [&] {
            driver->typeUtf8(u8"A");
            driver->key(k::F2);
        },
        [&] {
            applied = filterLine();
            narrowed = rows();
            menu(2)->selectItem(1);
        },
        [&] { driver->key(k::F2); },  // no criteria
        [&] {
            cleared = filterLine();
            all = rows();
            menu(1)->selectItem(1);  // "Drucken"
        },
        [&] { driver->key(k::Esc); },
        [&] { driver->key(k::Esc); },
    });
    EXPECT_EQ(before, 3u);
    EXPECT_EQ(applied, narrowUtf8(u8"Filter:  Art.Nr.=A,    ...wird bei Druck übernommen!"));
    EXPECT_EQ(narrowed, 2u);
    EXPECT_EQ(cleared, "Filter nicht gesetzt!") << "a blank description is no filter";
    EXPECT_EQ(all, 3u);
    const auto& titles = driver->dialogTitles();
    EXPECT_NE(std::find(titles.begin(), titles.end(), Bytes("Auswertung Filter setzen:  ")), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), Bytes("Didavero  Artikel ohne Bestand")), titles.end());
}

}  // namespace
}  // namespace korvan::frame::testing
