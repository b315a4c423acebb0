// The exchange file and the backup archive on a shop-sized stocktaking file, through the same steps
// the exchange and backup dialogs run. Prints one line per figure: name, milliseconds, value.
//
//   exchange_bench FOLDER [RECORDS]      (default 100000; the bench's own subfolders of FOLDER are
//                                         made anew: start, station1, station2)
//
//   export      the exchange file of every record                      value: bytes written
//   import-add  that file into a stocktaking file holding the articles   value: lines read
//               (the whole step: the file and its orders copied, the import, the swap, the open)
//   import-new  a new stocktaking from it (backup generation included)   value: records afterwards
//   import-counted  5,000 counts of another station (articles spread over the whole file) into
//               the stocktaking file holding the articles and their counts   value: lines read
//               (the whole step, the open afterwards included)
//   import-cycle    the same counts again, as the menu item runs it: the import, the monitor's
//               totals, the reorganisation that follows every import and the totals after it
//               value: records afterwards
//   backup      the stocktaking file copied and three tables zipped      value: bytes of the archive
//   peak_private_mb   the most private memory while import-new runs      ms: import-new's, value: MB
//
// Before each step the files written so far are put on the disk (sync), so that a step's figure is
// its own work and not the write-back of the files the steps before it left.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/fixtures.h"
#include "bench/privatememory.h"
#include "domain/exchange/backuparchive.h"
#include "domain/exchange/exchangefile.h"
#include "domain/exchange/exchangerun.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/stocksums.h"
#include "domain/stocktake/stocktakefile.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/os/memory.h"
#include "platform/table/workarea.h"

namespace fs = std::filesystem;
using namespace korvan;
namespace st = korvan::domain::stocktake;
namespace ex = korvan::domain::exchange;

namespace {

void fill(const fs::path& folder, uint32_t records) {
    auto t = bench::newStocktakingFile(folder);
    if (!t) {
        std::fprintf(stderr, "cannot create the stocktaking file in %s\n", folder.c_str());
        std::exit(1);
    }
    char buf[64];
    const Date day = stod("20250301");
    for (uint32_t i = 1; i <= records; ++i) {
        t->appendBlank();
        std::snprintf(buf, sizeof buf, "A%07u", i);
        t->put("ARTNUM", Value(Bytes(buf)));
        std::snprintf(buf, sizeof buf, "Artikel Nummer %u; Farbe %u", i, i % 17);
        t->put("ARTBEZ", Value(Bytes(buf)));
        std::snprintf(buf, sizeof buf, "40%011u", i);
        t->put("EANCD2", Value(Bytes(buf)));
        t->put("EKPR", Value(double(i % 500) + 0.25, 2));
        t->put("PREIS", Value(double(i % 900) + 0.99, 2));
        t->put("STINK", Value(i % 3 == 0));
        t->put("STSATZ", Value(1 + int(i % 2)));
        t->put("SUCHCOD", Value(Bytes("SUCH")));
        t->put("DATUM", Value(day));
        std::snprintf(buf, sizeof buf, "G%02u", i % 50);
        t->put("WGRUPP", Value(Bytes(buf)));
        t->put("IVSTK", Value(double(i % 40), 2));
        t->put("IVKOR", Value(double(i % 3), 2));
        t->put("IZAEH", Value(int(i % 5)));
        t->put("LAORT", Value(int(i % 4)));
        t->put("MIDLEK", Value(double(i % 400) + 0.5, 2));
        t->put("ZUGA", Value(double(i % 100), 2));
        t->put("ABGA", Value(double(i % 30), 2));
        std::snprintf(buf, sizeof buf, "A%07u.jpg", i);
        t->put("IBILD1", Value(Bytes(buf)));
    }
    t->commit();
}

db::Table& openIn(const fs::path& folder) {
    db::closeAll();
    const st::OpenResult r = st::openStocktaking(folder, false, false);
    if (r.outcome != st::OpenOutcome::Opened) {
        std::fprintf(stderr, "cannot open %s: %s\n", folder.c_str(), r.status.text.c_str());
        std::exit(1);
    }
    return db::area(st::kStocktakingArea);
}

}  // namespace

int main(int argc, char** argv) {
    korvan::os::shareOneAllocationPool();  // as the program does
    if (argc < 2) {
        std::fprintf(stderr, "usage: exchange_bench FOLDER [RECORDS]\n");
        return 2;
    }
    const fs::path root = fs::absolute(argv[1]);
    const uint32_t records = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 100000;
    ScopedErrorHandler handler([](ErrorRecord& e) {
        std::fprintf(stderr, "error: %s %s\n", e.description.c_str(), e.fileName.c_str());
        return ErrorAnswer::breakOut();
    });
    const fs::path start = root / "start", stationA = root / "station1", stationB = root / "station2";
    std::error_code ec;
    for (const fs::path& f : {start, stationA, stationB}) fs::remove_all(f, ec);
    for (const fs::path& f : {start / "TEMP", start / "INVSAVE", stationA, stationB}) fs::create_directories(f);
    fs::current_path(start);
    fill(stationA, records);
    fs::copy_file(stationA / "INVENT42.DBF", stationB / "INVENT42.DBF");
    fs::copy_file(stationA / "INVENT42.DBF", start / "INVSAVE" / "MLAGER.DBF");
    const ex::Moment when{stod("20250305"), 9, 7};
    const fs::path file = start / "TEMP" / "ZELVANOR.INV";

    {
        db::Table& iv = openIn(stationA);
        ::sync();
        const auto t = bench::Clock::now();
        const ex::ExportResult r = ex::writeExchangeFile(iv, file, false, "001", when);
        const long long ms = bench::msSince(t);
        if (!r.status) return 1;
        std::printf("export %lld %llu\n", ms, static_cast<unsigned long long>(r.bytes));
    }
    {
        openIn(stationB);
        ::sync();
        const auto t = bench::Clock::now();
        const ex::ExchangeImport r = ex::importIntoStocktaking(file, false, start, stationB, {}, [&] { return when; });
        const long long ms = bench::msSince(t);
        if (r.outcome != ex::ImportOutcome::Imported) return 1;
        std::printf("import-add %lld %u\n", ms, r.read.lines);
    }
    long long importNewMs = 0;
    double importNewMb = 0;
    {
        openIn(stationB);
        ::sync();
        bench::PeakPrivateMemory peak;
        const auto t = bench::Clock::now();
        const ex::ExchangeImport r = ex::importIntoStocktaking(file, true, start, stationB, {}, [&] { return when; });
        importNewMs = bench::msSince(t);
        importNewMb = peak.stopMb();
        if (r.outcome != ex::ImportOutcome::Imported) return 1;
        std::printf("import-new %lld %u\n", importNewMs, r.records);
    }
    {
        // The counts of another station: 5,000 of the articles, spread over the file.
        const fs::path counts = root / "counts";
        fs::remove_all(counts, ec);
        fs::create_directories(counts);
        const fs::path countsFile = start / "TEMP" / "COUNTS.INV";
        {
            db::closeAll();
            auto t = bench::newStocktakingFile(counts);
            if (!t) return 1;
            char buf[16];
            const uint32_t step = std::max<uint32_t>(1, records / 5000);
            for (uint32_t i = 1, n = 0; i <= records && n < 5000; i += step, ++n) {
                t->appendBlank();
                std::snprintf(buf, sizeof buf, "A%07u", i);
                t->put("ARTNUM", Value(Bytes(buf)));
                t->put("IVSTK", Value(double(1 + i % 9), 2));
                t->put("IZAEH", Value(1));
            }
            t->commit();
            if (!ex::writeExchangeFile(*t, countsFile, false, "003", ex::Moment{stod("20250306"), 10, 0}).status)
                return 1;
        }
        openIn(stationB);
        ::sync();
        const auto t = bench::Clock::now();
        const ex::ExchangeImport r =
            ex::importIntoStocktaking(countsFile, false, start, stationB, {}, [&] { return when; });
        const long long ms = bench::msSince(t);
        if (r.outcome != ex::ImportOutcome::Imported) return 1;
        std::printf("import-counted %lld %u\n", ms, r.read.lines);
        {
            openIn(stationB);
            ::sync();
            const auto c = bench::Clock::now();
            const ex::ExchangeImport again =
                ex::importIntoStocktaking(countsFile, false, start, stationB, {}, [&] { return when; });
            if (again.outcome != ex::ImportOutcome::Imported) return 1;
            st::monitorTotals(db::area(st::kStocktakingArea), 0);
            const st::OpenResult reorganised = st::openStocktaking(stationB, true, false);
            if (reorganised.outcome != st::OpenOutcome::Opened) return 1;
            db::Table& iv = db::area(st::kStocktakingArea);
            st::monitorTotals(iv, 0);
            std::printf("import-cycle %lld %u\n", bench::msSince(c), iv.recCount());
        }
    }
    {
        db::Table& iv = openIn(stationB);
        ::sync();
        const auto t = bench::Clock::now();
        const ex::ArchiveResult r = ex::makeBackupArchive(iv, start, when.date);
        const long long ms = bench::msSince(t);
        if (!r.status) return 1;
        std::printf("backup %lld %llu\n", ms, static_cast<unsigned long long>(fs::file_size(r.archive)));
    }
    std::printf("peak_private_mb %lld %.1f\n", importNewMs, importNewMb);
    db::closeAll();
    return 0;
}
