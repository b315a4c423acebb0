// The finishing (Didavero Abschluss) as the program runs it over a stock file that comes from the
// merchandise program: the stock file opened exclusively, its copy made with the temporary order
// MLTEMP built on the article number, the backup INVSAVE/MLAGER.DBF, the stock-wide steps (deletion
// marks, book stock 0), the transfer of the counts of the stocktaking file (the template's four
// articles, open in its work area) and the finished file put in place. Each input is finished four
// times, from its own bytes each time, with the options a user can choose: none; deletion marks and
// book stock 0; issues moved to the previous year with the prices passed; receipts only.
//
// What must hold whatever the stock file holds: a finishing that did not finish leaves the stock
// folder (the stock file, its memo file and index) byte for byte as it was and no backup; a finished
// one keeps the stock file's bytes as the backup and its memo file as it was, and the finished file
// opens with the stock file's fields and at least its records. Neither leaves the record of its step
// in the start folder.
//
// Input: the stock file's .DBF and .DBT as one (support.h, TableInput). An input that begins with
// "ARTIKEL:" first gives the stocktaking file other article numbers: a byte with their number (at
// most 16), then per article a byte with the length of its number (at most 20), the number, its
// storage location and its count (a byte each), written into the file's records in record order
// (appended beyond its four) while its order files stay as they were, as after a copy of the file
// made without them or a change by another program. Order 1 then walks the articles in another
// order than their numbers, and may meet one number twice: the transfer sorts the articles, and
// goes article by article where two have one number.

#include <map>
#include <string>
#include <vector>

#include "domain/settings/settings.h"
#include "domain/stocktake/finishing.h"
#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "fuzz/stockseed.h"
#include "fuzz/support.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "tests/support/opentable.h"
#include "tests/support/stocklayout.h"
#include "tests/table/rawtable.h"

using namespace korvan;
using namespace korvan::fuzz;
namespace stocktake = korvan::domain::stocktake;

namespace {

// The merchandise folder: under the start folder, so that every input begins with it empty.
fs::path stockFolder() { return startFolder() / "WARE"; }

// A table's field names, types, lengths and decimals.
std::string layoutOf(db::Table& t) {
    std::string s;
    for (int i = 1; i <= t.fieldCount(); ++i) {
        const db::FieldInfo& f = t.field(i);
        s += f.name + ":" + f.type + std::to_string(f.length) + "." + std::to_string(f.decimals) + " ";
    }
    return s;
}

std::unique_ptr<db::Table> openQuietly(const fs::path& file) {
    bool refused = false;
    try {
        return db::OpenForTests::open(file, db::Share::Shared, true, "", refused);
    } catch (const BreakException&) {
        return nullptr;
    }
}

void finishOnce(const TableInput& input, const stocktake::FinishOptions& options) {
    std::error_code ec;
    fs::remove_all(stockFolder(), ec);
    fs::remove_all(startFolder() / "INVSAVE", ec);
    fs::create_directories(stockFolder());
    const fs::path file = writeFile(stockFolder() / "MLAGER.DBF", input.dbf);
    if (!input.dbt.empty()) writeFile(stockFolder() / "MLAGER.DBT", input.dbt);
    // What the stock file was before: its layout and records as they read, where it opens.
    std::string layoutBefore;
    uint32_t recordsBefore = 0;
    bool readable = false;
    if (auto t = openQuietly(file)) {
        layoutBefore = layoutOf(*t);
        recordsBefore = t->recCount();
        readable = true;
    }
    const auto before = filesIn(stockFolder());

    const uint32_t articles = db::area(stocktake::kStocktakingArea).recCount();
    stocktake::FinishResult r;
    try {
        r = stocktake::finishStocktaking(file, dataFolder(), startFolder(), articles, options);
    } catch (const BreakException&) {
        fail("the finishing let an error of the tables through");
    }
    db::select(stocktake::kStocktakingArea);
    if (stepRecordLeft()) fail("the finishing left the record of its step in the start folder");
    const fs::path backup = startFolder() / "INVSAVE" / "MLAGER.DBF";
    if (r.outcome != stocktake::FinishOutcome::Finished) {
        if (filesIn(stockFolder()) != before) fail("a finishing that did not finish changed the stock folder");
        if (fs::exists(backup, ec)) fail("a finishing that did not finish left a backup");
        return;
    }
    if (!readable) fail("a stock file that does not open was finished");
    if (readFile(backup) != input.dbf) fail("the backup is not the stock file as it was");
    if (!input.dbt.empty() && readFile(stockFolder() / "MLAGER.DBT") != input.dbt)
        fail("the finishing changed the stock file's memo file");
    auto finished = openQuietly(file);
    if (!finished) fail("the finished stock file does not open");
    if (layoutOf(*finished) != layoutBefore) fail("the finished stock file has another layout");
    if (finished->recCount() < recordsBefore) fail("the finished stock file lost records");
}

// A stock file of the merchandise program's layout, as its bytes with its memo file: the articles
// with issues of the previous year.
std::string stockFile(const testing::StockLayout& layout, const std::vector<StockArticle>& articles) {
    return stockFileInput(layout, articles, [](db::Table& t, const StockArticle&) { t.put("VJABGA", Value(4.0, 2)); });
}

constexpr std::string_view kArticles = "ARTIKEL:";

// Articles for the stocktaking file, as the input gives them.
struct Counted {
    std::string number;
    uint8_t location = 0, count = 0;
};

std::string withArticles(const std::vector<Counted>& articles, std::string_view stock) {
    std::string out(kArticles);
    out += char(articles.size());
    for (const Counted& a : articles) {
        out += char(a.number.size());
        out += a.number;
        out += char(a.location);
        out += char(a.count);
    }
    return out + std::string(stock);
}

// The articles the input names, taken off its front and written into the stocktaking file past its
// orders; false when that failed (a fault of the harness).
bool countArticles(std::string_view& input) {
    if (!input.starts_with(kArticles)) return true;
    input.remove_prefix(kArticles.size());
    if (input.empty()) return true;
    const size_t n = std::min<size_t>(uint8_t(input[0]), 16);
    input.remove_prefix(1);
    db::Table& iv = db::area(stocktake::kStocktakingArea);
    try {
        iv.clearOrders();
        for (uint32_t record = 1; record <= n && !input.empty(); ++record) {
            const size_t length = std::min<size_t>(uint8_t(input[0]), 20);
            if (input.size() < 1 + length + 2) break;
            const std::string number(input.substr(1, length));
            const uint8_t location = uint8_t(input[1 + length]), count = uint8_t(input[2 + length]);
            input.remove_prefix(3 + length);
            if (record <= iv.recCount()) iv.goTo(record);
            else iv.appendBlank();
            iv.put("ARTNUM", Value(Bytes(number)));
            iv.put("ARTBEZ", Value(Bytes("Artikel ") + Bytes(number)));
            iv.put("LAORT", Value(double(location % 10), 0));
            iv.put("IVSTK", Value(double(count), 2));
        }
        iv.commit();
        return bool(stocktake::attachStocktakingOrders(iv, dataFolder()));
    } catch (const BreakException&) {
        return false;
    }
}

void seeds(const fs::path& folder) {
    // Articles the stocktaking file counts (4711, 0815, 12345678, A-1), one twice, one deleted,
    // and one it does not count.
    const std::vector<std::vector<std::string>> records = {{"4711", "1A", "10.00", "5.00"},
                                                           {"0815", "2B", "3.50", "0.00"},
                                                           {"12345678", "1C", "0.99", "12.00", "*"},
                                                           {"4711", "1A", "10.00", "2.00"},
                                                           {"99999", "3", "1.00", "7.00"}};
    writeFile(folder / "plain", stockFile({}, records));
    // The stocktaking file's articles under other numbers, its order files as they were: order 1
    // walks them out of the order of their numbers, and meets one number twice.
    writeFile(folder / "unordered", withArticles({{"9999", 0, 3}, {"0001", 1, 2}, {"ZZ-9", 0, 1}, {"12", 2, 4}},
                                                 stockFile({}, {{"9999", "1", "1.00", "1.00"},
                                                                {"12", "1", "2.00", "0.00"},
                                                                {"0001", "2", "3.00", "0.00"},
                                                                {"ZZ-9", "1A", "10.00", "5.00"}})));
    writeFile(folder / "repeated",
              withArticles({{"0815", 0, 2}, {"0815", 1, 5}, {"4711", 3, 1}, {"4711", 0, 4}}, stockFile({}, records)));
    writeFile(folder / "repeated-more",
              withArticles({{"A-1", 0, 7}, {"0815", 0, 1}, {"12345678", 0, 1}, {"A-1", 0, 2}, {"0815", 4, 1}},
                           stockFile({.picture = true, .extras = true, .memo = true}, records)));
    writeFile(folder / "picture-memo-extras", stockFile({.picture = true, .extras = true, .memo = true}, records));
    writeFile(folder / "empty", stockFile({}, {}));
    // Wide number fields near their edges: receipts of 18 digits, a price of 17.
    writeFile(folder / "wide-numbers", stockFile({.artnumWidth = 13, .zugaWidth = 20, .ekprWidth = 19},
                                                 {{"4711", "1A", "12345678901234.56", "99999999999999999.00"},
                                                  {"0815", "1", "-0.01", "-99999999999999999.00"}}));
    // The fields of the stock file written by another program: numbers as long runs of zeros,
    // wide fields with many digits after the point, a blank price, a receipt with a sign alone.
    static const std::vector<db::FieldSpec> specs = testing::stockFields({});
    std::vector<rawtable::Field> fields;
    std::vector<std::string> names;
    for (const auto& f : specs) {
        rawtable::Field r{f.name.c_str(), f.type, f.length, f.decimals};
        if (f.name == "ZUGA") r = {r.name, 'N', 40, 3};
        if (f.name == "ABGA") r = {r.name, 'N', 20, 0};
        if (f.name == "EKPR") r = {r.name, 'N', 30, 10};
        fields.push_back(r);
        names.push_back(f.name);
    }
    auto row = [&](const std::string& artnum, const std::string& ekpr, const std::string& zuga,
                   const std::string& abga) {
        std::vector<std::string> r(fields.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            const std::string& n = names[i];
            if (n == "ARTNUM") r[i] = artnum;
            else if (n == "EKPR") r[i] = ekpr;
            else if (n == "ZUGA") r[i] = zuga;
            else if (n == "ABGA") r[i] = abga;
            else if (n == "STINK" || n == "WEBARTIKEL") r[i] = "T";
            else if (n == "EKDAT") r[i] = "20250301";
        }
        return r;
    };
    writeFile(folder / "zeros",
              packTableInput(
                  rawtable::dbfBytes(
                      fields,
                      {row("4711", "000000000000000000000000000001", std::string(40, '0'), "00000000000000000000"),
                       row("0815", "0.0000000000", "0000000000000000000000000000000012.500", "                   0"),
                       row("A-1", "", "                                    -0.000", "-"),
                       row("77", "          0.0000000001", std::string(36, ' ') + ".001", "1")},
                      false),
                  ""));
    // A stock file without receipts and issues: the transfer reports each article.
    writeFile(folder / "no-receipts",
              packTableInput(rawtable::dbfBytes({{"ARTNUM", 'C', 20, 0}, {"ARTBEZ", 'C', 30, 0}, {"EKPR", 'N', 10, 2}},
                                                {{"4711", "Erste", "      1.00"}, {"*0815", "Zweite", "2"}}, false),
                             ""));
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!openKeptStocktakingFile()) fail("the stocktaking file cannot be opened");
    domain::settings::setINVQUELL(Value(utf8ToCp850(stockFolder().u8string())));
    domain::settings::setINVLNAME(Value(Bytes("MLAGER")));
    std::string_view bytes = asText(data, size);
    if (!countArticles(bytes)) fail("the articles cannot be counted in the stocktaking file");
    const TableInput input = splitTableInput(bytes);
    stocktake::FinishOptions none, wide, yearly, receipts;
    wide.deleteUncounted = wide.zeroUncounted = true;
    yearly.resetIssues = yearly.passPrices = true;
    receipts.receiptsOnly = true;
    for (const auto* options : {&none, &wide, &yearly, &receipts}) finishOnce(input, *options);
    restoreKeptStocktakingFile();
    return 0;
}
