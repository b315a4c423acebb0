// Which file a picture name finds, and what the loader makes of what it finds.
#include <QImageReader>

#include "pictures/fixture.h"
#include "pictures/imagseek.h"
#include "pictures/pictures.h"
#include "platform/core/codepage.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/print/bitmap.h"

namespace korvan::pictures::testing {
namespace {

class FindPicture : public PictureFolder {
protected:
    Bytes folder() const { return padr(utf8ToCp850(pics.u8string()), 80); }
};

TEST_F(FindPicture, OutcomeForEveryKindOfName) {
    writePicture(pics / "4711.jpg", 40, 30);
    writePicture(pics / "x.jpg", 20, 10);
    writePicture(pics / "LOWER.JPG", 24, 12);
    writePicture(pics / u8"grün.png", 12, 12, "PNG");
    writeBytes(pics / "random.jpg", std::string(3000, '\x5a'));
    writeClaimingPng(pics / "huge.png", 100000, 100000);
    fs::create_directories(pics / "folder.jpg");
    fs::create_directories(root / "outside");
    writePicture(root / "outside.jpg", 10, 10);
    const struct {
        const char* name;
        Lookup outcome;
        const char* file;  // the base name looked for
    } cases[] = {
        {"4711.jpg                      ", Lookup::Found, "4711.jpg"},
        {"", Lookup::NoName, ""},
        {"                              ", Lookup::NoName, ""},
        {"0815.jpg", Lookup::Missing, "0815.jpg"},
        {"random.jpg", Lookup::Damaged, "random.jpg"},
        {"huge.png", Lookup::Damaged, "huge.png"},
        {"folder.jpg", Lookup::Missing, "folder.jpg"},
        {"*.jpg", Lookup::Missing, "*.jpg"},  // no wildcards
        {"4711.jp?", Lookup::Missing, "4711.jp?"},
        {"..\\x.jpg", Lookup::Found, "x.jpg"},  // the folder's x.jpg, not one above
        {"../outside.jpg", Lookup::Missing, "outside.jpg"},
        {"..", Lookup::NoName, ""},
        {"C:\\x.jpg", Lookup::Found, "x.jpg"},
        {"lower.jpg", Lookup::Found, "lower.jpg"},      // names copied from Windows keep their case
        {"gr\x81n.png", Lookup::Found, "gr\x81n.png"},  // code page 850 in the record
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureFile f = findPicture(folder(), c.name);
        EXPECT_EQ(f.outcome, c.outcome);
        EXPECT_EQ(f.name, c.file);
        if (c.outcome == Lookup::Found) {
            EXPECT_EQ(fs::path(f.hostPath).parent_path(), pics);
            EXPECT_EQ(f.shownPath, utf8ToCp850(fs::path(f.hostPath).u8string())) << "shown as the disk has it";
        }
    }
    EXPECT_EQ(findPicture(folder(), "4711.jpg").size, QSize(40, 30));
    EXPECT_EQ(findPicture(Bytes(60, ' '), "4711.jpg").outcome, Lookup::Missing);  // no folder set
}

TEST_F(FindPicture, DecodedForTheDrawnSizeAndDamagedWhenItDoesNotDecode) {
    writePicture(pics / "big.jpg", 1600, 1200);
    const PictureFile f = findPicture(folder(), "big.jpg", [](QSize) { return QSize(400, 300); });
    ASSERT_EQ(f.outcome, Lookup::Found);
    EXPECT_EQ(f.size, QSize(1600, 1200));
    EXPECT_EQ(f.image.size(), QSize(400, 300));  // a JPEG reduced by 1/4 while decoding

    // A JPEG cut after its header: whatever the decoder makes of it, nothing breaks, and a size
    // it reports is the header's.
    std::string whole = readWholeFile(pics / "big.jpg");
    writeBytes(pics / "cut.jpg", whole.substr(0, whole.size() / 3));
    const PictureFile cut = findPicture(folder(), "cut.jpg", [](QSize) { return QSize(400, 300); });
    if (cut.outcome == Lookup::Found) EXPECT_EQ(cut.size, QSize(1600, 1200));
    else EXPECT_EQ(cut.outcome, Lookup::Damaged);
    writeBytes(pics / "head.jpg", whole.substr(0, 20));
    EXPECT_EQ(findPicture(folder(), "head.jpg", [](QSize) { return QSize(16, 16); }).outcome, Lookup::Damaged);
    writeClaimingPng(pics / "huge.png", 100000, 100000);
    EXPECT_EQ(findPicture(folder(), "huge.png", [](QSize) { return QSize(16, 16); }).outcome, Lookup::Damaged);
    writeClaimingPng(pics / "wide.png", 200000, 400);  // 80 megapixels claimed, nothing behind
    EXPECT_EQ(findPicture(folder(), "wide.png", [](QSize) { return QSize(16, 16); }).outcome, Lookup::Damaged);
}

// A file may state no more pixels than its bytes can hold. A GIF of 49 bytes stating 1793 x 27648
// (49.6 megapixels, less than a 50-megapixel camera's picture) was decoded at that size in full,
// 0.7 s and 200 MB for every display and import; so was a JPEG of a few hundred bytes stating
// 8000 x 6000. Such a file is no picture; a camera's picture of that size has its megabytes.
TEST_F(FindPicture, AFileStatingMorePixelsThanItsBytesHoldIsNoPicture) {
    ASSERT_EQ(statingGif(1793, 27648, 1793, 27648).size(), 49u);
    std::string camera = statingJpeg(8688, 5792);  // 50.3 megapixels
    camera.resize(3'000'000, '\0');
    const struct {
        const char* name;
        std::string bytes;
        bool admitted;
    } cases[] = {
        {"fuzz.gif", statingGif(1793, 27648, 1793, 27648), false},
        {"canvas.gif", statingGif(1793, 27648, 1, 1), false},  // the reader reports 1793 x 1
        {"screen0.gif", statingGif(0, 0, 1793, 27648), false},
        {"tiny.jpg", statingJpeg(8000, 6000), false},
        {"camera.jpg", camera, true},
        {"small.gif", statingGif(2048, 2048, 2048, 2048), true},  // any file may state 4 megapixels
        {"small.jpg", statingJpeg(1600, 1200), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(pics / c.name, c.bytes);
        const std::string host = (pics / c.name).string();
        EXPECT_EQ(print::pictureSize(host).has_value(), c.admitted);
        EXPECT_EQ(findPicture(folder(), c.name).outcome, c.admitted ? Lookup::Found : Lookup::Damaged);
        if (c.admitted) continue;
        print::forgetKeptPicture();
        EXPECT_FALSE(print::loadPicture(host));
        EXPECT_EQ(findPicture(folder(), c.name, [](QSize) { return QSize(160, 120); }).outcome, Lookup::Damaged);
        EXPECT_EQ(importPicture(host, folder(), "4711.jpg", [](const Bytes&) { return true; }).outcome,
                  ImportOutcome::NoPicture);
    }
    EXPECT_EQ(print::pictureSize((pics / "camera.jpg").string()), QSize(8688, 5792));
    EXPECT_FALSE(fs::exists(pics / "4711.jpg"));
}

// A BMP header of width x height at bits per pixel (info header of 40 bytes, or the old 12-byte
// one), the pixels starting right after it, the file filled up to `bytes` with zero bytes.
std::string statingBmp(int width, int height, int bits, std::size_t bytes, uint32_t compression = 0, int info = 40) {
    std::string s;
    auto le = [&s](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    s += "BM";
    le(uint32_t(bytes), 4);
    le(0, 4);
    le(uint32_t(14 + info), 4);
    le(uint32_t(info), 4);
    if (info == 12) {
        le(uint32_t(width), 2), le(uint32_t(height), 2), le(1, 2), le(uint32_t(bits), 2);
    } else {
        le(uint32_t(width), 4), le(uint32_t(height), 4), le(1, 2), le(uint32_t(bits), 2), le(compression, 4);
        le(0, 4), le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
    }
    s.resize(std::max(bytes, s.size()), '\0');
    return s;
}

// A binary PPM header of width x height followed by `pixelBytes` bytes.
std::string statingPpm(int width, int height, std::size_t pixelBytes) {
    const std::string s = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    return s + std::string(pixelBytes, '\x40');
}

// An uncompressed picture can hold no more pixels than its file has bytes for. A BMP of 20 KB
// stating 9000 x 9000 at 24 bits (4,050 pixels per byte, under the limit for compressed data)
// was decoded as a 324 MB canvas in 6 s. It is refused before decoding; a whole one, and one of
// run-length coded pixels (which may pack that many), are not.
TEST_F(FindPicture, AnUncompressedPictureNeedsTheBytesItsHeaderStates) {
    const std::string real = [&] {
        writePicture(pics / "real.bmp", 40, 30, "BMP");  // rows of 120 bytes: no padding
        return readWholeFile(pics / "real.bmp");
    }();
    const struct {
        const char* name;
        std::string bytes;
        bool admitted;
    } cases[] = {
        {"huge24.bmp", statingBmp(9000, 9000, 24, 20 * 1024), false},
        {"topdown.bmp", statingBmp(9000, -9000, 24, 20 * 1024), false},
        {"os2.bmp", statingBmp(3000, 3000, 24, 20 * 1024, 0, 12), false},
        {"mono.bmp", statingBmp(2200, 2200, 1, 4096), false},  // 4.8 megapixels need 605 KB
        {"bitfields.bmp", statingBmp(3000, 3000, 32, 20 * 1024, 3), false},
        {"whole.bmp", real, true},
        {"cut.bmp", real.substr(0, real.size() - 1), false},
        {"rle8.bmp", statingBmp(1000, 1000, 8, 20 * 1024, 1), true},  // compressed: the general rule
        {"huge.ppm", statingPpm(9000, 9000, 20 * 1024), false},
        {"whole.ppm", statingPpm(100, 80, 100 * 80 * 3), true},
        {"cut.ppm", statingPpm(100, 80, 100 * 80 * 3 - 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(pics / c.name, c.bytes);
        const std::string host = (pics / c.name).string();
        print::forgetKeptPicture();
        if (c.admitted) {
            EXPECT_TRUE(print::pictureSize(host).has_value());
            continue;
        }
        EXPECT_FALSE(print::pictureSize(host));
        EXPECT_FALSE(print::loadPicture(host));
        EXPECT_EQ(findPicture(folder(), c.name, [](QSize) { return QSize(160, 120); }).outcome, Lookup::Damaged);
        EXPECT_EQ(importPicture(host, folder(), "4711.jpg", [](const Bytes&) { return true; }).outcome,
                  ImportOutcome::NoPicture);
    }
    EXPECT_EQ(findPicture(folder(), "whole.bmp", [](QSize) { return QSize(41, 30); }).outcome, Lookup::Found);
}

// A binary PBM, PGM or PPM may hold comments ("#" up to the line's end) and any white space between
// the numbers of its header, and a comment right after the last one. The check of the bytes its
// size needs read only the first 64 bytes of the header, so a comment that pushed the numbers past
// them let a file of 1 KB state 2000 x 1500 pixels (under the size any file may state): the size
// was shown and the picture decoded at that size, its missing pixels painted. The header is read up
// to the numbers now; a whole picture with comments reads, one stating more pixels than the
// allocation limit does not.
TEST_F(FindPicture, ANetpbmHeaderIsReadPastItsComments) {
    const std::string comment = "# " + std::string(80, 'c') + "\n";
    const auto pixels = [](std::size_t n) { return std::string(n, '\x40'); };
    const std::string everywhere = "P5 #a\n7#b\n\t5\r\n#c\n255#d\n";  // comments between all numbers
    const struct {
        const char* name;
        std::string bytes;
        QSize size;  // invalid: refused
    } cases[] = {
        {"comment.ppm", "P6\n" + comment + "2000 1500\n255\n" + pixels(1024), {}},
        {"whole-comment.ppm", "P6\n" + comment + "7 5\n255\n" + pixels(7 * 5 * 3), {7, 5}},
        {"cut-comment.ppm", "P6\n" + comment + "7 5\n255\n" + pixels(7 * 5 * 3 - 1), {}},
        {"everywhere.pgm", everywhere + pixels(7 * 5), {7, 5}},
        {"cut-everywhere.pgm", everywhere + pixels(7 * 5 - 1), {}},
        {"wide.pgm", "P5 7 5 65535 " + pixels(7 * 5 * 2), {7, 5}},  // two bytes a sample
        {"cut-wide.pgm", "P5 7 5 65535 " + pixels(7 * 5 * 2 - 1), {}},
        {"mono.pbm", "P4\n" + comment + "7\n5\n" + pixels(5), {7, 5}},  // a byte a row
        {"cut-mono.pbm", "P4\n" + comment + "7\n5\n" + pixels(4), {}},
        {"beyond-cap.ppm", "P6\n#" + std::string(70 * 1024, 'c') + "\n7 5\n255\n" + pixels(7 * 5 * 3), {}},
        // 400 megapixels: beyond the allocation limit, whatever the file holds.
        {"over-limit.ppm", "P6\n" + comment + "20000 20000\n255\n" + pixels(64 * 1024), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(pics / c.name, c.bytes);
        const std::string host = (pics / c.name).string();
        print::forgetKeptPicture();
        if (c.size.isValid()) {
            EXPECT_EQ(print::pictureSize(host), c.size);
            const std::optional<QImage> image = print::loadPicture(host);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->size(), c.size);
            continue;
        }
        EXPECT_FALSE(print::pictureSize(host));
        EXPECT_FALSE(print::loadPicture(host));
        EXPECT_FALSE(print::loadPictureFor(host, [](QSize) { return QSize(160, 120); }));
        EXPECT_EQ(findPicture(folder(), c.name, [](QSize) { return QSize(160, 120); }).outcome, Lookup::Damaged);
    }
}

// A picture name from a record is composed ("Käse1.jpg"); a Mac writes the file's name decomposed
// ("Ka" + U+0308 + "se1.jpg"). The picture is found either way round, and the host path is the
// file's own.
TEST_F(FindPicture, APictureIsFoundWhateverTheNormalFormOfItsName) {
    writePicture(pics / u8"Ka\u0308se1.jpg", 40, 30);
    writePicture(pics / u8"Käse2.jpg", 20, 10);
    const struct {
        const char* record;  // code page 850
        fs::path file;
    } cases[] = {
        {"K\x84se1.jpg", pics / u8"Ka\u0308se1.jpg"},
        {"K\x8Ese1.JPG", pics / u8"Ka\u0308se1.jpg"},
        {"K\x84se2.jpg", pics / u8"Käse2.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const PictureFile f = findPicture(folder(), c.record, [](QSize own) { return own; });
        EXPECT_EQ(f.outcome, Lookup::Found);
        EXPECT_EQ(fs::path(f.hostPath), c.file);
    }
    // An import under the composed name replaces the file of the decomposed one, after the question:
    // no second file of the same name beside it.
    int asked = 0;
    const ImportResult r = importPicture((pics / u8"Käse2.jpg").string(), folder(), "K\x84se1.jpg", [&](const Bytes&) {
        ++asked;
        return true;
    });
    EXPECT_EQ(r.outcome, ImportOutcome::Stored);
    EXPECT_EQ(asked, 1);
    const std::vector<std::u8string> names = listFolder(pics, u8"*.jpg");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0] == u8"Ka\u0308se1.jpg");
    EXPECT_TRUE(names[1] == u8"Käse2.jpg");
    EXPECT_EQ(print::pictureSize((pics / u8"Ka\u0308se1.jpg").string()), QSize(20, 10));
}

// The article name is the number before the extension: articles "12.5" and "12" never share a
// picture file (cut at the first dot, "12.5" was imported as and linked to "12.jpg").
TEST(ArticleName, ThePlainNameWithoutItsExtension) {
    const struct {
        const char* file;
        const char* name;
    } cases[] = {
        {"4711.jpg", "4711"}, {"4711.bmp", "4711"}, {"A-12.5.jpg", "A-12.5"}, {"12.5.jpg", "12.5"}, {"12.jpg", "12"},
        {".jpg", "jpg"},      {"4711", "4711"},     {"..\\x.jpg", "x"},       {"..", ""},           {"a/b/c.jpg", "c"},
    };
    for (const auto& c : cases) EXPECT_EQ(articleName(c.file), c.name) << c.file;
}

TEST(ReducedSize, LargestReductionThatStillCoversTheDrawnSize) {
    const struct {
        QSize natural, drawn, decoded;
    } cases[] = {
        {{5472, 3648}, {1024, 768}, {1368, 912}},
        {{5472, 3648}, {1280, 1024}, {2736, 1824}},
        {{5472, 3648}, {1400, 800}, {2736, 1824}},
        {{5472, 3648}, {16, 16}, {684, 456}},
        {{5472, 3648}, {5472, 3648}, {5472, 3648}},
        {{1001, 999}, {126, 125}, {126, 125}},  // rounded up as the decoder does
        {{1001, 999}, {127, 125}, {251, 250}},
        {{100, 100}, {400, 400}, {100, 100}},  // never enlarged
    };
    for (const auto& c : cases) EXPECT_EQ(print::reducedSize(c.natural, c.drawn), c.decoded);
}

TEST_F(PictureFolder, TheLastPictureIsKeptUntilItsFileChanges) {
    print::forgetKeptPicture();
    const fs::path file = pics / "a.jpg";
    writePicture(file, 800, 600);
    auto drawn = [](QSize) { return QSize(200, 150); };
    const auto first = print::loadPictureFor(file.string(), drawn);
    ASSERT_TRUE(first);
    const auto again = print::loadPictureFor(file.string(), drawn);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->image.cacheKey(), first->image.cacheKey());
    // Another drawn size that needs another reduction decodes anew.
    const auto larger = print::loadPictureFor(file.string(), [](QSize) { return QSize(500, 400); });
    ASSERT_TRUE(larger);
    EXPECT_EQ(larger->image.size(), QSize(800, 600));
    // The file replaced by another picture under the same name: the new picture.
    writePicture(file, 400, 200);
    const auto changed = print::loadPictureFor(file.string(), drawn);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->natural, QSize(400, 200));
    fs::remove(file);
    EXPECT_FALSE(print::loadPictureFor(file.string(), drawn));
}

}  // namespace
}  // namespace korvan::pictures::testing
