// lists_bench FOLDER [RECORDS]: the stock lists over a stocktaking file of RECORDS records (default
// 200000) made in FOLDER, with product groups, suppliers, 5 % negative stock and 10 % of the records
// without supplier. Prints one line per figure:
//   count <ms> <records> <value>   the dialog's count of list 1
//   layout <ms> <pages>            list 1 by product group with stock-less articles, draw log only
//                                  (texts measured, nothing painted)
//   list8 <ms> <pages>             the list by supplier (its order built), draw log only
//   pdf <ms> <pages> <bytes>       list 1 written as a PDF file

#include <QApplication>
#include <QPaintEngine>
#include <QPaintDevice>
#include <QPdfWriter>
#include <QBuffer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/fixtures.h"
#include "lists/pagerun.h"
#include "lists/stocklists.h"
#include "platform/core/number.h"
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

// One copy of the list on the printer; answers the pages.
int printOnce(db::Table& iv, const lists::StockChoices& c, const fs::path& folder, print::Space& space) {
    lists::StockListPrint p(iv, c, folder, folder);
    // The log is written for every drawing call; the bench keeps only its latest part in memory.
    p.hooks.afterNext = [&space](lists::PageRun&) {
        if (space.log().size() > 200000) space.clearLog();
    };
    lists::PageRun run(space, p.hooks, p.records, true, 100);
    run.printCopies(1);
    return run.page;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: lists_bench FOLDER [RECORDS]\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const long records = argc > 2 ? std::atol(argv[2]) : 200000;
    fs::create_directories(folder);
    for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
    settings::setINVNAME(Value(Bytes("Musterladen")));
    settings::setINVWSYM(Value(Bytes("EUR")));
    settings::setINVSTS1(Value(19.0, 0));
    settings::setINVSTS2(Value(7.0, 0));
    settings::setINVCFILTER(Value(Bytes()));
    makeFile(folder, records);
    db::Table& iv = *db::find(stocktake::kStocktakingArea);

    {
        const auto t0 = bench::Clock::now();
        const lists::CountOutcome out = lists::countSelection(iv, lists::StockChoices::forList(1));
        std::printf("count %lld %d %.2f\n", bench::msSince(t0), out.records, out.value);
    }

    print::setPrinterSource(std::make_shared<NullSource>());
    {
        print::Printer printer("Layout");
        print::Space space(printer);
        lists::StockChoices c = lists::StockChoices::forList(1);
        c.wgsp = true;
        c.lobest = true;
        const auto t0 = bench::Clock::now();
        const int pages = printOnce(iv, c, folder, space);
        std::printf("layout %lld %d\n", bench::msSince(t0), pages);
    }
    {
        print::Printer printer("Layout");
        print::Space space(printer);
        lists::StockChoices c = lists::StockChoices::forList(8);
        const auto t0 = bench::Clock::now();
        const int pages = printOnce(iv, c, folder, space);
        std::printf("list8 %lld %d\n", bench::msSince(t0), pages);
    }

    const fs::path pdfFolder = folder / "pdf";
    fs::create_directories(pdfFolder);
    print::setPrinterSource(print::pdfFolderSource(pdfFolder, {"Laser"}, "Laser"));
    {
        print::Printer printer("Laser");
        print::Space space(printer);
        const auto t0 = bench::Clock::now();
        const int pages = printOnce(iv, lists::StockChoices::forList(1), folder, space);
        const long long ms = bench::msSince(t0);
        uintmax_t bytes = 0;
        for (const auto& e : fs::directory_iterator(pdfFolder)) bytes += e.file_size();
        std::printf("pdf %lld %d %ju\n", ms, pages, bytes);
    }
    print::setPrinterSource(nullptr);
    db::closeAll();
    return 0;
}
