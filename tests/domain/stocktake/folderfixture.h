#pragma once
// Builders for stocktaking files in temporary folders, and a fixture with a data folder and a start
// folder the settings point at, for the tests of the stocktaking file's work without any window.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/ntxorder.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "domain/settings/settings.h"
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

// A temporary data folder and start folder (the current folder), the settings at their defaults
// pointing at the data folder, and an error handler that breaks. Work areas are closed at the end.
// The domain tests of the folders above build on it; those that need the merchandise folder
// (`merch`, named here, not made) make it.
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvan-domain-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        data = root / "daten";
        start = root / "start";
        merch = root / "wawi";
        for (const fs::path& f : {data, start}) fs::create_directories(f);
        previousFolder = fs::current_path();
        fs::current_path(start);
        for (auto name : settings::names()) memvars().set(name, settings::defaultValue(name));
        settings::setINVPFAD(Value(utf8ToCp850(data.u8string())));
        settings::setINVQUELL(Value(Bytes()));
        settings::setINVNAME(Value(cp(u8"Muster Müller")));
        settings::setINVCFILTER(Value(Bytes()));
        settings::setINVGHART(Value(false));
        settings::setINVAUTOA(Value(false));
    }
    // The handler is installed last, after whatever a derived fixture sets up.
    void breakOnErrors() {
        handler = std::make_unique<ScopedErrorHandler>([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
    }
    void TearDown() override {
        db::closeAll();
        handler.reset();
        fs::current_path(previousFolder);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    db::Table& iv() { return db::area(kStocktakingArea); }

    fs::path root, data, start, merch, previousFolder;
    std::unique_ptr<ScopedErrorHandler> handler;
};

// The folders alone, with the breaking handler.
class DomainTest : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        breakOnErrors();
    }
};

}  // namespace korvan::stocktake::testing
