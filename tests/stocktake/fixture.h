#pragma once
// Builders for stocktaking files in temporary folders and an application object with a main
// window, for the stocktaking tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "env/environment.h"
#include "frame/didavero.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/ntxorder.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "platform/ui/controls.h"
#include "platform/ui/testdriver.h"
#include "domain/settings/settings.h"
#include "state/program.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"

namespace korvan::stocktake::testing {

namespace fs = std::filesystem;

// One record of a fixture: only the fields the tests look at.
struct Rec {
    std::string artnum;
    std::string artbez = "Artikel";
    std::string liferant;
    double laort = 0;
    double ivstk = 0;
    double ivkor = 0;
    double izaeh = 0;
    double ekpr = 0;
    double midlek = 0;
    bool deleted = false;
};

inline void appendRecords(db::Table& t, const std::vector<Rec>& recs) {
    for (const Rec& r : recs) {
        t.appendBlank();
        t.put("ARTNUM", Value(r.artnum));
        t.put("ARTBEZ", Value(r.artbez));
        if (t.fieldPos("LIFERANT")) t.put("LIFERANT", Value(r.liferant));
        if (t.fieldPos("LAORT")) t.put("LAORT", Value(r.laort, 0));
        if (t.fieldPos("IVSTK")) t.put("IVSTK", Value(r.ivstk, 2));
        if (t.fieldPos("IVKOR")) t.put("IVKOR", Value(r.ivkor, 2));
        if (t.fieldPos("IZAEH")) t.put("IZAEH", Value(r.izaeh, 0));
        if (t.fieldPos("EKPR")) t.put("EKPR", Value(r.ekpr, 2));
        if (t.fieldPos("MIDLEK")) t.put("MIDLEK", Value(r.midlek, 2));
        if (r.deleted) t.deleteRecord();
    }
    t.commit();
}

// Writes a stocktaking file with the given records (no orders).
inline void writeStocktaking(const fs::path& folder, const std::vector<Rec>& recs,
                             const std::vector<db::FieldSpec>& fields = stocktakingFields()) {
    const fs::path file = folder / "INVENT42.DBF";
    ASSERT_TRUE(db::Table::create(file, fields));
    bool refused = false;
    auto t = db::Table::open(file, db::Share::Exclusive, false, "IV", refused);
    ASSERT_TRUE(t);
    appendRecords(*t, recs);
}

// Record images of a table file in record order: (deleted, ARTNUM trimmed, IVSTK).
struct Row {
    bool deleted;
    std::string artnum;
    double ivstk;
    double ivkor;
    double izaeh;
    friend bool operator==(const Row&, const Row&) = default;
};
// Closes every work area first: the program holds the file exclusively.
inline std::vector<Row> readRows(const fs::path& file) {
    db::closeAll();
    std::vector<Row> rows;
    bool refused = false;
    auto t = db::Table::open(file, db::Share::Shared, true, "CHK", refused);
    if (!t) return rows;
    for (uint32_t r = 1; r <= t->recCount(); ++r) {
        t->goTo(r);
        auto n = [&](const char* f) { return t->fieldPos(f) ? t->get(f).num() : -1.0; };
        rows.push_back({t->deleted(), trim(t->get("ARTNUM").text()), n("IVSTK"), n("IVKOR"), n("IZAEH")});
    }
    return rows;
}

// A temporary data folder, the settings pointing at it, an application object with a main window
// and a supplier field, and the test driver. Work areas are closed at the end.
class StocktakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvan-stocktake-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        data = root / "daten";
        start = root / "start";
        fs::create_directories(data);
        fs::create_directories(start);
        previousFolder = fs::current_path();
        fs::current_path(start);
        for (auto name : settings::names()) memvars().set(name, settings::defaultValue(name));
        settings::setINVPFAD(Value(utf8ToCp850(data.u8string())));
        settings::setINVQUELL(Value(Bytes()));
        settings::setINVNAME(Value(cp(u8"Muster Müller")));
        settings::setINVCFILTER(Value(Bytes()));
        settings::setINVGHART(Value(false));
        settings::setINVAUTOA(Value(false));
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
        handler = std::make_unique<ScopedErrorHandler>([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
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
        fs::current_path(previousFolder);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    db::Table& iv() { return db::area(kStocktakingArea); }
    std::string title() const { return main->title(); }
    std::string fsleText() const { return app.fsle->caption(); }

    fs::path root, data, start, previousFolder;
    std::unique_ptr<ui::TestDriver> driver;
    std::unique_ptr<ui::Dialog> main;
    std::unique_ptr<ScopedErrorHandler> handler;
    DIDAVERO app;
    int endRequests = 0;
    int settingsDialogs = 0;
};

}  // namespace korvan::stocktake::testing
