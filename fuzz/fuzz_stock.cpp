// The merchandise program's stock file as a new stocktaking reads it: opened shared and read-only in
// its work area, its records copied into a new stocktaking file with the net prices worked out in
// the copied images (the records the copy could not shape go through the table afterwards), once
// for every product group with the book stock and once for the groups that begin with "1" without.
// The new file must hold exactly the records the copy says it appended, and with every product
// group one record for each stock record unless the copy reported a record that failed. Then each
// mapped field the stock file has is carried on its own as the copy carries fields without values,
// and must give the bytes the way through the values gives.
//
// Input: the stock file's .DBF and .DBT as one (support.h, TableInput).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "domain/stocktake/wholestep.h"
#include "fuzz/stockseed.h"
#include "fuzz/support.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/table/fieldcodec.h"
#include "platform/table/recordcopy.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "tests/support/opentable.h"
#include "tests/support/stocklayout.h"
#include "tests/table/rawtable.h"

using namespace korvan;
using namespace korvan::fuzz;
namespace stocktake = korvan::domain::stocktake;

namespace {

// The stocktaking file's fields the new stocktaking fills from the stock file's, as the copy maps them.
constexpr std::pair<const char*, const char*> kMapped[] = {
    {"ARTBEZ", "artbez"}, {"TEX1", "tex1"},         {"ARTNUM", "artnum"},
    {"EANCD2", "eancd2"}, {"EKPR", "ekpr"},         {"PREIS", "preis"},
    {"Stink", "stink"},   {"Stsatz", "stsatz"},     {"SUCHCOD", "suchcod"},
    {"WGRUPP", "wgrupp"}, {"ZUGA", "zuga"},         {"ABGA", "abga"},
    {"VjABGA", "vjabga"}, {"kond", "kond"},         {"midlek", "midlek"},
    {"DATUM", "ekdat"},   {"Liferant", "liferant"}, {"WebArtikel", "webartikel"},
    {"IBild1", "IBILD1"},
};

// The copy's way without values (the record mapping, which carries numbers as their written
// bytes) for each mapped field the stock file has, one field at a time, so that it is reached
// whatever fields the file lacks (the copy itself takes it only when all are there): where it
// carries a field, the bytes are those get() of the stock field and put() into the new field give.
void carryFieldByField(db::Table& stock, db::Table& iv) {
    struct Carried {
        db::RecordMapping mapping;
        db::FieldInfo from, to;
    };
    std::vector<Carried> carried;
    for (const auto& [to, from] : kMapped) {
        const int f = stock.fieldPos(from), t = iv.fieldPos(to);
        if (f == 0 || t == 0) continue;
        const db::RecordMapping::Link link{t, f};
        if (auto m = db::RecordMapping::make(stock, iv, std::span(&link, 1)))
            carried.push_back({std::move(*m), stock.field(f), iv.field(t)});
    }
    if (carried.empty()) return;
    std::string out(size_t(iv.recordLength()), ' '), want;
    stock.setOrder(0);
    uint32_t n = 0;
    for (stock.goTop(); !stock.eof() && n < 200; stock.skip(1), ++n) {
        const char* source = stock.record();
        for (const Carried& c : carried) {
            if (!c.mapping.carry(source, out.data())) continue;
            want.assign(c.to.length, ' ');
            const Value v = db::codec::decode(c.from, std::string_view(source + c.from.offset, c.from.length));
            if (db::codec::encodeQuietly(c.to, v, want.data()) != db::codec::Encoded::Done)
                fail("the record mapping carried field " + c.from.name + " that a put refuses");
            if (out.compare(c.to.offset, c.to.length, want) != 0)
                fail("the record mapping carried field " + c.from.name + " as '" +
                     out.substr(c.to.offset, c.to.length) + "', get and put give '" + want + "'");
        }
    }
}

// The new stocktaking file filled from the open stock file as the new stocktaking fills it.
void copyInto(db::Table& stock, const fs::path& file, std::string_view group, bool bookStock) {
    std::error_code ec;
    fs::remove(file, ec);
    if (!db::Table::create(file, stocktake::stocktakingFields())) fail("cannot create the new stocktaking file");
    db::Opened opened = stocktake::openTemporary(file);
    if (!opened.table) fail("cannot open the new stocktaking file");
    db::Table& iv = *opened.table;
    bool broken = false;
    uint32_t bad = 0;
    stocktake::StockCopyHooks hooks{
        {}, [&bad](const Bytes&, const ErrorRecord&) { ++bad; }, [&broken](const ErrorRecord&) { broken = true; }};
    const stocktake::NetPrices net(iv, bookStock);
    std::vector<uint32_t> unshaped;
    if (net.onImages()) {
        hooks.shape = [&net](char* image) { return net.image(image); };
        hooks.unshaped = [&unshaped](uint32_t recno) { unshaped.push_back(recno); };
    }
    const uint32_t appended = stocktake::copyStockRecords(stock, iv, group, hooks);
    if (broken) return;  // a failure of the system: the step ends there
    if (group.empty()) carryFieldByField(stock, iv);
    if (appended != iv.recCount()) fail("the copy appended other records than it says");
    // Every stock record is carried over or reported.
    if (group.empty() && bad == 0 && appended != stock.recCount()) fail("the copy lost stock records untold");
    try {
        if (!net.onImages()) {
            // A value too wide for its field is an answer of the step (told by name), not a fault.
            static_cast<void>(stocktake::computeNetPrices(iv, bookStock));
        } else {
            for (const uint32_t recno : unshaped) {
                if (recno < 1 || recno > iv.recCount()) fail("an unshaped record that is not in the new file");
                iv.goTo(recno);
                static_cast<void>(net.record(iv));  // as above
            }
        }
        iv.commit();
    } catch (const BreakException&) {
    }
}

// A stock file of the merchandise program's layout with a few articles, as its bytes: the articles
// with a supplier by product group and, where the layout has one, a picture.
std::string stockFile(const testing::StockLayout& layout, const std::vector<StockArticle>& articles) {
    return stockFileInput(layout, articles, [&layout](db::Table& t, const StockArticle& r) {
        t.put("LIFERANT", Value(Bytes("Lieferant ") + r[1]));
        if (layout.picture) t.put("IBILD1", Value(r[0] + ".jpg"));
    });
}

void seeds(const fs::path& folder) {
    const std::vector<std::vector<std::string>> records = {
        {"4711", "1A", "10.00", "5.00"}, {"0815", "2B", "3.50", "0.00"}, {"12345678", "1C", "0.99", "12.00", "*"}};
    writeFile(folder / "plain", stockFile({}, records));
    writeFile(folder / "picture-memo-extras", stockFile({.picture = true, .extras = true, .memo = true}, records));
    // Values the new file's fields cannot hold: a wider article number, a receipt of eleven digits.
    writeFile(folder / "too-wide",
              stockFile({.artnumWidth = 30, .zugaWidth = 14},
                        {{"123456789012345678901234567890", "1A", "1.00", "12345678901.00"}, {"4711", "1", "1", "1"}}));
    writeFile(folder / "empty", stockFile({}, {}));
    // Some of the mapped fields only, numbers near their edges: as wide as the field, long runs of
    // zeros before and after the point, many decimals, a sign alone.
    writeFile(
        folder / "some-fields-wide-numbers",
        packTableInput(
            rawtable::dbfBytes(
                {{"ARTNUM", 'C', 13, 0},
                 {"EKPR", 'N', 20, 2},
                 {"ZUGA", 'N', 40, 3},
                 {"ABGA", 'N', 12, 2},
                 {"KOND", 'N', 5, 1},
                 {"MIDLEK", 'N', 9, 2}},
                {{"4711", "   123456789012345.67", std::string(40, '0'), "000000000.00", "-00.0", "999999.99"},
                 {"0815", "0000000000000000.001", std::string(35, ' ') + "0.000", "       -0.00", "    -", "     0.01"},
                 {"A-1", "99999999999999999.99", "0.0000000000000999999999999999999000000", "-99999999.99", "99.9",
                  "-99999.99"}},
                false),
            ""));
    // Another program's layout: product group as a number, no supplier, a price as text.
    writeFile(folder / "foreign-layout",
              packTableInput(rawtable::dbfBytes({{"ARTNUM", 'C', 13, 0},
                                                 {"ARTBEZ", 'C', 30, 0},
                                                 {"WGRUPP", 'N', 4, 0},
                                                 {"EKPR", 'C', 10, 0},
                                                 {"KOND", 'N', 5, 1},
                                                 {"ZUGA", 'N', 12, 3},
                                                 {"ABGA", 'N', 6, 0},
                                                 {"EKDAT", 'D', 8, 0},
                                                 {"IBILD1", 'C', 40, 0}},
                                                {{"4711", "Erste", "  12", "10,50", " 12.5", "      17.125", "     3",
                                                  "20251301", "bild.jpg"},
                                                 {"*0815", "Zweite", "abcd", "x", "", "", "", "", ""}},
                                                false),
                             ""));
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset();
    const TableInput p = splitTableInput(asText(data, size));
    const fs::path file = writeFile(startFolder() / "MLAGER.DBF", p.dbf);
    if (!p.dbt.empty()) writeFile(startFolder() / "MLAGER.DBT", p.dbt);
    bool opened = false;
    try {
        db::select(stocktake::kStockArea);
        opened = db::open(stocktake::kStockArea, file, stocktake::kStockAlias, db::Share::Shared, true).ok();
    } catch (const BreakException&) {
    }
    if (opened) {
        try {
            db::Table& stock = db::area(stocktake::kStockArea);
            const fs::path ivFile = dataFolder() / "INVENT42.DBF";
            copyInto(stock, ivFile, "", true);
            copyInto(stock, ivFile, "1", false);
        } catch (const BreakException&) {
        }
    }
    reset();
    return 0;
}
