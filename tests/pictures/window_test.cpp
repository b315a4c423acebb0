// The picture window beside the main window, through the application object and the main window:
// when it opens, where, and that it follows the browse, the check box, the menu and the new-article
// entry.
#include <QCheckBox>

#include "env/environment.h"
#include "frame/mainwindow_fixture.h"
#include "pictures/fixture.h"
#include "pictures/pictures.h"
#include "platform/ui/msgbox.h"

namespace korvan::frame::testing {
namespace {

namespace k = ui::key;
using pictures::testing::writeBytes;
using pictures::testing::writePicture;

// Fixture on top of the main-window fixture: a picture folder with two readable pictures and one
// unreadable file, the picture path and the picture switch set in the settings, and three articles
// of which the third has no picture name.
class PictureWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        pics = start / "Bilder";
        fs::create_directories(pics);
        // 40 by 30 is the drawing-area size the placement test checks; its quarters are expected
        // red at the top left and blue at the bottom right.
        writePicture(pics / "a.jpg", 40, 30);
        // At 3000 wide this picture exceeds the desktop width the placement test expects, so it
        // exercises the width clamp; its height of 20 gives the 50-high window checked there.
        writePicture(pics / "b.png", 3000, 20, "PNG");
        // Bytes that are not a picture, for the damaged-file case.
        writeBytes(pics / "kaputt.jpg", std::string(500, '\x11'));
        // The folder goes in converted to code page 850 and padded to 80 characters.
        domain::settings::setINVBMPFAD(Value(padr(utf8ToCp850(pics.u8string()), 80)));
        domain::settings::setINVLPICT(Value(true));
        articles = {{"A100", "Apfelsaft", false, false, "a.jpg"},
                    {"AB200", "Birnen", false, false, "b.png"},
                    {"C300", "Zitronen", false, false, ""}};
        // No import hook is active unless a test installs one; TearDown clears it again so a hook
        // capturing a finished test's locals is not left behind.
        env().pictureImport = {};
    }
    void TearDown() override {
        env().pictureImport = {};
        MainWindowTest::TearDown();
        // Checked after the main window is torn down: no picture window may still count as open.
        EXPECT_FALSE(lbild);
    }
    // The picture windows on the screen now (beside the main window, never taking the keyboard), by
    // title.
    std::vector<Bytes> shown() const {
        std::vector<Bytes> out;
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (d->owner() == app.mainWindow.MDIALOG && !d->takesFocus()) out.push_back(d->title());
        return out;
    }
    fs::path pics;
};

TEST_F(PictureWindowTest, ShowConditionsAreTestedAfterTheOldWindowIsGone) {
    build();
    const struct {
        const char* what;
        const char* name;
        bool lanew;
        bool lshow;
    } cases[] = {
        {"empty name", "", false, true},
        {"blank name", "                              ", false, true},
        {"missing file", "fehlt.jpg", false, true},
        {"damaged file", "kaputt.jpg", false, true},
        {"new articles being entered", "a.jpg", true, true},
        {"pictures switched off", "a.jpg", false, false},
    };
    // Each case first opens a.jpg under good conditions, then calls again with the case's name and
    // switches; the old window must be gone and no new one may appear, so each condition is
    // checked only after the previous window was closed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset to the showing state so the first call of each case does open a window.
        app.articleDialogs.lanew = false;
        app.pictureWindow.lshow = true;
        app.FULLPICT(Value("a.jpg"));
        ASSERT_TRUE(lbild);
        ASSERT_NE(app.pictureWindow.picdlg, nullptr);
        // The reference is expected to test false once the old dialog is destroyed, which tells a
        // destroyed window from one reused for the next picture.
        ui::Ref<ui::Dialog> before(app.pictureWindow.picdlg);
        app.articleDialogs.lanew = c.lanew;
        app.pictureWindow.lshow = c.lshow;
        app.FULLPICT(Value(c.name));
        EXPECT_FALSE(before);
        EXPECT_FALSE(lbild);
        EXPECT_EQ(app.pictureWindow.picdlg, nullptr);
        EXPECT_TRUE(shown().empty());
    }
}

TEST_F(PictureWindowTest, WindowStandsAtTheTopLeftWithTheDrawingAreaOfThePicture) {
    build();
    app.pictureWindow.lshow = true;
    // The name is padded with blanks as from a fixed-width field; the title expects it trimmed and
    // led by one blank.
    app.FULLPICT(Value("a.jpg                         "));
    ASSERT_NE(app.pictureWindow.picdlg, nullptr);
    const ui::Size desk = ui::desktopSize();
    EXPECT_EQ(app.pictureWindow.picdlg->title(), " a.jpg");
    // The window is 8 wider and 30 taller than the 40 by 30 drawing area; the same margins give
    // 128 by 90 around 120 by 60 below.
    EXPECT_EQ(app.pictureWindow.picdlg->size(), (ui::Size{48, 60}));
    EXPECT_EQ(app.pictureWindow.picdlg->drawingArea()->size(), (ui::Size{40, 30}));
    // x is 1 and y is the desktop height minus the window height minus 1, so for a 60-high window
    // the top edge stays one unit below the desktop's top if y counts upward, as the test's name
    // implies.
    EXPECT_EQ(app.pictureWindow.picdlg->pos(), (ui::Point{1, desk.height - 60 - 1}));
    EXPECT_FALSE(app.pictureWindow.picdlg->taskList());
    EXPECT_FALSE(app.pictureWindow.picdlg->takesFocus());
    EXPECT_EQ(app.pictureWindow.picdlg->owner(), app.mainWindow.MDIALOG);
    // The picture covers the whole area: the top-left quarter red, the bottom-right blue.
    const QImage seen = app.pictureWindow.picdlg->drawingArea()->widget()->grab().toImage();
    ASSERT_EQ(seen.size(), QSize(40, 30));
    // (3,3) lies in the top-left quarter of the 40 by 30 grab and (36,27) in the bottom-right one;
    // Qt images count y downward from the top.
    EXPECT_GT(qRed(seen.pixel(3, 3)), 200);
    EXPECT_LT(qGreen(seen.pixel(3, 3)), 60);
    EXPECT_GT(qBlue(seen.pixel(36, 27)), 200);
    EXPECT_LT(qRed(seen.pixel(36, 27)), 60);
    // The user enlarges the window: the picture is stretched over the new area.
    app.pictureWindow.picdlg->setSize({48 + 80, 60 + 30});
    const QImage larger = app.pictureWindow.picdlg->drawingArea()->widget()->grab().toImage();
    ASSERT_EQ(larger.size(), QSize(120, 60));
    EXPECT_GT(qRed(larger.pixel(5, 5)), 200);
    // (55,25) is still left of 60 and above 30, so red; (65,35) is past both halves, so blue.
    EXPECT_GT(qRed(larger.pixel(55, 25)), 200);
    EXPECT_GT(qBlue(larger.pixel(65, 35)), 200);
    EXPECT_GT(qBlue(larger.pixel(115, 55)), 200);

    // A picture wider than the desktop: the width clamped, the height raised to 16.
    app.FULLPICT(Value("b.png"));
    ASSERT_NE(app.pictureWindow.picdlg, nullptr);
    // The 3000-wide picture gets exactly the desktop's width while its height of 20 stays.
    EXPECT_EQ(app.pictureWindow.picdlg->drawingArea()->size(), (ui::Size{desk.width, 20}));
    // 50 is the 20-high drawing area plus the 30 margin, placed by the same rule as before.
    EXPECT_EQ(app.pictureWindow.picdlg->pos(), (ui::Point{1, desk.height - 50 - 1}));
}

TEST_F(PictureWindowTest, FollowsTheBrowseAndComesBackAfterTheUserClosedIt) {
    // The second article now shares a.jpg, so Down moves to a record with the same picture.
    articles[1].picture = "a.jpg";
    build();
    std::vector<std::vector<Bytes>> seen;
    std::vector<uint64_t> ids;
    // Each note records the titles of the shown picture windows and the id of the current one, 0
    // when none; the six notes line up with the expected list below.
    auto note = [&] {
        seen.push_back(shown());
        ids.push_back(app.pictureWindow.picdlg ? app.pictureWindow.picdlg->id() : 0);
    };
    bool browseHasFocus = false;
    run({
        note,                           // before the first key: pictures are not shown yet
        [&] { driver->key(k::Home); },  // the first key: shown from now on
        [&] {
            note();
            driver->key(k::Down);  // the same picture again
        },
        [&] {
            note();
            // Read while the picture window is shown: opening it must leave the keyboard in the
            // browse.
            browseHasFocus = ui::Window::focusWindow() == app.mainWindow.hBrowse;
            driver->close(*app.pictureWindow.picdlg);  // the user closes it
        },
        [&] {
            note();
            EXPECT_FALSE(lbild);
            EXPECT_EQ(app.pictureWindow.picdlg, nullptr);
            driver->key(k::Down);  // no picture
        },
        [&] {
            note();
            driver->key(k::Up);  // the picture again
        },
        note,
    });
    // The first note precedes any key, so nothing is shown; the fourth follows the close, the
    // fifth the article without a picture, and the sixth shows that closing did not switch
    // pictures off.
    const std::vector<std::vector<Bytes>> expected = {{}, {" a.jpg"}, {" a.jpg"}, {}, {}, {" a.jpg"}};
    EXPECT_EQ(seen, expected);
    ASSERT_EQ(ids.size(), 6u);
    EXPECT_NE(ids[1], ids[2]);  // a new window for the same picture
    EXPECT_TRUE(browseHasFocus);
}

TEST_F(PictureWindowTest, CheckBoxMenuAndNewArticleTakeTheWindowAway) {
    build();
    std::vector<std::vector<Bytes>> seen;
    auto note = [&] { seen.push_back(shown()); };
    // A click on the check box as the window system delivers it.
    auto clickBox = [&] { static_cast<QCheckBox*>(app.pictureWindow.psle->widget())->click(); };
    bool goneForEvaluation = false;
    // Replaces the evaluation command, which the menu selection below is expected to reach, with a
    // probe recording whether the picture window was already gone when it ran.
    commands().MINFO = [&](DIDAVERO&) { goneForEvaluation = !lbild && shown().empty(); };
    bool goneForNewArticle = false;
    // Passes through to the real method, turning the copy flag into true or nil.
    commands().IVNEW = [&](DIDAVERO& a, Value text, bool copy) { a.IVNEW(text, copy ? Value(true) : Value()); };
    run({
        [&] { driver->key(k::Home); },
        [&] {
            note();
            clickBox();  // off
        },
        [&] {
            note();
            EXPECT_FALSE(app.pictureWindow.lshow);
            clickBox();  // on again
        },
        [&] {
            note();
            menu(4)->selectItem(1);  // "~Zaruzuvoro"
        },
        [&] {
            note();
            app.mainWindow.hBrowse->refreshAll();
            driver->key(k::F5);
        },
        [&] {
            // Runs while the new-article entry is open, as lanew shows; the picture window must be
            // gone by then.
            goneForNewArticle = !lbild && shown().empty() && app.articleDialogs.lanew;
            driver->key(k::Esc);
        },
    });
    // Four notes: shown after Home, gone after the box went off, back after it went on, gone after
    // the menu item.
    const std::vector<std::vector<Bytes>> expected = {{" a.jpg"}, {}, {" a.jpg"}, {}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(goneForEvaluation);
    EXPECT_TRUE(goneForNewArticle);
    // Esc from the entry must end the new-article state.
    EXPECT_FALSE(app.articleDialogs.lanew);
}

TEST_F(PictureWindowTest, AltBAndTheButtonOpenTheViewerWhoseNameTheRecordKeeps) {
    // A picture named after the second article's number, which the button finds below although
    // that record's picture name is b.png.
    writePicture(pics / "AB200.jpg", 50, 40);
    build();
    std::vector<std::string> asked;
    // Import hook: records the folder, converted from code page 850 to UTF-8, and the name, then
    // writes name.jpg at 60 by 50 and returns that file name.
    env().pictureImport = [&](const Bytes& folder, const Bytes& name) {
        asked.push_back(narrowUtf8(cp850ToUtf8(folder)) + " " + name);
        writePicture(pics / (name + ".jpg"), 60, 50);  // what the import does
        return name + ".jpg";
    };
    std::vector<Bytes> viewerTitles;
    // The viewer is the application-modal dialog; its title is recorded at each look.
    auto noteViewer = [&] {
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (d->modalState() == ui::modal::AppModal) viewerTitles.push_back(d->title());
    };
    run({
        [&] { driver->key(k::Home); },
        [&] { driver->key(k::altChar('B')); },
        [&] {
            // On A100 no A100.jpg exists yet, so the viewer opened by Alt+B carries the not-found
            // title; F2 there runs the import for A100.
            noteViewer();
            driver->key(k::F2);
        },
        [&] {
            // The name the import returned is stored in the record and the picture window shows it
            // at once.
            EXPECT_EQ(trim(iv().get("IBild1").text()), "A100.jpg");
            EXPECT_EQ(shown(), std::vector<Bytes>{" A100.jpg"});
            driver->key(k::Down);
        },
        [&] { driver->click(*app.mainWindow.picbtn); },
        [&] {
            noteViewer();
            driver->key(k::Esc);
        },
    });
    // The import ran once, for A100 only; the button on AB200 found its file without importing.
    EXPECT_EQ(asked, std::vector<std::string>{pics.string() + " A100"});
    EXPECT_EQ(viewerTitles,
              (std::vector<Bytes>{cp(u8" Sorry leider kein Originalbild gefunden!"), cp(u8" Bild zu AB200")}));
    EXPECT_EQ(trim(iv().get("IBild1").text()), "b.png");  // Esc keeps the record's picture name
    // The not-found notice comes as a dialog, not a message box, so the message list stays empty.
    EXPECT_TRUE(driver->messages().empty());
}

}  // namespace
}  // namespace korvan::frame::testing
