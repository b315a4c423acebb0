// The application object's reset reaches every group it is made of: after a test (or a second
// start) nothing of the previous run's windows or process-wide values is left. Its parts work on
// the object they belong to and reach one another through what the object wired.

#include <gtest/gtest.h>

#include "frame/didavero.h"

namespace korvan {
namespace {

TEST(DidaveroReset, EveryGroupGoesBackToItsStartValues) {
    DIDAVERO app;
    auto* const someWindow = reinterpret_cast<ui::Window*>(0x10);
    app.mainWindow.MDIALOG = reinterpret_cast<ui::Dialog*>(someWindow);
    app.mainWindow.abtns = Value(1);
    cStatusText = "Didavero erfassen";
    nColorBG2 = 4;
    asysize = Value(800);
    app.splash.oxbp2 = reinterpret_cast<ui::Static*>(someWindow);
    oSplash = someWindow;
    lSplashGone = true;
    app.mainSearch.cSeek = "4711";
    nSeekOrder = 3;
    lFound = lLinked = lJoker = true;
    app.articleDialogs.lanew = true;
    lagort = 7;
    nSaveCount = 12;
    nEditField = 4;
    CountingState::openDialogs = 2;
    app.monitor.mond4 = 9;
    app.monitor.amond = Value(1);
    app.evalScreen.infwwert = 1.5;
    app.pictureWindow.picdlg = reinterpret_cast<ui::Dialog*>(someWindow);
    lbild = true;
    app.stocktakeFile.idatei = "C:\\DATEN\\INVENT42.DBF";

    app.reset();

    EXPECT_EQ(app.mainWindow.MDIALOG, nullptr);
    EXPECT_TRUE(app.mainWindow.abtns.isNil());
    EXPECT_TRUE(cStatusText.empty());
    EXPECT_EQ(nColorBG2, -57);
    EXPECT_TRUE(asysize.isNil());
    EXPECT_EQ(app.splash.oxbp2, nullptr);
    EXPECT_EQ(oSplash, nullptr);
    EXPECT_FALSE(lSplashGone);
    EXPECT_TRUE(app.mainSearch.cSeek.empty());
    EXPECT_EQ(nSeekOrder, 1);
    EXPECT_FALSE(lFound || lLinked || lJoker);
    EXPECT_FALSE(app.articleDialogs.lanew);
    EXPECT_EQ(lagort, 0);
    EXPECT_EQ(nSaveCount, 0);
    EXPECT_EQ(nEditField, 1);
    EXPECT_EQ(CountingState::openDialogs, 0);
    EXPECT_EQ(app.monitor.mond4, 0);
    EXPECT_TRUE(app.monitor.amond.isNil());
    EXPECT_EQ(app.evalScreen.infwwert, 0);
    EXPECT_EQ(app.pictureWindow.picdlg, nullptr);
    EXPECT_FALSE(lbild);
    EXPECT_TRUE(app.stocktakeFile.idatei.empty());
}

// The windows outside the stocktaking folder (the exchange's imports) find the stocktaking part
// through the application object's state: of each object its own, of none and of one gone nothing.
TEST(DidaveroParts, TheStocktakingPartIsFoundThroughItsObject) {
    EXPECT_EQ(StocktakeApp::of(nullptr), nullptr);
    const AppState* gone = nullptr;
    {
        DIDAVERO first;
        DIDAVERO second;
        EXPECT_EQ(StocktakeApp::of(&first), &first.stocktake);
        EXPECT_EQ(StocktakeApp::of(&second), &second.stocktake);
        EXPECT_EQ(&second.stocktake.state, &second);
        EXPECT_EQ(second.shell, static_cast<AppShell*>(&second));
        gone = &first;
    }
    AppState bare;
    EXPECT_EQ(StocktakeApp::of(&bare), nullptr);
    EXPECT_EQ(StocktakeApp::of(const_cast<AppState*>(gone)), nullptr);
}

// Counting asks the pictures part, which it does not link, to close the article picture window
// (a new article takes its place); the object routes the request to its own pictures part.
TEST(DidaveroParts, CountingClosesThePictureWindowThroughTheObject) {
    DIDAVERO app;
    lbild = true;
    app.pictureWindow.lshow = true;
    app.counting.hooks.FULLPICT(Value(Bytes()));
    EXPECT_FALSE(lbild);
    EXPECT_EQ(app.pictureWindow.picdlg, nullptr);
    app.reset();
}

}  // namespace
}  // namespace korvan
