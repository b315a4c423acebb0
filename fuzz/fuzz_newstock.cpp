// A new stocktaking (Didavero neu) made of the merchandise program's stock file as the program makes
// it: the whole step over the stocktaking file open in its work area, once with every product group
// and the book stock, once for the product group the input names without it. Then the orders of
// the new file built anew as the open rebuilds them, and the net prices worked out record by record
// through the table, as for a file whose records the copy could not shape.
//
// What must hold whatever the stock file holds:
// - the stock file and its memo file keep their bytes;
// - a step that did not take effect leaves the data folder byte for byte as it was and no backup;
//   one that did keeps the stocktaking file of before as the newest backup generation;
// - where the stock file has every field the copy maps, of its kind, the new file holds one record
//   per stock record (deleted ones too) of the group, in their order, each as an exact model of its
//   stock record says: texts cut or filled to their fields, numbers at their fields' decimals
//   rounded once, dates and logicals carried, the fields the stock file does not fill blank, the
//   net price EKPR less kond percent of it and the book stock ZUGA less ABGA worked out exactly
//   from the new record's figures and rounded once; a record with a value its field cannot hold is
//   reported (and counted) as a bad record, and a net price or book stock that does not fit ends
//   the step;
// - the eight orders of the new file, as the step built them and as a rebuild builds them again,
//   hold the keys a model makes of its records (the independent reader of order files reads them),
//   the rebuild changes no byte of the file, and the supplier list is that of the model;
// - the net prices worked out through the table give the records of the step's file.
//
// Input: byte 0 (bits 0-1) the length of the product group of the second step, the group's bytes,
// then the stock file's .DBF and .DBT as one (support.h, TableInput).

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/settings/settings.h"
#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "domain/stocktake/wholestep.h"
#include "fuzz/exactmodel.h"
#include "fuzz/stockseed.h"
#include "fuzz/support.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "tests/support/ntxwalk.h"
#include "tests/support/opentable.h"
#include "tests/support/ordermodel.h"
#include "tests/support/stocklayout.h"
#include "tests/table/rawtable.h"

using namespace korvan;
using namespace korvan::fuzz;
namespace stocktake = korvan::domain::stocktake;
using model::Exact;
using model::Records;

namespace {

fs::path stockFolder() { return startFolder() / "WARE"; }

std::unique_ptr<db::Table> openItself(const fs::path& file, bool readOnly = true) {
    bool refused = false;
    try {
        return db::OpenForTests::open(file, db::Share::Shared, readOnly, "OWN", refused);
    } catch (const BreakException&) {
        return nullptr;
    }
}

// ---- The model of a new record

// Stocktaking field, stock field, and the kind both have: what the copy maps.
struct Mapped {
    const char* to;
    const char* from;
    char type;
};
constexpr Mapped kMapped[] = {
    {"ARTBEZ", "ARTBEZ", 'C'}, {"TEX1", "TEX1", 'C'},         {"ARTNUM", "ARTNUM", 'C'},
    {"EANCD2", "EANCD2", 'C'}, {"EKPR", "EKPR", 'N'},         {"PREIS", "PREIS", 'N'},
    {"STINK", "STINK", 'L'},   {"STSATZ", "STSATZ", 'N'},     {"SUCHCOD", "SUCHCOD", 'C'},
    {"WGRUPP", "WGRUPP", 'C'}, {"ZUGA", "ZUGA", 'N'},         {"ABGA", "ABGA", 'N'},
    {"VJABGA", "VJABGA", 'N'}, {"KOND", "KOND", 'N'},         {"MIDLEK", "MIDLEK", 'N'},
    {"DATUM", "EKDAT", 'D'},   {"LIFERANT", "LIFERANT", 'C'}, {"WEBARTIKEL", "WEBARTIKEL", 'L'},
};

// Whether the stock file has every mapped field, each of the kind of its stocktaking field (and
// the picture, where it has one, as text): then the model says what each new record holds.
bool modelled(const Records& stock) {
    for (const Mapped& m : kMapped) {
        const db::FieldInfo* f = stock.field(m.from);
        if (!f || (f->type == 'F' ? 'N' : f->type) != m.type) return false;
    }
    const db::FieldInfo* picture = stock.field("IBILD1");
    return !picture || picture->type == 'C';
}

bool validDate(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    const int y = std::stoi(std::string(s.substr(0, 4))), m = std::stoi(std::string(s.substr(4, 2))),
              d = std::stoi(std::string(s.substr(6, 2)));
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return y >= 1 && m >= 1 && m <= 12 && d >= 1 && d <= (m == 2 && !leap ? 28 : days[m - 1]);
}

// What a new record holds: its image, with '?' over the bytes of a field the model does not say
// (a date or logical written otherwise than its kind's letters); bad when a value does not fit its
// field; unfit when its net price or book stock does not.
struct Expected {
    std::string image;
    bool bad = false;
    bool unfit = false;
};

Expected expectedRecord(const Records& stock, size_t record, const Records& layout, bool bookStock) {
    Expected e;
    e.image.assign(size_t(stocktake::stocktakingRecordLength()), ' ');
    auto put = [&e](const db::FieldInfo& f, std::string_view bytes) { e.image.replace(f.offset, f.length, bytes); };
    auto unknown = [&e](const db::FieldInfo& f) { e.image.replace(f.offset, f.length, f.length, '?'); };
    for (const Mapped& m : kMapped) {
        const db::FieldInfo& from = *stock.field(m.from);
        const db::FieldInfo& to = *layout.field(m.to);
        const std::string_view text = stock.text(record, from);
        switch (m.type) {
        case 'C': {
            std::string s(text);
            s.resize(to.length, ' ');
            put(to, s);
            break;
        }
        case 'N': {
            const auto f = Exact::ofText(text, from.decimals).field(to.length, to.decimals);
            if (!f) e.bad = true;
            else put(to, *f);
            break;
        }
        case 'L': {
            const char c = text.empty() ? ' ' : text[0];
            if (std::string_view("TtYy").find(c) != std::string_view::npos) put(to, "T");
            else if (std::string_view("FfNn").find(c) != std::string_view::npos) put(to, "F");
            else unknown(to);
            break;
        }
        case 'D':
            if (text.size() == 8 && (text == "        " || validDate(text))) put(to, text);
            else unknown(to);
            break;
        }
    }
    if (const db::FieldInfo* picture = stock.field("IBILD1")) {
        std::string s(stock.text(record, *picture));
        const db::FieldInfo& to = *layout.field("IBILD1");
        s.resize(to.length, ' ');
        put(to, s);
    }
    if (e.bad) return e;
    // The net price and the book stock from the new record's own figures.
    auto figure = [&](const char* name) {
        const db::FieldInfo& f = *layout.field(name);
        return Exact::ofText(std::string_view(e.image).substr(f.offset, f.length), f.decimals);
    };
    const db::FieldInfo& ekpr = *layout.field("EKPR");
    const Exact price = figure("EKPR");
    const auto net = (price - price * figure("KOND") * Exact::ofText("0.01", 2)).field(ekpr.length, ekpr.decimals);
    if (!net) e.unfit = true;
    else put(ekpr, *net);
    if (bookStock) {
        const db::FieldInfo& ivstk = *layout.field("IVSTK");
        const auto book = (figure("ZUGA") - figure("ABGA")).field(ivstk.length, ivstk.decimals);
        if (!book) e.unfit = true;
        else put(ivstk, *book);
    }
    return e;
}

bool sameAsExpected(const std::string& got, const std::string& want) {
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); ++i)
        if (want[i] != '?' && got[i] != want[i]) return false;
    return true;
}

// ---- The model of the orders

std::string str3(std::string_view laort) {
    const auto f = Exact::ofText(laort, 0).field(3, 0);
    return f ? *f : std::string("***");
}

// The keys of the eight orders for a record of the new file, made by the model itself.
std::string orderKey(int order, const Records& r, size_t i) {
    using korvan::testsupport::ordermodel_detail::upper;
    auto text = [&](const char* name) { return std::string(r.text(i, *r.field(name))); };
    switch (order) {
    case 1: return text("ARTNUM") + str3(text("LAORT"));
    case 2: return upper(text("ARTBEZ"));
    case 3: return upper(text("SUCHCOD")) + upper(text("ARTBEZ"));
    case 4: return upper(text("WGRUPP") + text("ARTBEZ").substr(0, 20));
    case 5: return str3(text("LAORT")) + text("ARTNUM");
    case 6: return text("DATUM");
    case 8: return upper(text("LIFERANT"));
    default: return {};
    }
}

using korvan::testsupport::NtxEntry;

void sortEntries(std::vector<NtxEntry>& e) {
    std::sort(e.begin(), e.end(), [](const NtxEntry& a, const NtxEntry& b) {
        const int c = a.key.compare(b.key);
        return c < 0 || (c == 0 && a.recno < b.recno);
    });
}

// What each order holds by the model: every record's key, order 7 (filled by hand) none, order 8
// (unique) the first record of each key.
std::vector<NtxEntry> expectedEntries(int order, const Records& r) {
    std::vector<NtxEntry> e;
    if (order == 7) return e;
    std::map<std::string, uint32_t> first;
    for (size_t i = 0; i < r.images.size(); ++i) {
        const std::string key = orderKey(order, r, i);
        if (order == 8) first.emplace(key, uint32_t(i + 1));
        else e.push_back({key, uint32_t(i + 1)});
    }
    for (const auto& [key, recno] : first) e.push_back({key, recno});
    sortEntries(e);
    return e;
}

void checkOrders(const Records& r, const std::string& when) {
    for (int order = 1; order <= 8; ++order) {
        const fs::path file = stocktake::orderFile(dataFolder(), stocktake::stocktakingOrders()[size_t(order - 1)]);
        const korvan::testsupport::NtxWalk walk = korvan::testsupport::walkNtxFile(file);
        if (!walk.ok()) fail(when + ": order " + std::to_string(order) + " breaks the layout: " + walk.error);
        std::vector<NtxEntry> got = walk.entries;
        sortEntries(got);
        const std::vector<NtxEntry> want = expectedEntries(order, r);
        if (got != want) {
            size_t k = 0;
            while (k < got.size() && k < want.size() && got[k] == want[k]) ++k;
            fail(when + ": order " + std::to_string(order) + " holds " + std::to_string(got.size()) +
                 " keys, the model " + std::to_string(want.size()) +
                 (k < got.size()
                      ? "; the file: '" + model::printable(got[k].key) + "' record " + std::to_string(got[k].recno)
                      : "") +
                 (k < want.size()
                      ? "; the model: '" + model::printable(want[k].key) + "' record " + std::to_string(want[k].recno)
                      : ""));
        }
    }
}

// The supplier list: the two entries, then the supplier of each key of order 8 but the empty one.
void checkSuppliers(const ArrayRef& list, const Records& r) {
    std::vector<std::string> want = {cp(u8"Alle Datensätze"), cp(u8"Datensätze ohne Lieferant")};
    for (const NtxEntry& e : expectedEntries(8, r)) {
        const std::string supplier(r.text(e.recno - 1, *r.field("LIFERANT")));
        if (!trim(supplier).empty()) want.push_back(supplier);
    }
    std::vector<std::string> got;
    for (const Value& v : list ? *list : Array{}) got.push_back(v.isText() ? v.text() : std::string("?"));
    if (got != want)
        fail("the supplier list holds " + std::to_string(got.size()) + " entries, the model " +
             std::to_string(want.size()));
}

// ---- One step

struct StepInput {
    std::string group;
    bool bookStock = false;
};

// The new file made by the program's copy with the net prices worked out through the table (the
// way of a file whose records the copy could not shape); its records, or nothing when the pass
// ended on a value that does not fit.
std::optional<Records> netPricesThroughTheTable(const fs::path& stockFile, const StepInput& in) {
    auto stock = openItself(stockFile);
    if (!stock) fail("the stock file the step read does not open");
    const fs::path file = workFolder() / "net" / "INVENT42.DBF";
    std::error_code ec;
    fs::remove_all(file.parent_path(), ec);
    fs::create_directories(file.parent_path());
    if (!db::Table::create(file, stocktake::stocktakingFields())) fail("cannot create a stocktaking file");
    db::Opened opened = stocktake::openTemporary(file);
    if (!opened.table) fail("cannot open a new stocktaking file");
    stocktake::copyStockRecords(*stock, *opened.table, in.group);
    Status priced;
    const Status done = quietly([&] { priced = stocktake::computeNetPrices(*opened.table, in.bookStock); });
    if (!done) fail("the net prices broke off: " + done.text);
    opened.table->commit();
    const auto records = model::recordsOf(*opened.table, readFile(file));
    opened.table.reset();
    if (!priced) return std::nullopt;
    if (!records) fail("the records of a new stocktaking file do not lie in it as it counts them");
    return records;
}

// The stocktaking file's layout (its fields, no records).
const Records& stocktakingLayout() {
    static const Records layout = [] {
        const fs::path file = templateFolder() / "INVENT42.DBF";
        auto t = openItself(file);
        auto r = t ? model::recordsOf(*t, readFile(file)) : std::nullopt;
        if (!r) fail("the stocktaking file made at the start does not read");
        r->images.clear();
        return *r;
    }();
    return layout;
}

// The step over the stocktaking file open in its work area and the stock file in the stock folder.
void stepOnce(const fs::path& stockFile, const StepInput& in) {
    memvars().set("_INVAFILTER", domain::settings::defaultValue("_INVAFILTER"));
    const auto stockBefore = filesIn(stockFolder());
    const auto dataBefore = filesIn(dataFolder());
    const std::string liveBefore = dataBefore.at("INVENT42.DBF");

    uint32_t reported = 0;
    stocktake::NewStocktakingHooks hooks;
    hooks.badRecord = [&reported](const Bytes&, const ErrorRecord&) { ++reported; };
    stocktake::NewStocktakingResult r;
    try {
        r = stocktake::newStocktaking(stockFile, dataFolder(), startFolder(), in.group, in.bookStock, hooks);
    } catch (const BreakException&) {
        fail("the new stocktaking let an error of the tables through");
    }
    db::closeAll();
    if (filesIn(stockFolder()) != stockBefore) fail("the new stocktaking changed the stock folder");
    if (stepRecordLeft()) fail("the new stocktaking left the record of its step in the start folder");

    // The stock file's records as the model reads them.
    std::optional<Records> stock;
    if (auto t = openItself(stockFile)) stock = model::recordsOf(*t, stockBefore.at("MLAGER.DBF"));
    const fs::path generation = startFolder() / "INVSAVE" / "INVENT00.DBF";
    std::error_code ec;
    if (r.outcome != stocktake::NewOutcome::Made) {
        if (filesIn(dataFolder()) != dataBefore)
            fail("a new stocktaking that did not take effect changed the data folder");
        if (fs::exists(generation, ec)) fail("a new stocktaking that did not take effect left a backup generation");
        if (r.outcome == stocktake::NewOutcome::NoStockFile && stock) fail("a stock file that opens is said missing");
        if (r.outcome != stocktake::NewOutcome::NoStockFile && r.error.text.empty())
            fail("a new stocktaking that failed says nothing");
    } else {
        if (readFile(generation) != liveBefore) fail("the backup generation is not the stocktaking file of before");
        for (const auto& [name, bytes] : filesIn(dataFolder()))
            if (name != "INVENT42.DBF" && fs::path(name).extension() != ".NTX")
                fail("the new stocktaking left " + name + " in the data folder");
    }
    if (r.outcome == stocktake::NewOutcome::NoStockFile) return;
    if (!stock) fail("a stock file that does not open made a new stocktaking");

    const std::optional<Records> throughTable = netPricesThroughTheTable(stockFile, in);
    if ((r.outcome == stocktake::NewOutcome::Made) != throughTable.has_value())
        fail(std::string("the net prices worked out through the table ") + (throughTable ? "fit" : "do not fit") +
             ", the step " + (throughTable ? "failed: " + r.error.text : std::string("took effect")));
    if (r.outcome != stocktake::NewOutcome::Made) {
        if (!modelled(*stock)) return;
        // A step ends only on a value that does not fit: a record the model calls unfit or bad.
        bool explained = false;
        const Records& layout = stocktakingLayout();
        for (size_t i = 0; i < stock->images.size() && !explained; ++i) {
            const db::FieldInfo& g = *stock->field("WGRUPP");
            if (!stock->text(i, g).starts_with(trim(in.group))) continue;
            const Expected e = expectedRecord(*stock, i, layout, in.bookStock);
            explained = e.bad || e.unfit;
        }
        if (!explained) fail("the new stocktaking failed where every value fits: " + r.error.text);
        return;
    }

    const fs::path file = dataFolder() / "INVENT42.DBF";
    auto made = openItself(file);
    if (!made) fail("the new stocktaking file does not open");
    const std::string bytes = readFile(file);
    const auto records = model::recordsOf(*made, bytes);
    made.reset();
    if (!records) fail("the records of the new stocktaking file do not lie in it as it counts them");
    if (records->images.size() != r.records) fail("the new stocktaking says it holds other records than it does");
    if (records->images != throughTable->images)
        fail("the net prices worked out through the table give other records than the step's");

    if (modelled(*stock)) {
        size_t at = 0;
        uint32_t bad = 0;
        for (size_t i = 0; i < stock->images.size(); ++i) {
            if (!stock->text(i, *stock->field("WGRUPP")).starts_with(trim(in.group))) continue;
            if (at >= records->images.size()) fail("the new stocktaking file lacks records of the stock file");
            const Expected e = expectedRecord(*stock, i, *records, in.bookStock);
            if (e.unfit) fail("a new stocktaking was made although a net price or book stock does not fit");
            bad += e.bad;
            if (!e.bad && !sameAsExpected(records->images[at], e.image))
                fail("record " + std::to_string(at + 1) + " of the new file is '" +
                     model::printable(records->images[at]) + "', the model says '" + model::printable(e.image) + "'");
            ++at;
        }
        if (at != records->images.size()) fail("the new stocktaking file holds records the stock file does not");
        if (bad != reported)
            fail(std::to_string(reported) + " bad records reported, the model finds " + std::to_string(bad));
    }
    checkOrders(*records, "the step's orders");
    checkSuppliers(r.suppliers, *records);

    // The orders built anew over the file, as the open rebuilds them.
    const stocktake::OpenResult opened = stocktake::openStocktaking(dataFolder(), false, false);
    if (opened.outcome != stocktake::OpenOutcome::Opened)
        fail("the new stocktaking file does not open: " + opened.status.text);
    const Status rebuilt = stocktake::rebuildStocktakingOrders(db::area(stocktake::kStocktakingArea), dataFolder());
    if (!rebuilt) fail("the orders of the new stocktaking file are not built anew: " + rebuilt.text);
    db::closeAll();
    if (readFile(file) != bytes) fail("building the orders anew changed the stocktaking file");
    checkOrders(*records, "the rebuilt orders");
}

// ---- Seeds: stock files of the merchandise program's layout written by the tests' builders

std::string stockFile(const testing::StockLayout& layout, const std::vector<StockArticle>& articles) {
    return stockFileInput(layout, articles, [&layout](db::Table& t, const StockArticle& r) {
        t.put("LIFERANT", Value(Bytes("Lieferant ") + r[1]));
        t.put("VJABGA", Value(2.0, 2));
        if (layout.picture) t.put("IBILD1", Value(r[0] + ".jpg"));
    });
}

std::string withGroup(std::string_view group, const std::string& table) {
    return char(group.size()) + std::string(group) + table;
}

void seeds(const fs::path& folder) {
    const std::vector<StockArticle> articles = {{"4711", "1A", "10.00", "5.00"},
                                                {"0815", "2B", "3.50", "0.00"},
                                                {"12345678", "1C", "0.99", "12.00", "*"},
                                                {"A-1", "2B", "7.77", "1.50"}};
    writeFile(folder / "plain", withGroup("1", stockFile({}, articles)));
    writeFile(folder / "picture-memo-extras",
              withGroup("2B", stockFile({.picture = true, .extras = true, .memo = true}, articles)));
    // Prices whose net ends on half a cent, wide receipts, discounts beyond 100 %.
    const std::vector<rawtable::Field> fields = {
        {"ARTNUM", 'C', 20, 0},   {"ARTBEZ", 'C', 50, 0},   {"TEX1", 'C', 50, 0},   {"EANCD2", 'C', 13, 0},
        {"EKPR", 'N', 10, 2},     {"PREIS", 'N', 10, 2},    {"KOND", 'N', 6, 2},    {"STINK", 'L', 1, 0},
        {"STSATZ", 'N', 1, 0},    {"SUCHCOD", 'C', 13, 0},  {"WGRUPP", 'C', 13, 0}, {"ZUGA", 'N', 12, 3},
        {"ABGA", 'N', 10, 2},     {"VJABGA", 'N', 10, 2},   {"MIDLEK", 'N', 10, 2}, {"EKDAT", 'D', 8, 0},
        {"LIFERANT", 'C', 30, 0}, {"WEBARTIKEL", 'L', 1, 0}};
    writeFile(
        folder / "half-cents",
        withGroup("", packTableInput(rawtable::dbfBytes(fields,
                                                        {{"1", "Halb", "", "", "6.80", "9.99", "98.75", "T", "1", "",
                                                          "1", "2.675", "0.10", "", "", "20250301", "Meier", "F"},
                                                         {"2", "Zweite", "", "", "0.05", "", "50.00", "y", "", "S", "1",
                                                          "-0.005", "0.01", "", "", "", "meier", "n"},
                                                         {"3", "Dritte", "", "", "12.34", "", "150.00", "?", "9", "",
                                                          "2", "99999.995", "", "", "", "20240229", "", " "},
                                                         {"*4", "Vierte", "", "", "1.10", "", "-10.00", "F", "", "",
                                                          "1", "1.234", "1.235", "", "", "20230229", "Zott", "T"}},
                                                        false),
                                     "")));
    // A net price its field cannot hold (a surcharge of 50 % on the largest price): the step ends.
    writeFile(folder / "net-price-too-wide",
              withGroup("1", packTableInput(rawtable::dbfBytes(fields,
                                                               {{"1", "Erste", "", "", "3.00", "", "10.00"},
                                                                {"2", "Zweite", "", "", "9999999.99", "", "-50.00"}},
                                                               false),
                                            "")));
    writeFile(folder / "too-wide",
              withGroup("1", stockFile({.artnumWidth = 30, .zugaWidth = 14},
                                       {{"123456789012345678901234567890", "1A", "1.00", "12345678901.00"},
                                        {"4711", "1", "1", "1"}})));
    writeFile(folder / "empty", withGroup("", stockFile({}, {})));
    writeFile(folder / "foreign-layout",
              withGroup("1", packTableInput(rawtable::dbfBytes({{"ARTNUM", 'C', 13, 0}, {"WGRUPP", 'N', 4, 0}},
                                                               {{"4711", "  12"}, {"*0815", "abcd"}}, false),
                                            "")));
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t groupLength = std::min<size_t>(data[0] & 3, size - 1);
    const std::string group(asText(data + 1, groupLength));
    const TableInput input = splitTableInput(asText(data + 1 + groupLength, size - 1 - groupLength));
    for (const StepInput& in : {StepInput{"", true}, StepInput{group, false}}) {
        reset();
        if (!openStocktakingFile()) fail("the stocktaking file cannot be opened");
        fs::create_directories(stockFolder());
        const fs::path file = writeFile(stockFolder() / "MLAGER.DBF", input.dbf);
        if (!input.dbt.empty()) writeFile(stockFolder() / "MLAGER.DBT", input.dbt);
        stepOnce(file, in);
    }
    memvars().set("_INVAFILTER", domain::settings::defaultValue("_INVAFILTER"));
    reset();
    return 0;
}
