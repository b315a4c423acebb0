// evallist_bench FOLDER [RECORDS]: the evaluation list and the extra filter over a stocktaking file
// of RECORDS records (default 200000) made in FOLDER, with product groups, 2 % of the records
// without stock and 5 % with negative stock. Prints one line per figure:
//   count <ms> <records> <value>   the extra filter's count (F3) under evaluation 1 with the
//                                  criteria "Bezeichnung enthält" 1 and "ab Warenwert netto" 10
//                                  (evaluation 1 holds stock-less articles only, whose value is 0,
//                                  so nothing passes: the figure is the walk with all five tests)
//   filter <ms> <records>          a walk through the file under the applied cFilt3 of that count
//   ivtemp <ms>                    the grouped order IVTEMP built over every record
//   layout <ms> <pages>            the grouped list in IVTEMP order, draw log only (texts measured,
//                                  nothing painted), under evaluation 3 ("Artikel ohne Abgang"),
//                                  which takes 98 % of the records here: the longest list

#include <QApplication>
#include <QBuffer>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPdfWriter>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/listfixture.h"
#include "domain/evaluation/evaluation.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "evaluation/evallist.h"
#include "evaluation/extrafilter.h"
#include "lists/pagerun.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/print/printer.h"
#include "platform/print/space.h"
#include "platform/table/workarea.h"

using namespace korvan;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: evallist_bench FOLDER [RECORDS]\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const long records = argc > 2 ? std::atol(argv[2]) : 200000;
    fs::create_directories(folder);
    for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
    domain::settings::setINVNAME(Value(Bytes("Musterladen")));
    domain::settings::setINVWSYM(Value(Bytes("EUR")));
    domain::settings::setINVSTS1(Value(19.0, 0));
    domain::settings::setINVMINREND(Value(30.0, 0));
    domain::settings::setINVFOSSIL(Value(365.0, 0));
    bench::makeListFile(folder, records);
    db::Table& iv = *db::find(domain::stocktake::kStocktakingArea);
    const std::vector<Bytes> filters = domain::evaluation::fixedFilters(119, 1.3);
    domain::evaluation::resetState();

    domain::evaluation::activate(iv, 1, filters);
    domain::evaluation::Criteria criteria{padr(Bytes(), 13), padr(Bytes(), 13), padr(Bytes("1"), 13), padr(Bytes(), 13),
                                          10};
    {
        const auto t0 = bench::Clock::now();
        const domain::evaluation::CountResult r = domain::evaluation::countCriteria(iv, criteria);
        std::printf("count %lld %u %.2f\n", bench::msSince(t0), r.records, r.value.rounded(2).toDouble());
    }
    {
        const domain::evaluation::ApplyOutcome out = domain::evaluation::applyExtraFilter(
            iv, domain::evaluation::ADDFILT(criteria), domain::evaluation::FilterState::current());
        if (!out.applied()) {
            std::fprintf(stderr, "the extra filter was refused: %s\n", out.status.text.c_str());
            return 1;
        }
        const auto t0 = bench::Clock::now();
        uint32_t n = 0;
        for (iv.goTop(); !iv.eof(); iv.skip(1)) ++n;
        std::printf("filter %lld %u\n", bench::msSince(t0), n);
    }

    domain::evaluation::activate(iv, 3, filters);
    {
        const auto t0 = bench::Clock::now();
        if (!domain::evaluation::buildGroupedOrder(iv, folder)) {
            std::fprintf(stderr, "IVTEMP could not be built\n");
            return 1;
        }
        std::printf("ivtemp %lld\n", bench::msSince(t0));
    }

    print::setPrinterSource(std::make_shared<bench::NullSource>());
    {
        print::Printer printer("Layout");
        print::Space space(printer);
        evaluation::EvalListPrint p(iv, 3, true, false);
        lists::PageRun run(space, p.hooks, p.records, false, 100);
        const auto t0 = bench::Clock::now();
        run.printCopies(1);
        std::printf("layout %lld %d\n", bench::msSince(t0), run.page);
    }
    print::setPrinterSource(nullptr);
    db::closeAll();
    return 0;
}
