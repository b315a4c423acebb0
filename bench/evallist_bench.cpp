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

#include "bench/fixtures.h"
#include "evaluation/evallist.h"
#include "evaluation/evaluation.h"
#include "evaluation/extrafilter.h"
#include "lists/pagerun.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/print/printer.h"
#include "platform/print/space.h"
#include "platform/table/workarea.h"
#include "settings/settings.h"
#include "stocktake/stocktakinglayout.h"

using namespace korvan;
namespace fs = std::filesystem;

namespace {

// A page that keeps nothing: the painter lays its texts out, the engine draws nothing.
class NullEngine : public QPaintEngine {
public:
    NullEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF&, const QTextItem&) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    Type type() const override { return QPaintEngine::User; }
};

class NullPage : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return 200 * 1200 * 10 / 254;
        case PdmHeight: return 287 * 1200 * 10 / 254;
        case PdmWidthMM: return 200;
        case PdmHeightMM: return 287;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 1200;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    mutable NullEngine engine_;
};

class NullJob : public print::Job {
public:
    QPaintDevice& device() override { return page_; }
    bool newPage() override { return true; }
    bool finish() override { return true; }
    bool painted() const override { return false; }

private:
    NullPage page_;
};

class NullDevice : public print::Device {
public:
    NullDevice() : metrics_(&sink_) {
        metrics_.setResolution(1200);
        metrics_.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(5, 5, 5, 5),
                                           QPageLayout::Millimeter));
    }
    Bytes name() const override { return "Layout"; }
    print::PaperSize paperSize() const override { return {2100, 2970, 50, 50, 2050, 2920}; }
    QPaintDevice& metrics() override { return metrics_; }
    std::unique_ptr<print::Job> start(const Bytes&) override { return std::make_unique<NullJob>(); }

private:
    QBuffer sink_;
    QPdfWriter metrics_;
};

class NullSource : public print::PrinterSource {
public:
    std::vector<Bytes> names() override { return {"Layout"}; }
    Bytes defaultName() override { return "Layout"; }
    std::unique_ptr<print::Device> open(const Bytes&) override { return std::make_unique<NullDevice>(); }
};

void makeFile(const fs::path& folder, long records) {
    auto t = bench::newStocktakingFile(folder);
    if (!t) {
        std::fprintf(stderr, "cannot create the stocktaking file in %s\n", folder.string().c_str());
        std::exit(1);
    }
    const int fArtnum = t->fieldPos("ARTNUM"), fArtbez = t->fieldPos("ARTBEZ"), fWgrupp = t->fieldPos("WGRUPP"),
              fLiferant = t->fieldPos("LIFERANT"), fIvstk = t->fieldPos("IVSTK"), fEkpr = t->fieldPos("EKPR"),
              fPreis = t->fieldPos("PREIS"), fZuga = t->fieldPos("ZUGA");
    unsigned seed = 12345;
    auto rnd = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (long i = 0; i < records; ++i) {
        t->appendBlank();
        t->putText(fArtnum, strzero(double(i + 1), 8));
        t->putText(fArtbez, "Artikel " + std::to_string(rnd(100000)));
        t->putText(fWgrupp, "WG" + strzero(double(rnd(40)), 2));
        if (i % 10 != 3) t->putText(fLiferant, "Lieferant " + strzero(double(rnd(50)), 2));
        const double stock = i % 20 == 7 ? -double(1 + rnd(5)) : double(rnd(50));
        t->putNum(fIvstk, stock);
        t->putNum(fZuga, double(rnd(50)));
        t->putNum(fEkpr, double(1 + rnd(9999)) / 100);
        t->putNum(fPreis, double(1 + rnd(19999)) / 100);
    }
    t->commit();
    t.reset();
    if (!db::use(stocktake::kStocktakingArea, folder / stocktake::kStocktakingFile, "IV", db::Share::Exclusive)) {
        std::fprintf(stderr, "cannot open the stocktaking file\n");
        std::exit(1);
    }
    db::Table& iv = *db::find(stocktake::kStocktakingArea);
    auto orders = stocktake::buildStocktakingOrders(iv, folder);
    orders.clear();
    if (!stocktake::attachStocktakingOrders(iv, folder)) {
        std::fprintf(stderr, "cannot attach the orders\n");
        std::exit(1);
    }
}

}  // namespace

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
    settings::setINVNAME(Value(Bytes("Musterladen")));
    settings::setINVWSYM(Value(Bytes("EUR")));
    settings::setINVSTS1(Value(19.0, 0));
    settings::setINVMINREND(Value(30.0, 0));
    settings::setINVFOSSIL(Value(365.0, 0));
    makeFile(folder, records);
    db::Table& iv = *db::find(stocktake::kStocktakingArea);
    const std::vector<Bytes> filters = evaluation::fixedFilters(119, 1.3);
    evaluation::resetState();

    evaluation::activate(iv, 1, filters);
    evaluation::Criteria criteria{padr(Bytes(), 13), padr(Bytes(), 13), padr(Bytes("1"), 13), padr(Bytes(), 13), 10};
    {
        const auto t0 = bench::Clock::now();
        const evaluation::CountResult r = evaluation::countCriteria(iv, criteria);
        std::printf("count %lld %u %.2f\n", bench::msSince(t0), r.records, r.value);
    }
    {
        const evaluation::ApplyOutcome out =
            evaluation::applyExtraFilter(iv, evaluation::ADDFILT(criteria), evaluation::FilterState::current());
        if (!out.applied) {
            std::fprintf(stderr, "the extra filter was refused: %s\n", out.error.description.c_str());
            return 1;
        }
        const auto t0 = bench::Clock::now();
        uint32_t n = 0;
        for (iv.goTop(); !iv.eof(); iv.skip(1)) ++n;
        std::printf("filter %lld %u\n", bench::msSince(t0), n);
    }

    evaluation::activate(iv, 3, filters);
    {
        const auto t0 = bench::Clock::now();
        if (!evaluation::buildGroupedOrder(iv, folder)) {
            std::fprintf(stderr, "IVTEMP could not be built\n");
            return 1;
        }
        std::printf("ivtemp %lld\n", bench::msSince(t0));
    }

    print::setPrinterSource(std::make_shared<NullSource>());
    {
        print::Printer printer("Layout");
        print::Space space(printer);
        evaluation::EvalListPrint p(iv, 3, true, false);
        // The log is written for every drawing call; the bench keeps only its latest part.
        auto grouping = p.hooks.afterNext;
        p.hooks.afterNext = [&space, grouping](lists::PageRun& r) {
            if (grouping) grouping(r);
            if (space.log().size() > 200000) space.clearLog();
        };
        lists::PageRun run(space, p.hooks, p.records, false, 100);
        const auto t0 = bench::Clock::now();
        run.printCopies(1);
        std::printf("layout %lld %d\n", bench::msSince(t0), run.page);
    }
    print::setPrinterSource(nullptr);
    db::closeAll();
    return 0;
}
