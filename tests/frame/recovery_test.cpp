// The main loop's recovery point: a command that an error breaks off ends there, its error is shown
// once (by the error handler), and the loop goes on with the main window taking keys again - also
// when the command had turned the window's buttons off, and also for the start-up's own steps.

#include <string>
#include <vector>

#include "frame/errorhandler.h"
#include "tests/frame/mainwindow_fixture.h"

namespace korvan::frame::testing {
namespace {

namespace k = ui::key;

const Bytes kErrorTitle = "ZAVOSOFT Fehlermeldung";
const Bytes kEndQuestion = "Ende mit LOG-Datei";

// A table error as a command meets it: a table to be made with a bad field list. The handler's box
// offers OK and Cancel; the user cancels and, asked whether to end with a log, says no.
void failWithATableError(ui::TestDriver& driver, const fs::path& folder) {
    driver.answerMessageBox(ui::mb::IdCancel);
    driver.answerMessageBox(ui::mb::IdNo);
    db::Table::create(folder / "LISTE.DBF", {});
}

// The handler's boxes that show the table error (its question to end with a log not counted).
size_t errorBoxes(const ui::TestDriver& driver) {
    size_t n = 0;
    for (const ui::ShownMessage& m : driver.messages())
        if (m.title == kErrorTitle && m.text != kEndQuestion) {
            EXPECT_EQ(m.text.rfind("Fehler DBFNTX/1004\rBeschreibung : Fehler beim Anlegen: keine Felder", 0), 0u)
                << m.text;
            ++n;
        }
    return n;
}

int itemPosition(const ui::Menu& menu, std::string_view caption) {
    for (int pos = 1; pos <= menu.count(); ++pos)
        if (menu.item(pos).caption == caption) return pos;
    ADD_FAILURE() << "no item " << caption;
    return 0;
}

class RecoveryTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // A wrong answer of the handler would end the test program: it ends the test instead.
        errorEnvironment().exitProgram = [](int code) { throw ProgramEnded{code}; };
    }
};

TEST_F(RecoveryTest, ACommandBrokenOffByAnErrorIsReportedOnceAndTheLoopGoesOnUsable) {
    domain::settings::setINVLPICT(Value(true));
    build();
    Commands& s = commands();
    auto failing = [this](const char* name) {
        calls.push_back(name);
        failWithATableError(*driver, root);
        calls.push_back(std::string(name) + " went on");
    };
    s.IVKORR = [failing](DIDAVERO&) { failing("IVKORR"); };
    s.ISCAN = [failing](DIDAVERO&, int) { failing("ISCAN"); };
    s.GHSUCHE = [failing](ui::Window*, const Bytes&, int) {
        failing("GHSUCHE");
        return Value();
    };
    s.INVPARS = [failing] { failing("INVPARS"); };
    s.IVNEW = [failing](DIDAVERO&, Value, bool) { failing("IVNEW"); };

    struct Case {
        const char* name;
        std::function<void()> start;  // what starts the failing command
        std::string command;
    };
    const Case cases[] = {
        {"F9 typed", [&] { driver->key(k::F9); }, "IVKORR"},
        {"the Enter button", [&] { driver->click(*app.mainWindow.edibtn); }, "ISCAN"},
        // A new article keeps the picture window shut while it runs.
        {"F5 typed", [&] { driver->key(k::F5); }, "IVNEW"},
        // These two turn the window's buttons and the picture window off for their dialog.
        {"Alt+F2", [&] { driver->key(k::alt(k::F2)); }, "GHSUCHE"},
        {"the settings from the menu", [&] { menu(6)->selectItem(itemPosition(*menu(6), "~Parameter")); }, "INVPARS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        const size_t before = errorBoxes(*driver);
        bool enabledAfterwards = false;
        bool picturesAfterwards = false;
        run({c.start, [&] {
                 enabledAfterwards = app.mainWindow.MDIALOG->isEnabled() && app.mainWindow.edibtn->isEnabled();
                 picturesAfterwards =
                     app.pictureWindow.lshow && app.pictureWindow.psle->isChecked() && !app.articleDialogs.lanew;
                 driver->key(k::F3);
             }});
        EXPECT_EQ(calls, (std::vector<std::string>{c.command, "SSCAN"}));
        EXPECT_EQ(errorBoxes(*driver), before + 1);
        EXPECT_TRUE(enabledAfterwards);
        EXPECT_TRUE(picturesAfterwards);
        EXPECT_EQ(driver->messages().back().text, kEndQuestion);
    }
}

// The first build of the main window opens the stocktaking file; here its folder is gone, and the
// settings dialog the open offers fails. The start goes on to the main loop, whose keys still act;
// before, the error left the program with nothing to catch it.
TEST_F(RecoveryTest, AStartWhoseFirstBuildBreaksOffStillRunsTheMainLoop) {
    writeStocktaking(data, articles);
    domain::settings::saveSettings();
    fs::remove_all(data);
    driver->answerMessageBox(ui::mb::IdNo);  // the folder is not there: to the settings
    env().settingsDialog = [this] { failWithATableError(*driver, root); };
    commands().IVNEW = [this](DIDAVERO&, Value, bool) { calls.push_back("IVNEW"); };
    driver->whenIdle([&] { driver->key(k::F5); });
    driver->whenIdle([] { stopMainLoop(); });

    ASSERT_NO_THROW(app.INIT());

    EXPECT_EQ(calls, std::vector<std::string>{"IVNEW"});
    EXPECT_EQ(errorBoxes(*driver), 1u);
    ASSERT_NE(app.mainWindow.MDIALOG, nullptr);
    EXPECT_TRUE(app.mainWindow.MDIALOG->isEnabled());
}

}  // namespace
}  // namespace korvan::frame::testing
