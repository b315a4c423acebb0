#pragma once
// The window-free counting fixture (tests/domain/counting/fixture.h) with an application object, a
// main window and the test driver; plus a reader of the file's bytes
// that shows what has reached the disk.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "counting/counting.h"
#include "domain/counting/fixture.h"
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
#include "domain/settings/settings.h"
#include "state/program.h"
#include "support/maindialog.h"
#include "domain/stocktake/stocktakinglayout.h"

namespace korvan::counting::testing {

namespace fs = std::filesystem;

// A numeric or character field of a record as the file on the disk holds it now.
inline std::string diskField(const fs::path& file, uint32_t recno, const std::string& name) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 32) return "?";
    auto u16 = [&](std::size_t at) { return unsigned(uint8_t(bytes[at])) | unsigned(uint8_t(bytes[at + 1])) << 8; };
    const unsigned header = u16(8), length = u16(10);
    unsigned offset = 1;
    for (std::size_t d = 32; d + 32 <= header && bytes[d] != '\r'; d += 32) {
        const std::string field(bytes.data() + d, strnlen(bytes.data() + d, 11));
        const unsigned width = uint8_t(bytes[d + 16]);
        if (upper(field) == upper(name)) {
            const std::size_t at = header + std::size_t(recno - 1) * length + offset;
            if (at + width > bytes.size()) return "?";
            return alltrim(bytes.substr(at, width));
        }
        offset += width;
    }
    return "?";
}

class CountingTest : public DomainCountingTest, protected korvan::testing::MainDialog {
protected:
    void SetUp() override {
        prepareFolders();
        openMainDialog();
        app.amond = Value::array({Value::array({Value("Artikel"), Value("Bezeichnung"), Value(0)})});
        breakOnErrors();
    }
    void TearDown() override {
        db::closeAll();
        handler.reset();
        theApp = nullptr;
        if (app.mondlg) {
            app.mondlg->destroy();
            delete app.mondlg;
        }
        closeMainDialog();
        DomainCountingTest::TearDown();
    }

    // Writes the records and opens them through the application object as the program does
    // (orders built, order 1, first record).
    void open(const std::vector<Rec>& recs) {
        writeStocktaking(data, recs);
        app.OPEN();
        ASSERT_TRUE(db::used(stocktake::kStocktakingArea));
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
