#pragma once
// An application object with a main window over the folders of the domain fixture, for the tests of
// the stocktaking file's dialogs.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "domain/stocktake/folderfixture.h"
#include "env/environment.h"
#include "frame/didavero.h"
#include "platform/ui/controls.h"
#include "platform/ui/testdriver.h"
#include "state/program.h"

namespace korvan::stocktake::testing {

// A temporary data folder, the settings pointing at it, an application object with a main window
// and a supplier field, and the test driver. Work areas are closed at the end.
class StocktakeTest : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        app.reset();
        driver = std::make_unique<ui::TestDriver>();
        main = std::make_unique<ui::Dialog>(nullptr, nullptr, ui::Point{0, 0}, ui::Size{800, 600});
        app.MDIALOG = main.get();
        app.area = main->drawingArea();
        app.oxbp1 = main->drawingArea();
        app.fsle = new ui::Static(main->drawingArea(), {10, 10}, {200, 16});
        asyspos = Value::array({Value(0), Value(0)});
        asysize = Value::array({Value(800), Value(600)});
        theApp = &app;
        env().endProgram = [this] { ++endRequests; };
        env().settingsDialog = [this] { ++settingsDialogs; };
        breakOnErrors();
    }
    void TearDown() override {
        db::closeAll();
        handler.reset();
        env().endProgram = {};
        env().settingsDialog = {};
        theApp = nullptr;
        app.reset();
        main.reset();
        driver.reset();
        FolderTest::TearDown();
    }

    std::string title() const { return main->title(); }
    std::string fsleText() const { return app.fsle->caption(); }

    std::unique_ptr<ui::TestDriver> driver;
    std::unique_ptr<ui::Dialog> main;
    DIDAVERO app;
    int endRequests = 0;
    int settingsDialogs = 0;
};

}  // namespace korvan::stocktake::testing
