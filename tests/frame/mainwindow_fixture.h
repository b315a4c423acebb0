#pragma once
// The stocktaking folders and settings with a small stocktaking file in the data folder, the
// application object with its main window built over it, the neighbouring services replaced by
// recorders, and a way to run the main loop through a list of steps.

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/settings/settings.h"
#include "domain/stocktake/folderfixture.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "env/environment.h"
#include "frame/commands.h"
#include "frame/didavero.h"
#include "frame/frame.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/menu.h"
#include "platform/ui/style.h"
#include "platform/ui/testdriver.h"
#include "state/program.h"
#include "support/application.h"
#include "support/records.h"
#include "support/stocktaking.h"

namespace korvan::frame::testing {

namespace fs = std::filesystem;

// The program's end, as the tests see it.
struct ProgramEnded {
    int code;
};

struct Article {
    std::string artnum;
    std::string artbez;
    bool online = false;
    bool deleted = false;
    std::string picture;

    static std::vector<korvan::testing::Column<Article>> columns() {
        return {{"ARTNUM", &Article::artnum}, {"WebArtikel", &Article::online}, {"IBild1", &Article::picture}};
    }
    // The description (the test's names are UTF-8) and the price every article has.
    void putExtra(db::Table& t) const {
        t.put("ARTBEZ", Value(utf8ToCp850(utf8Of(artbez))));
        t.put("PREIS", Value(12.5, 2));
    }
};

inline void writeStocktaking(const fs::path& folder, const std::vector<Article>& articles) {
    korvan::testing::writeStocktakingFile(folder, articles);
}

// The stocktaking folders (tests/domain/stocktake/folderfixture.h) with the main window's settings.
class MainWindowTest : public domain::stocktake::testing::FolderTest {
public:
    static void SetUpTestSuite() { korvan::testing::ensureApplication("test_frame"); }

    // The articles of the fixture file; a test may change them before building.
    std::vector<Article> articles{
        {"A100", "Apfelsaft"},
        {"AB200", "Birnen", true},
        {"C300", "Zitronen", false, true},
    };

protected:
    void SetUp() override {
        memvars().clear();
        FolderTest::SetUp();
        domain::settings::setINVLORT(Value(false));
        domain::settings::setINVAUFLOES(Value(2));
        memvars().set("_L_QLM", Value(false));
        app.reset();
        aSortNames = Value::array({Value("Artikelnummer"), Value("Bezeichnung"), Value("Suchcode"),
                                   Value("Warengruppe"), Value("Lagerort"), Value("Joker")});
        driver = std::make_unique<ui::TestDriver>();
        env().exitProgram = [](int code) { throw ProgramEnded{code}; };
        resetCommands();
        Commands& s = commands();
        s.ISCAN = [this](DIDAVERO&, int mode) { calls.push_back("ISCAN " + std::to_string(mode)); };
        s.SSCAN = [this](DIDAVERO&) { calls.push_back("SSCAN"); };
        s.XSCAN = [this](DIDAVERO&) { calls.push_back("XSCAN"); };
        s.IVNEW = [this](DIDAVERO&, Value a, bool copy) {
            calls.push_back("IVNEW " + a.text() + (copy ? " copy" : ""));
        };
        s.MONITOR = [this](DIDAVERO&) { calls.push_back("MONITOR"); };
        s.IDATASAVE = [this](ui::Window*) {
            calls.push_back(std::string("IDATASAVE lock ") + (holdsSingleCopyLock() ? "held" : "free"));
        };
        s.LAGERORT = [this](DIDAVERO&) {
            calls.push_back("LAGERORT");
            lagort = 7;
        };
        theApp = &app;
    }

    void TearDown() override {
        closeMainWindow(app);
        releaseSingleCopyLock();
        db::closeAll();
        resetCommands();
        env().exitProgram = {};
        theApp = nullptr;
        driver.reset();
        FolderTest::TearDown();
    }

public:
    // Writes the fixture and the settings file, initialises the object and builds the main window.
    void build() {
        writeStocktaking(data, articles);
        domain::settings::saveSettings();
        initApplication(app);
        titleBeforeOpen = app.mainWindow.MDIALOG->title();
        buildMainWindow(app, false);
    }

    // Runs the main loop: each step runs when the loop waits with nothing queued; after the last
    // one the loop ends.
    void run(std::vector<std::function<void()>> steps) {
        for (auto& s : steps) driver->whenIdle(std::move(s));
        driver->whenIdle([] { stopMainLoop(); });
        runMainLoop();
    }

    db::Table& iv() { return db::area(domain::stocktake::kStocktakingArea); }
    Bytes field() const { return static_cast<ui::SingleLineEdit*>(app.mainSearch.seeksle)->text(); }
    ui::Menu* menu(int n) const { return program::APPMENU()->menu(n); }

    using FolderTest::data, FolderTest::previousFolder, FolderTest::root, FolderTest::start;
    std::unique_ptr<ui::TestDriver> driver;
    DIDAVERO app;
    std::vector<std::string> calls;
    Bytes titleBeforeOpen;
};

}  // namespace korvan::frame::testing
