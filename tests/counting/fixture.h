#pragma once
// A data folder with a stocktaking file built from a few records, the settings pointing at it, an
// application object with a main window, and the test driver; plus a reader of the file's bytes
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
#include "domain/stocktake/stocktakinglayout.h"

namespace korvan::counting::testing {

namespace fs = std::filesystem;

struct Rec {
    std::string artnum;
    std::string artbez = "Artikel";
    double laort = 0;
    double ivstk = 0;
    double ivkor = 0;
    double izaeh = 0;
    double ekpr = 0;
    std::string eancd2;
};

inline void writeStocktaking(const fs::path& folder, const std::vector<Rec>& recs) {
    const fs::path file = folder / "INVENT42.DBF";
    ASSERT_TRUE(db::Table::create(file, stocktake::stocktakingFields()));
    bool refused = false;
    auto t = db::Table::open(file, db::Share::Exclusive, false, "IV", refused);
    ASSERT_TRUE(t);
    for (const Rec& r : recs) {
        t->appendBlank();
        t->put("ARTNUM", Value(r.artnum));
        t->put("ARTBEZ", Value(r.artbez));
        t->put("LAORT", Value(r.laort, 0));
        t->put("IVSTK", Value(r.ivstk, 2));
        t->put("IVKOR", Value(r.ivkor, 2));
        t->put("IZAEH", Value(r.izaeh, 0));
        t->put("EKPR", Value(r.ekpr, 2));
        t->put("EANCD2", Value(r.eancd2));
    }
    t->commit();
}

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

class CountingTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvan-counting-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        data = root / "daten";
        start = root / "start";
        merch = root / "wawi";
        fs::create_directories(data);
        fs::create_directories(start);
        fs::create_directories(merch);
        previousFolder = fs::current_path();
        fs::current_path(start);
        for (auto name : settings::names()) memvars().set(name, settings::defaultValue(name));
        settings::setINVPFAD(Value(utf8ToCp850(data.u8string())));
        settings::setINVQUELL(Value(utf8ToCp850(merch.u8string())));
        settings::setINVNAME(Value(Bytes("Filiale Nord")));
        settings::setINVCFILTER(Value(Bytes()));
        settings::setINVGHART(Value(false));
        settings::setINVAUTOA(Value(false));
        app.reset();
        driver = std::make_unique<ui::TestDriver>();
        main = std::make_unique<ui::Dialog>(nullptr, nullptr, ui::Point{0, 0}, ui::Size{800, 600});
        app.MDIALOG = main.get();
        app.area = main->drawingArea();
        app.oxbp1 = main->drawingArea();
        app.amond = Value::array({Value::array({Value("Artikel"), Value("Bezeichnung"), Value(0)})});
        theApp = &app;
        handler = std::make_unique<ScopedErrorHandler>([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
    }
    void TearDown() override {
        db::closeAll();
        handler.reset();
        theApp = nullptr;
        if (app.mondlg) {
            app.mondlg->destroy();
            delete app.mondlg;
        }
        app.reset();
        main.reset();
        driver.reset();
        fs::current_path(previousFolder);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Writes the records and opens them as the program does (orders built, order 1, first record).
    void open(const std::vector<Rec>& recs) {
        writeStocktaking(data, recs);
        app.OPEN();
        ASSERT_TRUE(db::used(stocktake::kStocktakingArea));
    }
    db::Table& iv() { return db::area(stocktake::kStocktakingArea); }
    fs::path file() const { return data / "INVENT42.DBF"; }
    // The record of an article at a storage location (0 when there is none).
    uint32_t recordOf(const std::string& artnum, double laort) {
        db::Table& t = iv();
        for (uint32_t r = 1; r <= t.recCount(); ++r) {
            t.goTo(r);
            if (trim(t.get("ARTNUM").text()) == artnum && t.get("LAORT").num() == laort) return r;
        }
        return 0;
    }
    double field(uint32_t recno, const char* name) {
        iv().goTo(recno);
        return iv().get(name).num();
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

    fs::path root, data, start, merch, previousFolder;
    std::unique_ptr<ui::TestDriver> driver;
    std::unique_ptr<ui::Dialog> main;
    std::unique_ptr<ScopedErrorHandler> handler;
    DIDAVERO app;
};

}  // namespace korvan::counting::testing
