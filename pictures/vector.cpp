// Vector pictures for the preview: EMF files are turned into SVG and drawn through Qt's SVG
// renderer when both libraries were found at build time; MET files have no decoder here.
#include <QPainter>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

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

#if KORVAN_HAVE_EMF2SVG
uint32_t le32(std::string_view data, std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(data[at + std::size_t(i)]);
    return v;
}

// Whether an EMF file holds together as far as the converter trusts it: the converter reads what
// the header's offsets and sizes and each record's size say without checking them against the
// data. The first record must be the header (type 1) with the " EMF" signature; every offset and
// size in the header lies inside the header record, the header record inside the data, and the
// file size it gives within the data; the records follow each other to the end-of-file record
// (type 14), each at least 8 bytes, a multiple of 4, and inside the data.
bool emfHoldsTogether(std::string_view data) {
    constexpr uint32_t kHeaderBase = 88;  // the header without its optional extensions
    if (data.size() < kHeaderBase) return false;
    if (le32(data, 0) != 1 || le32(data, 40) != 0x464D4520) return false;
    const uint64_t headerSize = le32(data, 4);
    if (headerSize < kHeaderBase || headerSize % 4 != 0 || headerSize > data.size()) return false;
    if (uint64_t(le32(data, 48)) > data.size() || le32(data, 48) < headerSize) return false;
    // A block of the header record: nothing or inside the record, after the fixed fields.
    auto inside = [headerSize](uint64_t offset, uint64_t bytes) {
        if (bytes == 0 && offset == 0) return true;
        return offset >= kHeaderBase && offset <= headerSize && bytes <= headerSize - offset;
    };
    const uint64_t descriptionChars = le32(data, 60);
    if (!inside(le32(data, 64), descriptionChars * 2)) return false;
    if (descriptionChars > 0 && le32(data, 64) == 0) return false;
    if (headerSize >= 100 && !inside(le32(data, 92), le32(data, 88))) return false;
    if (headerSize >= 100 && le32(data, 88) > 0 && le32(data, 92) == 0) return false;
    // The records up to the end-of-file record.
    for (uint64_t at = headerSize;;) {
        if (at + 8 > data.size()) return false;
        const uint32_t type = le32(data, std::size_t(at));
        const uint64_t size = le32(data, std::size_t(at + 4));
        if (size < 8 || size % 4 != 0 || size > data.size() - at) return false;
        if (type == 14) return true;
        at += size;
    }
}
#endif
}  // namespace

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
    // The converter does not check what it reads: the header and the record sizes are checked here.
    if (!emfHoldsTogether(data)) return std::nullopt;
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
