#pragma once
// Article pool tables in the two layouts (seventeen text fields FELD1 to FELD17), built by the
// tests: the distributor's QLMDBF.DBF or the merchandise program's GHLAGER.DBF, optionally with
// the info text as a memo field. The pool's own tests, its dialogs' and the counting tests that
// scan from the pool build them here.

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/pool/poolfile.h"
#include "domain/settings/settings.h"
#include "platform/core/value.h"
#include "platform/memvar/memvar.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "support/records.h"

namespace korvan::domain::pool::testing {

namespace fs = std::filesystem;

struct PoolLayout {
    bool distributor = false;
    bool memo = false;  // the info text (FELD6 distributor, FELD17 wholesaler) as a memo field
    int artnumWidth = 13;
};

inline std::vector<db::FieldSpec> poolFields(const PoolLayout& l) {
    // Widths as the merchandise program and the update packages make them: article number 13,
    // prices 10 (decimal text) or 7 (cent text), texts up to 60.
    const std::array<int, 17> widths =
        l.distributor ? std::array<int, 17>{13, 50, 10, 10, 30, 60, 60, 20, 13, 2, 30, 1, 13, 10, 10, 10, 60}
                      : std::array<int, 17>{13, 20, 13, 10, 10, 30, 20, 50, 10, 1, 1, 7, 7, 30, 10, 10, 60};
    std::vector<db::FieldSpec> f;
    for (int n = 1; n <= 17; ++n) {
        db::FieldSpec s{"FELD" + std::to_string(n), 'C', widths[size_t(n - 1)], 0};
        if (n == 1) s.length = l.artnumWidth;
        const int info = l.distributor ? 6 : 17;
        if (l.memo && n == info) s = {s.name, 'M', 10, 0};
        f.push_back(s);
    }
    return f;
}

// One pool record: field number -> text; fields not named stay blank.
struct PoolRec {
    std::map<int, std::string> f;
    bool deleted = false;
};

inline fs::path poolFile(const fs::path& folder, const PoolLayout& l) {
    return folder / (l.distributor ? "QLMDBF.DBF" : "GHLAGER.DBF");
}

// A wholesaler record: number, search code, group, description, VAT, price basis, cent prices.
inline PoolRec gh(std::string artnum, std::string name, std::string ek = "0001000", std::string vk = "0001995",
                  std::string vat = "", std::string basis = "") {
    return PoolRec{{{1, artnum},
                    {2, "S" + artnum},
                    {3, "WG1"},
                    {7, "B" + artnum},
                    {8, name},
                    {10, vat},
                    {11, basis},
                    {12, ek},
                    {13, vk},
                    {14, "Lieferant"},
                    {17, "Info " + artnum}}};
}

// A distributor record: number, description, decimal prices, VAT.
inline PoolRec ql(std::string artnum, std::string name, std::string vk = "19.95", std::string ek = "10.00",
                  std::string vat = "") {
    return PoolRec{{{1, artnum},
                    {2, name},
                    {3, vk},
                    {4, ek},
                    {5, "Verteiler"},
                    {7, "Text " + artnum},
                    {8, "s" + artnum},
                    {9, "WG" + artnum.substr(0, 1)},
                    {12, vat},
                    {13, "B" + artnum}}};
}

// A table with the given fields and records (field name -> value).
struct Row {
    std::map<std::string, Value> v;
    bool deleted = false;

    static std::vector<korvan::testing::Column<Row>> columns() { return {}; }
    void putExtra(db::Table& t) const {
        for (const auto& [name, value] : v) t.put(name, value);
    }
};
inline void writeTable(const fs::path& file, const std::vector<db::FieldSpec>& fields, const std::vector<Row>& rows) {
    korvan::testing::writeTable(file, fields, rows);
}

inline Row fromPoolRec(const PoolRec& p) {
    Row r;
    for (const auto& [n, text] : p.f) r.v["FELD" + std::to_string(n)] = Value(Bytes(text));
    r.deleted = p.deleted;
    return r;
}

// Writes a new pool table into the folder; order files of an earlier table there are removed.
inline void writePool(const fs::path& folder, const std::vector<PoolRec>& recs, const PoolLayout& l = {}) {
    for (int n = 1; n <= 5; ++n) fs::remove(folder / ((l.distributor ? "IVQL" : "IVGH") + std::to_string(n) + ".NTX"));
    std::vector<Row> rows;
    for (const PoolRec& r : recs) rows.push_back(fromPoolRec(r));
    writeTable(poolFile(folder, l), poolFields(l), rows);
}

// The pool's layout in the settings: the distributor's (QLMDBF) or the wholesaler's (GHLAGER).
inline void usePoolLayout(bool distributor) {
    settings::setINVLQLM(Value(distributor));
    memvars().set("GHLAGER", Value(Bytes(distributor ? "QLMDBF" : "GHLAGER")));
}

// Switches to the layout and writes the pool in it into the folder.
inline void writePoolInLayout(const fs::path& folder, const std::vector<PoolRec>& recs, bool distributor) {
    usePoolLayout(distributor);
    writePool(folder, recs, {.distributor = distributor});
}

// Writes the pool in the layout and opens it (five orders, order 1 active).
inline db::Table& openNewPool(const fs::path& folder, const std::vector<PoolRec>& recs, bool distributor) {
    writePoolInLayout(folder, recs, distributor);
    EXPECT_EQ(openPool(false).outcome, PoolOutcome::Opened);
    return db::area(kPoolArea);
}

}  // namespace korvan::domain::pool::testing
