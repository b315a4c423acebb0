// Vector pictures for the preview: EMF files are turned into SVG and drawn through Qt's SVG
// renderer when both libraries were found at build time; MET files have no decoder here.
#include <QPainter>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "pictures/imagseek.h"
#include "platform/core/text.h"

#ifndef KORVAN_HAVE_EMF2SVG
#define KORVAN_HAVE_EMF2SVG 0
#endif

#if KORVAN_HAVE_EMF2SVG
#include <QSvgRenderer>
extern "C" {
#include <emf2svg.h>
}
#endif

namespace korvan::pictures {

namespace {
constexpr std::size_t kVectorFileLimit = 64u << 20;  // bytes
}

bool vectorPicturesDrawn() { return KORVAN_HAVE_EMF2SVG != 0; }

std::optional<VectorPicture> loadVectorPicture(const std::string& hostPath) {
#if KORVAN_HAVE_EMF2SVG
    if (upper(hostPath).find(".EMF") == Bytes::npos) return std::nullopt;
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        data.append(buffer, std::size_t(in.gcount()));
        if (data.size() > kVectorFileLimit) return std::nullopt;
    }
    if (data.size() < 88) return std::nullopt;  // shorter than an EMF header
    // The converter does not check what it reads: the first record must be the header (type 1)
    // carrying the " EMF" signature.
    auto le32 = [&data](std::size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(data[at + std::size_t(i)]);
        return v;
    };
    if (le32(0) != 1 || le32(40) != 0x464D4520) return std::nullopt;
    auto* options = static_cast<generatorOptions*>(std::calloc(1, sizeof(generatorOptions)));
    if (!options) return std::nullopt;
    options->nameSpace = const_cast<char*>("svg");
    options->svgDelimiter = true;
    char* out = nullptr;
    size_t outLength = 0;
    emf2svg(data.data(), data.size(), &out, &outLength, options);
    std::free(options);
    if (!out) return std::nullopt;
    VectorPicture v;
    v.svg = QByteArray(out, qsizetype(outLength));
    std::free(out);
    QSvgRenderer renderer(v.svg);
    if (v.svg.isEmpty() || !renderer.isValid()) return std::nullopt;
    v.size = renderer.defaultSize();
    if (v.size.width() <= 0 || v.size.height() <= 0) return std::nullopt;
    return v;
#else
    (void)hostPath;
    (void)kVectorFileLimit;
    return std::nullopt;
#endif
}

void drawVectorPicture(QPainter& p, const VectorPicture& v, QSize canvas, bool autoScale) {
#if KORVAN_HAVE_EMF2SVG
    // Placed as a bitmap of its own size would be: fitted keeping its proportions, or 1:1.
    const TargetRect t = previewTarget(v.size, canvas, autoScale);
    QSvgRenderer renderer(v.svg);
    renderer.render(&p, QRectF(t.left, canvas.height() - 1 - t.top, t.right - t.left + 1, t.top - t.bottom + 1));
#else
    (void)p, (void)v, (void)canvas, (void)autoScale;
#endif
}

}  // namespace korvan::pictures
