// Article pictures as the picture window and the picture import load them: BMP, GIF, JPEG, PNG
// through the bitmap loader (its size first, then at its own size and reduced for drawing), EMF
// through the vector converter (and drawn), and every kind through the import, which stores a JPEG.
//
// Input: one byte choosing the file's extension (BMP, GIF, JPG, PNG, EMF by its value modulo 5),
// then the file.

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <cstring>

#include "fuzz/support.h"
#include "pictures/imagseek.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/print/bitmap.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

const char* const kExtensions[] = {"BMP", "GIF", "JPG", "PNG", "EMF"};

std::string encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// A small EMF: header, a brush, a filled rectangle, the end.
std::string smallEmf() {
    std::string e;
    auto u32 = [&e](uint32_t v) {
        for (int i = 0; i < 4; ++i) e.push_back(char((v >> (8 * i)) & 0xFF));
    };
    u32(1), u32(108);
    u32(0), u32(0), u32(19), u32(9);                // bounds
    u32(0), u32(0), u32(625), u32(313);             // frame, 0.01 mm
    u32(0x464D4520), u32(0x10000), u32(0), u32(0);  // signature, version, size, records
    u32(2);                                         // handles, reserved
    u32(0), u32(0), u32(0);                         // description, palette
    u32(1024), u32(768), u32(320), u32(240);        // device
    u32(0), u32(0), u32(0), u32(320000), u32(240000);
    u32(39), u32(24), u32(1), u32(0), u32(0xFF), u32(0);  // brush 1
    u32(37), u32(12), u32(1);                             // select it
    u32(43), u32(24), u32(2), u32(2), u32(12), u32(7);    // rectangle
    u32(14), u32(20), u32(0), u32(16), u32(20);           // end
    const uint32_t size = uint32_t(e.size()), records = 5;
    std::memcpy(e.data() + 48, &size, 4);
    std::memcpy(e.data() + 52, &records, 4);
    return e;
}

void seeds(const fs::path& folder) {
    QImage image(7, 5, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 40, 128));
    writeFile(folder / "bmp", std::string(1, '\0') + encoded(image.convertToFormat(QImage::Format_RGB32), "BMP"));
    // A 1 x 1 GIF (Qt writes none).
    static const unsigned char gif[] = {'G', 'I',  'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 255,  0, 0, 0,   0,
                                        0,   0x2C, 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 1, 0, 0x3B};
    writeFile(folder / "gif", std::string(1, '\1') + std::string(reinterpret_cast<const char*>(gif), sizeof gif));
    // Found here: 49 bytes that state 1793 x 27648 pixels, once decoded at that size in full (0.7 s
    // and 200 MB each time); now refused before decoding.
    static const unsigned char stating[] = {
        'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x07, 0x00, 0x6C, 0x80, 0,    0,    0,    0,   0,    0xFF,
        0xFF, 0xFF, 0x21, 0xF9, 0x04, 0,    0,    0,    0,    0,    0x2C, 0,    0,    0,    0,   0x01, 0x07,
        0x00, 0x6C, 0,    0x02, 0x08, 0x84, 0x8F, 0xA9, 0xCB, 0xED, 0x0F, 0xA3, 0x9C, 0x00, 0x3B};
    static_assert(sizeof stating == 49);
    writeFile(folder / "gif-stating-1793x27648",
              std::string(1, '\1') + std::string(reinterpret_cast<const char*>(stating), sizeof stating));
    // A BMP whose header states 3000 x 3000 pixels of 24 bits in a file of 1 KB: refused before
    // decoding.
    std::string bmp = encoded(image.convertToFormat(QImage::Format_RGB32), "BMP");
    for (int at : {18, 22}) bmp[std::size_t(at)] = char(0xB8), bmp[std::size_t(at) + 1] = char(0x0B);
    bmp.resize(1024, '\0');
    writeFile(folder / "bmp-stating-3000x3000", std::string(1, '\0') + bmp);
    writeFile(folder / "jpg", std::string(1, '\2') + encoded(image.convertToFormat(QImage::Format_RGB32), "JPEG"));
    writeFile(folder / "png", std::string(1, '\3') + encoded(image, "PNG"));
    writeFile(folder / "emf", std::string(1, '\4') + smallEmf());
    // Binary PPM, PGM and PBM (the format is told by the content, whatever the name), with
    // comments between the numbers of their headers.
    const auto commented = [](std::string file, const std::string& comment) {
        file.insert(3, comment);  // behind the magic (P4, P5, P6) and its line end
        return std::string(1, '\0') + file;
    };
    writeFile(folder / "ppm", commented(encoded(image.convertToFormat(QImage::Format_RGB32), "PPM"), "# Kommentar\n"));
    writeFile(folder / "pgm",
              commented(encoded(image.convertToFormat(QImage::Format_Grayscale8), "PGM"), "#\n\t#\r\n"));
    writeFile(folder / "pbm", commented(encoded(image.convertToFormat(QImage::Format_Mono), "PBM"), "# 1 Bit\n"));
    writeFile(folder / "pgm-16", std::string(1, '\0') + "P5 7#c\n5 65535\n" + std::string(7 * 5 * 2, '\x7f'));
    // A comment that put the numbers beyond the first 64 bytes of the header hid a size of
    // 2000 x 1500 from the check of the bytes an uncompressed picture needs.
    writeFile(folder / "ppm-stating-2000x1500", std::string(1, '\0') + "P6\n# " + std::string(80, 'c') +
                                                    "\n2000 1500\n255\n" + std::string(1024, '\x40'));
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    reset();
    const std::string ext = kExtensions[data[0] % 5];
    const std::string path = writeFile(dataFolder() / ("BILD." + ext), asText(data + 1, size - 1)).string();
    try {
        print::forgetKeptPicture();
        (void)print::pictureSize(path);
        (void)print::loadPicture(path);
        (void)print::loadPictureFor(path, [](QSize own) { return own.boundedTo(QSize(160, 120)); });
        print::forgetKeptPicture();
        if (ext == "EMF") {
            if (const auto v = pictures::loadVectorPicture(path)) {
                QImage canvas(64, 48, QImage::Format_RGB32);
                canvas.fill(Qt::white);
                QPainter p(&canvas);
                pictures::drawVectorPicture(p, *v, canvas.size(), true);
            }
        }
        fs::create_directories(startFolder() / "bilder");
        (void)pictures::importPicture(path, utf8ToCp850((startFolder() / "bilder").u8string()), "IMPORT",
                                      [](const Bytes&) { return true; });
    } catch (const BreakException&) {
    }
    return 0;
}
