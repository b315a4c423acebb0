// Times the evaluation screen's work on a stocktaking file of RECORDS records (10% of them without
// purchase date): the first pass (repairs the dates), a second pass, the slowest activation of the
// evaluations 1 to 10 with its first 30 rows, the column sums under evaluation 1, a search that
// misses under a filter that lets 1% through, and the activation of a user condition.
//
//   evaluation_bench [FOLDER [RECORDS]]      (defaults: a folder under /tmp, 200000)
//
// prints "pass <ms>", "pass2 <ms>", "activate <ms> <evaluation>", "sums <ms> <records>",
// "search <ms>", "macro <ms> <rows>".

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "domain/evaluation/evaluation.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/memvar/memvar.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "support/defaultsettings.h"
#include "tests/support/opentable.h"

namespace db = korvan::db;
namespace ev = korvan::domain::evaluation;
namespace st = korvan::domain::stocktake;
using Clock = std::chrono::steady_clock;
using korvan::Value;

namespace {

double msSince(Clock::time_point a) { return std::chrono::duration<double, std::milli>(Clock::now() - a).count(); }

std::string fmt(const char* f, long n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, n);
    return buf;
}

// The first rows a browse shows.
int firstRows(db::Table& t, int n) {
    int rows = 0;
    for (t.goTop(); !t.eof() && rows < n; t.skip()) ++rows;
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = std::filesystem::absolute(
        argc > 1 ? argv[1] : (std::filesystem::temp_directory_path() / "korvan-evaluation-bench").string());
    const long records = argc > 2 ? std::atol(argv[2]) : 200000;
    if (records < 100) return 2;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    korvan::setErrorHandler({});
    korvan::testing::setDefaultSettings();

    const korvan::Date today = korvan::makeDate(2026, 12, 12);
    {
        const auto file = folder / st::kStocktakingFile;
        db::Table::create(file, st::stocktakingFields());
        bool refused = false;
        auto t = db::OpenForTests::open(file, db::Share::Exclusive, false, st::kStocktakingAlias, refused);
        if (!t) return 1;
        const int artnum = t->fieldPos("ARTNUM"), artbez = t->fieldPos("ARTBEZ"), datum = t->fieldPos("DATUM"),
                  ivstk = t->fieldPos("IVSTK"), zuga = t->fieldPos("ZUGA"), abga = t->fieldPos("ABGA"),
                  vjabga = t->fieldPos("VJABGA"), ekpr = t->fieldPos("EKPR"), preis = t->fieldPos("PREIS");
        for (long i = 1; i <= records; ++i) {
            t->appendBlank();
            t->putText(artnum, fmt("A%06ld", i));
            t->putText(artbez, fmt("ARTIKEL %ld", i));
            if (i % 10 != 0) t->put(datum, Value(korvan::Date{today.julian - int32_t(i % 4000)}));
            t->putNum(ivstk, double(i % 20) - 2);
            t->putNum(zuga, double(i % 7));
            t->putNum(abga, double(i % 5));
            t->putNum(vjabga, double(i % 3));
            t->putNum(ekpr, i % 100 == 0 ? 0.0 : 1.0 + double(i % 9));
            t->putNum(preis, 2.0 + double(i % 11));
            if (i % 500 == 0) t->deleteRecord();
        }
        t->commit();
    }
    if (st::openStocktaking(folder, false, false).outcome != st::OpenOutcome::Opened) return 1;
    db::Table& iv = db::area(st::kStocktakingArea);
    ev::resetState();
    ev::padMacros();

    auto t0 = Clock::now();
    ev::PassResult pass = ev::runPass(iv, today);
    std::printf("pass %.0f\n", msSince(t0));
    t0 = Clock::now();
    pass = ev::runPass(iv, today);
    std::printf("pass2 %.0f\n", msSince(t0));

    double worst = 0;
    int worstN = 0;
    for (int n = 1; n <= 10; ++n) {
        t0 = Clock::now();
        ev::activate(iv, n, pass.filters);
        firstRows(iv, 30);
        const double ms = msSince(t0);
        if (ms > worst) {
            worst = ms;
            worstN = n;
        }
    }
    std::printf("activate %.0f %d\n", worst, worstN);

    ev::activate(iv, 1, pass.filters);
    t0 = Clock::now();
    const ev::Sums sums = ev::columnSums(iv);
    std::printf("sums %.0f %u\n", msSince(t0), sums.count);

    ev::activate(iv, 5, pass.filters);  // purchase price 0: 1% of the records
    t0 = Clock::now();
    const ev::SeekResult miss = ev::seekArticle(iv, "A000001");
    std::printf("search %.2f\n", msSince(t0));
    if (miss.outcome != ev::SeekOutcome::Missed) return 3;

    auto macros = korvan::memvars().get("_INVMACRO");
    macros.items()[0] = Value::array({Value("Bench"), Value("iv->ivstk > 10 .and. iv->ekpr < 5")});
    t0 = Clock::now();
    ev::activate(iv, 11, pass.filters);
    const int rows = firstRows(iv, 30);
    std::printf("macro %.2f %d\n", msSince(t0), rows);
    db::closeAll();
    std::filesystem::remove_all(folder);
    return 0;
}
