// Memory files as the program reads them: the settings file at the start (with its repair of a
// damaged file), the CSV import's settings, the pool update's list of interfaces (GHIMPORT.XPF,
// its rows shown and checked, saved and read again), and a restore into a store of its own. A file
// that reads must read the same after it was written again.
//
// Input: one byte, then the rest: with the byte even the rest is the whole file; odd, the rest is
// the body, framed with a sound header and check sum (so that mutations reach the body's parser).
// With the byte's second bit set, each memory file the program reads is a folder of that name (as a
// user's copy or a damaged file system may leave it), holding the file under another name.

#include <string>

#include "domain/exchange/csvimport.h"
#include "domain/pool/interfacelist.h"
#include "domain/settings/settings.h"
#include "fuzz/support.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/memvar/memvar.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

void seeds(const fs::path& folder) {
    domain::settings::saveSettings(domain::settings::kSaveAll, startFolder());
    const std::string settings = readFile(domain::settings::settingsFile(startFolder()));
    writeMemFileSeeds(folder, "settings", settings);
    writeFile(folder / "settings-folder", std::string(1, '\2') + settings);
    MemvarStore store;
    store.set("_XI_CSEP", Value(Bytes(";")));
    store.set("_XI_ONLINE", Value(true));
    store.set("_XI_ASTRUC", Value::array({Value(1.0, 0), Value(2.0, 0), Value(Bytes("x")),
                                          Value::array({Value(Date{}), Value(3.25, 2)})}));
    const fs::path file = startFolder() / "EXTIMPO.XPF";
    (void)saveMemFile(file, "_XI_*", store);
    writeMemFileSeeds(folder, "csv", readFile(file));
    // The pool update's list of interfaces: a sound row, one with a package path and a marker
    // name without a dot, a row of another shape (dropped when read).
    MemvarStore imports;
    imports.set("aImports",
                Value::array({Value::array({Value(Bytes("ABC01IFS.DLL")), Value(Bytes("C:\\WARE\\PAKET.QLM")),
                                            Value(makeDate(2025, 11, 30)), Value(Bytes("QLMUPD.QLM"))}),
                              Value::array({Value(Bytes("OHNEPUNKT")), Value(Bytes(70, ' ')), Value(Date{}),
                                            Value(Bytes("*.*"))}),
                              Value::array({Value(1.0, 0), Value(Bytes("x"))})}));
    const fs::path list = startFolder() / "GHIMPORT.XPF";
    (void)saveMemFile(list, "aImports", imports);
    writeMemFileSeeds(folder, "interfaces", readFile(list));
}

// The rows of the interface list as its dialog shows them (the column, the name, the package, the
// date, the default package), each checked as an update checks it before it runs.
std::string interfaceRowsShown() {
    namespace pool = domain::pool;
    std::string shown;
    for (const Value& row : pool::interfaceRows()) {
        const Array& e = row.items();
        shown += pool::interfaceColumn(e[0].text()) + "|" + pool::interfaceName(e[0].text()) + "|" + e[1].text() + "|" +
                 dtos(e[2].date()) + "|" + e[3].text() + "\n";
        (void)pool::checkInterface(row);
    }
    return shown;
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    reset();
    const std::string file = memFileOf(data[0], asText(data + 1, size - 1));
    const std::string_view bytes = file;
    const bool folders = (data[0] & 2) != 0;
    // The memory file the program reads, or a folder of its name.
    const auto place = [&](const fs::path& path) {
        if (!folders) return writeFile(path, bytes);
        fs::create_directories(path);
        writeFile(path / "INHALT.XPF", bytes);
        return path;
    };
    // Read twice: the first reading, written again, must read the same.
    MemFileContent first;
    if (decodeMemFile(bytes, first).ok()) {
        std::string again;
        MemFileContent second;
        if (encodeMemFile(first, again).ok()) {
            if (!decodeMemFile(again, second).ok()) fail("a memory file written again does not read");
            if (second.pattern != first.pattern || second.vars.size() != first.vars.size())
                fail("a memory file written again reads otherwise");
            for (size_t i = 0; i < first.vars.size(); ++i)
                if (first.vars[i].first != second.vars[i].first) fail("a variable's name changed");
        }
    }
    // A restore into a store of its own.
    MemvarStore store;
    (void)restoreMemFile(place(startFolder() / "TEST.XPF"), store);
    // The CSV import's settings and the program's settings at the start.
    try {
        place(startFolder() / "EXTIMPO.XPF");
        domain::exchange::loadCsvSettings(startFolder());
        (void)domain::exchange::csvOptions();
    } catch (const BreakException&) {
    }
    try {
        place(startFolder() / "ZAVOINV.XPF");
        domain::settings::INVWARS(startFolder());
    } catch (const BreakException&) {
    }
    // The pool update's list of interfaces (GHIMPORT.XPF): read as its dialog reads it, each row
    // shown and checked as an update checks it, then saved and read again: the same rows.
    try {
        place(startFolder() / "GHIMPORT.XPF");
        namespace pool = domain::pool;
        pool::loadInterfaceList(startFolder(), {});
        const std::string shown = interfaceRowsShown();
        (void)pool::unlistedInterface(startFolder());
        if (pool::saveInterfaceList(startFolder()).ok()) {
            pool::dropInterfaceList();
            pool::loadInterfaceList(startFolder(),
                                    [](const Status&) { fail("the interface list saved does not read again"); });
            if (interfaceRowsShown() != shown) fail("the interface list saved reads otherwise");
        }
        pool::dropInterfaceList();
    } catch (const BreakException&) {
    }
    // Back to the settings every target starts from.
    for (auto name : domain::settings::names()) memvars().set(name, domain::settings::defaultValue(name));
    domain::settings::setINVPFAD(Value(utf8ToCp850(dataFolder().u8string())));
    domain::settings::setINVSTNR(Value(Bytes("002")));
    return 0;
}
