// The evaluation settings dialog opened from the evaluation screen's menu in the real main window:
// one dialog however often the item is chosen, and the screen stays while the dialog is open.

#include <gtest/gtest.h>

#include "evaluation/settings.h"
#include "frame/mainwindow_fixture.h"
#include "state/program.h"

namespace korvan::frame::testing {
namespace {

namespace k = ui::key;

int settingsDialogsShown() {
    int n = 0;
    for (ui::Dialog* d : ui::Dialog::visibleDialogs())
        if (d->title() == " Didavero Parameter und Einstellungen:") ++n;
    return n;
}

class SettingsScreenTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        resetCommands();
    }
    void openScreen() { menu(4)->selectItem(1); }
};

TEST_F(SettingsScreenTest, OneDialogAndTheScreenCannotBeLeftMeanwhile) {
    build();
    evaluation::INFOPARS* first = nullptr;
    run({
        [&] { openScreen(); },
        [&] {
            ASSERT_NE(app.evalScreen.infdlg, nullptr);
            program::APPMENU()->menu(3)->selectItem(1);
        },
        [&] {
            first = evaluation::openSettingsDialog();
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(settingsDialogsShown(), 1);
            EXPECT_FALSE(app.evalScreen.infdlg->isEnabled());
            EXPECT_FALSE(program::APPMENU()->isEnabled());
            // The item again, and the way back to the main window, while the dialog is open.
            program::APPMENU()->menu(3)->selectItem(1);
            program::APPMENU()->menu(1)->selectItem(2);
        },
        [&] {
            EXPECT_EQ(evaluation::openSettingsDialog(), first);
            EXPECT_EQ(settingsDialogsShown(), 1);
            EXPECT_EQ(program::APPMENU()->count(), 3);  // still the screen's menu
            driver->key(k::Esc);
        },
        [&] {
            // The dialog is gone, the screen built anew and usable.
            EXPECT_EQ(evaluation::openSettingsDialog(), nullptr);
            EXPECT_EQ(settingsDialogsShown(), 0);
            ASSERT_NE(app.evalScreen.infdlg, nullptr);
            EXPECT_TRUE(app.evalScreen.infdlg->isEnabled());
            EXPECT_TRUE(program::APPMENU()->isEnabled());
            EXPECT_EQ(program::APPMENU()->count(), 3);
            EXPECT_EQ(memvars().number("ifn"), 1);
            driver->key(k::Esc);
        },
        [&] {
            EXPECT_EQ(app.evalScreen.infdlg, nullptr);
            EXPECT_EQ(program::APPMENU()->count(), 9);
        },
    });
}

// A condition tested in the dialog leaves the screen's filter in force: the evaluation's own.
TEST_F(SettingsScreenTest, ATestInTheDialogKeepsTheScreensFilter) {
    build();
    run({
        [&] { openScreen(); },
        [&] {
            EXPECT_EQ(memvars().text("cFilt1"), "(iv->ivstk-iv->ivkor)=0");
            program::APPMENU()->menu(3)->selectItem(1);
        },
        [&] {
            driver->answerMessageBox(ui::mb::IdOk);
            driver->key(k::F2);  // "Bedingung" fails
        },
        [&] {
            ASSERT_EQ(driver->messages().size(), 1u);
            EXPECT_TRUE(iv().hasFilter());
            int n = 0;
            for (iv().goTop(); !iv().eof(); iv().skip()) ++n;
            EXPECT_EQ(n, 3);  // every fixture article has no stock
            driver->key(k::Esc);
        },
        [&] { driver->key(k::Esc); },
    });
    EXPECT_EQ(app.evalScreen.infdlg, nullptr);
}

}  // namespace
}  // namespace korvan::frame::testing
