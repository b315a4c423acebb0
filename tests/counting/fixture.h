#pragma once
// The window-free counting fixture (tests/domain/counting/fixture.h) with an application object, a
// main window and the test driver; what has reached the disk is read with support/files.h (diskField).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "counting/counting.h"
#include "domain/counting/fixture.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "frame/didavero.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"
#include "state/program.h"
#include "support/files.h"
#include "support/maindialog.h"

namespace korvan::counting::testing {

// The window-free fixture's records, writers and base class, named as in the domain's tests.
using namespace korvan::domain::counting::testing;
namespace fs = std::filesystem;
using korvan::testsupport::diskField;

class CountingTest : public DomainCountingTest, protected korvan::testing::MainDialog {
protected:
    void SetUp() override {
        prepareFolders();
        openMainDialog();
        app.monitor.amond = Value::array({Value::array({Value("Artikel"), Value("Bezeichnung"), Value(0)})});
        breakOnErrors();
    }
    void TearDown() override {
        db::closeAll();
        handler.reset();
        theApp = nullptr;
        if (app.monitor.mondlg) {
            app.monitor.mondlg->destroy();
            delete app.monitor.mondlg;
        }
        closeMainDialog();
        DomainCountingTest::TearDown();
    }

    // Writes the records and opens them through the application object as the program does
    // (orders built, order 1, first record).
    void open(const std::vector<Rec>& recs) {
        writeStocktaking(data, recs);
        app.OPEN();
        ASSERT_TRUE(db::used(domain::stocktake::kStocktakingArea));
    }
    std::vector<Bytes> messageTexts() const {
        std::vector<Bytes> texts;
        for (const auto& m : driver->messages()) texts.push_back(m.text);
        return texts;
    }
    // Queues idle steps that each type a text (a scanner's code and Enter, a quantity and Enter, a
    // key); a number entry is a key code.
    struct Step {
        std::string text;
        int key = 0;
        bool enter = true;
    };
    void steps(std::vector<Step> list) {
        for (Step s : list) {
            driver->whenIdle([this, s] {
                if (s.key) driver->key(s.key);
                else if (s.enter) driver->scan(s.text);
                else driver->type(s.text);
            });
        }
    }
    static Step key(int k) { return Step{"", k, false}; }
};

}  // namespace korvan::counting::testing
