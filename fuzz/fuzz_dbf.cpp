// A foreign table as the program meets the merchandise program's stock file or a package's table:
// opened, every record and memo read, copied as the pool's first installation does (the copy must
// hold the same bytes and memo texts), packed as the stocktaking open packs, closed. (The backup at
// finishing copies the file's bytes as they are, without reading its records.)
//
// Input: two bytes (little endian) giving the length n of the .DBF, the .DBF's n bytes, then the
// .DBT (none when empty).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stocktakefile.h"
#include "fuzz/support.h"
#include "platform/core/error.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "tests/support/opentable.h"
#include "tests/table/rawtable.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

struct Parts {
    std::string_view dbf, dbt;
};

Parts split(std::string_view in) {
    if (in.size() < 2) return {in, {}};
    const size_t n = std::min<size_t>(uint8_t(in[0]) | (uint8_t(in[1]) << 8), in.size() - 2);
    return {in.substr(2, n), in.substr(2 + n)};
}

std::string pack(std::string_view dbf, std::string_view dbt) {
    std::string out;
    out.push_back(char(dbf.size() & 0xFF));
    out.push_back(char(dbf.size() >> 8));
    out += dbf;
    out += dbt;
    return out;
}

// Every field of every record: the bytes, and the memo texts as the program reads them.
struct Image {
    std::vector<std::string> records;
    bool operator==(const Image&) const = default;
};

Image imageOf(db::Table& t) {
    Image im;
    t.goTop();
    for (uint32_t guard = 0; !t.eof() && guard < 100000; ++guard) {
        std::string r(1, t.deleted() ? '*' : ' ');
        for (int i = 1; i <= t.fieldCount(); ++i) {
            r += '|';
            if (t.field(i).type == 'M') {
                const Value v = t.get(i);
                r += v.isText() ? std::string(v.text()) : std::string("?");
            } else {
                r += std::string(t.raw(i));
                (void)t.get(i);
            }
        }
        im.records.push_back(std::move(r));
        t.skip(1);
    }
    return im;
}

std::unique_ptr<db::Table> openTable(const fs::path& file, db::Share share, bool readOnly) {
    bool refused = false;
    try {
        return db::OpenForTests::open(file, share, readOnly, "", refused);
    } catch (const BreakException&) {
        return nullptr;
    }
}

void seeds(const fs::path& folder);

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset();
    const Parts p = split(asText(data, size));
    const fs::path file = writeFile(dataFolder() / "ARTIKEL.DBF", p.dbf);
    if (!p.dbt.empty()) writeFile(dataFolder() / "ARTIKEL.DBT", p.dbt);

    auto source = openTable(file, db::Share::Shared, true);
    if (!source) return 0;
    Image before;
    try {
        before = imageOf(*source);
    } catch (const BreakException&) {
        return 0;  // a damaged memo broke the read off, as it would in the program
    }
    // The pool's first installation: the copy must hold what the source holds.
    const fs::path copy = dataFolder() / "QLMDBF.DBF";
    uint32_t copied = 0;
    bool broke = false;
    try {
        copied = source->copyTo(copy);
    } catch (const BreakException&) {
        broke = true;
    }
    if (!broke && copied > 0) {
        auto target = openTable(copy, db::Share::Exclusive, true);
        if (!target) fail("the copy of a table cannot be opened");
        Image after;
        try {
            after = imageOf(*target);
        } catch (const BreakException&) {
            fail("the copy of a table cannot be read");
        }
        if (target->recordLength() != source->recordLength() || target->fieldCount() != source->fieldCount())
            fail("the copy has another layout");
        if (!(after == before)) fail("the copy differs from the table");
    }
    source.reset();
    // The stocktaking open's pack, on the same file as the stocktaking file.
    try {
        db::closeAll();
        fs::rename(file, dataFolder() / "INVENT42.DBF");
        if (!p.dbt.empty()) fs::rename(dataFolder() / "ARTIKEL.DBT", dataFolder() / "INVENT42.DBT");
        (void)domain::stocktake::openStocktaking(dataFolder(), true, false);
    } catch (const BreakException&) {
    }
    db::closeAll();
    return 0;
}

namespace {

void seeds(const fs::path& folder) {
    // As the program writes them.
    const fs::path made = dataFolder() / "SEED.DBF";
    db::Table::create(made, {{"ARTNUM", 'C', 10, 0},
                             {"MENGE", 'N', 10, 2},
                             {"DATUM", 'D', 8, 0},
                             {"AKTIV", 'L', 1, 0},
                             {"NOTIZ", 'M', 10, 0}});
    {
        auto t = openTable(made, db::Share::Exclusive, false);
        t->appendBlank();
        t->put("ARTNUM", Value(Bytes("4711")));
        t->put("MENGE", Value(12.5, 2));
        t->put("AKTIV", Value(true));
        t->put("NOTIZ", Value(Bytes("Ein Memo")));
        t->appendBlank();
        t->put("ARTNUM", Value(Bytes("0815")));
        t->deleteRecord();
    }
    const std::string program = readFile(made), memo = readFile(dataFolder() / "SEED.DBT");
    writeFile(folder / "program", pack(program, memo));
    // Its version byte as other programs write it: without memo, dBASE IV memo, FoxPro, Visual
    // FoxPro, CA-VO.
    for (const unsigned char version : {0x03, 0x8B, 0xF5, 0x30, 0x31, 0x07, 0x87}) {
        std::string other = program;
        other[0] = char(version);
        char name[16];
        std::snprintf(name, sizeof name, "version-%02X", unsigned(version));
        writeFile(folder / name, pack(other, memo));
    }
    // Another program's layout: a date of 6 bytes, a memo of 6, a logical of 2, a wide number.
    writeFile(folder / "foreign",
              pack(rawtable::dbfBytes({{"ARTNUM", 'C', 6, 0},
                                       {"DAT", 'D', 6, 0},
                                       {"NOTIZ", 'M', 6, 0},
                                       {"OK", 'L', 2, 0},
                                       {"BETRAG", 'N', 25, 3},
                                       {"REST", 'C', 4, 0}},
                                      {{"A1", "261212", "     1", "T ", "          12345678901.125", "ende"},
                                       {"A2", "", "     2", "F ", "", "x"}},
                                      true),
                   rawtable::dbtBytes({"erstes Memo", "zweites"})));
    // Field letters of other programs: float, integer, double, date and time, time stamp,
    // currency, general, picture, variable length, the null flags.
    writeFile(
        folder / "letters",
        pack(rawtable::dbfBytes({{"ARTNUM", 'C', 6, 0},
                                 {"FLOAT", 'F', 10, 2},
                                 {"INT", 'I', 4, 0},
                                 {"DOUBLE", 'B', 8, 0},
                                 {"ZEIT", 'T', 8, 0},
                                 {"STEMPEL", '@', 8, 0},
                                 {"GELD", 'Y', 8, 0},
                                 {"OLE", 'G', 10, 0},
                                 {"BILD", 'P', 10, 0},
                                 {"VAR", 'V', 10, 0},
                                 {"_NULL", '0', 1, 0}},
                                {{"A1", "     12.50", "\x01\x02\x03\x80", "\x01\x01\x01\x01\x01\x01\xf0\x3f",
                                  "\x8c\x85\x25\x01\x01\x02\x03\x04", "12345678", "\x10\x27\x01\x01\x01\x01\x01\x01",
                                  "         1", "         2", "kurz\x04", "\x03"}},
                                true),
             rawtable::dbtBytes({"OLE", "Bild"})));
    writeFile(folder / "plain",
              pack(rawtable::dbfBytes({{"FELD1", 'C', 13, 0}, {"FELD2", 'C', 300, 0}}, {{"4711", "lang"}}, false), ""));
}

}  // namespace
