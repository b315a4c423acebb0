// Times the stocktaking file's heavy operations on generated files:
//
//   stocktake_open_bench [FOLDER] [RECORDS]      (defaults: a temporary folder, 200000)
//
// The stocktaking file lies in FOLDER/daten; FOLDER/start is the program's start folder (its
// working folder), where the open's step records and the monitor's MONITOR.XPF go.
//
// prints "reorganise <ms>" (IVOPEN with pack and all eight orders, a tenth of the records deleted),
// "sums <ms>" (ISUMMS without its window over every record), and "reopen <ms>" (OPEN as after every
// twentieth stored count, on a file of half the records with a supplier filter set; best of five).

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/fixtures.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "frame/didavero.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/memvar/memvar.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "platform/ui/window.h"
#include "support/defaultsettings.h"

namespace db = korvan::db;
namespace st = korvan::domain::stocktake;
using korvan::bench::Clock;
using korvan::bench::msSince;

namespace {

void makeFile(const std::filesystem::path& folder, long records) {
    std::filesystem::create_directories(folder);
    for (const auto& e : std::filesystem::directory_iterator(folder)) std::filesystem::remove(e.path());
    auto t = korvan::bench::newStocktakingFile(folder);
    const int artnum = t->fieldPos("ARTNUM"), artbez = t->fieldPos("ARTBEZ"), lief = t->fieldPos("LIFERANT");
    const int laort = t->fieldPos("LAORT"), stk = t->fieldPos("IVSTK"), ekpr = t->fieldPos("EKPR");
    const int zaeh = t->fieldPos("IZAEH");
    char buf[64];
    for (long i = 1; i <= records; ++i) {
        t->appendBlank();
        std::snprintf(buf, sizeof buf, "%08ld", i * 7919 % 1000003);
        t->putText(artnum, buf);
        std::snprintf(buf, sizeof buf, "Artikel %07ld Sorte %02ld", i * 104729 % 999983, i % 97);
        t->putText(artbez, buf);
        std::snprintf(buf, sizeof buf, "%s %03ld", i % 2 ? "Meier" : "Zott", i % 400);
        t->putText(lief, buf);
        t->putNum(laort, double(i % 7));
        t->putNum(stk, double(i % 13));
        t->putNum(ekpr, double(i % 1000) / 10.0);
        t->putNum(zaeh, double(i % 3));
        if (i % 10 == 0) t->deleteRecord();
    }
    t->commit();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const std::filesystem::path root = std::filesystem::absolute(
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path() / "korvan-open-bench");
    const std::filesystem::path folder = root / "daten", start = root / "start";
    const long records = argc > 2 ? std::atol(argv[2]) : 200000;
    // The program keeps its start folder as its working folder: never the folder it was called from.
    std::filesystem::create_directories(start);
    std::filesystem::current_path(start);
    korvan::setErrorHandler({});
    korvan::testing::setDefaultSettings(folder);

    korvan::DIDAVERO app;
    korvan::theApp = &app;
    korvan::ui::Dialog main(nullptr, nullptr, {0, 0}, {800, 600});
    app.mainWindow.MDIALOG = &main;
    app.mainWindow.area = main.drawingArea();
    app.mainWindow.oxbp1 = main.drawingArea();
    korvan::asyspos = korvan::Value::array({korvan::Value(0), korvan::Value(0)});
    korvan::asysize = korvan::Value::array({korvan::Value(800), korvan::Value(600)});

    try {
        makeFile(folder, records);
        auto t0 = Clock::now();
        app.IVOPEN(app.mainWindow.MDIALOG, true);
        std::printf("reorganise %lld (%u records left)\n", msSince(t0), db::area(st::kStocktakingArea).recCount());
        std::fflush(stdout);

        t0 = Clock::now();
        app.ISUMMS(true);
        std::printf("sums %lld (value %.2f)\n", msSince(t0), app.monitor.mond1);
        std::fflush(stdout);

        db::closeAll();
        makeFile(folder, records / 2);
        app.IVOPEN(app.mainWindow.MDIALOG);
        korvan::domain::settings::setINVCFILTER(korvan::Value("Meier"));
        long long best = -1;
        for (int i = 0; i < 5; ++i) {
            db::closeAll();
            t0 = Clock::now();
            app.OPEN();
            const long long ms = msSince(t0);
            best = best < 0 ? ms : std::min(best, ms);
        }
        std::printf("reopen %lld (%u of %u records under the filter)\n", best, db::area(st::kStocktakingArea).count(),
                    db::area(st::kStocktakingArea).recCount());
    } catch (const korvan::BreakException& e) {
        std::fprintf(stderr, "error: %s (%s)\n", e.record().description.c_str(), e.record().fileName.c_str());
        return 1;
    }
    db::closeAll();
    return 0;
}
