// The scan-table print: the picture of the start folder printed one picture element per 0.1 mm at
// 5 mm, 5 mm of the printable area as the job "Scan Table"; the messages for a missing and an
// unreadable picture; the sheet the build makes; the menu's way in.

#include <unistd.h>

#include <QImage>
#include <set>

#include <gtest/gtest.h>

#include "domain/settings/settings.h"
#include "frame/commands.h"
#include "lists/fixture.h"
#include "lists/printerchoice.h"
#include "lists/scantable.h"
#include "platform/core/codepage.h"
#include "platform/ui/keys.h"
#include "platform/ui/testdriver.h"
#include "support/pdftools.h"

using namespace korvan;
using namespace korvan::lists;
using namespace korvan::testing;

namespace {

// Runs in a start folder of its own (the current folder), with PDF printers.
struct ScanTableTest : ::testing::Test {
    void SetUp() override {
        char tmpl[] = "/tmp/korvan-start-XXXXXX";
        start = mkdtemp(tmpl);
        before = fs::current_path();
        fs::current_path(start);
    }
    void TearDown() override {
        fs::current_path(before);
        fs::remove_all(start);
        scanTableModule().printer.reset();
    }
    void writePicture(const std::string& name, int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::black);
        ASSERT_TRUE(img.save(QString::fromStdString((start / name).string()), "JPEG", 95));
    }
    Bytes programFile() const { return utf8ToCp850((start / "SCANTABLE.JPG").u8string()); }
    PdfFolder folder{{"Laser"}, "Laser"};
    fs::path start, before;
};

}  // namespace

TEST_F(ScanTableTest, ThePicturePrintsUnscaledAtFiveMillimetres) {
    writePicture("scantable.jpg", 1800, 2400);  // any letter case
    ui::TestDriver driver;
    driver.whenIdle([&] { driver.key(ui::key::Enter); });
    TABLEPRN(nullptr);
    EXPECT_EQ(driver.dialogTitles(), (std::vector<Bytes>{" Scan Table Druck: ", " Scan Table wird gedruckt!"}));
    EXPECT_TRUE(driver.messages().empty());
    EXPECT_TRUE(ui::Dialog::visibleDialogs().empty());
    ASSERT_TRUE(scanTableModule().printer);
    const auto files = folder.pdfs();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(pdfInfo(files[0], "Title"), "Scan Table");
    const QImage page = pdfPage(files[0], folder.dir);
    ASSERT_NEAR(page.height(), 2970, 1);  // A4 in whole points
    // Space (x, y) is pixel (50 + x, 2920 - y); the picture covers 50..1850 x 50..2450.
    auto at = [&](int x, int y) { return dark(page, 50 + x, 2920 - y); };
    struct Probe {
        int x, y;
        bool dark;
    };
    for (const Probe& p :
         {Probe{52, 52, true}, Probe{1848, 52, true}, Probe{52, 2448, true}, Probe{1848, 2448, true},
          Probe{47, 1000, false}, Probe{1853, 1000, false}, Probe{900, 47, false}, Probe{900, 2453, false}})
        EXPECT_EQ(at(p.x, p.y), p.dark) << p.x << "," << p.y;
}

TEST_F(ScanTableTest, MissingOrUnreadablePictureGivesItsMessageAndNoJob) {
    struct Case {
        const char* what;
        const char* content;  // nullptr: no file
        bool deleteInChoice;  // the file goes while the printer choice is open
        const char* message;  // after "Datei <file>"
        std::vector<Bytes> dialogs;
    };
    const Case cases[] = {
        {"missing", nullptr, false, " nicht vorhanden!", {}},
        {"deleted during the choice", "x", true, " nicht vorhanden!", {" Scan Table Druck: "}},
        {"no picture", "kein Bild", false, " kann nicht gelesen werden!", {" Scan Table Druck: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.content) {
            FILE* f = fopen((start / "SCANTABLE.JPG").c_str(), "wb");
            fputs(c.content, f);
            fclose(f);
        }
        ui::TestDriver driver;
        driver.answerMessageBox(ui::mb::IdOk);
        if (c.content)
            driver.whenIdle([&] {
                if (c.deleteInChoice) fs::remove(start / "SCANTABLE.JPG");
                driver.key(ui::key::Enter);
            });
        TABLEPRN(nullptr);
        ASSERT_EQ(driver.messages().size(), 1u);
        EXPECT_EQ(driver.messages()[0].text, "Datei " + programFile() + c.message);
        EXPECT_EQ(driver.messages()[0].title, "Didavero Info:");
        EXPECT_EQ(driver.messages()[0].style, 65600);
        EXPECT_EQ(driver.dialogTitles(), c.dialogs);
        EXPECT_TRUE(folder.pdfs().empty());
        fs::remove(start / "SCANTABLE.JPG");
    }
}

TEST_F(ScanTableTest, CancelledChoicePrintsNothingAndSaysNothing) {
    writePicture("SCANTABLE.JPG", 100, 100);
    ui::TestDriver driver;
    driver.whenIdle([&] { driver.key(ui::key::Esc); });
    TABLEPRN(nullptr);
    EXPECT_TRUE(driver.messages().empty());
    EXPECT_TRUE(folder.pdfs().empty());
}

TEST_F(ScanTableTest, TheMenuReachesThePrint) {
    frame::resetCommands();
    ui::TestDriver driver;
    driver.answerMessageBox(ui::mb::IdOk);
    frame::commands().TABLEPRN(nullptr);
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_EQ(driver.messages()[0].text, "Datei " + programFile() + " nicht vorhanden!");
}

TEST(ScanTableSheet, TheBuildMakesASheetThatFitsThePage) {
    // The sheet lies in the build folder, beside the tests' folder.
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    const fs::path sheet = exe.parent_path().parent_path() / "SCANTABLE.JPG";
    ASSERT_TRUE(fs::exists(sheet)) << sheet;
    const auto picture = print::loadPicture(sheet.string());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), QSize(1800, 2600));
    // Printed at 5 mm it stays inside an A4 page with 5 mm margins (2000 x 2870).
    EXPECT_LE(50 + picture->width(), 2000);
    EXPECT_LE(50 + picture->height(), 2870);
}

TEST(ScanTableSheet, AnIndependentReaderFindsTheDigitsAndEnter) {
    if (access("/usr/bin/zbarimg", X_OK) != 0) GTEST_SKIP() << "no barcode reader here (package zbar-tools)";
    const fs::path sheet = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "SCANTABLE.JPG";
    const std::string out = runCommand("zbarimg -q " + quoted(sheet));
    std::multiset<std::string> found;
    size_t pos = 0;
    while ((pos = out.find("CODE-128:", pos)) != std::string::npos) {
        pos += 9;
        const size_t end = out.find('\n', pos);
        found.insert(out.substr(pos, end - pos));
        pos = end;
    }
    const std::multiset<std::string> expected = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "\r"};
    EXPECT_EQ(found, expected) << out;
}
