#pragma once
// Stock files in the merchandise program's layout for the new-stocktaking and finishing tests, and
// two independent looks at a finished file: dbfread's values and the raw record bytes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/value.h"
#include "platform/table/table.h"
#include "domain/settings/settings.h"
#include "domain/fixtures/command.h"
#include "domain/fixtures/files.h"

namespace korvan::stocktake::testing {

namespace fs = std::filesystem;

// The merchandise program's folder "lager" below root, made and named in the settings, with the
// stock file's name MLAGER.
inline fs::path makeStockFolder(const fs::path& root) {
    const fs::path lager = root / "lager";
    fs::create_directories(lager);
    settings::setINVQUELL(Value(utf8ToCp850(lager.u8string())));
    settings::setINVLNAME(Value(Bytes("MLAGER")));
    return lager;
}

// Which variant of the merchandise program's file a test builds.
struct StockLayout {
    bool picture = false;  // a field IBILD1
    bool extras = false;   // fields the program does not know (before, between and after its own)
    bool memo = false;     // a memo field with text in every record
    int artnumWidth = 20;
    int zugaWidth = 10;    // receipts N(zugaWidth, 2)
    int ekprWidth = 10;    // purchase price N(ekprWidth, 2)
};

inline std::vector<db::FieldSpec> stockFields(const StockLayout& l) {
    std::vector<db::FieldSpec> f;
    if (l.extras) f.push_back({"FILIALE", 'C', 4, 0});
    f.insert(f.end(), {{"ARTNUM", 'C', l.artnumWidth, 0},
                       {"ARTBEZ", 'C', 50, 0},
                       {"TEX1", 'C', 50, 0},
                       {"EANCD2", 'C', 13, 0},
                       {"EKPR", 'N', l.ekprWidth, 2},
                       {"PREIS", 'N', 10, 2},
                       {"KOND", 'N', 6, 2},
                       {"STINK", 'L', 1, 0},
                       {"STSATZ", 'N', 1, 0},
                       {"SUCHCOD", 'C', 13, 0},
                       {"WGRUPP", 'C', 13, 0},
                       {"ZUGA", 'N', l.zugaWidth, 2},
                       {"ABGA", 'N', 10, 2},
                       {"VJABGA", 'N', 10, 2}});
    if (l.extras) f.push_back({"RABATT2", 'N', 5, 1});
    f.insert(f.end(), {{"MIDLEK", 'N', 10, 2},
                       {"EKDAT", 'D', 8, 0},
                       {"EINZEL", 'C', 1, 0},
                       {"LIFERANT", 'C', 30, 0},
                       {"WEBARTIKEL", 'L', 1, 0}});
    if (l.picture) f.push_back({"IBILD1", 'C', 30, 0});
    if (l.memo) f.push_back({"NOTIZ", 'M', 10, 0});
    if (l.extras) f.push_back({"LETZTEINV", 'D', 8, 0});
    return f;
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
    auto t = db::Table::open(file, db::Share::Exclusive, false, "LAGER", refused);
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

using korvan::testing::fileBytes;

// The raw view of a DBF file: field layout from its header and the record images.
struct RawDbf {
    struct Field {
        std::string name;
        char type;
        int offset;
        int length;
    };
    std::vector<Field> fields;
    std::vector<std::string> records;

    explicit RawDbf(const fs::path& p) {
        const std::string b = fileBytes(p);
        if (b.size() < 32) return;
        auto u16 = [&](size_t at) { return int(uint8_t(b[at])) | int(uint8_t(b[at + 1])) << 8; };
        const uint32_t count = uint32_t(uint8_t(b[4])) | uint32_t(uint8_t(b[5])) << 8 | uint32_t(uint8_t(b[6])) << 16 |
                               uint32_t(uint8_t(b[7])) << 24;
        const int header = u16(8), length = u16(10);
        int offset = 1;
        for (size_t at = 32; at + 32 <= size_t(header) && b[at] != '\r'; at += 32) {
            Field f;
            f.name = std::string(b.data() + at, strnlen(b.data() + at, 11));
            f.type = b[at + 11];
            f.length = uint8_t(b[at + 16]);
            f.offset = offset;
            offset += f.length;
            fields.push_back(f);
        }
        for (uint32_t i = 0; i < count; ++i) records.push_back(b.substr(size_t(header) + size_t(i) * length, length));
    }
    const Field* field(const std::string& name) const {
        for (const Field& f : fields)
            if (f.name == name) return &f;
        return nullptr;
    }
    std::string value(size_t rec, const std::string& name) const {
        const Field* f = field(name);
        return f ? records[rec].substr(size_t(f->offset), size_t(f->length)) : std::string();
    }
};

// Every record of `before` is in `after` at the same place with the same bytes, except the fields
// named (and the deletion flag when flagMayChange).
inline void expectUntouchedExcept(const RawDbf& before, const RawDbf& after, const std::set<std::string>& written,
                                  bool flagMayChange) {
    ASSERT_GE(after.records.size(), before.records.size());
    ASSERT_EQ(after.fields.size(), before.fields.size());
    for (size_t r = 0; r < before.records.size(); ++r) {
        if (!flagMayChange) {
            EXPECT_EQ(after.records[r][0], before.records[r][0]) << "record " << r + 1;
        }
        for (const auto& f : before.fields) {
            if (written.count(f.name)) continue;
            EXPECT_EQ(after.value(r, f.name), before.value(r, f.name)) << "record " << r + 1 << " field " << f.name;
        }
    }
}

// What dbfread sees: per article number its deletion flag and the named fields, numbers with two
// decimals, logicals T/F, dates yyyy-mm-dd, texts without trailing blanks (CR and LF written as \r and \n).
using ReaderRows = std::map<std::string, std::map<std::string, std::string>>;

inline ReaderRows readWithDbfread(const fs::path& file, const std::string& fieldList) {
    const fs::path script = fs::temp_directory_path() / ("korvan-stockread-" + std::to_string(::getpid()) + ".py");
    {
        std::ofstream s(script);
        s << "import sys, datetime, dbfread\n"
             "t = dbfread.DBF(sys.argv[1], encoding='cp850', ignore_missing_memofile=True, lowernames=False)\n"
             "names = sys.argv[2].split(',')\n"
             "def show(v):\n"
             "    if isinstance(v, bool): return 'T' if v else 'F'\n"
             "    if isinstance(v, (int, float)): return '%.2f' % v\n"
             "    if isinstance(v, datetime.date): return v.isoformat()\n"
             "    if v is None: return ''\n"
             "    return str(v).rstrip().replace('\\r', '\\\\r').replace('\\n', '\\\\n')\n"
             "for deleted, recs in ((0, t.records), (1, t.deleted)):\n"
             "    for r in recs:\n"
             "        print('\\t'.join([str(r['ARTNUM']).rstrip(), str(deleted)] + [n + '=' + show(r[n]) for n in names]))\n";
    }
    ReaderRows rows;
    const std::string cmd = std::string(KORVAN_TEST_PYTHON) + " " + script.string() + " '" + file.string() + "' " +
                            fieldList + " 2>&1";
    for (const std::string& s : korvan::testing::outputLines(korvan::testing::runCommand(cmd))) {
        std::vector<std::string> parts;
        std::stringstream ss(s);
        for (std::string part; std::getline(ss, part, '\t');) parts.push_back(part);
        if (parts.size() < 2) {
            ADD_FAILURE() << "dbfread: " << s;
            continue;
        }
        auto& row = rows[parts[0]];
        row["deleted"] = parts[1];
        for (size_t i = 2; i < parts.size(); ++i) {
            const auto eq = parts[i].find('=');
            row[parts[i].substr(0, eq)] = parts[i].substr(eq + 1);
        }
    }
    fs::remove(script);
    return rows;
}

}  // namespace korvan::stocktake::testing
