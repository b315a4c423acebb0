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
        {"*.jpg", Lookup::Missing, "*.jpg"},          // no wildcards
        {"4711.jp?", Lookup::Missing, "4711.jp?"},
        {"..\\x.jpg", Lookup::Found, "x.jpg"},        // the folder's x.jpg, not one above
        {"../outside.jpg", Lookup::Missing, "outside.jpg"},
        {"..", Lookup::NoName, ""},
        {"C:\\x.jpg", Lookup::Found, "x.jpg"},
        {"lower.jpg", Lookup::Found, "lower.jpg"},    // names copied from Windows keep their case
        {"gr\x81n.png", Lookup::Found, "gr\x81n.png"},  // code page 850 in the record
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureFile f = findPicture(folder(), c.name);
        EXPECT_EQ(f.outcome, c.outcome);
        EXPECT_EQ(f.name, c.file);
        if (c.outcome == Lookup::Found) {
            EXPECT_EQ(fs::path(f.hostPath).parent_path(), pics);
            EXPECT_EQ(f.programPath, trim(folder()) + "\\" + c.file);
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

// The article name is the number before the extension: articles "12.5" and "12" never share a
// picture file (cut at the first dot, "12.5" was imported as and linked to "12.jpg").
TEST(ArticleName, ThePlainNameWithoutItsExtension) {
    const struct {
        const char* file;
        const char* name;
    } cases[] = {
        {"4711.jpg", "4711"}, {"4711.bmp", "4711"}, {"A-12.5.jpg", "A-12.5"}, {"12.5.jpg", "12.5"},
        {"12.jpg", "12"},     {".jpg", "jpg"},      {"4711", "4711"},         {"..\\x.jpg", "x"},
        {"..", ""},           {"a/b/c.jpg", "c"},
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
        {{100, 100}, {400, 400}, {100, 100}},   // never enlarged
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
