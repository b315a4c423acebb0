// A foreign table as the program meets the merchandise program's stock file or a package's table:
// opened, every memo field read by an expression (the text a sound memo holds, as a reader of the
// memo file's layout of our own reads it), every record and memo read, copied as the pool's first installation does (the copy must
// hold the same bytes and memo texts), closed. (The backup at finishing copies the file's bytes as
// they are, without reading its records.) Then the same file as the stocktaking file, beside sound
// order files, opened as the program opens it at the start (a header counting records the file
// lacks mended, a file of another layout restructured; also when the shared open above refused
// the file), its records without deletion mark copied as the open's pack copies them, and its
// stock sums taken as the monitor takes them and record by record (the same totals).
//
// The order files beside it are those of an empty stocktaking file, made once: they index no
// record, so the open builds the orders of a file with records anew, as it does for order files
// of another file; an empty input keeps them as they are. The pack's copy is made without the
// orders the pack builds for the new file afterwards.
//
// Input: the .DBF and the .DBT as one (support.h, TableInput).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stocksums.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "fuzz/support.h"
#include "platform/core/error.h"
#include "platform/expr/expression.h"
#include "platform/table/context.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "tests/support/memotexts.h"
#include "tests/support/opentable.h"
#include "tests/table/rawtable.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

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

// The order files of an empty stocktaking file, made at the first use.
const fs::path& emptyOrders() {
    static const fs::path folder = [] {
        const fs::path f = workFolder() / "empty-orders";
        makeStocktakingFolder(f, 0);
        return f;
    }();
    return folder;
}

void seeds(const fs::path& folder);

// Every memo field of the first records read by an expression as a condition reads it (the field alone,
// and its length): where the field points to a sound text of the memo file (tests/support/
// memotexts.h reads it from the file's layout), the expression gives that text; a damaged one may
// break the read off (read once per field: the break costs an exception).
void memosByExpression(db::Table& t, std::string_view dbt) {
    db::TableSource source(t);
    std::vector<std::pair<int, std::pair<expr::Evaluator, expr::Evaluator>>> memos;
    std::vector<bool> damagedRead;
    for (int i = 1; i <= t.fieldCount(); ++i) {
        if (t.field(i).type != 'M') continue;
        expr::Evaluator text, length;
        if (!text.setText(t.field(i).name) || !length.setText("LEN(" + t.field(i).name + ")")) continue;
        if (!text.bind(&db::workAreaContext(), &source) || !length.bind(&db::workAreaContext(), &source))
            fail("the memo field " + t.field(i).name + " is not found by an expression");
        memos.emplace_back(i, std::make_pair(std::move(text), std::move(length)));
        damagedRead.push_back(false);
    }
    if (memos.empty()) return;
    t.setOrder(0);
    t.goTop();
    // The first hundred records: a memo read costs a read of the memo file each time.
    for (uint32_t guard = 0; !t.eof() && guard < 100; ++guard) {
        for (size_t m = 0; m < memos.size(); ++m) {
            auto& [pos, e] = memos[m];
            const std::optional<std::string> sound = testsupport::soundMemoText(dbt, t.raw(pos));
            if (!sound && damagedRead[m]) continue;
            if (!sound) damagedRead[m] = true;
            Value v, n;
            bool read = false;
            try {
                read = e.first.evaluate(v) && e.second.evaluate(n);
            } catch (const BreakException&) {
                read = false;
            }
            if (!sound) continue;
            if (!read)
                fail("record " + std::to_string(t.recNo()) + ": an expression does not read the sound memo of " +
                     t.field(pos).name);
            if (!v.isText() || std::string(v.text()) != *sound)
                fail("record " + std::to_string(t.recNo()) + ": an expression reads the memo of " + t.field(pos).name +
                     " otherwise than the memo file holds it");
            if (!n.isNumber() || n.num() != double(sound->size()))
                fail("record " + std::to_string(t.recNo()) + ": LEN of the memo of " + t.field(pos).name +
                     " is not its length");
        }
        t.skip(1);
    }
}

// The pool's first installation: the copy must hold what the source holds.
void copyAsThePoolDoes(db::Table& source) {
    Image before;
    try {
        before = imageOf(source);
    } catch (const BreakException&) {
        return;  // a damaged memo broke the read off, as it would in the program
    }
    const fs::path copy = dataFolder() / "QLMDBF.DBF";
    uint32_t copied = 0;
    try {
        copied = source.copyTo(copy);
    } catch (const BreakException&) {
        return;
    }
    if (copied == 0) return;
    auto target = openTable(copy, db::Share::Exclusive, true);
    if (!target) fail("the copy of a table cannot be opened");
    Image after;
    try {
        after = imageOf(*target);
    } catch (const BreakException&) {
        fail("the copy of a table cannot be read");
    }
    if (target->recordLength() != source.recordLength() || target->fieldCount() != source.fieldCount())
        fail("the copy has another layout");
    if (!(after == before)) fail("the copy differs from the table");
}

bool operator==(const domain::stocktake::StockTotals& a, const domain::stocktake::StockTotals& b) {
    return a.value == b.value && a.meanValue == b.meanValue && a.noStock == b.noStock && a.counts == b.counts &&
           a.quantity == b.quantity;
}

// The stock sums of the opened stocktaking file, whole and for a storage location: the monitor's
// totals are those of a pass in order 1, which it takes in large runs of records past the orders
// where that takes the same records. The order files beside the file are those of an empty file;
// the open builds them anew when it finds that they do not index this file, but order 1 of a
// damaged input may still hold fewer keys than the file has records. The passes take the same
// records only where it holds every record: there the monitor, the pass record by record in order 1
// and the one in record order must give the same totals; elsewhere the passes only run.
void compareSums(db::Table& t) {
    namespace st = domain::stocktake;
    t.setOrder(1);
    const bool orderOneWhole = t.keyCount() == t.recCount();
    for (const double location : {0.0, 1.0}) {
        t.setOrder(1);
        const st::StockTotals inOrderOne = st::computeStockTotals(t, location);
        t.setOrder(0);
        const st::StockTotals inRecordOrder = st::computeStockTotals(t, location);
        t.setOrder(0);
        const st::StockTotals monitor = st::monitorTotals(t, location);
        if (!orderOneWhole) continue;
        if (!(inOrderOne == monitor)) fail("the monitor's stock sums differ from the pass record by record in order 1");
        if (!(inRecordOrder == monitor)) fail("the monitor's stock sums differ from the pass in record order");
    }
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset();
    const TableInput p = splitTableInput(asText(data, size));
    const fs::path file = writeFile(dataFolder() / "ARTIKEL.DBF", p.dbf);
    if (!p.dbt.empty()) writeFile(dataFolder() / "ARTIKEL.DBT", p.dbt);

    // A file the shared open refuses, or whose records break off the read, still goes on to the
    // stocktaking open below, which mends a header counting records the file lacks.
    if (auto source = openTable(file, db::Share::Shared, true)) {
        try {
            memosByExpression(*source, p.dbt);
        } catch (const BreakException&) {
        }
        copyAsThePoolDoes(*source);
    }
    // The same file as the stocktaking file: the open, then the pack's copy.
    try {
        db::closeAll();
        fs::rename(file, dataFolder() / "INVENT42.DBF");
        if (!p.dbt.empty()) fs::rename(dataFolder() / "ARTIKEL.DBT", dataFolder() / "INVENT42.DBT");
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(emptyOrders(), ec))
            if (e.path().extension() == ".NTX")
                fs::copy_file(e.path(), dataFolder() / e.path().filename(), fs::copy_options::overwrite_existing, ec);
        const domain::stocktake::OpenResult r = domain::stocktake::openStocktaking(dataFolder(), false, false);
        if (r.outcome == domain::stocktake::OpenOutcome::Opened) {
            db::Table& t = db::area(domain::stocktake::kStocktakingArea);
            if (t.orderCount() != 8) fail("the stocktaking file opened without its eight orders");
            db::CopyOptions options;
            options.forCondition = [&t] { return !t.deleted(); };
            t.setOrder(0);
            t.goTop();
            (void)t.copyTo(dataFolder() / "PACKED.DBF", options);
            compareSums(t);
        }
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
    writeFile(folder / "program", packTableInput(program, memo));
    // Its version byte as other programs write it: without memo, dBASE IV memo, FoxPro, Visual
    // FoxPro, CA-VO.
    for (const unsigned char version : {0x03, 0x8B, 0xF5, 0x30, 0x31, 0x07, 0x87}) {
        std::string other = program;
        other[0] = char(version);
        char name[16];
        std::snprintf(name, sizeof name, "version-%02X", unsigned(version));
        writeFile(folder / name, packTableInput(other, memo));
    }
    // Another program's layout: a date of 6 bytes, a memo of 6, a logical of 2, a wide number.
    writeFile(folder / "foreign",
              packTableInput(rawtable::dbfBytes({{"ARTNUM", 'C', 6, 0},
                                                 {"DAT", 'D', 6, 0},
                                                 {"NOTIZ", 'M', 6, 0},
                                                 {"OK", 'L', 2, 0},
                                                 {"BETRAG", 'N', 25, 3},
                                                 {"REST", 'C', 4, 0}},
                                                {{"A1", "261212", "     1", "T ", "          12345678901.125", "ende"},
                                                 {"A2", "", "     2", "F ", "", "x"}},
                                                true),
                             rawtable::dbtBytes({"erstes Memo", "zweites"})));
    // Memo fields as other programs leave them: blank, block 0, a text of two blocks, a pointer
    // with leading zeros, one beyond the file, one that is no number, a text without its
    // terminator at the end of the file.
    std::string memos = rawtable::dbtBytes({"erstes Memo", std::string(700, 'x') + " lang", "drittes"});
    memos += "ohne Ende";
    writeFile(folder / "memo-pointers",
              packTableInput(rawtable::dbfBytes({{"ARTNUM", 'C', 6, 0}, {"NOTIZ", 'M', 10, 0}, {"TEXT", 'M', 10, 0}},
                                                {{"A1", "         1", "          "},
                                                 {"A2", "         2", "         0"},
                                                 {"A3", "0000000004", "        99"},
                                                 {"A4", "    1 2   ", "         5"},
                                                 {"*A5", "         4", "         2"}},
                                                true),
                             memos));
    // Field letters of other programs: float, integer, double, date and time, time stamp,
    // currency, general, picture, variable length, the null flags.
    writeFile(folder / "letters",
              packTableInput(rawtable::dbfBytes(
                                 {{"ARTNUM", 'C', 6, 0},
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
    // The stocktaking file itself: as the program writes it, with numbers as long runs of zeros and
    // as wide as their fields, and with a header counting more records than the file holds whole
    // (the open mends it: a copy is kept aside, the count set to the whole records).
    const fs::path stocktaking = dataFolder() / "SEEDIV.DBF";
    db::Table::create(stocktaking, domain::stocktake::stocktakingFields());
    {
        auto t = openTable(stocktaking, db::Share::Exclusive, false);
        const char* numbers[][3] = {{"4711", "000000.00", "0000000000"},
                                    {"0815", "999999.99", "-999999.99"},
                                    {"A-1", "0.0000001", "0.00000000"},
                                    {"12", "-00000.00", ""}};
        for (const auto& n : numbers) {
            t->appendBlank();
            t->put("ARTNUM", Value(Bytes(n[0])));
            t->put("LIFERANT", Value(Bytes("Lieferant")));
            t->put("LAORT", Value(1.0, 0));
            const db::FieldInfo& ivstk = t->field(t->fieldPos("IVSTK"));
            const db::FieldInfo& ekpr = t->field(t->fieldPos("EKPR"));
            // Right-aligned in their fields, as numbers stand there.
            auto right = [](std::string v, size_t width) {
                return std::string(width - std::min(width, v.size()), ' ') + v;
            };
            t->putRaw(t->fieldPos("IVSTK"), right(n[1], ivstk.length));
            t->putRaw(t->fieldPos("EKPR"), right(n[2], ekpr.length));
        }
    }
    const std::string whole = readFile(stocktaking);
    writeFile(folder / "stocktaking", packTableInput(whole, ""));
    {
        // Four records counted, three and a half there.
        const size_t recordLength = uint8_t(whole[10]) | uint8_t(whole[11]) << 8;
        std::string cut = whole.substr(0, whole.size() - 1 - recordLength / 2);
        writeFile(folder / "stocktaking-count-beyond", packTableInput(cut, ""));
        std::string counted = whole;
        counted[4] = char(40);
        writeFile(folder / "stocktaking-count-forty", packTableInput(counted, ""));
    }
    // Numbers far wider than any of the program's fields, with long runs of zeros after the point.
    writeFile(folder / "wide-numbers",
              packTableInput(
                  rawtable::dbfBytes(
                      {{"ARTNUM", 'C', 20, 0}, {"IVSTK", 'N', 40, 3}, {"EKPR", 'N', 40, 30}, {"PREIS", 'N', 20, 0}},
                      {{"4711", "0.0000000000000999999999999999999", "-0.000000000000000000000000000009",
                        "99999999999999999999"},
                       {"0815", ".0000000000000000000001", std::string(40, '0'), "00000000000000000001"},
                       {"A-1", "1" + std::string(38, '0'), "0." + std::string(38, '0'), "-"}},
                      false),
                  ""));
    writeFile(folder / "plain",
              packTableInput(
                  rawtable::dbfBytes({{"FELD1", 'C', 13, 0}, {"FELD2", 'C', 300, 0}}, {{"4711", "lang"}}, false), ""));
}

}  // namespace
