#pragma once
// Stock files in the merchandise program's layout (support/stocklayout.h), as the new stocktaking
// reads them and finishing writes them: the folder named in the settings and a builder for the
// variants of the file.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/settings/settings.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/value.h"
#include "platform/table/table.h"
#include "support/stocklayout.h"
#include "tests/support/opentable.h"

namespace korvan::testing {

namespace fs = std::filesystem;

// The merchandise program's folder "lager" below root, made and named in the settings, with the
// stock file's name MLAGER.
inline fs::path makeStockFolder(const fs::path& root) {
    const fs::path lager = root / "lager";
    fs::create_directories(lager);
    domain::settings::setINVQUELL(Value(utf8ToCp850(lager.u8string())));
    domain::settings::setINVLNAME(Value(Bytes("MLAGER")));
    return lager;
}

// One stock record; fields not named keep their blanks.
struct StockRec {
    std::string artnum;
    std::string wgrupp = "AB";
    std::string liferant;
    double ekpr = 10;
    double preis = 19.9;
    double kond = 0;
    double zuga = 0;
    double abga = 0;
    double vjabga = 0;
    bool deleted = false;
    std::string picture;
};

inline void writeStockFile(const fs::path& file, const std::vector<StockRec>& recs, const StockLayout& l = {}) {
    ASSERT_TRUE(db::Table::create(file, stockFields(l)));
    bool refused = false;
    auto t = db::OpenForTests::open(file, db::Share::Exclusive, false, "LAGER", refused);
    ASSERT_TRUE(t);
    int n = 0;
    for (const StockRec& r : recs) {
        ++n;
        t->appendBlank();
        t->put("ARTNUM", Value(r.artnum));
        t->put("ARTBEZ", Value("Bezeichnung " + r.artnum));
        t->put("TEX1", Value("Text " + r.artnum));
        t->put("EANCD2", Value("400" + std::to_string(1000 + n)));
        t->put("EKPR", Value(r.ekpr, 2));
        t->put("PREIS", Value(r.preis, 2));
        t->put("KOND", Value(r.kond, 2));
        t->put("STINK", Value(n % 2 == 0));
        t->put("STSATZ", Value(1));
        t->put("SUCHCOD", Value("S" + r.artnum));
        t->put("WGRUPP", Value(r.wgrupp));
        t->put("ZUGA", Value(r.zuga, 2));
        t->put("ABGA", Value(r.abga, 2));
        t->put("VJABGA", Value(r.vjabga, 2));
        t->put("MIDLEK", Value(r.ekpr < 1e6 ? r.ekpr * 0.9 : 0.0, 2));
        t->put("EKDAT", Value(stod("20250301")));
        t->put("EINZEL", Value(Bytes("J")));
        t->put("LIFERANT", Value(r.liferant));
        t->put("WEBARTIKEL", Value(n % 3 == 0));
        if (l.picture) t->put("IBILD1", Value(r.picture));
        if (l.memo) t->put("NOTIZ", Value("Notiz zu " + r.artnum + "\r\nzweite Zeile"));
        if (l.extras) {
            t->put("FILIALE", Value(Bytes("F") + std::to_string(n)));
            t->put("RABATT2", Value(1.5 * n, 1));
            t->put("LETZTEINV", Value(stod("20241231")));
        }
        if (r.deleted) t->deleteRecord();
    }
    t->commit();
}

}  // namespace korvan::testing
