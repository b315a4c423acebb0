#pragma once
// The application object over a bare main window (800 x 600, its drawing area as the work area) and
// the test driver, for the fixtures of the dialog tests that need no main window of the program.

#include <memory>

#include "frame/didavero.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"
#include "state/appstate.h"

namespace korvan::testing {

struct MainDialog {
    // Builds the window and makes the object the program's.
    void openMainDialog() {
        app.reset();
        driver = std::make_unique<ui::TestDriver>();
        main = std::make_unique<ui::Dialog>(nullptr, nullptr, ui::Point{0, 0}, ui::Size{800, 600});
        app.mainWindow.MDIALOG = main.get();
        app.mainWindow.area = main->drawingArea();
        app.mainWindow.oxbp1 = main->drawingArea();
        theApp = &app;
    }
    void closeMainDialog() {
        theApp = nullptr;
        app.reset();
        main.reset();
        driver.reset();
    }

    std::unique_ptr<ui::TestDriver> driver;
    std::unique_ptr<ui::Dialog> main;
    DIDAVERO app;
};

}  // namespace korvan::testing
