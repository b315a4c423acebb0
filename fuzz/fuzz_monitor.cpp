// The monitor's history file MONITOR.XPF (made of the input) as the program reads it at the start,
// and kept after a count as the count dialogs keep it. The start only reads the file (its bytes stay)
// and starts with the file's list when the file restores and holds one, else with the one row; a
// count then appends its row and the history keeps the last ten of them (the oldest go first), saved
// as what the history holds: the file read again gives the same list, and the rows show as the
// monitor shows them.
//
// Input: one byte, then the rest: with bit 0 clear the rest is the whole file; set, the rest is its
// body, framed with a sound header and check sum (so that mutations reach the body's parser).

#include <algorithm>
#include <string>

#include "domain/counting/monitor.h"
#include "fuzz/support.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

// The rows the history keeps: the last ten.
constexpr std::size_t kRowsKept = 10;

Value row(const char* number, const char* name, double counts) {
    return Value::array({Value(padr(number, 20)), Value(padr(name, 50)), Value(counts, 0)});
}

void writeSeed(const fs::path& folder, const std::string& name, const Value& history) {
    MemvarStore store;
    store.set("cmonitor", history);
    const fs::path file = startFolder() / "MONITOR.XPF";
    if (!saveMemFile(file, "cmonitor", store).ok()) fail("cannot write a monitor file");
    writeMemFileSeeds(folder, name, readFile(file));
}

void seeds(const fs::path& folder) {
    writeSeed(folder, "start-row", Value::array({Value::array({Value("Artikel"), Value("Bezeichnung"), Value(0)})}));
    // Around the length the history keeps: a count on top of 9 rows keeps all 10, on top of 10 or 11
    // drops the oldest.
    Array ten;
    for (int i = 1; i <= 10; ++i) {
        ten.push_back(row(("N" + std::to_string(i)).c_str(), "Artikel", i));
        if (i == 9) writeSeed(folder, "nine", Value::array(ten));
    }
    writeSeed(folder, "ten", Value::array(ten));
    // Rows of other shapes: short, of other types, not a list at all; more than ten; not a list.
    writeSeed(folder, "odd-rows",
              Value::array({Value::array({Value(4711.0, 0)}), Value("4711"), Value::array(),
                            Value::array({Value(Bytes("0815")), Value(true), Value(Bytes("x")), Value(1.0, 0)})}));
    ten.push_back(row("N11", "Artikel", 11));
    writeSeed(folder, "eleven", Value::array(ten));
    ten.push_back(row("N12", "Artikel", 12));
    writeSeed(folder, "twelve", Value::array(ten));
    writeSeed(folder, "no-list", Value(Bytes("Artikel")));
}

// What the monitor's grid shows of a row: the number without trailing blanks, the name, the counts.
std::string shownRow(const Value& entry) {
    const auto cell = [&entry](std::size_t i) {
        return entry.isArray() && entry.items().size() > i ? entry.items()[i] : Value();
    };
    return trim(cell(0).text()) + "|" + cell(1).text() + "|" + alltrim(str(cell(2).num(), 10));
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    reset();
    const std::string bytes = memFileOf(data[0], asText(data + 1, size - 1));
    const fs::path file = writeFile(startFolder() / "MONITOR.XPF", bytes);
    memvars().set("cmonitor", Value::array({Value::array({Value("Artikel"), Value("Bezeichnung"), Value(0)})}));

    // What the start is to find: the file's list when it restores and cmonitor is one.
    MemvarStore alone;
    const bool restores = restoreMemFile(file, alone).ok();
    const Value fromFile = alone.get("cmonitor");
    Value history = domain::counting::startHistory(domain::counting::monitorFile());
    if (readFile(file) != bytes) fail("the start changed the monitor file");
    const Value expected = restores && fromFile.isArray()
                               ? fromFile
                               : Value::array({Value::array({Value("Artikel"), Value("Bezeichnung"), Value(0)})});
    if (!sameContent(history, expected)) fail("the start's history is not the file's list");
    for (const Value& entry : history.items()) (void)shownRow(entry);

    // A count on top of it: its row last, at most ten rows, the oldest gone.
    Array kept = history.items();
    kept.push_back(row("4711", "Artikel 4711", 3));
    if (kept.size() > kRowsKept) kept.erase(kept.begin());
    if (kept.size() > kRowsKept) kept.resize(kRowsKept);
    // The row a count appends (the count module's addToMonitor).
    if (!history.isArray()) fail("the start's history is no list");
    history.items().push_back(row("4711", "Artikel 4711", 3));
    const domain::counting::HistoryKept k = domain::counting::keepHistory(history, domain::counting::monitorFile());
    if (!k.saved.ok()) fail("the history cannot be saved: " + narrowUtf8(k.saved.message));
    if (k.entries != kept.size() || !sameContent(history, Value::array(kept)))
        fail("the history kept is not the last ten rows");
    if (!sameContent(memvars().get("cmonitor"), history)) fail("cmonitor is not the history kept");
    MemvarStore again;
    if (!restoreMemFile(file, again).ok()) fail("the history saved does not read");
    if (!sameContent(again.get("cmonitor"), history)) fail("the history saved reads otherwise");
    if (domain::counting::startHistory(domain::counting::monitorFile()).items().size() != kept.size())
        fail("the next start does not find the history saved");
    for (const Value& entry : history.items()) (void)shownRow(entry);
    memvars().erase("cmonitor");
    return 0;
}
