#pragma once
// Stocktaking files built from records in the shared temporary folders, for the tests of the
// stocktaking file's work without any window.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/ntxorder.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "support/filebytes.h"
#include "support/folders.h"
#include "support/records.h"
#include "tests/support/opentable.h"

namespace korvan::domain::stocktake::testing {

namespace fs = std::filesystem;
using korvan::testing::difference;
using korvan::testing::fileBytes;
using korvan::testing::snapshot;
using korvan::testing::Snapshot;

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

    static std::vector<korvan::testing::Column<Rec>> columns() {
        return {{"ARTNUM", &Rec::artnum}, {"ARTBEZ", &Rec::artbez}, {"LIFERANT", &Rec::liferant},
                {"LAORT", &Rec::laort},   {"IVSTK", &Rec::ivstk},   {"IVKOR", &Rec::ivkor},
                {"IZAEH", &Rec::izaeh},   {"EKPR", &Rec::ekpr},     {"MIDLEK", &Rec::midlek}};
    }
};

inline void appendRecords(db::Table& t, const std::vector<Rec>& recs) { korvan::testing::appendRecords(t, recs); }

// Writes a table with the stocktaking layout (or the given fields) at any path.
inline void writeTableAt(const fs::path& file, const std::vector<Rec>& recs,
                         const std::vector<db::FieldSpec>& fields = stocktakingFields()) {
    korvan::testing::writeTable(file, fields, recs);
}

// Writes a stocktaking file with the given records (no orders).
inline void writeStocktaking(const fs::path& folder, const std::vector<Rec>& recs,
                             const std::vector<db::FieldSpec>& fields = stocktakingFields()) {
    writeTableAt(folder / kStocktakingFile, recs, fields);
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
    auto t = db::OpenForTests::open(file, db::Share::Shared, true, "CHK", refused);
    if (!t) return rows;
    for (uint32_t r = 1; r <= t->recCount(); ++r) {
        t->goTo(r);
        auto n = [&](const char* f) { return t->fieldPos(f) ? t->get(f).num() : -1.0; };
        rows.push_back({t->deleted(), trim(t->get("ARTNUM").text()), n("IVSTK"), n("IVKOR"), n("IZAEH")});
    }
    return rows;
}

// The shared folders (tests/support/folders.h) with the settings of a stocktaking: no
// merchandise folder, a shop name with an umlaut, no filters, no pool, no automatic article.
// The domain tests of the folders above build on it.
class FolderTest : public korvan::testing::FolderTest {
protected:
    void SetUp() override {
        korvan::testing::FolderTest::SetUp();
        settings::setINVQUELL(Value(Bytes()));
        settings::setINVNAME(Value(cp(u8"Muster Müller")));
        settings::setINVCFILTER(Value(Bytes()));
        settings::setINVGHART(Value(false));
        settings::setINVAUTOA(Value(false));
    }

    db::Table& iv() { return db::area(kStocktakingArea); }
};

// The folders alone, with the breaking handler.
class DomainTest : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        breakOnErrors();
    }
};

}  // namespace korvan::domain::stocktake::testing
