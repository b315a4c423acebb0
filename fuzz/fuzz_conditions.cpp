// The condition library as the evaluation settings read and keep it: read, written whole, read
// again (the two readings must agree), an entry appended (it must read back as it was given unless
// it was refused), and each condition tested over the stocktaking file. A library under 64 KiB is
// read a second time after blank lines that put its start just before the line reader's block
// edge: the same entries.
//
// Input: the library file.

#include "domain/evaluation/conditions.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "fuzz/support.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

void seeds(const fs::path& folder) {
    writeFile(folder / "two", "Teure Artikel;PREIS > 100\r\nOhne Gruppe;EMPTY(WGRUPP)\r\n");
    writeFile(folder / "mixed", "  Titel ; IVSTK <> 0 \n\nNur Titel\rA;B;C\r\n\x1A");
    writeFile(folder / "eof", "Lager;LAORT = 3\x1A\r\n;\r\n");
    // Past the first 64 KiB: many entries; a CR LF pair, a line and a CR on the block edge.
    writeFile(folder / "many", linesUpTo("Bestand;IVSTK - IVKOR > 5", "\r\n", 3 * kLineBlock / 2));
    writeFile(folder / "pair-on-the-edge", markOnBlockEdge("A;PREIS > 1", "\r\n", "Kante;LAORT = 1\r\nB;.T.\r\n", 15));
    writeFile(folder / "line-on-the-edge", markOnBlockEdge("A;PREIS > 1", "\n", "Kante;LAORT = 1\nB;.T.\n", 3));
    writeFile(folder / "cr-on-the-edge", markOnBlockEdge("A;PREIS > 1", "\r", "Kante;LAORT = 1\rB;.T.", 15));
}

db::Table* stocktaking() {
    if (!db::used(domain::stocktake::kStocktakingArea)) {
        db::closeAll();
        if (!openStocktakingFile()) fail("cannot open the stocktaking file");
    }
    return &db::area(domain::stocktake::kStocktakingArea);
}

bool sameLibrary(const domain::evaluation::Library& a, const domain::evaluation::Library& b) {
    return a.entries == b.entries && a.rest == b.rest && a.status.code == b.status.code;
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path file = writeFile(startFolder() / "invmacro.mac", asText(data, size));
    const fs::path again = startFolder() / "again.mac";
    const domain::evaluation::Library first = domain::evaluation::readLibrary(file);
    // The same lines after blank ones that end just before the line reader's block edge.
    if (size > 0 && size < kLineBlock) {
        const std::size_t before = 1 + (data[0] + 31 * size) % size;  // the bytes of it before the edge
        const std::string padded =
            linesUpTo(std::string(1000, ' '), "\r\n", kLineBlock - before) + std::string(asText(data, size));
        const domain::evaluation::Library shifted =
            domain::evaluation::readLibrary(writeFile(startFolder() / "shifted.mac", padded));
        if (!sameLibrary(first, shifted)) fail("the library reads otherwise after blank lines up to the block edge");
    }
    if (const Status written = domain::evaluation::writeLibrary(again, first); !written)
        fail("the library cannot be written: " + written.text);
    const domain::evaluation::Library second = domain::evaluation::readLibrary(again);
    if (!sameLibrary(first, second)) fail("the library reads otherwise after it was written");
    // An entry made of the input's bytes, appended to the library as read.
    const size_t cut = size / 2;
    const domain::evaluation::MacroDefinition entry{alltrim(asText(data, cut)),
                                                    alltrim(asText(data + cut, size - cut))};
    if (domain::evaluation::appendToLibrary(again, entry)) {
        if (!domain::evaluation::libraryRefusal(entry).empty()) fail("a refused entry was appended");
        const domain::evaluation::Library third = domain::evaluation::readLibrary(again);
        if (third.rest.empty() && (third.entries.empty() || !(third.entries.back().condition == entry.condition)))
            fail("an appended condition reads back otherwise");
    }
    try {
        db::Table* iv = stocktaking();
        size_t n = 0;
        for (const domain::evaluation::MacroDefinition& m : first.entries) {
            if (++n > 16) break;
            (void)domain::evaluation::testCondition(iv, m.condition);
        }
        (void)domain::evaluation::testCondition(iv, entry.condition);
    } catch (const BreakException&) {
    }
    return 0;
}
