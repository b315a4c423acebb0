// Times counting at scanner speed: a stocktaking file of RECORDS records, then SCANS scans in the
// scan dialog, each a code and Enter followed by a quantity and Enter, typed through the event
// queue as the scanner and the keyboard type them. Every scan goes the dialog's whole way: lookup,
// count entry, monitor totals and history file, commit, and the reopen at every twentieth save.
//
//   counting_bench FOLDER [RECORDS [SCANS]]      (defaults 100000 and 10000)
//
// prints "open <ms>", "scan mean <ms> max <ms>", "scan with reopen mean <ms> max <ms>", and the
// percentiles "scan p50 <ms> p99 <ms> max <ms>" (scans without the reopen) and
// "scan-reopen p50 <ms> p99 <ms> max <ms>" (scans that include it).
//
// Before the scans the files written so far are put on the disk (sync): a shop's stocktaking file
// and its orders lie on the disk long before the counting, and their write-back would otherwise
// fall into the scans' syncs.

#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "counting/counting.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "frame/didavero.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/memvar/memvar.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"
#include "support/defaultsettings.h"
#include "tests/support/opentable.h"

namespace db = korvan::db;
namespace st = korvan::domain::stocktake;
using Clock = std::chrono::steady_clock;
using korvan::Value;

namespace {

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The value below which the given share of the times lies (nearest rank); 0 without times.
double percentile(std::vector<double> times, double share) {
    if (times.empty()) return 0;
    std::sort(times.begin(), times.end());
    const std::size_t rank = std::size_t(std::ceil(share * double(times.size())));
    return times[std::min(times.size(), std::max<std::size_t>(rank, 1)) - 1];
}

std::string code(long n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "A%06ld", n);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: counting_bench FOLDER [RECORDS [SCANS]]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
    const long records = argc > 2 ? std::atol(argv[2]) : 100000;
    const long scans = argc > 3 ? std::atol(argv[3]) : 10000;
    if (records < 1 || scans < 1) return 2;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "daten");
    std::filesystem::current_path(folder);
    korvan::setErrorHandler({});

    {
        const auto file = folder / "daten" / st::kStocktakingFile;
        db::Table::create(file, st::stocktakingFields());
        bool refused = false;
        auto t = db::OpenForTests::open(file, db::Share::Exclusive, false, st::kStocktakingAlias, refused);
        if (!t) return 1;
        const int artnum = t->fieldPos("ARTNUM"), artbez = t->fieldPos("ARTBEZ"), ekpr = t->fieldPos("EKPR");
        for (long i = 1; i <= records; ++i) {
            t->appendBlank();
            t->putText(artnum, code(i));
            t->putText(artbez, "Artikel " + std::to_string(i));
            t->putNum(ekpr, double(i % 100) / 4);
        }
        t->commit();
    }

    korvan::testing::setDefaultSettings(folder / "daten");
    korvan::domain::settings::setINVQUELL(Value(korvan::Bytes()));
    korvan::ui::TestDriver driver;
    korvan::ui::Dialog main(nullptr, nullptr, {0, 0}, {800, 600});
    korvan::DIDAVERO app;
    app.mainWindow.MDIALOG = &main;
    app.mainWindow.area = main.drawingArea();
    app.mainWindow.oxbp1 = main.drawingArea();
    app.monitor.amond = Value::array();
    korvan::theApp = &app;

    auto t0 = Clock::now();
    app.OPEN();
    std::printf("open %.0f\n", msBetween(t0, Clock::now()));
    if (!db::used(st::kStocktakingArea)) return 1;
    ::sync();

    // One idle step per scan: it runs when the previous scan has been handled completely, so the
    // time between two steps is the time one scan takes.
    std::vector<double> times;
    std::vector<bool> reopened;
    times.reserve(std::size_t(scans));
    Clock::time_point last{};
    bool reopenPending = false;
    for (long i = 0; i < scans; ++i) {
        driver.whenIdle([&, i] {
            const auto now = Clock::now();
            if (i > 0) {
                times.push_back(msBetween(last, now));
                reopened.push_back(reopenPending);
            }
            last = now;
            reopenPending = korvan::nSaveCount == 19;
            driver.scan(code(1 + (i * 7919) % records));
            driver.scan("3");
        });
    }
    driver.whenIdle([&] {
        times.push_back(msBetween(last, Clock::now()));
        reopened.push_back(reopenPending);
        driver.key(27);
    });
    t0 = Clock::now();
    app.ISCAN(2);
    const double total = msBetween(t0, Clock::now());

    double sum = 0, max = 0, rsum = 0, rmax = 0;
    long rcount = 0;
    std::vector<double> plainTimes, reopenTimes;
    for (std::size_t i = 0; i < times.size(); ++i) {
        (reopened[i] ? reopenTimes : plainTimes).push_back(times[i]);
        if (reopened[i]) {
            rsum += times[i];
            rmax = std::max(rmax, times[i]);
            ++rcount;
        } else {
            sum += times[i];
            max = std::max(max, times[i]);
        }
    }
    const long plain = long(times.size()) - rcount;
    std::printf("scans %ld in %.0f ms\n", scans, total);
    std::printf("scan mean %.3f max %.3f\n", plain ? sum / double(plain) : 0.0, max);
    std::printf("scan with reopen mean %.3f max %.3f (%ld)\n", rcount ? rsum / double(rcount) : 0.0, rmax, rcount);
    std::printf("scan p50 %.3f p99 %.3f max %.3f\n", percentile(plainTimes, 0.5), percentile(plainTimes, 0.99), max);
    std::printf("scan-reopen p50 %.3f p99 %.3f max %.3f\n", percentile(reopenTimes, 0.5), percentile(reopenTimes, 0.99),
                rmax);
    db::closeAll();
    korvan::theApp = nullptr;
    return 0;
}
