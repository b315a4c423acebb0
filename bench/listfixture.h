/*
 * Gives the list benchmarks a print device whose pages take layout but draw nothing, and a
 * generated stocktaking file. The device metrics come from a PDF writer on an in-memory buffer, so
 * text is measured at 1200 dpi on A4. Jobs paint onto NullPage through NullEngine, which discards
 * every draw call. makeListFile fills the table with values from a fixed-seed generator, so each
 * run produces the same data. It then reopens the table in its work area and attaches the orders,
 * exiting the process on any failure.
 */
#pragma once
// What the list benchmarks share: a printer that lays pages out and keeps nothing (the texts are
// measured, nothing is painted), and a stocktaking file of many records with product groups,
// suppliers, stock (5 % negative) and prices, opened with its eight orders attached.

#include <QBuffer>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPdfWriter>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/fixtures.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/number.h"
#include "platform/print/printer.h"
#include "platform/table/workarea.h"

namespace korvan::bench {

// A page that keeps nothing: the painter lays its texts out, the engine draws nothing.
class NullEngine : public QPaintEngine {
public:
    // Claims every feature, so the painter does not fall back to emulating any of them before
    // calling the empty draw methods.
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
    // The sizes are 200 by 287 mm, which is A4 less 5 mm on each side, at 1200 dpi. Width is 200 *
    // 1200 * 10 / 254 = 9448 dots and height is 287 * 12000 / 254 = 13559, both truncated by
    // integer division.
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
    // Mutable because paintEngine() is const but must hand out a non-const engine.
    mutable NullEngine engine_;
};

class NullJob : public print::Job {
public:
    QPaintDevice& device() override { return page_; }
    // Page breaks and the end of the job always succeed, and painted() reports that nothing was
    // drawn.
    bool newPage() override { return true; }
    bool finish() override { return true; }
    bool painted() const override { return false; }

private:
    NullPage page_;
};

class NullDevice : public print::Device {
public:
    // metrics_ writes into sink_, an in-memory buffer, so measuring text never touches a file. Its
    // page is A4 portrait at 1200 dpi with 5 mm margins.
    NullDevice() : metrics_(&sink_) {
        metrics_.setResolution(1200);
        metrics_.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(5, 5, 5, 5),
                                           QPageLayout::Millimeter));
    }
    Bytes name() const override { return "Layout"; }
    // Read as tenths of a millimetre, these match A4 (2100 by 2970) with the same 5 mm margins set
    // on metrics_.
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
    // Every printer name opens a new NullDevice.
    std::unique_ptr<print::Device> open(const Bytes&) override { return std::make_unique<NullDevice>(); }
};

inline void makeListFile(const std::filesystem::path& folder, long records) {
    auto t = newStocktakingFile(folder);
    if (!t) {
        std::fprintf(stderr, "cannot create the stocktaking file in %s\n", folder.string().c_str());
        std::exit(1);
    }
    const int fArtnum = t->fieldPos("ARTNUM"), fArtbez = t->fieldPos("ARTBEZ"), fWgrupp = t->fieldPos("WGRUPP"),
              fLiferant = t->fieldPos("LIFERANT"), fIvstk = t->fieldPos("IVSTK"), fEkpr = t->fieldPos("EKPR"),
              fPreis = t->fieldPos("PREIS"), fZuga = t->fieldPos("ZUGA");
    unsigned seed = 12345;
    // A linear congruential generator on unsigned arithmetic, which wraps modulo 2^32. Shifting
    // out the low 8 bits avoids their short cycles before reducing modulo n.
    auto rnd = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (long i = 0; i < records; ++i) {
        t->appendBlank();
        t->putText(fArtnum, strzero(double(i + 1), 8));
        t->putText(fArtbez, "Artikel " + std::to_string(rnd(100000)));
        t->putText(fWgrupp, "WG" + strzero(double(rnd(40)), 2));
        // One record in ten (i % 10 == 3) gets no supplier.
        if (i % 10 != 3) t->putText(fLiferant, "Lieferant " + strzero(double(rnd(50)), 2));
        // One record in twenty (i % 20 == 7) gets negative stock from -1 to -5. The others get 0
        // to 49.
        const double stock = i % 20 == 7 ? -double(1 + rnd(5)) : double(rnd(50));
        t->putNum(fIvstk, stock);
        t->putNum(fZuga, double(rnd(50)));
        // Purchase prices run from 0.01 to 99.99 and sale prices from 0.01 to 199.99, in steps of
        // one hundredth.
        t->putNum(fEkpr, double(1 + rnd(9999)) / 100);
        t->putNum(fPreis, double(1 + rnd(19999)) / 100);
    }
    t->commit();
    // Releases the table opened by newStocktakingFile before the work area asks for exclusive use
    // of the same file.
    t.reset();
    if (!db::open(domain::stocktake::kStocktakingArea, folder / domain::stocktake::kStocktakingFile, "IV",
                  db::Share::Exclusive)) {
        std::fprintf(stderr, "cannot open the stocktaking file\n");
        std::exit(1);
    }
    db::Table& iv = *db::find(domain::stocktake::kStocktakingArea);
    // The orders are built first and the returned objects dropped. Attaching them to the work-area
    // table must come after this build.
    auto orders = domain::stocktake::buildStocktakingOrders(iv, folder);
    orders.clear();
    if (!domain::stocktake::attachStocktakingOrders(iv, folder)) {
        std::fprintf(stderr, "cannot attach the orders\n");
        std::exit(1);
    }
}

}  // namespace korvan::bench
