#pragma once
// An application object with a main window over the folders of the domain fixture, for the tests of
// the stocktaking file's dialogs.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "domain/stocktake/folderfixture.h"
#include "env/environment.h"
#include "frame/didavero.h"
#include "platform/ui/controls.h"
#include "platform/ui/testdriver.h"
#include "state/program.h"
#include "support/maindialog.h"

namespace korvan::stocktake::testing {
using namespace korvan::domain::stocktake::testing;

// A temporary data folder, the settings pointing at it, an application object with a main window
// (tests/support/maindialog.h) and a supplier field, and the test driver. Work areas are closed at
// the end.
class StocktakeTest : public FolderTest, protected korvan::testing::MainDialog {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        openMainDialog();
        app.mainWindow.fsle = new ui::Static(main->drawingArea(), {10, 10}, {200, 16});
        asyspos = Value::array({Value(0), Value(0)});
        asysize = Value::array({Value(800), Value(600)});
        env().endProgram = [this] { ++endRequests; };
        env().settingsDialog = [this] { ++settingsDialogs; };
        breakOnErrors();
    }
    void TearDown() override {
        db::closeAll();
        handler.reset();
        env().endProgram = {};
        env().settingsDialog = {};
        closeMainDialog();
        FolderTest::TearDown();
    }

    std::string title() const { return main->title(); }
    std::string fsleText() const { return app.mainWindow.fsle->caption(); }

    int endRequests = 0;
    int settingsDialogs = 0;
};

}  // namespace korvan::stocktake::testing
