// The preview's geometry, the kind of a picture file, the information line and the import.
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>

#include <gtest/gtest.h>

#include "pictures/imagseek.h"
#include "platform/core/codepage.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "tests/pictures/fixture.h"

namespace korvan::pictures {
namespace {

using namespace testing;

// One case: the picture's size, whether the preview is scaled, and the rectangle expected, read by
// the checks as left, bottom, right, top.
struct TargetCase {
    int w, h;
    bool scaled;
    TargetRect want;
};

// The canvas is 322 x 242 with a one-pixel margin, so a scaled picture fits into 320 x 240 from
// (1, 1). For 480 x 640 the height fills 240, the width becomes 240 * 480 / 640 = 180, and
// centring gives left (322 - 180) / 2 = 71 and right 71 + 180 - 1 = 250. At natural size, 100 x 50
// gets left 111 and bottom (242 - 50) / 2 = 96. A picture of 800 x 600 does not fit and stays at
// (1, 1).
TEST(PreviewTarget, CornersInTheImportDialogsCanvas) {
    const TargetCase cases[] = {
        {640, 480, true, {1, 1, 320, 240}},    {480, 640, true, {71, 1, 250, 240}}, {300, 300, true, {41, 1, 280, 240}},
        {300, 240, true, {1, 1, 320, 256}},  // aspect compared with 1: runs over the top
        {100, 50, false, {111, 96, 210, 145}}, {800, 600, false, {1, 1, 800, 600}},
    };
    for (const TargetCase& c : cases) {
        const TargetRect r = previewTarget(QSize(c.w, c.h), QSize(322, 242), c.scaled);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.scaled ? " scaled" : " natural"));
        EXPECT_DOUBLE_EQ(r.left, c.want.left);
        EXPECT_DOUBLE_EQ(r.bottom, c.want.bottom);
        EXPECT_DOUBLE_EQ(r.right, c.want.right);
        EXPECT_DOUBLE_EQ(r.top, c.want.top);
    }
}

TEST(PreviewTarget, NaturalSizeDrawsPixelForPixelWithYUpwards) {
    // A 100 x 50 picture, red in its top-left quarter (as an image), in the 322 x 242 canvas.
    QImage canvas(322, 242, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        drawPreview(p, testImage(100, 50), QSize(100, 50), canvas.size(), false);
    }
    // Program corners (111, 96)-(210, 145): widget columns 111..210, rows 242-1-145=96 .. 145.
    EXPECT_EQ(canvas.pixelColor(111, 96), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(210, 145), QColor(Qt::blue));
    // One pixel past each edge the black fill survives, so the picture covers exactly 100 x 50
    // pixels and is not scaled.
    EXPECT_EQ(canvas.pixelColor(110, 96), QColor(Qt::black));
    EXPECT_EQ(canvas.pixelColor(211, 145), QColor(Qt::black));
    EXPECT_EQ(canvas.pixelColor(111, 95), QColor(Qt::black));
    EXPECT_EQ(canvas.pixelColor(111, 146), QColor(Qt::black));
}

TEST(PictureKind, BySubstringOfTheWholePath) {
    const struct {
        const char* path;
        PictureKind kind;
        bool fullView;
    } cases[] = {
        {"/daten/FOTOS.JPG/LISTE.TXT", PictureKind::Bitmap, true},
        {"/daten/BILD.JPEG", PictureKind::Bitmap, true},
        {"/daten/bild.jpeg", PictureKind::Bitmap, true},
        {"/daten/PLAN.EMF", PictureKind::Vector, true},
        {"/daten/plan.met", PictureKind::Vector, true},
        {"/daten/A.TXT", PictureKind::Neither, false},
        {"/daten/X.JPG.TXT", PictureKind::Bitmap, true},
        {"", PictureKind::Neither, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pictureKind(c.path), c.kind) << c.path;
        EXPECT_EQ(fullViewAccepts(c.path), c.fullView) << c.path;
    }
}

TEST(InfoLine, SizeKilobytesAndName) {
    // 36123 bytes / 1024 = 35.276, shown with two decimals as 35.28. The width is right-aligned,
    // so 640 and 0 end in the same column.
    EXPECT_EQ(infoLine(640, 480, 36123, "foto.jpg"), cp(u8"Grösse:   640x480 Pixel  /  35.28 KB   foto.jpg"));
    EXPECT_EQ(infoLine(0, 0, 0, "a.jpg"), cp(u8"Grösse:     0x0 Pixel  /  0.00 KB   a.jpg"));
}

class Import : public PictureFolder {
protected:
    Bytes folder() const { return Bytes(pics.string()); }
    // The first three bytes of a file, enough to see a JPEG's start marker. A shorter file yields
    // what it has.
    static std::string head(const fs::path& f) {
        std::string s = readWholeFile(f);
        return s.substr(0, 3);
    }
};

// GIF is written by the hand-made writer and the other formats through Qt. The folder is passed
// with trailing blanks, yet the target in the result has none. Each pass removes its file, so no
// pass meets an existing 4711.jpg and the empty callback is never asked.
TEST_F(Import, EveryFormatIsStoredAsJpeg) {
    for (const char* format : {"GIF", "PNG", "BMP", "JPEG"}) {
        SCOPED_TRACE(format);
        const fs::path src = root / (std::string("src.") + format);
        writePicture(src, 64, 48, format);
        const ImportResult r = importPicture(src.string(), folder() + "   ", "4711.jpg", {});
        EXPECT_EQ(r.outcome, ImportOutcome::Stored);
        EXPECT_EQ(r.target, utf8ToCp850((pics / "4711.jpg").u8string())) << "as this machine writes it";
        EXPECT_EQ(head(pics / "4711.jpg"), "\xFF\xD8\xFF");
        const QImage back(QString::fromStdString((pics / "4711.jpg").string()));
        EXPECT_EQ(back.size(), QSize(64, 48));
        // Readable by others as a plainly written file would be, not private as a temporary one.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // The umask is read by setting it and restoring it at once. The stored file must carry
        // 0666 less that mask.
        EXPECT_EQ(int(fs::status(pics / "4711.jpg").permissions() & fs::perms::all), int(0666 & ~mask));
        fs::remove(pics / "4711.jpg");
    }
    // No temporary file is left behind.
    EXPECT_TRUE(fs::is_empty(pics));
}

// The callback gets the target path in code page 850 form. If it returns false, the old bytes stay
// and the result is Declined. If it returns true, a JPEG replaces them.
TEST_F(Import, AnExistingFileIsReplacedOnlyWhenTheAnswerIsYes) {
    writePicture(root / "new.png", 80, 60, "PNG");
    writeBytes(pics / "4711.jpg", "old");
    Bytes asked;
    ImportResult r = importPicture((root / "new.png").string(), folder(), "4711.jpg", [&](const Bytes& t) {
        asked = t;
        return false;
    });
    EXPECT_EQ(r.outcome, ImportOutcome::Declined);
    EXPECT_EQ(asked, utf8ToCp850((pics / "4711.jpg").u8string()));
    EXPECT_EQ(readWholeFile(pics / "4711.jpg"), "old");

    r = importPicture((root / "new.png").string(), folder(), "4711.jpg", [](const Bytes&) { return true; });
    EXPECT_EQ(r.outcome, ImportOutcome::Stored);
    EXPECT_EQ(head(pics / "4711.jpg"), "\xFF\xD8\xFF");
}

// cut.jpg starts like a JPEG but holds text, huge.png claims 200000 x 200000 with no data, and
// missing.jpg does not exist; each gives NoPicture. A name with ../.. parts is stored in the
// picture folder under its last part.
TEST_F(Import, UnreadableSourcesAndOutsideNamesWriteNothingOutside) {
    writeBytes(root / "cut.jpg", "\xFF\xD8\xFF\xE0 not a picture");
    writeClaimingPng(root / "huge.png", 200000, 200000);
    for (const char* src : {"cut.jpg", "huge.png", "missing.jpg"}) {
        const ImportResult r = importPicture((root / src).string(), folder(), "4711.jpg", {});
        EXPECT_EQ(r.outcome, ImportOutcome::NoPicture) << src;
    }
    writePicture(root / "ok.jpg", 20, 20);
    const ImportResult r = importPicture((root / "ok.jpg").string(), folder(), "../../etc/x.jpg", {});
    EXPECT_EQ(r.outcome, ImportOutcome::Stored);
    EXPECT_TRUE(fs::exists(pics / "x.jpg"));
    EXPECT_FALSE(fs::exists(root / "x.jpg"));
}

TEST_F(Import, AFolderThatCannotBeWrittenKeepsTheOldFile) {
    writePicture(root / "new.jpg", 30, 30);
    writeBytes(pics / "4711.jpg", "old");
    // Only a folder the process really cannot write makes the import fail. Permissions do not stop
    // root, so as root the folder is made immutable, or the test is skipped.
    chmod(pics.c_str(), 0555);
    // The superuser writes into read-only folders; an immutable folder stops it as well.
    const bool immutable =
        geteuid() == 0 && std::system(("chattr +i '" + pics.string() + "' 2>/dev/null").c_str()) == 0;
    if (geteuid() == 0 && !immutable) GTEST_SKIP() << "no way to make a folder unwritable here";
    const ImportResult r =
        importPicture((root / "new.jpg").string(), folder(), "4711.jpg", [](const Bytes&) { return true; });
    // The folder is made writable again before the checks, so the temporary folder can be removed
    // afterwards.
    if (immutable) std::system(("chattr -i '" + pics.string() + "'").c_str());
    chmod(pics.c_str(), 0755);
    EXPECT_EQ(r.outcome, ImportOutcome::Failed);
    // The reason names the file and what the system said, in German.
    const Bytes named = utf8ToCp850((pics / "4711.jpg").u8string()) + ": ";
    EXPECT_EQ(r.status.text.substr(0, named.size()), named) << r.status.text;
    EXPECT_GT(r.status.text.size(), named.size());
    EXPECT_EQ(readWholeFile(pics / "4711.jpg"), "old");
    // Only the old file remains, so no temporary file outlives the failure.
    EXPECT_EQ(std::distance(fs::directory_iterator(pics), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace korvan::pictures
