// The main browse's columns, cell values and colours, the status line and the buttons' state
// around dialogs.

#include <QImage>
#include <fstream>
#include <functional>

#include "controls/entryfield.h"
#include "controls/xbpget.h"
#include "env/environment.h"
#include "platform/ui/keys.h"
#include "settings/settingsdialog.h"
#include "tests/frame/mainwindow_fixture.h"

namespace korvan::frame::testing {
namespace {

using MainBrowseTest = MainWindowTest;

// Columns are numbered from 1. Headings pass through cp() to compare in the code page the browse
// shows. The browse's height is tied to the drawing area's height minus 82.
TEST_F(MainBrowseTest, SeventeenColumnsWithTheirHeadingsAndDisplayWidths) {
    build();
    const std::pair<const char8_t*, int> columns[] = {
        {u8" Artikelnummer", 100}, {u8"Online", 40},    {u8" Bezeichnung", 262},
        {u8" Vk.Preis", 72},       {u8"St", 22},        {u8"Menge ", 55},
        {u8"Korrektur", 55},       {u8"Zählung", 55},   {u8"Zugang", 55},
        {u8"Abgang", 55},          {u8"W.Gruppe", 66},  {u8"Bild", 70},
        {u8" Lagerort ", 60},      {u8" Ek.Preis", 72}, {u8"Vj.Abgang", 63},
        {u8"Ek.Datum", 63},        {u8"Lieferant", 80},
    };
    ui::Browse& b = *app.mainWindow.hBrowse;
    ASSERT_EQ(b.columnCount(), 17);
    for (int n = 1; n <= 17; ++n) {
        EXPECT_EQ(b.column(n).heading, cp(columns[n - 1].first)) << n;
        EXPECT_EQ(b.column(n).width, columns[n - 1].second) << n;
    }
    EXPECT_EQ(b.frozen(), 1);
    EXPECT_EQ(b.fontName(), "8.Arial");
    EXPECT_EQ(b.pos(), (ui::Point{2, 23}));
    EXPECT_EQ(b.size().height, app.mainWindow.area->size().height - 82);
}

// Area 27 is selected first, so the check below shows that taking the focus switches to the
// stocktaking area rather than finding it already selected.
TEST_F(MainBrowseTest, RowMarkingFollowsTheFocusAndTheFocusSelectsTheStocktakingArea) {
    build();
    ui::Browse& b = *app.mainWindow.hBrowse;
    EXPECT_FALSE(b.isHilited());  // built without the marking
    db::select(27);
    b.setInputFocus();
    EXPECT_TRUE(b.isHilited());
    EXPECT_EQ(db::select(), domain::stocktake::kStocktakingArea);
    b.killInputFocus();
    EXPECT_FALSE(b.isHilited());
}

// The cells read the current record each time they are asked, which is why the changes below the
// first checks show without a refresh. Prices show rounded to two places: 3.456 becomes 3.46 and
// 1.994 becomes 1.99. Column 5 combines Stink and Stsatz: true and 1 give "B1", false and 2 give
// "N2". An empty date shows as "  .  .    ".
TEST_F(MainBrowseTest, CellValuesFollowTheRecord) {
    build();
    db::Table& t = iv();
    t.goTop();
    t.put("ARTBEZ", Value("Apfelsaft trueb"));
    t.put("PREIS", Value(3.456, 2));
    t.put("EKPR", Value(1.994, 2));
    t.put("Stink", Value(true));
    t.put("Stsatz", Value(1, 0));
    t.put("IVSTK", Value(5.0, 2));
    t.put("IVkor", Value(2.0, 2));
    t.put("WGRUPP", Value("OBST"));
    t.put("Liferant", Value("Meier"));
    ui::Browse& b = *app.mainWindow.hBrowse;
    auto cell = [&](int n) { return b.column(n).value(); };
    EXPECT_EQ(cell(1).text(), "A100");
    EXPECT_EQ(cell(3).text(), "Apfelsaft trueb");
    EXPECT_DOUBLE_EQ(cell(4).num(), 3.46);
    EXPECT_EQ(cell(5).text(), "B1");
    EXPECT_DOUBLE_EQ(cell(6).num(), 5.0);  // the stored count, the correction not subtracted
    EXPECT_DOUBLE_EQ(cell(7).num(), 2.0);
    EXPECT_EQ(cell(11).text(), padr("OBST", 13));  // the product group keeps its blanks
    EXPECT_DOUBLE_EQ(cell(14).num(), 1.99);
    EXPECT_EQ(cell(16).text(), "  .  .    ");
    EXPECT_EQ(cell(17).text(), "Meier");
    t.put("Stink", Value(false));
    t.put("Stsatz", Value(2, 0));
    EXPECT_EQ(cell(5).text(), "N2");
}

// In every column the second colour is -57 for a plain row and 3 for a deleted one. Only column 2
// takes 7 for an online row, and deletion wins over online, as D4 shows.
TEST_F(MainBrowseTest, RowColoursOfDeletedAndOnlineRecords) {
    articles = {{"D1", "plain"}, {"D2", "online", true}, {"D3", "deleted", false, true}, {"D4", "both", true, true}};
    build();
    struct Case {
        const char* artnum;
        int rest;
        int online;
    };
    const Case cases[] = {{"D1", -57, -57}, {"D2", -57, 7}, {"D3", 3, 3}, {"D4", 3, 3}};
    ui::Browse& b = *app.mainWindow.hBrowse;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.artnum);
        ASSERT_TRUE(iv().seek(c.artnum));
        for (int n = 1; n <= 17; ++n) EXPECT_EQ(b.column(n).colors().second, n == 2 ? c.online : c.rest) << n;
        EXPECT_EQ(b.column(2).colors().first, ui::color::Default);
    }
}

// The file holds three records, A100 to C300. From the top, skip(10) moves only 2 and stops on the
// last record, not past it. A filter that hides every record still leaves the range at 3, so the
// range counts the whole file.
TEST_F(MainBrowseTest, ScrollRangeCountsTheWholeFileAndSkipStopsAtTheEnds) {
    build();
    ui::Browse& b = *app.mainWindow.hBrowse;
    iv().goTop();
    EXPECT_EQ(b.nav.lastPos(), 3);
    EXPECT_EQ(b.nav.skip(10), 2);
    EXPECT_FALSE(iv().eof());
    EXPECT_EQ(trim(iv().get("ARTNUM").text()), "C300");
    EXPECT_EQ(b.nav.skip(-10), -2);
    EXPECT_EQ(trim(iv().get("ARTNUM").text()), "A100");
    iv().setFilter([] { return false; }, ".F.");
    EXPECT_EQ(b.nav.lastPos(), 3);
}

// With an empty mode, a deleted record shows the deleted text on background 3 with foreground 0. A
// set mode is shown even when a location is set, a location of 0 gives the search prompt, and
// every other case keeps background -57 and foreground 1.
TEST_F(MainBrowseTest, StatusLineShowsDeletedModeTextLocationOrTheSearchPrompt) {
    build();
    struct Case {
        const char* artnum;
        double location;
        const char* mode;
        const char8_t* shown;
        int bg;
    };
    const Case cases[] = {
        {"A100", 0, "", u8" Artikel suchen", -57},
        {"A100", 7, "", u8" Lager-Ort = 7", -57},
        {"A100", 12, " Didavero erfassen", u8" Didavero erfassen", -57},
        {"C300", 7, "", u8"    g e l ö s c h t !", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrowUtf8(c.shown));
        ASSERT_TRUE(iv().seek(c.artnum));
        lagort = c.location;
        cStatusText = c.mode;
        // STATSET reads the current record, lagort and cStatusText each time it is called.
        app.STATSET();
        EXPECT_EQ(app.mainWindow.statsle->caption(), cp(c.shown));
        EXPECT_EQ(app.mainWindow.statsle->colorBG(), c.bg);
        EXPECT_EQ(app.mainWindow.statsle->colorFG(), c.bg == 3 ? 0 : 1);
    }
}

TEST_F(MainBrowseTest, PictureButtonIsBoldWhileThePictureFileExists) {
    // The setting and the record's picture name are code page 850; the names on the disk UTF-8.
    struct Case {
        const char8_t* folder;
        const char8_t* picture;
    };
    // The second case's umlauts and blank check that the code-page names are turned into the right
    // file names on the disk.
    const Case cases[] = {{u8"pics", u8"p1.jpg"}, {u8"Bilder Größe", u8"Käse.jpg"}};
    articles = {{"P1", "Bild", false, false, ""}};
    build();
    for (const Case& c : cases) {
        SCOPED_TRACE(narrowUtf8(c.folder));
        const fs::path pics = root / c.folder;
        fs::create_directories(pics);
        domain::settings::setINVBMPFAD(Value(utf8ToCp850(pics.u8string())));
        ASSERT_TRUE(iv().seek("P1"));
        iv().put("IBild1", Value(cp(c.picture)));
        // Before the file exists the button keeps the plain font; the same name only turns bold
        // once the file is on the disk.
        app.STATSET();
        EXPECT_EQ(app.mainWindow.picbtn->fontName(), "9.Arial");
        std::ofstream(pics / c.picture) << "x";
        app.STATSET();
        EXPECT_EQ(app.mainWindow.picbtn->fontName(), "9.Arial Fett");
    }
}

// BTNDIS turns off all seven buttons and the main dialog and empties the search text. Calling it
// twice and then BTNENA once turns everything back on, so the calls are not counted. The location
// button stays off until INVLORT is set.
TEST_F(MainBrowseTest, ButtonsOffAroundADialogAndOnAgainWithTheLocationButtonFollowingTheSetting) {
    build();
    auto enabled = [&] {
        std::vector<bool> v;
        for (ui::PushButton* b :
             {app.mainWindow.edibtn, app.mainWindow.newbtn, app.mainWindow.ortbtn, app.mainWindow.sumbtn,
              app.mainWindow.delbtn, app.mainWindow.korbtn, app.mainWindow.picbtn})
            v.push_back(b->isEnabled());
        return v;
    };
    app.mainSearch.cSeek = "AB";
    app.BTNDIS();
    EXPECT_EQ(enabled(), std::vector<bool>(7, false));
    EXPECT_FALSE(app.mainWindow.MDIALOG->isEnabled());
    EXPECT_EQ(app.mainSearch.cSeek, "");
    app.BTNDIS();
    app.BTNENA();
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, false, true, true, true, true}));
    EXPECT_TRUE(app.mainWindow.MDIALOG->isEnabled());
    domain::settings::setINVLORT(Value(true));
    app.BTNENA();
    EXPECT_TRUE(app.mainWindow.ortbtn->isEnabled());
}

// For each key, "AB" is typed, the buttons are switched, and the key is then pressed on the
// emptied field. The field must stay empty, so the editor keeps no copy of the old text that the
// key could bring back.
TEST_F(MainBrowseTest, ButtonsBlankTheSearchFieldSoNoEditingKeyBringsTheOldTextBack) {
    build();
    auto* field = dynamic_cast<controls::XBPGET*>(app.mainSearch.seeksle);
    ASSERT_NE(field, nullptr);
    for (int key : {ui::key::Right, ui::key::CtrlY, ui::key::Ins, ui::key::End}) {
        SCOPED_TRACE(key);
        for (bool enable : {false, true}) {
            field->HOME();
            field->KEYBOARD('A');
            field->KEYBOARD('B');
            ASSERT_EQ(trim(field->buffer()), "AB");
            enable ? app.BTNENA() : app.BTNDIS();
            EXPECT_EQ(app.mainSearch.cSeek, "");
            EXPECT_EQ(trim(field->buffer()), "");
            field->KEYBOARD(key);
            EXPECT_EQ(trim(field->buffer()), "") << "the editor kept the old text";
            EXPECT_EQ(trim(field->text()), "");
        }
    }
    // Ins is among the keys pressed above; insert mode is set on again so later tests do not
    // inherit whatever state it left.
    controls::setInsertMode(true);
}

}  // namespace
}  // namespace korvan::frame::testing

namespace korvan::frame::testing {
namespace {

TEST_F(MainWindowTest, ControlsStandWhereTheLayoutPutsThemAtEverySize) {
    for (int resolution : {1, 2, 3}) {
        SCOPED_TRACE(resolution);
        // Each resolution starts from a closed window and empty data, so nothing of the previous
        // build is reused.
        closeMainWindow(app);
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
        domain::settings::setINVAUFLOES(Value(resolution));
        build();
        const ui::Size area = mainAreaBeforeMenu(*app.mainWindow.MDIALOG);
        // The area below the menu is the window size from asysize less 8 in width and 30 in
        // height.
        EXPECT_EQ(area, (ui::Size{int(asysize.items()[0].num()) - 8, int(asysize.items()[1].num()) - 30}));
        const int W = area.width, H = area.height;
        // An eighth of the width, rounded half up: for W = 1020, 127.5 becomes 128, and the
        // buttons stand at multiples of it.
        const int B = int(W / 8.0 + 0.5);
        struct Place {
            ui::Window* w;
            ui::Point pos;
            ui::Size size;
        };
        const Place places[] = {
            {app.mainSearch.seekbtn, {70, H - 64}, {92, 18}},
            {app.mainSearch.seegrp, {165, H - 78}, {205, 32}},
            {app.mainSearch.jokgrp, {165, H - 78}, {205, 32}},
            {app.mainSearch.seeksle, {70, 14}, {120, 18}},
            {app.pictureWindow.psle, {10, H - 78}, {200, 14}},
            {app.mainWindow.fbtn, {700, H - 65}, {34, 18}},
            {app.mainWindow.pbgrp, {1, 0}, {W, 22}},
            {app.mainWindow.edibtn, {2, 1}, {B - 2, 20}},
            {app.mainWindow.newbtn, {B + 1, 1}, {B - 2, 20}},
            {app.mainWindow.f5btn, {2 * B + 1, 1}, {B - 2, 20}},
            {app.mainWindow.ortbtn, {3 * B, 1}, {B - 2, 20}},
            {app.mainWindow.korbtn, {6 * B, 1}, {B - 2, 20}},
            {app.mainWindow.picbtn, {W - B, 1}, {B - 2, 20}},
            // The browse is laid out by the file's open on the drawing area below the menu bar, so
            // that its top stays below the top row.
            {app.mainWindow.hBrowse, {2, 23}, {W, app.mainWindow.area->size().height - 82}},
            {oSplash, {(W - 606) / 2, (H - 396) / 2 - 8}, {606, 396}},
        };
        for (const Place& p : places) {
            ASSERT_NE(p.w, nullptr);
            EXPECT_EQ(p.w->pos(), p.pos);
            EXPECT_EQ(p.w->size(), p.size);
        }
        // The browse ends above the picture name field, whatever the resolution.
        EXPECT_LE(app.mainWindow.hBrowse->pos().y + app.mainWindow.hBrowse->size().height,
                  app.pictureWindow.psle->pos().y);
        ASSERT_NE(oxbp3, nullptr);
        // For W = 792, the box stands at int(528 + 4) = 532.
        EXPECT_EQ(oxbp3->parent()->pos(), (ui::Point{int(2 * (W / 3.0) + 4), 2}));
        EXPECT_EQ(oxbp3->caption(), " Pfad  Lager = ");
        EXPECT_EQ(app.mainWindow.abtns.items().size(), 8u);
    }
}

// The status boxes show the folders as this system writes them, and as the settings are now: after
// the open reset a missing merchandise folder, and after the settings dialog changed a folder.
TEST_F(MainWindowTest, ThePathBoxesFollowTheSettingsInThisSystemsForm) {
    fs::create_directories(root / "neu");
    // A merchandise folder that does not exist, which the open resets with a message box.
    domain::settings::setINVQUELL(Value(utf8ToCp850((root / "fehlt").u8string())));
    domain::settings::setINVPFAD(Value(domain::settings::programFolder(data)));
    // The answer is queued before build because the box appears while the window opens.
    driver->answerMessageBox(ui::mb::IdOk);  // "Vururar-Pfad wird zurückgesetzt."
    build();
    std::function<ui::Static*(ui::Window&)> dataBox = [&](ui::Window& w) -> ui::Static* {
        // rfind at position 0 is a prefix test; the search goes depth first through all children.
        if (auto* st = dynamic_cast<ui::Static*>(&w); st && st->caption().rfind("Pfad Didavero = ", 0) == 0) return st;
        for (const auto& child : w.children())
            if (ui::Static* found = dataBox(*child)) return found;
        return nullptr;
    };
    ui::Static* box = dataBox(*app.mainWindow.MDIALOG);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->caption(), "Pfad Didavero = " + utf8ToCp850(data.u8string()));
    ASSERT_NE(oxbp3, nullptr);
    EXPECT_EQ(oxbp3->caption(), " Pfad  Lager = ");

    // What the settings dialog tells when it ends.
    domain::settings::setINVPFAD(Value(domain::settings::programFolder(root / "neu")));
    // One status line call with the new storage folder updates both boxes, each shown in code page
    // 850.
    env().statusLineText(" Pfad  Lager = " + domain::settings::programFolder(root / "neu"));
    EXPECT_EQ(box->caption(), "Pfad Didavero = " + utf8ToCp850((root / "neu").u8string()));
    EXPECT_EQ(oxbp3->caption(), " Pfad  Lager = " + utf8ToCp850((root / "neu").u8string()));
}

// The program's own pictures: the icons it registers and the start splash.
TEST_F(MainWindowTest, TheProgramsOwnIconsAndSplashAreThere) {
    build();
    // Each registered icon loads. The sizes below pin three of them and the splash.
    for (int id : {110, 120, 130, 200, 2024}) EXPECT_FALSE(ui::resourceImage(id).isNull()) << id;
    EXPECT_EQ(ui::resourceImage(110).size(), QSize(64, 64));
    EXPECT_EQ(ui::resourceImage(200).size(), QSize(27, 20));
    EXPECT_EQ(ui::resourceImage(2024).size(), QSize(12, 7));
    EXPECT_EQ(splashImage().size(), QSize(600, 390));
}

}  // namespace
}  // namespace korvan::frame::testing
