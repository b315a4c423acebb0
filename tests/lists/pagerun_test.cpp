// The shared page run, read back from its draw log: the page header, the rows and their step, the
// page end with its footer naming the next page, the closing lines (also of an empty list and of a
// page the last record ended), copies as documents of their own, a refused document; and where it
// all lands in the PDF; the progress window of the print.

#include <QEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QObject>
#include <QWidget>
#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

#include "domain/settings/settings.h"
#include "lists/fixture.h"
#include "lists/pagerun.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testdriver.h"
#include "support/pdftools.h"

using namespace korvan;
using namespace korvan::lists;
using namespace korvan::testing;

namespace {

// One record of the test source: its article number, its name, and whether accept lets it into the
// list. Records are accepted unless take is set to false.
struct Row {
    Bytes artnum;
    Bytes artbez;
    bool take = true;
};

// Records from a vector; the position is the index.
struct RowRecords {
    explicit RowRecords(std::vector<Row> r) : rows(std::move(r)) {}
    std::vector<Row> rows;
    // Zero-based cursor over rows. position reports it one-based, so at = 1 reads as position 2.
    // Tests set it before records() to stand the source on a record.
    size_t at = 0;
    // Every position passed to restore, in call order, so a test can check which record the run
    // put back and how often.
    std::vector<uint32_t> restored;
    // The callbacks capture this, so this RowRecords must outlive the returned Records and any run
    // that uses them.
    domain::lists::Records records() {
        domain::lists::Records r;
        r.position = [this] { return uint32_t(at + 1); };
        r.restore = [this](uint32_t p) { restored.push_back(p); };
        r.first = [this] { at = 0; };
        r.eof = [this] { return at >= rows.size(); };
        r.next = [this] { ++at; };
        // accept, artnum and artbez index rows[at] without a check. They are only valid while eof
        // reports false.
        r.accept = [this] { return rows[at].take; };
        r.artnum = [this] { return rows[at].artnum; };
        r.artbez = [this] { return rows[at].artbez; };
        return r;
    }
};

// Rows "A1"/"Artikel 1" up to "An"/"Artikel n". For n of 0 or less the vector is empty, which
// gives a list with no records.
std::vector<Row> numbered(int n) {
    std::vector<Row> rows;
    for (int i = 1; i <= n; ++i) rows.push_back({"A" + std::to_string(i), "Artikel " + std::to_string(i)});
    return rows;
}

// Hooks that leave a mark in the log where the list would draw.
ListHooks markingHooks() {
    ListHooks h;
    h.title = "Bestands Liste";
    // Each marking hook writes its tag at 1000 through left. The tests find the tag at x 1100, 100
    // right of the value given, and its y shows the base line the run stood on when it called the
    // hook.
    auto mark = [](const char* what) { return [what](PageRun& r) { r.left(1000, what); }; };
    h.columnHeadings = mark("<headings>");
    h.rowValues = mark("<values>");
    h.pageEndSubtotal = mark("<subtotal>");
    h.runningTotals = mark("<running>");
    // The tag is drawn only when the run was not ended by its last record. This lets the tests
    // tell a page the last record filled apart from one closed afterwards.
    h.closingSubtotals = [](PageRun& r) {
        if (!r.endedByLast()) r.left(1000, "<closing subtotal>");
    };
    h.grandTotals = mark("<grand>");
    return h;
}

struct RunFixture : ::testing::Test {
    // The firm name set here is the first header line the tests expect, drawn at the page top.
    void SetUp() override { domain::settings::setINVNAME(Value("Musterladen")); }
    PdfFolder folder;
    print::Printer printer{"Laser"};
    // With DrawLog::Kept the space keeps every drawn item, so log() can be read back after the
    // run.
    print::Space space{printer, print::DrawLog::Kept};
    ListHooks hooks = markingHooks();

    // The page top the run computes: printable height less the firm font's height less 100.
    int top() { return 2870 - space.makeFont("10.Arial Fett").height - 100; }

    // Builds a fresh record source and PageRun for each call, with the grid flag and 100 as the
    // run's last argument. It prints the asked copies and returns the space's log. The case loop
    // below clears the log first, so each returned log holds only that run.
    std::vector<print::DrawnItem> run(std::vector<Row> rows, bool grid, int copies = 1, RunView view = {}) {
        RowRecords source(std::move(rows));
        domain::lists::Records records = source.records();
        PageRun pr(space, hooks, records, grid, 100);
        // A fixed clock makes the right-aligned date text the same on every run, so the header
        // test can look for it by its exact string.
        pr.clock = [] { return Bytes("12.12.2026  09:30"); };
        pr.printCopies(copies, view);
        return space.log();
    }
};

// Keeps the log's order and picks the items of one page; pages count from 1.
std::vector<print::DrawnItem> onPage(const std::vector<print::DrawnItem>& log, int page) {
    std::vector<print::DrawnItem> out;
    for (const auto& d : log)
        if (d.page == page) out.push_back(d);
    return out;
}

// Returns the first text item with exactly this text, or nullptr. The pointer points into the
// vector passed in, so with onPage's temporary it may only be compared with nullptr.
const print::DrawnItem* findText(const std::vector<print::DrawnItem>& log, std::string_view text) {
    for (const auto& d : log)
        if (d.op == "text" && d.text == text) return &d;
    return nullptr;
}

}  // namespace

TEST_F(RunFixture, TheHeaderStandsAtThePageTopWithItsDistances) {
    // A location makes the header carry a "Lagerort" text; without it that text is left out, as
    // the next test checks.
    hooks.location = 7;
    const auto log = run(numbered(1), true);
    const int T = top();
    EXPECT_EQ(T, 2870 - space.makeFont("10.Arial Fett").height - 100);
    // The header as it is drawn, in order, up to the first row.
    const std::vector<print::DrawnItem> expected = {
        {1, "text", "10.Arial Fett", 100, T, "Musterladen"},
        {1, "text", "9.Arial Fett", 100, T - 80, "Didavero:"},
        {1, "text", "9.Arial Fett", 300, T - 80, "Bestands Liste"},
    };
    ASSERT_GE(log.size(), 3u);
    // The header opens with the firm name in bold 10 pt at T, then the list label and title in
    // bold 9 pt, 80 below.
    EXPECT_EQ(std::vector<print::DrawnItem>(log.begin(), log.begin() + 3), expected);
    // Right-aligned texts end at their offsets.
    struct Right {
        const char* text;
        int end;
    };
    // The right-aligned texts are drawn in 9.Arial, so their width must be measured in that font
    // for x plus width to give their end.
    space.setFont(space.makeFont("9.Arial"));
    for (const Right& r : {Right{"Lagerort   7", 1350}, Right{"Blatt:    1", 1600}, Right{"12.12.2026  09:30", 1950}}) {
        const print::DrawnItem* d = findText(log, r.text);
        ASSERT_NE(d, nullptr) << r.text;
        EXPECT_EQ(d->y, T - 80);
        EXPECT_EQ(d->font, "9.Arial");
        // For example, "Blatt:    1" must end within 1 unit of 1600, wherever its x falls for the
        // measured width.
        EXPECT_NEAR(d->x + space.textWidth(r.text), r.end, 1) << r.text;
    }
    struct At {
        const char* text;
        int x, y;
    };
    // Column texts stand 10 right of the run's offset (110) and at 370. The headings are at T -
    // 140 and the first row 60 lower, at T - 200.
    for (const At& a : {At{"Artikel-Nummer", 110, T - 140}, At{"Artikelbezeichnung", 370, T - 140},
                        At{"<headings>", 1100, T - 140}, At{"A1", 110, T - 200}, At{"Artikel 1", 370, T - 200}}) {
        const print::DrawnItem* d = findText(log, a.text);
        ASSERT_NE(d, nullptr) << a.text;
        EXPECT_EQ(d->x, a.x) << a.text;
        EXPECT_EQ(d->y, a.y) << a.text;
        EXPECT_EQ(d->font, "9.Arial") << a.text;
    }
    // The rule under the title always; with the grid a rule under the headings and the row.
    std::vector<int> rules;
    // A line item's text holds its end point as "x,y". Picking lines that end at x 1950 on their
    // own y selects the horizontal rules.
    for (const auto& d : log)
        if (d.op == "line" && d.text == "1950," + std::to_string(d.y)) rules.push_back(d.y);
    // The title rule at T - 100, the headings rule at T - 165, and a rule 15 under the row's base
    // line at T - 215.
    EXPECT_EQ(rules, (std::vector<int>{T - 100, T - 165, T - 215}));
}

TEST_F(RunFixture, WithoutGridOnlyTheTitleRuleAndNoLocationText) {
    const auto log = run(numbered(3), false);
    const int T = top();
    std::vector<print::DrawnItem> lines;
    for (const auto& d : log)
        if (d.op == "line") lines.push_back(d);
    // Three rows fit on one page. With no grid and no full page there are no row rules and no
    // frame, only the title rule.
    ASSERT_EQ(lines.size(), 1u) << "a short list without grid: no frame on its last page";
    EXPECT_EQ(lines[0].y, T - 100);
    // Checks every item, lines included, since hooks.location stays unset here.
    for (const auto& d : log) EXPECT_EQ(d.text.find("Lagerort"), Bytes::npos);
}

TEST_F(RunFixture, RowsStepFiftyAndTheRowThatPassesBelow250EndsThePage) {
    const int T = top();
    // Rows on a page: the k-th (from 0) stands at T - 200 - 50k; the page ends after the row that
    // takes the base line below 250.
    int perPage = 0;
    while (T - 200 - 50 * perPage - 50 >= 250) ++perPage;
    ++perPage;
    // Two full pages and three rows on a third.
    const auto log = run(numbered(2 * perPage + 3), false);
    for (int page = 1; page <= 3; ++page) {
        std::vector<int> ys;
        for (const auto& d : onPage(log, page))
            if (d.op == "text" && d.x == 110 && d.text[0] == 'A' && d.text != "Artikel-Nummer") ys.push_back(d.y);
        const int expectedRows = page < 3 ? perPage : 3;
        ASSERT_EQ(int(ys.size()), expectedRows) << "page " << page;
        for (int k = 0; k < expectedRows; ++k) EXPECT_EQ(ys[size_t(k)], T - 200 - 50 * k);
    }
    const int lastRowY = T - 200 - 50 * (perPage - 1);
    // The page end steps 50 under the last row for the subtotal, then 70 more for the footer.
    const int footerY = lastRowY - 50 - 70;
    // Page end: subtotal, the frame whatever the grid flag, then the footer naming the next page.
    const auto page1 = onPage(log, 1);
    // The last five items of page 1 are the page end as listed below.
    const std::vector<print::DrawnItem> end1(page1.end() - 5, page1.end());
    const std::vector<print::DrawnItem> expected1 = {
        {1, "text", "9.Arial", 1100, lastRowY - 50, "<subtotal>"},
        {1, "line", "", 100, T - 100, "100," + std::to_string(lastRowY - 50 + 35)},
        {1, "line", "", 1950, T - 100, "1950," + std::to_string(lastRowY - 50 + 35)},
        {1, "text", "9.Arial", 100, footerY, ltrim(str(perPage, 6)) + " Positionen    Blatt    2  folgt"},
        {1, "text", "9.Arial", 1100, footerY, "<running>"},
    };
    EXPECT_EQ(end1, expected1);
    ASSERT_NE(findText(onPage(log, 2), ltrim(str(perPage, 6)) + " Positionen    Blatt    3  folgt"), nullptr);
    // Page 2 draws its own header, numbered 2, and its footer names page 3.
    EXPECT_NE(findText(onPage(log, 2), "Blatt:    2"), nullptr);
    // The last page closes 70 under its last row's step.
    const auto page3 = onPage(log, 3);
    // Three rows on page 3, their step of 50, then 70 more for the count and the grand total.
    const int closeY = T - 200 - 50 * 3 - 70;
    const std::vector<print::DrawnItem> close3(page3.end() - 3, page3.end());
    const std::vector<print::DrawnItem> expected3 = {
        {3, "text", "9.Arial", 1100, closeY + 70, "<closing subtotal>"},
        {3, "text", "9.Arial", 100, closeY, "3 Positionen"},
        {3, "text", "9.Arial Fett", 1100, closeY, "<grand>"},
    };
    EXPECT_EQ(close3, expected3);
}

TEST_F(RunFixture, ClosingLinesOfAnEmptyListAndOfAPageTheLastRecordEnded) {
    const int T = top();
    int perPage = 0;
    while (T - 200 - 50 * perPage - 50 >= 250) ++perPage;
    ++perPage;
    struct Case {
        const char* what;
        int rows;
        bool grid;
        std::vector<print::DrawnItem> tail;  // the log's last entries
    };
    const int endY = T - 200 - 50 * perPage;  // base line after the page's last row
    const Case cases[] = {
        {"empty list: only the closing lines, 7 mm under the top",
         0,
         true,
         {{1, "text", "9.Arial", 1100, T, "<closing subtotal>"},
          {1, "text", "9.Arial", 100, T - 70, "0 Positionen"},
          {1, "text", "9.Arial Fett", 1100, T - 70, "<grand>"}}},
        {"last record ends the page: no second subtotal, frame or step",
         perPage,
         true,
         {{1, "line", "", 100, T - 100, "100," + std::to_string(endY + 35)},
          {1, "line", "", 1950, T - 100, "1950," + std::to_string(endY + 35)},
          {1, "text", "9.Arial", 100, endY - 70, ltrim(str(perPage, 6)) + " Positionen"},
          {1, "text", "9.Arial Fett", 1100, endY - 70, "<grand>"}}},
        {"short list with grid: its frame closes the page",
         2,
         true,
         {{1, "line", "", 100, T - 100, "100," + std::to_string(T - 300 + 35)},
          {1, "line", "", 1950, T - 100, "1950," + std::to_string(T - 300 + 35)},
          {1, "text", "9.Arial", 100, T - 370, "2 Positionen"},
          {1, "text", "9.Arial Fett", 1100, T - 370, "<grand>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log would otherwise keep the items of earlier cases.
        space.clearLog();
        const auto log = run(numbered(c.rows), c.grid);
        if (c.rows == 0) {
            // No header, no rows and no rules at all: the empty run draws only its three closing
            // lines.
            EXPECT_EQ(log, c.tail) << "nothing but the closing lines";
        }
        ASSERT_GE(log.size(), c.tail.size());
        EXPECT_EQ(std::vector<print::DrawnItem>(log.end() - long(c.tail.size()), log.end()), c.tail);
        int subtotals = 0;
        for (const auto& d : log) subtotals += d.text == "<subtotal>";
        // Only a full page ends with a page-end subtotal; the short and empty lists have none.
        EXPECT_EQ(subtotals, c.rows == perPage ? 1 : 0);
    }
}

TEST_F(RunFixture, RejectedRecordsAfterAPageEndLeaveOnlyTheClosingLinesOnTheNextPage) {
    const int T = top();
    int perPage = 0;
    while (T - 200 - 50 * perPage - 50 >= 250) ++perPage;
    ++perPage;
    std::vector<Row> rows = numbered(perPage + 2);
    // The two records after the full page are refused by accept. The run has already moved on to a
    // page 2 that gets no row.
    rows[size_t(perPage)].take = false;
    rows[size_t(perPage) + 1].take = false;
    const auto log = run(rows, false);
    const int footerY = T - 200 - 50 * perPage - 70;
    // Page 1 ends as a full page, naming page 2, even though no later record is accepted.
    EXPECT_NE(findText(onPage(log, 1), ltrim(str(perPage, 6)) + " Positionen    Blatt    2  folgt"), nullptr);
    const std::vector<print::DrawnItem> expected2 = {
        {2, "text", "9.Arial", 1100, footerY, "<closing subtotal>"},
        {2, "text", "9.Arial", 100, footerY - 70, "0 Positionen"},
        {2, "text", "9.Arial Fett", 1100, footerY - 70, "<grand>"},
    };
    // Page 2 holds no header. Its closing lines stand at the footer's base line of page 1 and 70
    // below it, and count 0 positions.
    EXPECT_EQ(onPage(log, 2), expected2);
}

TEST_F(RunFixture, AListMayPrintSmallerWithItsOwnTitleLineAndNoFrame) {
    const int T = top();
    int perPage = 0;
    while (T - 200 - 50 * perPage - 50 >= 250) ++perPage;
    ++perPage;
    // The list font replaces 9.Arial for header texts, headings, rows, footer and count. The firm
    // name and the title line keep their bold fonts.
    hooks.textFont = "8.Arial";
    hooks.frameOnFullPages = false;
    // A title line hook replaces the label and title pair; left(0, ...) draws at the run's offset,
    // x 100.
    hooks.titleLine = [](PageRun& r) { r.left(0, "Fossile Artikel:  Nr. 26-12     "); };
    hooks.afterNext = [](PageRun& r) { r.left(1500, "<next>"); };
    const auto log = run(numbered(perPage + 1), false);
    EXPECT_EQ(findText(log, "Didavero:"), nullptr);
    const print::DrawnItem* title = findText(log, "Fossile Artikel:  Nr. 26-12     ");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(*title, (print::DrawnItem{1, "text", "9.Arial Fett", 100, T - 80, "Fossile Artikel:  Nr. 26-12     "}));
    for (const char* text : {"Blatt:    1", "Artikel-Nummer", "A1", "Artikel 1"})
        EXPECT_EQ(findText(log, text)->font, "8.Arial") << text;
    EXPECT_EQ(findText(log, ltrim(str(perPage, 6)) + " Positionen    Blatt    2  folgt")->font, "8.Arial");
    EXPECT_EQ(findText(log, "1 Positionen")->font, "8.Arial");
    int frames = 0, nexts = 0;
    for (const auto& d : log) {
        // A frame side starts at T - 100 but does not end at x 1950 on that y, which would make it
        // the title rule.
        frames += d.op == "line" && d.y == T - 100 && d.text != "1950," + std::to_string(T - 100);
        nexts += d.text == "<next>";
    }
    EXPECT_EQ(frames, 0) << "no frame on the full page";
    // afterNext runs once per record moved past, including the one that starts page 2.
    EXPECT_EQ(nexts, perPage + 1);
    // The mark of the move stands on the base line the row left, before the page end lowers it.
    EXPECT_EQ(findText(log, "<next>")->y, T - 250);
}

TEST_F(RunFixture, ARunBrokenOffByAnErrorLeavesNoHalfDocument) {
    hooks.rowValues = [](PageRun& r) {
        // rows counts the rows already drawn on the page, so the error is raised on the third row
        // of the first copy.
        if (r.rows == 2) {
            ErrorRecord rec;
            rec.genCode = gen::Read;
            raiseError(rec);  // the handler breaks out of the run
        }
    };
    // While this handler is in scope, a raised error leaves the run at once instead of going on.
    ScopedErrorHandler breaking([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
    // sequence reports false when the run was broken out of rather than ending.
    const bool ended = sequence([&] { run(numbered(5), true, 2); });
    EXPECT_FALSE(ended);
    // The broken run leaves the printer outside a document and writes no PDF, not even for the
    // first copy.
    EXPECT_FALSE(printer.inDoc());
    EXPECT_TRUE(folder.pdfs().empty());
    // A new document can still be started and finished after the break, and it alone lands in the
    // folder.
    ASSERT_TRUE(printer.startDoc("danach")) << "the printer takes the next document";
    EXPECT_TRUE(printer.endDoc());
    EXPECT_EQ(folder.pdfs().size(), 1u);
}

TEST_F(RunFixture, EveryCopyIsADocumentOfItsOwnCountingDown) {
    std::vector<int> field;
    std::vector<Bytes> captions;
    int resets = 0;
    hooks.resetSums = [&](PageRun&) { ++resets; };
    // The first callback receives the copies still to print and the second the progress caption at
    // each page start.
    RunView view{[&](int n) { field.push_back(n); }, [&](const Bytes& c) { captions.push_back(c); }};
    run(numbered(2), true, 3, view);
    // The count goes down from the asked number, one value per copy.
    EXPECT_EQ(field, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(captions, (std::vector<Bytes>{"3 x  Didavero Liste Blatt   1 wird gedruckt !",
                                            "2 x  Didavero Liste Blatt   1 wird gedruckt !",
                                            "1 x  Didavero Liste Blatt   1 wird gedruckt !"}));
    // The sums are reset once per copy, so each document starts its totals anew.
    EXPECT_EQ(resets, 3);
    const auto files = folder.pdfs();
    ASSERT_EQ(files.size(), 3u);
    for (const auto& f : files) {
        EXPECT_EQ(pdfInfo(f, "Title"), "Didavero Liste");
        // Each copy is a separate one-page PDF carrying the list's title.
        EXPECT_EQ(pdfInfo(f, "Pages"), "1");
    }
}

TEST_F(RunFixture, NoCopiesNoDocument) {
    std::vector<int> field;
    // With zero copies the count callback is never called, nothing is drawn and no file is
    // written.
    run(numbered(2), true, 0, RunView{[&](int n) { field.push_back(n); }, {}});
    EXPECT_TRUE(field.empty());
    EXPECT_TRUE(folder.pdfs().empty());
    EXPECT_TRUE(space.log().empty());
}

TEST_F(RunFixture, TheRowsLandOnThePaperWhereTheLogSays) {
    const int T = top();
    run(numbered(3), true);
    const auto files = folder.pdfs();
    ASSERT_EQ(files.size(), 1u);
    const auto words = pdfWords(files[0]);
    const print::Font row = space.makeFont("9.Arial");
    // The descent's share of the font's line height, scaled to the run's font height, turns the
    // word box's lower edge into its base line.
    const double descent = QFontMetricsF(row.qfont).descent() / QFontMetricsF(row.qfont).height() * row.height;
    for (int k = 0; k < 3; ++k) {
        const std::string number = "A" + std::to_string(k + 1);
        const Word* w = nullptr;
        for (const Word& x : words)
            if (x.text == number) w = &x;
        ASSERT_NE(w, nullptr) << number;
        // The PDF places the log's x 50 further right; 110 is the row number's column.
        EXPECT_NEAR(w->xMin, 50 + 110, 3) << number;
        // The log counts y upward and the PDF downward, so 2920 less the base line must give the
        // log's y for row k.
        EXPECT_NEAR(2920 - (w->yMax - descent), T - 200 - 50 * k, 3) << number;
    }
    // The frame's sides from the title rule down to the rule under the last row.
    const QImage page = pdfPage(files[0], folder.dir);
    // Probes for white stand 1 mm away from any line.
    auto at = [&](int x, int y) { return darkNear(page, 50 + x, 2920 - y); };
    // Three rows end at T - 300; the step goes to T - 350, and the last rule sits 35 above it, at
    // T - 315.
    const int bottom = T - 350 + 35;
    EXPECT_TRUE(at(100, T - 110));
    EXPECT_TRUE(at(1950, bottom + 10));
    // 10 under the last rule, on the left side, no line may be found.
    EXPECT_FALSE(at(100, bottom - 10)) << "the frame ends at the last rule";
    EXPECT_FALSE(at(1950, T - 90)) << "and starts at the title rule";
    // The title rule and the last rule both cross the middle of the page.
    EXPECT_TRUE(at(1000, T - 100));
    EXPECT_TRUE(at(1000, bottom));
}

namespace {

// A printer that refuses every document.
class RefusingSource : public print::PrinterSource {
    // Reports a name and an A4-sized paper and measures on a small image, but start hands back no
    // job, so every document is refused.
    class Device : public print::Device {
    public:
        Bytes name() const override { return "Kaputt"; }
        print::PaperSize paperSize() const override { return {2100, 2970, 50, 50, 2050, 2920}; }
        QPaintDevice& metrics() override { return image_; }
        std::unique_ptr<print::Job> start(const Bytes&) override { return nullptr; }

    private:
        QImage image_{10, 10, QImage::Format_RGB32};
    };

public:
    // The source offers only this one printer and opens it under any name.
    std::vector<Bytes> names() override { return {"Kaputt"}; }
    Bytes defaultName() override { return "Kaputt"; }
    std::unique_ptr<print::Device> open(const Bytes&) override { return std::make_unique<Device>(); }
};

}  // namespace

TEST(PageRunRefused, ARefusedDocumentGoesToTheErrorHandler) {
    // The refusing source serves every printer opened from here on. The previous source is put
    // back after the inner scope, once printer and space are gone.
    auto previous = print::setPrinterSource(std::make_shared<RefusingSource>());
    std::vector<ErrorRecord> seen;
    {
        ScopedErrorHandler handler([&](ErrorRecord& r) {
            seen.push_back(r);
            // The handler answers retry on the first try and useDefault from the second on, which
            // ends the run.
            return r.tries < 2 ? ErrorAnswer::retry() : ErrorAnswer::useDefault();
        });
        print::Printer printer("Kaputt");
        print::Space space(printer, print::DrawLog::Kept);
        ListHooks hooks;
        RowRecords source(numbered(2));
        domain::lists::Records records = source.records();
        std::vector<int> field;
        PageRun run(space, hooks, records, true, 100);
        // Two copies are asked for, but the first document already fails to start.
        run.printCopies(2, RunView{[&](int n) { field.push_back(n); }, {}});
        EXPECT_TRUE(field.empty()) << "no copy went out";
        EXPECT_TRUE(space.log().empty());
    }
    print::setPrinterSource(previous);
    // The handler is called twice: for the first attempt and for the one retry.
    ASSERT_EQ(seen.size(), 2u) << "one retry, then the run stops";
    EXPECT_EQ(seen[0].genCode, gen::Print);
    EXPECT_EQ(seen[0].operation, "STARTDOC");
    // The error names the print area, the document start, and the printer as its file name.
    EXPECT_EQ(seen[0].fileName, "Kaputt");
}

// A list printed into a PDF file in a folder that is gone: no printer refused anything, so the
// error handler hears nothing; the user reads which file could not be written and why, and the run
// goes on with the next copy. Before, the error box said "Der Drucker hat den Druckauftrag
// abgelehnt".
TEST(PageRunRefused, APdfFileThatCannotBeWrittenIsToldInAMessage) {
    PdfFolder folder;
    // Printing to a PDF file goes through a file dialog; the target lies in a subfolder that does
    // not exist.
    auto previous = print::setPrinterSource(print::withPdfFilePrinter(print::pdfFolderSource(folder.dir, {}, "")));
    const std::filesystem::path target = folder.dir / "fehlt" / "liste.pdf";
    ui::TestDriver driver;
    // One file dialog answer and one message box answer per copy, queued in order.
    for (int copy = 0; copy < 2; ++copy) {
        driver.answerFileDialog(target.string());
        driver.answerMessageBox(ui::mb::IdOk);
    }
    std::vector<ErrorRecord> seen;
    std::vector<int> copies;
    {
        ScopedErrorHandler handler([&](ErrorRecord& r) {
            seen.push_back(r);
            return ErrorAnswer::useDefault();
        });
        print::Printer printer(Bytes(print::kPdfFilePrinter));
        print::Space space(printer, print::DrawLog::Kept);
        ListHooks hooks;
        RowRecords source(numbered(2));
        domain::lists::Records records = source.records();
        PageRun run(space, hooks, records, true, 100);
        run.printCopies(2, RunView{[&](int n) { copies.push_back(n); }, {}});
    }
    print::setPrinterSource(previous);
    // A file that cannot be written is not passed to the error handler.
    EXPECT_TRUE(seen.empty());
    // The run goes on after the failed file and counts down both copies.
    EXPECT_EQ(copies, (std::vector<int>{2, 1}));
    ASSERT_EQ(driver.messages().size(), 2u);
    EXPECT_EQ(driver.messages()[0].text,
              "Die PDF-Datei " + target.string() + " kann nicht geschrieben werden: die Datei oder der Ordner fehlt");
    EXPECT_EQ(driver.messages()[0].title, "Drucken in PDF-Datei");
    // The run does not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(target.parent_path()));
}

TEST(ListPrint, ChoiceProgressWindowCopiesAndTheRecordPutBack) {
    domain::settings::setINVNAME(Value("Musterladen"));
    // Both settings are set before printList; INVNAME is the firm name in the header.
    domain::settings::setINVPOSO(Value(100.0, 0));
    struct Case {
        const char* what;
        int key;
        int copies;
        size_t documents;
        std::vector<Bytes> dialogs;
    };
    const Case cases[] = {
        {"confirmed, two copies", ui::key::Enter, 2, 2, {" Didavero Listen Druck: ", " Listen Druck:"}},
        {"confirmed, no copies", ui::key::Enter, 0, 0, {" Didavero Listen Druck: ", " Listen Druck:"}},
        {"cancelled", ui::key::Esc, 2, 0, {" Didavero Listen Druck: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfFolder folder;
        ui::TestDriver driver;
        PrintModule module;
        RowRecords source(numbered(3));
        // With at = 1 the source reports position 2, the record expected back in restored after a
        // confirmed print.
        source.at = 1;  // the record the dialog stands on
        domain::lists::Records records = source.records();
        ListHooks hooks;
        std::vector<Bytes> shownCaptions;
        // Called once per row while printing. It checks that the progress window is shown
        // app-modal and records its caption at that moment.
        hooks.rowValues = [&](PageRun&) {
            ui::Dialog* progress = shownDialog(" Listen Druck:");
            ASSERT_NE(progress, nullptr);
            EXPECT_EQ(progress->modalState(), ui::modal::AppModal);
            auto* caption = findChild<ui::Static>(*progress);
            ASSERT_NE(caption, nullptr);
            shownCaptions.push_back(caption->caption());
        };
        std::vector<int> field;
        // The key is pressed when the event loop is idle, answering the choice dialog printList
        // shows first.
        driver.whenIdle([&] { driver.key(c.key); });
        printList(nullptr, module, hooks, records, c.copies, [&](int n) { field.push_back(n); });
        EXPECT_EQ(folder.pdfs().size(), c.documents);
        // A confirmed choice is followed by the progress window, even for zero copies; a cancelled
        // one shows only the choice dialog.
        EXPECT_EQ(driver.dialogTitles(), c.dialogs);
        EXPECT_TRUE(ui::Dialog::visibleDialogs().empty());
        if (c.key == ui::key::Enter) {
            // A confirmed print puts back the record the source stood on; a cancelled one leaves
            // the source untouched.
            EXPECT_EQ(source.restored, std::vector<uint32_t>{2}) << "the record it stood on";
        } else {
            EXPECT_TRUE(source.restored.empty());
        }
        if (c.documents == 2) {
            EXPECT_EQ(field, (std::vector<int>{2, 1}));
            // Three rows in each of two copies give six captions, each naming the copy count and
            // page 1.
            ASSERT_EQ(shownCaptions.size(), 6u);
            EXPECT_EQ(shownCaptions[0], "2 x  Didavero Liste Blatt   1 wird gedruckt !");
            EXPECT_EQ(shownCaptions[5], "1 x  Didavero Liste Blatt   1 wird gedruckt !");
        }
    }
}

// The progress caption names every page as the page starts, but the window is painted only as often
// as a person can see it change: once at the start and then at most every 40 ms. A paint for every
// page waits each time for the window system to show the caption, which on a real display took
// about as long as drawing the page itself.
TEST(ListPrint, TheProgressCaptionFollowsEveryPageAndIsPaintedOnlyAsOftenAsItCanBeSeen) {
    domain::settings::setINVNAME(Value("Musterladen"));
    domain::settings::setINVPOSO(Value(100.0, 0));
    PdfFolder folder;
    ui::TestDriver driver;
    PrintModule module;
    // 4000 rows are enough for at least 50 pages at this row step.
    RowRecords source(numbered(4000));
    domain::lists::Records records = source.records();
    ListHooks hooks;

    // Counts the paints of a widget.
    struct PaintCounter : QObject {
        int paints = 0;
        // Counts paint events on the caption widget. It returns false so each paint still takes
        // place.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    ui::Static* caption = nullptr;
    std::vector<Bytes> pageCaptions;
    std::chrono::steady_clock::time_point started;
    hooks.beforeRow = [&](PageRun& r) {
        // On the first row the progress window is already shown. The counter is installed on its
        // caption widget and the clock is started from there.
        if (!caption) {
            ui::Dialog* progress = shownDialog(" Listen Druck:");
            ASSERT_NE(progress, nullptr);
            caption = findChild<ui::Static>(*progress);
            ASSERT_NE(caption, nullptr);
            ASSERT_NE(caption->widget(), nullptr);
            caption->widget()->installEventFilter(&counter);
            started = std::chrono::steady_clock::now();
        }
        // rows is 0 only for a page's first row, so one caption is kept per page.
        if (r.rows == 0) pageCaptions.push_back(caption->caption());
    };
    driver.whenIdle([&] { driver.key(ui::key::Enter); });
    printList(nullptr, module, hooks, records, 1, [](int) {});
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(folder.pdfs().size(), 1u);

    ASSERT_GE(pageCaptions.size(), 50u);
    for (size_t i = 0; i < pageCaptions.size(); ++i)
        EXPECT_EQ(pageCaptions[i], "1 x  Didavero Liste Blatt" + str(double(i + 1), 4) + " wird gedruckt !");
    // At most one paint per 40 ms of the run and the one at its start (a slow machine may take
    // 40 ms for a page; then every page is painted, as it may be).
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // For example, a run of 400 ms may paint the caption at most 12 times.
    EXPECT_LE(counter.paints, ms / 40 + 2) << pageCaptions.size() << " pages in " << ms << " ms";
}
