// Letterhead, footer and address printing read back from the presentation space's draw log (font,
// point and text of each call), and once from a printed PDF; the centred text and the escape
// sequence text.

#include <unistd.h>

#include <QImage>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "extras/letterhead.h"
#include "platform/core/codepage.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/print/printer.h"
#include "platform/print/space.h"
#include "platform/table/workarea.h"
#include "support/pdftools.h"

namespace korvan::extras {
namespace {

namespace fs = std::filesystem;

// One text draw from the presentation space's log: font, point and text; the defaulted comparison
// lets whole vectors be compared, and the printer shows mismatches in readable form.
struct Row {
    std::string font;
    int x;
    int y;
    std::string text;
    friend bool operator==(const Row&, const Row&) = default;
    friend std::ostream& operator<<(std::ostream& o, const Row& r) {
        return o << "{" << r.font << ", " << r.x << ", " << r.y << ", \"" << r.text << "\"}";
    }
};

// The values of the one address record; a case replaces single fields with designated initialisers
// and keeps the rest.
struct AddressFields {
    const char* firm = "Firma";
    double ndat = 4711;
    const char* name1 = "Berg, Anna";
    const char* name2 = "z. Hd. Einkauf";
    const char* name3 = "Abteilung 3";
    const char* stras = "Lindenweg 5";
    const char* ow = "D";
    const char* plz = "20095";
    const char* ort = "Hamburg";
};

class Letterhead : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the test name and the process id, so tests running at the same
        // time do not share files.
        dir = fs::temp_directory_path() /
              ("korvan-letterhead-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "start");
        previousFolder = fs::current_path();
        // Working in dir/start puts relative files such as pelk.dll inside dir, so they go when
        // dir is removed.
        fs::current_path(dir / "start");
        // PDFs go into dir with one printer, "Laser"; the previous source is kept for TearDown.
        previousSource = print::setPrinterSource(print::pdfFolderSource(dir, {"Laser"}, "Laser"));
        printer = std::make_unique<print::Printer>("Laser");
        // A kept draw log records every drawing call, which rows() and the tests read back.
        space = std::make_unique<print::Space>(*printer, print::DrawLog::Kept);

        // The settings the printing functions read; tests change single ones with set() and expect
        // different output.
        const std::pair<const char*, Value> vars[] = {
            {"_HD_HDON", Value(true)},       {"_HD_HEADPOS", Value(2800)},
            {"_RF_LRAND", Value(200)},       {"_HD_BMPL1", Value(false)},
            {"_HD_BMPF1", Value("")},        {"_HD_TEXT1", Value("Muster GmbH  ")},
            {"_HD_TEXT2", Value("")},        {"_HD_TEXT3", Value("Hauptstr. 1")},
            {"_HD_FONT1", Value(14)},        {"_HD_FONT2", Value(10)},
            {"_HD_FONT3", Value(10)},        {"_HD_FITL1", Value(false)},
            {"_HD_FITL2", Value(true)},      {"_HD_FITL3", Value(true)},
            {"_HD_FTON", Value(false)},      {"_HD_FRAND", Value(150)},
            {"_HD_FPOS", Value(100)},        {"_HD_FPOINTS", Value(0)},
            {"_RF_URAND", Value(400)},       {"_RF_FPOINTS", Value(8)},
            {"_RF_FEED1", Value("")},        {"_RF_FEED2", Value("Zeile 2  ")},
            {"_RF_FEED3", Value("Zeile 3")}, {"_RF_FEED4", Value("Zeile 4")},
            {"_HD_ARAND", Value(250)},       {"_HD_APOS", Value(2000)},
            {"_HD_FTABON", Value(true)},     {"_HD_ABSEND", Value("Muster GmbH, Hauptstr. 1, 12345 Stadt   ")},
            {"_HD_KDNUM", Value(true)},      {"_HD_KDNTXT", Value("  Kd-Nr.: ")},
            {"_HD_KDNLEN", Value(0)},
        };
        // Each name is kept so TearDown can erase exactly these variables.
        for (const auto& [name, value] : vars) {
            memvars().set(name, value);
            names.push_back(name);
        }
        for (int k = 1; k <= 8; ++k) {
            const std::string name = "_HD_FTEX" + std::to_string(k);
            memvars().set(name, Value(k == 3   ? std::string()
                                      : k == 5 ? std::string("  Bank  ")
                                               : "Fuss " + std::to_string(k)));
            names.push_back(name);
        }
    }
    // Tables close before their folder goes, the space is reset before the printer it was made
    // from, and the old working folder is restored before dir is removed.
    void TearDown() override {
        db::closeAll();
        space.reset();
        printer.reset();
        print::setPrinterSource(previousSource);
        for (const std::string& n : names) memvars().erase(n);
        fs::current_path(previousFolder);
        fs::remove_all(dir);
    }

    // Builds a new one-record ADRES1.DBF in dir, opens it in area 1 as A1 and stands on the record
    // for the printing function to read.
    void address(const AddressFields& a) {
        const fs::path file = dir / "ADRES1.DBF";
        // The table may still be open from the previous case, so it is closed before the file is
        // removed.
        db::closeAll();
        fs::remove(file);
        ASSERT_TRUE(db::Table::create(file, {{"FIRM", 'C', 40, 0},
                                             {"NDAT", 'N', 7, 0},
                                             {"NAME1", 'C', 40, 0},
                                             {"NAME2", 'C', 40, 0},
                                             {"NAME3", 'C', 40, 0},
                                             {"STRAS", 'C', 40, 0},
                                             {"OW", 'C', 3, 0},
                                             {"PLZ", 'C', 5, 0},
                                             {"ORT", 'C', 30, 0}}));
        ASSERT_TRUE(db::open(1, file, "A1"));
        db::Table& t = db::current();
        t.appendBlank();
        t.put("FIRM", Value(a.firm));
        t.put("NDAT", Value(a.ndat, 0));
        t.put("NAME1", Value(a.name1));
        t.put("NAME2", Value(a.name2));
        t.put("NAME3", Value(a.name3));
        t.put("STRAS", Value(a.stras));
        t.put("OW", Value(a.ow));
        t.put("PLZ", Value(a.plz));
        t.put("ORT", Value(a.ort));
        t.commit();
        t.goTop();
    }

    // Only "text" operations become rows; bitmap draws are read from the log directly.
    std::vector<Row> rows() const {
        std::vector<Row> out;
        for (const auto& d : space->log())
            if (d.op == "text") out.push_back({d.font, d.x, d.y, d.text});
        return out;
    }
    // The log is cleared first, so the rows come only from this print call.
    std::vector<Row> printed(const std::function<void()>& print) {
        space->clearLog();
        print();
        return rows();
    }
    static void set(const char* name, Value v) { memvars().set(name, std::move(v)); }

    fs::path dir, previousFolder;
    std::shared_ptr<print::PrinterSource> previousSource;
    std::unique_ptr<print::Printer> printer;
    std::unique_ptr<print::Space> space;
    std::vector<std::string> names;
};

std::vector<Row> footer(std::string font = "9.Arial") {
    std::vector<Row> out;
    for (int k = 1; k <= 8; ++k)
        out.push_back({font, 150, 100 + 50 * (8 - k),
                       k == 3   ? std::string()
                       : k == 5 ? std::string("  Bank  ")
                                : "Fuss " + std::to_string(k)});
    return out;
}

TEST_F(Letterhead, TextLetterheadStepsBeforeTheEmptinessTest) {
    EXPECT_EQ(printed([&] { HEADPRINT(*space); }), (std::vector<Row>{{"14.Arial", 200, 2730, "Muster GmbH"},
                                                                     {"10.Arial Kursiv", 200, 2630, "Hauptstr. 1"}}));
    set("_HD_TEXT1", Value("   "));
    set("_HD_FONT2", Value(12));
    set("_HD_TEXT2", Value("Zeile zwei"));
    set("_HD_FITL3", Value(false));
    EXPECT_EQ(printed([&] { HEADPRINT(*space); }),
              (std::vector<Row>{{"12.Arial Kursiv", 200, 2670, "Zeile zwei"}, {"10.Arial", 200, 2620, "Hauptstr. 1"}}));
}

TEST_F(Letterhead, FooterBlockAsStoredAlsoAlone) {
    set("_HD_FTON", Value(true));
    set("_HD_HDON", Value(false));
    EXPECT_EQ(printed([&] { HEADPRINT(*space); }), footer()) << "footer alone, 9 points for 0";
    set("_HD_FPOINTS", Value(7));
    set("_HD_HDON", Value(true));
    std::vector<Row> both{{"14.Arial", 200, 2730, "Muster GmbH"}, {"10.Arial Kursiv", 200, 2630, "Hauptstr. 1"}};
    for (const Row& r : footer("7.Arial")) both.push_back(r);
    // Letterhead and footer together: the letterhead rows first, then the footer in 7-point type.
    EXPECT_EQ(printed([&] { HEADPRINT(*space); }), both);
    set("_HD_FTON", Value(false));
    set("_HD_HDON", Value(false));
    space->clearLog();
    HEADPRINT(*space);
    EXPECT_TRUE(space->log().empty());
}

// A 1500 by 300 picture with its top left at (200, 2800) must land with its bottom at 2500 and
// report its other corner as 1700,2800.
TEST_F(Letterhead, BitmapAtItsOwnSizeWithItsTopLeftCornerAtTheHead) {
    QImage picture(1500, 300, QImage::Format_RGB32);
    picture.fill(Qt::black);
    ASSERT_TRUE(picture.save(QString::fromStdString((dir / "logo.png").string()), "PNG"));
    set("_HD_BMPL1", Value(true));
    set("_HD_BMPF1", Value((dir / "logo.png").string() + "    "));
    space->clearLog();
    HEADPRINT(*space);
    ASSERT_EQ(space->log().size(), 1u) << "the text lines are left out";
    EXPECT_EQ(space->log()[0].op, "bitmap");
    EXPECT_EQ(space->log()[0].x, 200);
    EXPECT_EQ(space->log()[0].y, 2500);
    EXPECT_EQ(space->log()[0].text, "1700,2800");

    set("_HD_BMPF1", Value((dir / "missing.png").string()));
    space->clearLog();
    HEADPRINT(*space);
    EXPECT_TRUE(space->log().empty()) << "a picture that cannot be read draws nothing";

    // The setting is code page 850 text; a folder named with umlauts is found all the same.
    const fs::path logos = dir / u8"Logos Größe";
    fs::create_directories(logos);
    ASSERT_TRUE(picture.save(QString::fromStdString((logos / "logo.png").string()), "PNG"));
    set("_HD_BMPF1", Value(utf8ToCp850((logos / "logo.png").u8string())));
    space->clearLog();
    HEADPRINT(*space);
    ASSERT_EQ(space->log().size(), 1u);
    EXPECT_EQ(space->log()[0].text, "1700,2800");
}

TEST_F(Letterhead, FormFooterLinesKeepTheirPlaces) {
    EXPECT_EQ(printed([&] { FEEDPRINT(*space, 300); }), (std::vector<Row>{{"8.Arial", 300, 460, "Zeile 2"},
                                                                          {"8.Arial", 300, 420, "Zeile 3"},
                                                                          {"8.Arial", 300, 380, "Zeile 4"}}));
    set("_RF_FEED1", Value("Zeile 1"));
    set("_RF_FEED3", Value("  "));
    EXPECT_EQ(printed([&] { FEEDPRINT(*space, 0); }),
              (std::vector<Row>{
                  {"8.Arial", 0, 500, "Zeile 1"}, {"8.Arial", 0, 460, "Zeile 2"}, {"8.Arial", 0, 380, "Zeile 4"}}));
}

TEST_F(Letterhead, AddressRowsAndFonts) {
    const std::string R = "10.Arial", B = "10.Arial Fett", S = "8.Arial Unterstrichen";
    // The sender line stands 60 above the first address row, underlined in 8-point type.
    const Row sender{S, 250, 2310, "Muster GmbH, Hauptstr. 1, 12345 Stadt"};
    // x is -1 here because the test replaces the number's measured start by -1 before comparing.
    const Row number{R, -1, 2250, "Kd-Nr.: 4711"};
    const struct {
        const char* what;
        AddressFields a;
        bool marker;
        // "Berg, Anna" prints as "Anna Berg" and the town line is bold; empty name 2 and 3 lines
        // close up while an empty street keeps its row, so with both names and the street empty
        // the town lands at 2100, not 2150.
        std::vector<Row> rows;
    } cases[] = {
        {"all lines",
         {},
         false,
         {sender,
          {R, 250, 2250, padr("Firma", 40)},
          number,
          {R, 250, 2200, "Anna Berg"},
          {R, 250, 2150, padr("z. Hd. Einkauf", 40)},
          {R, 250, 2100, padr("Abteilung 3", 40)},
          {R, 250, 2050, padr("Lindenweg 5", 40)},
          {B, 250, 2000, "D  20095  Hamburg"}}},
        {"marker file",
         {},
         true,
         {sender,
          {R, 250, 2250, padr("Firma", 40)},
          number,
          {B, 250, 2200, "Anna Berg"},
          {R, 250, 2150, padr("z. Hd. Einkauf", 40)},
          {R, 250, 2100, padr("Abteilung 3", 40)},
          {B, 250, 2050, padr("Lindenweg 5", 40)},
          {B, 250, 2000, "D  20095  Hamburg"}}},
        {"empty name 2 and 3",
         {.name2 = "", .name3 = ""},
         false,
         {sender,
          {R, 250, 2250, padr("Firma", 40)},
          number,
          {R, 250, 2200, "Anna Berg"},
          {R, 250, 2150, padr("Lindenweg 5", 40)},
          {B, 250, 2100, "D  20095  Hamburg"}}},
        {"empty name 2, 3 and street",
         {.name2 = "", .name3 = "", .stras = ""},
         false,
         {sender,
          {R, 250, 2250, padr("Firma", 40)},
          number,
          {R, 250, 2200, "Anna Berg"},
          {B, 250, 2100, "D  20095  Hamburg"}}},
        {"empty name 2 only",
         {.name2 = ""},
         false,
         {sender,
          {R, 250, 2250, padr("Firma", 40)},
          number,
          {R, 250, 2200, "Anna Berg"},
          {R, 250, 2150, padr("Abteilung 3", 40)},
          {R, 250, 2100, padr("Lindenweg 5", 40)},
          {B, 250, 2050, "D  20095  Hamburg"}}},
        {"no town, marker off: nothing bold",
         {.name2 = "", .name3 = "", .ow = "", .plz = "", .ort = ""},
         false,
         {sender,
          {R, 250, 2250, padr("Firma", 40)},
          number,
          {R, 250, 2200, "Anna Berg"},
          {R, 250, 2150, padr("Lindenweg 5", 40)}}},
        {"town without ow",
         {.ow = ""},
         false,
         {sender,
          {R, 250, 2250, padr("Firma", 40)},
          number,
          {R, 250, 2200, "Anna Berg"},
          {R, 250, 2150, padr("z. Hd. Einkauf", 40)},
          {R, 250, 2100, padr("Abteilung 3", 40)},
          {R, 250, 2050, padr("Lindenweg 5", 40)},
          {B, 250, 2000, "20095  Hamburg"}}},
        {"empty firm is drawn, name without comma as stored",
         {.firm = "", .name1 = "Anna Berg"},
         false,
         {sender,
          {R, 250, 2250, padr("", 40)},
          number,
          {R, 250, 2200, padr("Anna Berg", 40)},
          {R, 250, 2150, padr("z. Hd. Einkauf", 40)},
          {R, 250, 2100, padr("Abteilung 3", 40)},
          {R, 250, 2050, padr("Lindenweg 5", 40)},
          {B, 250, 2000, "D  20095  Hamburg"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        address(c.a);
        // pelk.dll in the working folder makes the name and street lines bold as well; each case
        // creates or removes it.
        if (c.marker) std::ofstream("pelk.dll") << "";
        else fs::remove("pelk.dll");
        std::vector<Row> got = printed([&] { ADRPRINT(*space); });
        // The customer number's start depends on its width: it must end at x0 + 850.
        for (Row& r : got)
            if (r.text == number.text) {
                // The number is measured in 10-point Arial; its right end must be 250 + 850 = 1100
                // within half a unit.
                space->setFont(space->makeFont(print::FontAttributes{"Arial", 10}));
                EXPECT_NEAR(r.x + space->textWidth(r.text), 250 + 850, 0.5);
                r.x = -1;
            }
        EXPECT_EQ(got, c.rows);
    }
}

TEST_F(Letterhead, SenderLineAndCustomerNumberAreSwitches) {
    address({});
    set("_HD_FTABON", Value(false));
    set("_HD_KDNUM", Value(false));
    const auto got = printed([&] { ADRPRINT(*space); });
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), (Row{"10.Arial", 250, 2250, padr("Firma", 40)}));
    // Without sender line and customer number six rows remain, the firm first.
    EXPECT_EQ(got.size(), 6u);
    set("_HD_KDNUM", Value(true));
    set("_HD_KDNLEN", Value(6));
    set("_HD_KDNTXT", Value(""));
    const auto numbered = printed([&] { ADRPRINT(*space); });
    ASSERT_GE(numbered.size(), 2u);
    // With length 6 and an empty label the number row reads " 1004711".
    EXPECT_EQ(numbered[1].text, " 1004711");
}

TEST_F(Letterhead, OnlyTheFirmLineIsConvertedFromTheWindowsCodePage) {
    // 0xFC is u-umlaut in Windows-1252 and 0x81 in code page 850.
    address({.firm = "M\xFCller GmbH", .name2 = "M\xFC"});
    const auto got = printed([&] { ADRPRINT(*space); });
    ASSERT_GE(got.size(), 5u);
    // Row 0 is the sender, so row 1 is the firm, converted, and row 4 is name 2, left as stored.
    EXPECT_EQ(got[1].text, padr("M\x81ller GmbH", 40));
    EXPECT_EQ(got[4].text, padr("M\xFC", 40));
}

TEST_F(Letterhead, CentredOnTheTrimmedTextAndDrawnWithItsBlanks) {
    space->setFont(space->makeFont("10.Arial"));
    const double abc = space->textWidth("ABC");
    // A width above 10 makes the centring check below meaningful.
    ASSERT_GT(abc, 10);
    space->clearLog();
    GRACENTER(*space, 1000, 500, "  ABC");
    GRACENTER(*space, 1000, 400, "ABC   ");
    ASSERT_EQ(space->log().size(), 2u);
    EXPECT_EQ(space->log()[0].text, "  ABC");
    // Both texts are centred on the width of the trimmed "ABC": x = 1000 - abc / 2, while the
    // leading blanks are still drawn.
    EXPECT_EQ(space->log()[0].x, int(std::lround(1000 - abc / 2)));
    EXPECT_EQ(space->log()[0].y, 500);
    EXPECT_EQ(space->log()[1].x, int(std::lround(1000 - abc / 2)));
    EXPECT_EQ(space->log()[1].font, "10.Arial");
}

TEST(EscapeSequence, CodesBecomeAnExpressionText) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"27/64", "CHR(27)+CHR(64)"},
        {"27//64", "CHR(27)+CHR(64)"},
        {"27 / 64", "CHR(27)+CHR(64)"},
        {"27 64 1", "CHR(27)+CHR(64)+CHR(1)"},
        {"", ""},
        {"/", ""},
        {"   ", ""},
        {"27/x", "CHR(27)+CHR(x)"},
        {"/27/", "CHR(27)"},
    };
    // Slashes and blanks both separate codes, runs of them count once, empty input gives empty
    // output and a non-number is still wrapped in CHR().
    for (const auto& c : cases) EXPECT_EQ(ESCSEQ(c.in), c.out) << c.in;
}

TEST_F(Letterhead, APrintedPageHasTheLinesWhereTheLogSays) {
    address({});
    // With the marker file present the name, street and town lines print bold.
    std::ofstream("pelk.dll") << "";
    set("_HD_FTON", Value(true));
    ASSERT_TRUE(printer->startDoc("Brief"));
    HEADPRINT(*space);
    ADRPRINT(*space);
    FEEDPRINT(*space, 300);
    space->setFont(space->makeFont("12.Arial Fett"));
    GRACENTER(*space, 1000, 1200, "  Rechnung");
    ASSERT_TRUE(printer->endDoc());
    // The only PDF in dir is the document just printed.
    fs::path pdf;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".pdf") pdf = e.path();
    ASSERT_FALSE(pdf.empty());
    // KORVAN_KEEP_LETTERHEAD_PDF=<file> keeps the page for a look at it.
    if (const char* keep = std::getenv("KORVAN_KEEP_LETTERHEAD_PDF"))
        fs::copy_file(pdf, keep, fs::copy_options::overwrite_existing);

    const auto words = korvan::testing::pdfWords(pdf);
    // Printable area: 5 mm margins on A4; the words' boxes count from the paper's top-left corner,
    // their bottom a little below the base line.
    const auto near = [&](const std::string& text, int x, int baseline) {
        for (const auto& w : words)
            if (w.text == text && (x < 0 || std::abs(w.xMin - (50 + x)) < 12) &&
                std::abs(w.yMax - (2970 - 50 - baseline)) < 15)
                return true;
        return false;
    };
    const struct {
        const char* word;
        int x;
        int baseline;
    } expected[] = {{"Muster", 200, 2730}, {"Hauptstr.", 200, 2630}, {"Anna", 250, 2200}, {"Hamburg", -1, 2000},
                    {"Zeile", 300, 460},   {"Zeile", 300, 380},      {"Fuss", 150, 450},  {"Fuss", 150, 100},
                    {"Stadt", -1, 2310},   {"Rechnung", -1, 1200}};
    for (const auto& e : expected) EXPECT_TRUE(near(e.word, e.x, e.baseline)) << e.word << " at " << e.baseline;
    bool numberEnds = false;
    for (const auto& w : words)
        if (w.text == "4711") numberEnds = std::abs(w.xMax - (50 + 250 + 850)) < 6;
    EXPECT_TRUE(numberEnds) << "the customer number ends at x0 + 850";
}

}  // namespace
}  // namespace korvan::extras
