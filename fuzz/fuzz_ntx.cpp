// An order file as the stocktaking open finds it beside the stocktaking file: opened for the table,
// walked both ways, sought (exact and with wildcards), positions asked, and a record changed and
// appended as counting does, so the order is updated too.
//
// Then the stocktaking open as the program makes it, with the input as the first order file beside
// the other seven: an order file it cannot use (damaged, or made for another key, as every seed of
// another order is there) is built anew, and the file opens with sound orders.
//
// Seeks by value go through the keys the order makes of numbers, dates and logicals; numbers must
// keep their order in those keys.
//
// Input: the .NTX file. The table is the stocktaking file of 120 articles, so that the orders
// built over it, the seeds, have a root with branches and leaves.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "fuzz/support.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/table/ntxorder.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "tests/support/opentable.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

constexpr int kArticles = 120;

// The stocktaking file of kArticles articles with its orders, made at the first use.
const fs::path& tableFolder() {
    static const fs::path folder = [] {
        const fs::path f = workFolder() / "ntx-table";
        makeStocktakingFolder(f, kArticles);
        return f;
    }();
    return folder;
}

// The order files of a folder, copied as seeds under a name with a prefix.
void copyOrders(const fs::path& from, const std::string& prefix, const fs::path& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(from, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() > 4 && name.substr(name.size() - 4) == ".NTX")
            fs::copy_file(e.path(), folder / (prefix + name), fs::copy_options::overwrite_existing, ec);
    }
}

// Whether the root page of an order file points to pages below it: the child of its first item.
bool rootHasBranches(const std::string& ntx) {
    const auto u16 = [&ntx](size_t at) {
        return at + 2 <= ntx.size() ? uint8_t(ntx[at]) | uint8_t(ntx[at + 1]) << 8 : 0;
    };
    const auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    const uint32_t root = u32(4);
    return root != 0 && u16(root) > 0 && u32(root + u16(root + 2)) != 0;
}

void seeds(const fs::path& folder) {
    if (!rootHasBranches(readFile(tableFolder() / "IV1.NTX"))) fail("the order of the larger table has one level");
    // Orders of a root page only (the template's four articles), and of a root with branches to
    // leaves (kArticles articles).
    copyOrders(templateFolder(), "root-only-", folder);
    copyOrders(tableFolder(), "two-level-", folder);
    // Orders on numbers (the count, the storage location), for the seeks by value.
    bool refused = false;
    auto t = db::OpenForTests::open(tableFolder() / "INVENT42.DBF", db::Share::Shared, true, "IV", refused);
    if (!t) fail("the stocktaking file of the seeds cannot be opened");
    for (const char* key : {"IVSTK", "LAORT"})
        if (!db::NtxOrder::create(*t, {folder / (std::string("numeric-") + key + ".NTX"), key}))
            fail(std::string("cannot build the order on ") + key);
}

void walk(db::Table& t) {
    uint32_t guard = 0;
    for (t.goTop(); !t.eof() && guard < 10000; ++guard) t.skip(1);
    guard = 0;
    for (t.goBottom(); !t.bof() && guard < 10000; ++guard) t.skip(-1);
    (void)t.keyNo();
    (void)t.keyCount();
}

// Seeks by value, with the keys the order makes of values (ntxSeekKey): numbers, from the input's
// bytes and near the edges of rounding and width, a date and a logical. Numbers keep their order in
// the keys they give, wherever the key's width holds them.
void seekByValues(db::Table& t, db::NtxOrder& order, std::string_view input) {
    std::vector<double> numbers = {0,  -0.0,  0.004,  -0.004,   0.005, -0.005, 1,
                                   -1, 9.995, -9.995, 99999.99, -1e15, 1e15,   123456789.125};
    for (size_t at = 0; at + sizeof(double) <= input.size() && numbers.size() < 40; at += 61) {
        double n = 0;
        std::memcpy(&n, input.data() + at, sizeof n);
        if (std::isfinite(n)) numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    std::string before;
    double beforeNumber = 0;
    for (const double n : numbers) {
        const std::string key = order.seekKey(Value(n, 2));
        (void)t.seek(key);
        if (key.empty() || key.find('*') != std::string::npos) continue;
        if (!before.empty() && key < before)
            fail("the seek key of " + std::to_string(n) + " sorts before that of " + std::to_string(beforeNumber));
        before = key;
        beforeNumber = n;
    }
    (void)t.seek(order.seekKey(Value(makeDate(2026, 2, 28))));
    (void)t.seek(order.seekKey(Value(Date{})));
    (void)t.seek(order.seekKey(Value(true)));
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset();
    std::error_code ec;
    fs::copy_file(tableFolder() / "INVENT42.DBF", dataFolder() / "INVENT42.DBF", ec);
    const fs::path order = writeFile(dataFolder() / "IV1.NTX", asText(data, size));
    bool refused = false;
    std::unique_ptr<db::Table> t;
    try {
        t = db::OpenForTests::open(dataFolder() / "INVENT42.DBF", db::Share::Exclusive, false, "IV", refused);
    } catch (const BreakException&) {
    }
    if (!t) fail("the stocktaking file cannot be opened");
    try {
        db::OrderPtr o = db::NtxOrder::open(*t, order);
        if (!o) return 0;
        db::NtxOrder* ntx = dynamic_cast<db::NtxOrder*>(o.get());
        t->addOrder(std::move(o));
        t->setOrder(1);
        walk(*t);
        if (ntx) seekByValues(*t, *ntx, asText(data, size));
        for (const char* key : {"4711", "0815      ", "", "\xff\xff", "A", "N100420"}) (void)t->seek(key);
        (void)t->wildSeek("4*");
        (void)t->wildSeek("?8*", true);
        (void)t->filteredKeyCount();
        // A change and an append, as counting makes them.
        t->goTop();
        if (!t->eof()) {
            t->put("ARTNUM", Value(Bytes("9999")));
            t->put("IVSTK", Value(3.0, 2));
        }
        t->appendBlank();
        t->put("ARTNUM", Value(Bytes("0001")));
        t->commit();
        walk(*t);
    } catch (const BreakException&) {
    }
    t.reset();

    reset();
    for (const auto& e : fs::directory_iterator(tableFolder(), ec))
        fs::copy_file(e.path(), dataFolder() / e.path().filename(), fs::copy_options::overwrite_existing, ec);
    writeFile(dataFolder() / "IV1.NTX", asText(data, size));
    const domain::stocktake::OpenResult r = domain::stocktake::openStocktaking(dataFolder(), false, false);
    if (r.outcome != domain::stocktake::OpenOutcome::Opened)
        fail("the stocktaking file does not open beside an order file it cannot use: " + r.status.text);
    try {
        db::Table& iv = db::area(domain::stocktake::kStocktakingArea);
        if (iv.orderCount() != 8) fail("the stocktaking file opened without its eight orders");
        walk(iv);
    } catch (const BreakException&) {
        fail("the orders of the stocktaking file opened do not read");
    }
    reset();
    return 0;
}
