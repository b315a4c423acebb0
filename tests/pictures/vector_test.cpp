// EMF pictures in the import preview: a small EMF file built byte by byte (a red rectangle on a
// 100 x 50 picture) is converted, placed where a bitmap of its size would go, and its pixels are
// checked; damaged files must be refused instead of drawn.
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "pictures/imagseek.h"

namespace korvan::pictures {
namespace {

namespace fs = std::filesystem;

// Little-endian record writer.
struct Emf {
    std::string bytes;
    int records = 0;

    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(char((v >> (8 * i)) & 0xFF));
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void u16(uint16_t v) {
        bytes.push_back(char(v & 0xFF));
        bytes.push_back(char(v >> 8));
    }
    void rect(int l, int t, int r, int b) { i32(l), i32(t), i32(r), i32(b); }
    void record(uint32_t type, uint32_t size) {
        u32(type);
        u32(size);
        ++records;
    }
};

constexpr uint32_t kRed = 0x000000FF;  // COLORREF 0x00BBGGRR

// A 100 x 50 pixel picture (bounds 0,0-99,49; 1024 x 768 pixel device of 320 x 240 mm, so the
// frame is 100 x 50 pixels in 0.01 mm) with a red filled rectangle from (20,10) to (60,40).
std::string redRectangleEmf() {
    Emf e;
    // EMR_HEADER with the pixel format and micrometre fields: 108 bytes.
    e.record(1, 108);
    e.rect(0, 0, 99, 49);                                // bounds, device units, inclusive
    e.rect(0, 0, 100 * 32000 / 1024, 50 * 24000 / 768);  // frame, 0.01 mm
    e.u32(0x464D4520);                                   // " EMF"
    e.u32(0x10000);                                      // version
    e.u32(0);                                            // file size, patched below
    e.u32(0);                                            // record count, patched below
    e.u16(3);                                            // handles: the table's slot 0 + brush + pen
    e.u16(0);
    e.u32(0), e.u32(0);            // no description
    e.u32(0);                      // no palette
    e.i32(1024), e.i32(768);       // device, pixels
    e.i32(320), e.i32(240);        // device, millimetres
    e.u32(0), e.u32(0), e.u32(0);  // no pixel format, not OpenGL
    e.i32(320000), e.i32(240000);  // device, micrometres
    // EMR_CREATEBRUSHINDIRECT 1: solid red.
    e.record(39, 24);
    e.u32(1), e.u32(0), e.u32(kRed), e.u32(0);
    // EMR_CREATEPEN 2: solid red, 1 pixel.
    e.record(38, 28);
    e.u32(2), e.u32(0), e.i32(1), e.i32(0), e.u32(kRed);
    // EMR_SELECTOBJECT brush, pen.
    e.record(37, 12);
    e.u32(1);
    e.record(37, 12);
    e.u32(2);
    // EMR_RECTANGLE.
    e.record(43, 24);
    e.rect(20, 10, 60, 40);
    // EMR_EOF.
    e.record(14, 20);
    e.u32(0), e.u32(16), e.u32(20);
    auto patch = [&e](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) e.bytes[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    patch(48, uint32_t(e.bytes.size()));
    patch(52, uint32_t(e.records));
    return e.bytes;
}

class VectorPictures : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vectorPicturesDrawn()) GTEST_SKIP() << "built without the EMF converter or Qt's SVG module";
        dir_ = fs::temp_directory_path() / ("korvan-emf-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        const fs::path f = dir_ / name;
        std::ofstream(f, std::ios::binary) << bytes;
        return f.string();
    }
    fs::path dir_;
};

bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }

TEST_F(VectorPictures, RectangleDrawnAtThePlaceOfABitmapOfItsSize) {
    const auto v = loadVectorPicture(write("rect.emf", redRectangleEmf()));
    ASSERT_TRUE(v.has_value());
    // The converter measures the bounds from corner to corner, one less than the inclusive count.
    EXPECT_EQ(v->size, QSize(99, 49)) << v->svg.toStdString();

    // Canvas 202 x 102: the area is 200 x 100. Scaled, the picture takes the full width from
    // (1,1.5), 200/99 canvas pixels per picture pixel; at natural size it stands 1:1 in the
    // middle, from (51.5,26.5).
    const struct {
        bool autoScale;
        double x0, y0, scale;
    } modes[] = {{true, 1, 1.5, 200.0 / 99}, {false, 51.5, 26.5, 1}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.autoScale ? "scaled" : "natural size");
        QImage canvas(202, 102, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        {
            QPainter p(&canvas);
            drawVectorPicture(p, *v, canvas.size(), m.autoScale);
        }
        auto at = [&](double px, double py) {
            return canvas.pixel(int(m.x0 + px * m.scale), int(m.y0 + py * m.scale));
        };
        // Inside the rectangle, near each corner and in the middle.
        for (auto [px, py] : {std::pair{22.5, 12.5}, {57.5, 12.5}, {22.5, 37.5}, {57.5, 37.5}, {40.0, 25.0}})
            EXPECT_TRUE(isRed(at(px, py))) << "inside at " << px << "," << py << ": " << std::hex << at(px, py);
        // Picture pixels around it and the canvas outside the picture stay unpainted.
        for (auto [px, py] : {std::pair{17.5, 25.0}, {63.5, 25.0}, {40.0, 7.5}, {40.0, 43.5}, {5.0, 5.0}, {95.0, 45.0}})
            EXPECT_FALSE(isRed(at(px, py))) << "outside at " << px << "," << py;
        if (!m.autoScale) {
            EXPECT_EQ(canvas.pixel(45, 50), qRgb(255, 255, 255));
            EXPECT_EQ(canvas.pixel(160, 50), qRgb(255, 255, 255));
            EXPECT_EQ(canvas.pixel(100, 20), qRgb(255, 255, 255));
            EXPECT_EQ(canvas.pixel(100, 82), qRgb(255, 255, 255));
        }
        int red = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) red += isRed(canvas.pixel(x, y));
        // 41 x 31 picture pixels, give or take the outline's half pixel on each side.
        const double expected = 41.0 * 31 * m.scale * m.scale;
        EXPECT_NEAR(red, expected, expected * 0.15);
    }
}

TEST_F(VectorPictures, DamagedFilesRefused) {
    const std::string good = redRectangleEmf();
    std::string badSignature = good;
    badSignature[40] = 'X';
    std::string cutInRecord = good.substr(0, 108 + 24 + 10);
    std::string oversizedRecord = good;
    oversizedRecord[108 + 4] = char(0xF0), oversizedRecord[108 + 5] = char(0xFF);  // brush record claims 65520 bytes
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.emf", ""},        {"header-only-half.emf", good.substr(0, 60)}, {"signature.emf", badSignature},
        {"cut.emf", cutInRecord}, {"oversized.emf", oversizedRecord},           {"text.emf", std::string(300, 'A')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(loadVectorPicture(write(c.name, c.bytes)).has_value());
    }
    EXPECT_FALSE(loadVectorPicture((dir_ / "missing.emf").string()).has_value());
}

// The converter reads what the header's offsets and sizes say without looking at the data's end:
// a header whose description or pixel format lies outside the header record, or that claims more
// bytes than the file has, is refused as a picture that cannot be drawn.
TEST_F(VectorPictures, HeaderOffsetsAndSizesOutsideTheDataRefused) {
    const std::string good = redRectangleEmf();
    auto with = [&good](std::initializer_list<std::pair<std::size_t, uint32_t>> fields) {
        std::string bytes = good;
        for (auto [at, v] : fields)
            for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
        return bytes;
    };
    const uint32_t size = uint32_t(good.size());
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"description past the end", with({{60, 8}, {64, size + 64}})},
        {"description at the end", with({{60, 8}, {64, size}})},
        {"description running past the header", with({{60, 8}, {64, 100}})},
        {"description of two thousand million characters", with({{60, 0x7FFFFFFF}, {64, 88}})},
        {"description inside the fixed fields", with({{60, 2}, {64, 8}})},
        {"pixel format past the end", with({{88, 40}, {92, size + 4}})},
        {"header record longer than the file", with({{4, size + 8}})},
        {"header record shorter than its fields", with({{4, 60}})},
        {"file size beyond the data", with({{48, size + 4096}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(loadVectorPicture(write("bad.emf", c.bytes)).has_value());
    }
    // A description inside the header record is fine.
    EXPECT_TRUE(loadVectorPicture(write("described.emf", with({{60, 4}, {64, 100}}))).has_value());
}

}  // namespace
}  // namespace korvan::pictures
