// A CSV article list as the CSV import reads it: the preview of its first lines, then the import
// into the open stocktaking file with every column mapped, with and without overwriting and the
// umlaut conversion.
//
// Input: the CSV file.

#include "domain/exchange/csvimport.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "fuzz/support.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/table/workarea.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

void seeds(const fs::path& folder) {
    writeFile(folder / "semicolon", "4711;K\xe4se;Gouda;1,99;2,49;10\r\n0815;Brot;;0,50;0,99;20\r\n");
    writeFile(folder / "excel",
              "\xef\xbb\xbfnummer,name\r\n\"12\",\"mit \"\"Zitat\"\"\"\r\n13,\"zwei\r\nZeilen\",\r\n");
    writeFile(folder / "empty-cells", ";;;\n4711;;;;;\n\n");
    writeFile(folder / "utf8-without-mark", "4711;Hemd wei\xc3\x9f;12,50\r\n4712;M\xc3\xbctze 5\xe2\x82\xac;9,99\r\n");
    writeFile(folder / "quoted-separators", "\"47;11\";\"K\xe4se, \"\"alt\"\"\";\"1,99\"\r\n\"unclosed;0815;2\r\n");
    writeFile(folder / "cr-only", "4711;Eins;1,00\r0815;Zwei;2,00\r");
    // An exchange file given to the CSV import: its header line, then a record line.
    writeFile(folder / "exchange-file",
              "_12.12.2026 23:30;Export von 001 1 S\xe4tze;;;;;;;20261212;;;;;;;;;;;;\r\n"
              "4711;Artikel 4711;;0.00;1.50;F;0;;;;1.00;0.00;1;;;0;0.00;0.00;0.00;;F;\r\n");
    writeFile(folder / "nul-bytes",
              "4711;Eins\r\n" + std::string(64, '\0') + "\r\n47" + std::string(1, '\0') + "11;Zwei\r\n");
    // "Unicode text": UTF-16 little endian with its mark, a surrogate pair and a lone surrogate.
    writeFile(folder / "utf16-le", std::string("\xff\xfe"
                                               "4\0"
                                               "7\0;\0H\0\xe4\0\r\0\n\0"
                                               "\x3d\xd8\x00\xde;\0\x00\xd8\r\0\n\0",
                                               28));
    writeFile(folder / "utf16-be", std::string("\xfe\xff\0"
                                               "4\0"
                                               "7\0;\0H\0\xe4\0\r\0\n",
                                               16));
    writeFile(folder / "utf32", std::string("\xff\xfe\0\0"
                                            "4\0\0\0;\0\0\0",
                                            12));
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!openKeptStocktakingFile()) fail("cannot open the stocktaking file");
    const fs::path file = writeFile(startFolder() / "ARTIKEL.CSV", asText(data, size));
    domain::exchange::CsvImportHooks hooks;
    hooks.faultyLine = [](const Bytes&, const Bytes&) { return true; };
    try {
        std::size_t usable = 0;
        for (int line : {1, 2, 1000}) {
            if (const auto p = domain::exchange::previewCsvLine(file, line, ";,"))
                usable = std::max(usable, p->columns.size());
        }
        domain::exchange::CsvOptions options;
        options.separators = ";,";
        for (int i = 0; i < 6; ++i) options.columns[i] = i + 1;
        options.wgrupp = "7";
        db::Table& iv = db::area(domain::stocktake::kStocktakingArea);
        (void)domain::exchange::importCsvFile(iv, file, options, usable, makeDate(2026, 12, 12), hooks);
        options.overwrite = true;
        options.convert = true;
        options.online = true;
        options.columns[1] = 0;
        (void)domain::exchange::importCsvFile(iv, file, options, usable, makeDate(2026, 12, 12), hooks);
    } catch (const BreakException&) {
    }
    restoreKeptStocktakingFile();
    return 0;
}
