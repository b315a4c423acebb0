// The presentation space on a PDF printer: paper numbers, where texts, lines and pictures land on
// the page (read back with poppler), the document title, pages, the draw log that the same calls
// write, and how the pages are packed.

#include <zlib.h>

#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/core/codepage.h"
#include "platform/print/pagecompression.h"
#include "platform/print/printer.h"
#include "platform/print/space.h"
#include "support/pdftools.h"

using namespace korvan;
using namespace korvan::print;
using namespace korvan::testing;
namespace fs = std::filesystem;

namespace {

struct PdfPrinterTest : ::testing::Test {
    void SetUp() override {
        char tmpl[] = "/tmp/korvan-print-XXXXXX";
        dir = mkdtemp(tmpl);
        previous = setPrinterSource(pdfFolderSource(dir, {"Laser", "Tinte"}, "Tinte"));
    }
    void TearDown() override {
        setPrinterSource(previous);
        fs::remove_all(dir);
    }
    std::vector<fs::path> pdfs() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".pdf") out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir;
    std::shared_ptr<PrinterSource> previous;
};

// The word's base line in 0.1 mm above the printable area's bottom (page A4, margins 5 mm), from
// the bottom of its box less the font's descent.
double baselineOf(const Word& w, const Font& f) {
    const double descent = QFontMetricsF(f.qfont).descent() / QFontMetricsF(f.qfont).height() * f.height;
    return 2970.0 - 50.0 - (w.yMax - descent);
}

const Word* findWord(const std::vector<Word>& words, const std::string& text, int page = 1) {
    for (const Word& w : words)
        if (w.text == text && w.page == page) return &w;
    return nullptr;
}

}  // namespace

TEST_F(PdfPrinterTest, DefaultAndNamedPrintersReportA4WithFiveMillimetreMargins) {
    Printer byDefault;
    EXPECT_EQ(byDefault.deviceName(), "Tinte");
    Printer named("Laser");
    EXPECT_EQ(named.deviceName(), "Laser");
    EXPECT_EQ(named.paperSize(), (PaperSize{2100, 2970, 50, 50, 2050, 2920}));
    EXPECT_EQ(named.printableHeight(), 2870);
    Printer unknown("Nirgends");
    EXPECT_EQ(unknown.deviceName(), "");
    EXPECT_FALSE(unknown.startDoc("x")) << "a printer its source does not know refuses documents";
}

TEST_F(PdfPrinterTest, TextsStandOnTheirBaseLineFromTheBottomLeftOfThePrintableArea) {
    Printer printer("Laser");
    Space ps(printer, DrawLog::Kept);
    const Font font = ps.makeFont("10.Arial Fett");
    EXPECT_GT(font.height, 30);
    EXPECT_LT(font.height, 50);
    ASSERT_TRUE(printer.startDoc("Probe"));
    ps.setFont(font);
    struct Case {
        Point at;
        const char* text;
    };
    const Case cases[] = {{{100, 2500}, "Oben"}, {{1000, 1200}, "Mitte"}, {{0, 100}, "Unten"}, {{1500, 40}, "Ecke"}};
    for (const Case& c : cases) ps.text(c.at, c.text);
    ASSERT_TRUE(printer.endDoc());
    const std::vector<Word> words = pdfWords(pdfs().at(0));
    for (const Case& c : cases) {
        const Word* w = findWord(words, c.text);
        ASSERT_NE(w, nullptr) << c.text;
        EXPECT_NEAR(w->xMin, 50 + c.at.x, 3) << c.text;
        EXPECT_NEAR(baselineOf(*w, font), c.at.y, 3) << c.text;
    }
}

TEST_F(PdfPrinterTest, EachDocumentIsAFileOfItsOwnWithItsTitleAndPages) {
    Printer printer("Tinte");
    Space ps(printer, DrawLog::Kept);
    ASSERT_TRUE(printer.startDoc("Didavero Liste"));
    ps.text({100, 100}, "eins");
    ASSERT_TRUE(printer.newPage());
    ps.text({100, 100}, "zwei");
    ASSERT_TRUE(printer.endDoc());
    ASSERT_TRUE(printer.startDoc("Scan Table"));
    ASSERT_TRUE(printer.endDoc());
    const auto files = pdfs();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].filename(), "Tinte-001.pdf");
    EXPECT_EQ(pdfInfo(files[0], "Title"), "Didavero Liste");
    EXPECT_EQ(pdfInfo(files[0], "Pages"), "2");
    EXPECT_EQ(pdfInfo(files[0], "Page size"), "595 x 842 pts (A4)");
    EXPECT_EQ(pdfInfo(files[1], "Title"), "Scan Table");
    const auto words = pdfWords(files[0]);
    EXPECT_NE(findWord(words, "eins", 1), nullptr);
    EXPECT_NE(findWord(words, "zwei", 2), nullptr);
}

TEST_F(PdfPrinterTest, TextsAreCodePage850) {
    Printer printer("Tinte");
    Space ps(printer, DrawLog::Kept);
    ASSERT_TRUE(printer.startDoc("T"));
    ps.text({100, 100}, "Z\x84hler \x94l \xe1");  // "Zähler Öl ß" in code page 850
    ASSERT_TRUE(printer.endDoc());
    const auto words = pdfWords(pdfs().at(0));
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].text, narrowUtf8(u8"Zähler"));
    EXPECT_EQ(words[1].text, narrowUtf8(u8"öl"));
    EXPECT_EQ(words[2].text, narrowUtf8(u8"ß"));
}

TEST_F(PdfPrinterTest, LinesAndPicturesLandOnTheirTenthsOfAMillimetre) {
    Printer printer("Laser");
    Space ps(printer, DrawLog::Kept);
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::black);
    ASSERT_TRUE(printer.startDoc("Probe"));
    ps.line({100, 1000}, {1950, 1000});  // horizontal, 10 mm from the left, 100 mm up
    ps.line({500, 1200}, {500, 2200});   // vertical
    ps.bitmap(picture, {300, 300}, {500, 400});
    ASSERT_TRUE(printer.endDoc());
    const QImage page = pdfPage(pdfs().at(0), dir);
    ASSERT_EQ(page.width(), 2100);
    ASSERT_NEAR(page.height(), 2970, 1);  // A4 in whole points
    // Space (x, y) is pixel (50 + x, 2970 - 50 - y).
    auto at = [&](int x, int y) { return dark(page, 50 + x, 2920 - y); };
    struct Probe {
        int x, y;
        bool dark;
        const char* what;
    };
    const Probe probes[] = {
        {120, 1000, true, "horizontal line, start"}, {1940, 1000, true, "horizontal line, end"},
        {1000, 1005, false, "above the line"},       {1000, 995, false, "below the line"},
        {80, 1000, false, "left of its start"},      {1970, 1000, false, "right of its end"},
        {500, 1210, true, "vertical line, bottom"},  {500, 2190, true, "vertical line, top"},
        {505, 1700, false, "right of the vertical"}, {495, 1700, false, "left of the vertical"},
        {500, 2220, false, "above its end"},         {302, 302, true, "picture, lower left"},
        {498, 398, true, "picture, upper right"},    {297, 350, false, "left of the picture"},
        {503, 350, false, "right of the picture"},   {400, 297, false, "below the picture"},
        {400, 403, false, "above the picture"},
    };
    for (const Probe& p : probes) {
        if (p.dark) EXPECT_TRUE(darkNear(page, 50 + p.x, 2920 - p.y)) << p.what;
        else EXPECT_FALSE(at(p.x, p.y)) << p.what;
    }
}

// Texts of one line are drawn together, yet everything stays in its order where the order shows:
// a picture covers the texts drawn before it and lies under those drawn after it, the texts of a
// page stay on it, the texts of a dropped document go nowhere, and the texts of a space that ends
// while its document runs still reach the page.
TEST_F(PdfPrinterTest, WhatIsDrawnLaterLiesOnTopAndEveryTextStaysOnItsPage) {
    Printer printer("Laser");
    QImage white(100, 100, QImage::Format_RGB32);
    white.fill(Qt::white);
    {
        Space ps(printer, DrawLog::Kept);
        ps.setFont(ps.makeFont("10.Arial Fett"));
        ASSERT_TRUE(printer.startDoc("Verworfen"));
        ps.text({100, 2000}, "verworfen");
        printer.abortDoc();
        ASSERT_TRUE(printer.startDoc("Probe"));
        ps.text({300, 1520}, "unter");  // covered by the picture drawn next
        ps.text({800, 1520}, "neben");
        ps.bitmap(white, {280, 1480}, {580, 1580});
        ps.text({300, 1320}, "darauf");
        ps.bitmap(white, {280, 1280}, {580, 1380});
        ps.text({300, 1320}, "oben");  // drawn on the picture
        ps.text({100, 500}, "Seite1");
        ASSERT_TRUE(printer.newPage());
        ps.text({100, 500}, "Seite2");
        ps.line({100, 480}, {600, 480});
        ps.text({800, 500}, "Ende");  // the space ends before the document
    }
    ASSERT_TRUE(printer.endDoc());
    const fs::path file = pdfs().at(0);
    EXPECT_EQ(pdfInfo(file, "Title"), "Probe");
    const auto words = pdfWords(file);
    std::vector<std::pair<int, std::string>> got;
    for (const Word& w : words) got.emplace_back(w.page, w.text);
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<int, std::string>> expected = {{1, "Seite1"}, {1, "darauf"}, {1, "neben"}, {1, "oben"},
                                                               {1, "unter"},  {2, "Ende"},   {2, "Seite2"}};
    EXPECT_EQ(got, expected) << "every text on its page, none of the dropped document";
    const QImage page = pdfPage(file, dir);
    auto inked = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += dark(page, 50 + x, 2920 - y);
        return n;
    };
    EXPECT_EQ(inked(282, 1482, 578, 1578), 0) << "the text under the first picture is covered";
    EXPECT_GT(inked(800, 1500, 1100, 1560), 100) << "the text beside it is not";
    EXPECT_GT(inked(282, 1282, 578, 1378), 100) << "the text drawn on the second picture shows";
}

// The page's texts stand in the file in the order they were drawn, whatever their fonts, so a
// viewer that reads or selects them in that order finds them row by row.
TEST_F(PdfPrinterTest, TextsStandInTheFileInTheOrderTheyWereDrawn) {
    Printer printer("Laser");
    Space ps(printer, DrawLog::Kept);
    const Font normal = ps.makeFont("9.Arial");
    const Font bold = ps.makeFont("9.Arial Fett");
    const Font underlined = ps.makeFont(FontAttributes{"Arial", 9, false, false, true});
    ASSERT_TRUE(printer.startDoc("Probe"));
    const std::vector<std::pair<const Font*, const char*>> rows[] = {
        {{&normal, "Artikel1"}, {&normal, "Schraube"}, {&bold, "17,50"}},
        {{&normal, "Artikel2"}, {&underlined, "Mutter"}, {&bold, "3,10"}},
        {{&bold, "Summen:"}, {&normal, "20,60"}},
    };
    int y = 2000;
    std::string expected;
    for (const auto& row : rows) {
        int x = 0;
        for (const auto& [font, text] : row) {
            ps.setFont(*font);
            ps.text({x, y}, text);
            x += 400;
            expected += std::string(expected.empty() ? "" : " ") + text;
        }
        ps.line({0, y - 15}, {2000, y - 15});
        y -= 50;
    }
    ASSERT_TRUE(printer.endDoc());
    std::string raw = runCommand("pdftotext -raw " + quoted(pdfs().at(0)) + " - 2>/dev/null");
    std::replace(raw.begin(), raw.end(), '\n', ' ');
    raw.erase(std::remove(raw.begin(), raw.end(), '\f'), raw.end());
    while (!raw.empty() && raw.back() == ' ') raw.pop_back();
    EXPECT_EQ(raw, expected);
}

TEST_F(PdfPrinterTest, TheDrawLogHoldsWhatTheSameCallsPainted) {
    Printer printer("Laser");
    Space ps(printer, DrawLog::Kept);
    const Font bold = ps.makeFont("9.Arial Fett");
    ps.text({1, 2}, "vorher");  // outside a document: logged on page 0, nothing painted
    ASSERT_TRUE(printer.startDoc("Probe"));
    ps.setFont(bold);
    ps.text({100, 2000}, "Didavero:");
    ps.line({100, 1980}, {1950, 1980});
    ASSERT_TRUE(printer.newPage());
    ps.bitmap(QImage(10, 20, QImage::Format_RGB32), {50, 50}, {60, 70});
    ASSERT_TRUE(printer.endDoc());
    const std::vector<DrawnItem> expected = {
        {0, "text", "9.Arial", 1, 2, "vorher"},
        {1, "text", "9.Arial Fett", 100, 2000, "Didavero:"},
        {1, "line", "", 100, 1980, "1950,1980"},
        {2, "bitmap", "", 50, 50, "60,70"},
    };
    EXPECT_EQ(ps.log(), expected);
}

TEST_F(PdfPrinterTest, FontHeightsAndTextBoxesComeInWholeTenthsOfAMillimetre) {
    Printer printer("Laser");
    Space ps(printer, DrawLog::Kept);
    const Font small = ps.makeFont("8.Arial");
    const Font big = ps.makeFont("10.Arial Fett");
    EXPECT_TRUE(big.qfont.bold());
    EXPECT_FALSE(small.qfont.bold());
    // A line of 10 points is 3.53 mm of em; Arial's line is about 1.15 em.
    EXPECT_NEAR(big.height, 41, 2);
    EXPECT_NEAR(small.height, 33, 2);
    ps.setFont(small);
    const TextBox box = ps.textBox("Positionen");
    EXPECT_EQ(box.height, small.height);
    EXPECT_GT(box.width, 100);
    EXPECT_LT(box.width, 180);
    EXPECT_EQ(ps.textBox("").width, 0);
}

// Right-aligned numbers stand where the width of the whole text puts them, however the widths are
// found: each equals the font's own measure of the text at the printer's resolution, in every font,
// also for texts with kerned pairs ("Te", "AV", "ff"), umlauts, box-drawing characters and leading
// or trailing blanks.
TEST_F(PdfPrinterTest, TextWidthsAreThoseOfTheWholeText) {
    Printer printer("Laser");
    Space ps(printer, DrawLog::Kept);
    const Font fonts[] = {ps.makeFont("9.Arial"), ps.makeFont("10.Arial Fett"),
                          ps.makeFont(FontAttributes{"Arial", 8, false, true, true})};
    const char* texts[] = {"1.111,11-",
                           "   -1,10",
                           "11",
                           "0000471100",
                           "  17,50 ",
                           "1 234",
                           "+7",
                           "-",
                           "Artikel 4711",
                           "   ",
                           "",
                           "Te Wa AV ffi",
                           "Z\x84hler \x94l \x81"
                           "ber \xe1",
                           "\xc4\xc4 \xb3"};
    for (const Font& f : fonts) {
        ps.setFont(f);
        const QFontMetricsF fm(f.qfont, printer.metrics());
        for (const char* t : texts) {
            const std::u8string utf8 = cp850ToUtf8(t);
            const QString q = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
            EXPECT_EQ(ps.textWidth(t), fm.horizontalAdvance(q) / printer.scale()) << f.name << " '" << t << "'";
        }
    }
}

TEST(PictureLoading, ByContentAndRefusingWhatIsNoPicture) {
    char tmpl[] = "/tmp/korvan-pic-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    QImage img(30, 20, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(QString::fromStdString((dir / "real.dat").string()), "JPEG"));
    {
        std::FILE* f = std::fopen((dir / "fake.jpg").c_str(), "wb");
        std::fputs("no picture at all", f);
        std::fclose(f);
    }
    const auto real = loadPicture((dir / "real.dat").string());
    ASSERT_TRUE(real);
    EXPECT_EQ(real->size(), QSize(30, 20));
    EXPECT_FALSE(loadPicture((dir / "fake.jpg").string()));
    EXPECT_FALSE(loadPicture((dir / "missing.jpg").string()));
    fs::remove_all(dir);
}

// A small list of two pages as the lists draw it (captions, rows of texts with right-aligned
// numbers, repeated texts, rules and a frame across them, an underlined font) must look on paper exactly as the draw log
// says: the reference pages are drawn from the log alone with the painter's plainest calls (each
// text in its font with its base line at the point, each line 0.2 mm wide with flat ends), and
// both documents are rendered by poppler and compared pixel by pixel.
TEST_F(PdfPrinterTest, PagesLookAsTheDrawLogSays) {
    Printer printer("Laser");
    Space ps(printer, DrawLog::Kept);
    const Font fonts[] = {ps.makeFont("10.Arial Fett"), ps.makeFont("9.Arial"), ps.makeFont("8.Arial"),
                          ps.makeFont(FontAttributes{"Arial", 8, false, false, true})};
    auto fontNamed = [&](const Bytes& name) -> const Font& {
        for (const Font& f : fonts)
            if (f.name == name) return f;
        return fonts[1];
    };
    auto rightAligned = [&](int right, int y, const std::string& text) {
        ps.text({right - int(std::lround(ps.textWidth(text))), y}, text);
    };
    ASSERT_TRUE(printer.startDoc("Bestandsliste"));
    for (int page = 1; page <= 2; ++page) {
        ps.setFont(fonts[0]);
        ps.text({0, 2800}, "Bestandsliste Musterladen");
        ps.setFont(fonts[3]);
        ps.text({0, 2750}, "Artikel-Nr.  Bezeichnung");
        ps.text({1500, 2750}, "1.111,11-");
        ps.setFont(fonts[1]);
        ps.text({1100, 2800}, "Te Wa AV ffi \xc4\xc4 \x94l");
        ps.line({0, 2730}, {2000, 2730});
        for (int row = 0; row < 40; ++row) {
            const int y = 2690 - row * 45;
            ps.setFont(fonts[1]);
            ps.text({0, y}, "0000" + std::to_string(4711 + row * 37));
            ps.text({250, y}, row % 3 ? "Artikel Z\x84hler " + std::to_string(row % 7) : std::string("Schraube \xe1"));
            ps.setFont(fonts[2]);
            rightAligned(1400, y, "   " + std::to_string(row % 5) + ",00");
            rightAligned(1800, y, "  " + std::to_string(row * 13 % 97) + "," + std::to_string(10 + row % 90));
            if (row % 10 == 9) ps.line({0, y - 12}, {2000, y - 12});
        }
        // A frame across the rules, a rule drawn twice and one a tenth of a millimetre beside it.
        ps.line({0, 2730}, {0, 880});
        ps.line({2000, 2730}, {2000, 880});
        ps.line({0, 880}, {2000, 880});
        ps.line({0, 880}, {2000, 880});
        ps.line({0, 879}, {2000, 879});
        // Many texts seen once between the pages: the repeated ones must still be drawn right.
        if (page == 1) {
            for (int i = 0; i < 40000; ++i) ps.textWidth("Artikel " + std::to_string(i));
            ASSERT_TRUE(printer.newPage());
        }
    }
    ASSERT_TRUE(printer.endDoc());

    const fs::path reference = dir / "reference.pdf";
    {
        QPdfWriter writer(QString::fromStdString(reference.string()));
        writer.setResolution(1200);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(5, 5, 5, 5),
                                         QPageLayout::Millimeter));
        QPainter painter(&writer);
        const double s = writer.logicalDpiX() / 254.0;
        auto device = [&](int x, int y) { return QPointF(x * s, (2870 - y) * s); };
        QPen thin(Qt::black);
        thin.setWidthF(2.0 * s);
        thin.setCapStyle(Qt::FlatCap);
        int page = 1;
        for (const DrawnItem& item : ps.log()) {
            if (item.page != page) {
                writer.newPage();
                page = item.page;
            }
            if (item.op == "text") {
                painter.setFont(fontNamed(item.font).qfont);
                painter.setPen(Qt::black);
                const std::u8string utf8 = cp850ToUtf8(item.text);
                painter.drawText(device(item.x, item.y), QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
            } else if (item.op == "line") {
                int x2 = 0, y2 = 0;
                std::sscanf(item.text.c_str(), "%d,%d", &x2, &y2);
                painter.setPen(thin);
                painter.drawLine(device(item.x, item.y), device(x2, y2));
            }
        }
    }

    const fs::path printed = pdfs().at(0);
    EXPECT_EQ(pdfInfo(printed, "Pages"), "2");
    // At 254 dpi a tenth of a millimetre is one dot; at 300 dpi lines and glyphs fall between dots.
    for (const int dpi : {254, 300})
        for (int page = 1; page <= 2; ++page) {
            fs::create_directories(dir / "a");
            fs::create_directories(dir / "b");
            const QImage got = pdfPage(printed, dir / "a", page, dpi);
            const QImage want = pdfPage(reference, dir / "b", page, dpi);
            ASSERT_FALSE(got.isNull());
            ASSERT_EQ(got.size(), want.size());
            int inked = 0, differing = 0;
            for (int y = 0; y < want.height(); ++y)
                for (int x = 0; x < want.width(); ++x) {
                    if (dark(want, x, y)) ++inked;
                    if (std::abs(qGray(got.pixel(x, y)) - qGray(want.pixel(x, y))) > 8) ++differing;
                }
            EXPECT_GT(inked, 20000) << "page " << page << " holds the list";
            EXPECT_EQ(differing, 0) << "page " << page << " at " << dpi << " dpi";
        }
}

// The writer packs the pages at zlib's fastest level: every compressed stream of the file says so
// in its header, and the file still reads as before. Outside a print zlib keeps the level asked for.
TEST_F(PdfPrinterTest, PagesArePackedAtTheFastestLevel) {
    const auto headerOf = [](int level) {
        z_stream z{};
        EXPECT_EQ(deflateInit(&z, level), Z_OK);
        unsigned char in[] = "Artikel 4711 Artikel 4712 Artikel 4713", out[128];
        z.next_in = in;
        z.avail_in = sizeof in;
        z.next_out = out;
        z.avail_out = sizeof out;
        EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        deflateEnd(&z);
        return std::pair<int, int>(out[0], out[1]);
    };
    EXPECT_EQ(headerOf(Z_DEFAULT_COMPRESSION), std::pair(0x78, 0x9c));
    {
        const FastPageCompression fast;
        EXPECT_EQ(headerOf(Z_DEFAULT_COMPRESSION), std::pair(0x78, 0x01));
    }
    EXPECT_EQ(headerOf(9), std::pair(0x78, 0xda));

    Printer printer("Laser");
    Space ps(printer);
    ASSERT_TRUE(printer.startDoc("Liste"));
    for (int page = 1; page <= 2; ++page) {
        for (int row = 0; row < 60; ++row) ps.text({100, 2800 - row * 40}, "Seite " + std::to_string(page) + " Zeile");
        if (page == 1) {
            ASSERT_TRUE(printer.newPage());
        }
    }
    ASSERT_TRUE(printer.endDoc());
    const auto files = pdfs();
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(files[0], std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int packed = 0;
    for (size_t at = pdf.find("stream\n"); at != std::string::npos; at = pdf.find("stream\n", at + 1)) {
        if (at >= 3 && pdf.compare(at - 3, 3, "end") == 0) continue;
        const size_t data = at + 7;
        if (data + 2 > pdf.size() || uchar(pdf[data]) != 0x78) continue;  // not compressed
        EXPECT_EQ(uchar(pdf[data + 1]), 0x01) << "stream at " << data;
        ++packed;
    }
    EXPECT_GE(packed, 3) << "two pages and the font";
    const auto words = pdfWords(files[0]);
    EXPECT_EQ(std::count_if(words.begin(), words.end(), [](const Word& w) { return w.text == "Zeile"; }), 120);
}
