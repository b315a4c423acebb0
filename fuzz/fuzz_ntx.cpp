// An order file as the stocktaking open finds it beside the stocktaking file: opened for the table,
// walked both ways, sought (exact and with wildcards), positions asked, and a record changed and
// appended as counting does, so the order is updated too.
//
// Input: the .NTX file. The table is the stocktaking file of a few articles.

#include <algorithm>

#include "fuzz/support.h"
#include "platform/core/error.h"
#include "platform/table/ntxorder.h"
#include "platform/table/table.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

void seeds(const fs::path& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(templateFolder(), ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() > 4 && name.substr(name.size() - 4) == ".NTX")
            fs::copy_file(e.path(), folder / name, fs::copy_options::overwrite_existing, ec);
    }
}

void walk(db::Table& t) {
    uint32_t guard = 0;
    for (t.goTop(); !t.eof() && guard < 10000; ++guard) t.skip(1);
    guard = 0;
    for (t.goBottom(); !t.bof() && guard < 10000; ++guard) t.skip(-1);
    (void)t.keyNo();
    (void)t.keyCount();
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset();
    std::error_code ec;
    fs::copy_file(templateFolder() / "INVENT42.DBF", dataFolder() / "INVENT42.DBF", ec);
    const fs::path order = writeFile(dataFolder() / "IV1.NTX", asText(data, size));
    bool refused = false;
    std::unique_ptr<db::Table> t;
    try {
        t = db::Table::open(dataFolder() / "INVENT42.DBF", db::Share::Exclusive, false, "IV", refused);
    } catch (const BreakException&) {
    }
    if (!t) fail("the stocktaking file cannot be opened");
    try {
        db::OrderPtr o = db::NtxOrder::open(*t, order);
        if (!o) return 0;
        t->addOrder(std::move(o));
        t->setOrder(1);
        walk(*t);
        for (const char* key : {"4711", "0815      ", "", "\xff\xff", "A"}) (void)t->seek(key);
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
    return 0;
}
