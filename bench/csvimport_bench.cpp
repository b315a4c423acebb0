// The CSV article import on a shop-sized article file, through the steps the import dialog runs
// (without its window). Prints one line per figure: name, milliseconds, value.
//
//   csvimport_bench FOLDER [LINES]      (default 200000; the bench's own subfolder "csvimport" of
//                                        FOLDER is made anew)
//
//   import     every line as a new article into an empty stocktaking file, eight orders kept
//                                                                      value: records afterwards
//   overwrite  the same file again with overwrite on                    value: records afterwards
//   preview    the file's last line shown                               value: none
//
// Before each import the files written so far are put on the disk (sync), so that its figure is
// its own work and not the write-back of the files made before it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/fixtures.h"
#include "domain/exchange/csvimport.h"
#include "domain/stocktake/stocktakefile.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/table/workarea.h"

namespace fs = std::filesystem;
using namespace korvan;
namespace st = korvan::domain::stocktake;
namespace ex = korvan::domain::exchange;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: csvimport_bench FOLDER [LINES]\n");
        return 2;
    }
    const fs::path root = fs::absolute(argv[1]) / "csvimport";
    const uint32_t lines = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 200000;
    ScopedErrorHandler handler([](ErrorRecord& e) {
        std::fprintf(stderr, "error: %s %s\n", e.description.c_str(), e.fileName.c_str());
        return ErrorAnswer::breakOut();
    });
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root / "daten");
    fs::current_path(root);
    const fs::path csv = root / "artikel.csv";
    {
        std::ofstream out(csv, std::ios::binary);
        char buf[256];
        for (uint32_t i = 1; i <= lines; ++i) {
            const int n = std::snprintf(
                buf, sizeof buf, "40%011u;Artikel Nummer %u Farbe %u;Beschreibung %u;%u,%02u;%u.%02u;WG%02u;x\r\n", i,
                i, i % 17, i % 1000, i % 500, i % 100, i % 900, i % 100, i % 50);
            out.write(buf, n);
        }
    }
    bench::newStocktakingFile(root / "daten").reset();
    const st::OpenResult opened = st::openStocktaking(root / "daten", true, false);
    if (opened.outcome != st::OpenOutcome::Opened) {
        std::fprintf(stderr, "cannot open the stocktaking file: %s\n", opened.status.text.c_str());
        return 1;
    }
    db::Table& iv = db::area(st::kStocktakingArea);
    ex::CsvOptions o;
    for (int i = 0; i < 6; ++i) o.columns[i] = i + 1;
    const Date day = stod("20250602");

    ::sync();
    auto t = bench::Clock::now();
    ex::importCsvFile(iv, csv, o, 7, day);
    std::printf("import %lld %u\n", bench::msSince(t), iv.recCount());

    o.overwrite = true;
    ::sync();
    t = bench::Clock::now();
    ex::importCsvFile(iv, csv, o, 7, day);
    std::printf("overwrite %lld %u\n", bench::msSince(t), iv.recCount());

    t = bench::Clock::now();
    const auto p = ex::previewCsvLine(csv, int(lines), ";");
    const long long ms = bench::msSince(t);
    if (!p || p->line != int(lines)) return 1;
    std::printf("preview %lld\n", ms);
    db::closeAll();
    return 0;
}
