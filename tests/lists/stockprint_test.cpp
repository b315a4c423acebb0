// The stock lists on the page run, read back from the draw log: headings and row values per list,
// group sums over a page break, the counting sheet's grid, the differences list's target total,
// the supplier list with records without supplier, the storage-location text.

#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>

#include "domain/lists/stockfixture.h"
#include "lists/fixture.h"
#include "lists/stocklists.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/text.h"

using namespace korvan;
using namespace korvan::lists;
using namespace korvan::testing;

namespace {

using Log = std::vector<print::DrawnItem>;

// Builds a stock file from the rows and prints through a "Laser" printer. The space is declared
// after the printer because it is built from it, and it keeps its draw log so tests can read back
// positions and fonts.
struct PrintFixture {
    explicit PrintFixture(const std::vector<StockRow>& rows) : file(rows) {}
    StockFile file;
    PdfFolder folder;
    print::Printer printer{"Laser"};
    print::Space space{printer, print::DrawLog::Kept};

    // The base from which the tests measure the first lines: the column headings lie 140 below it
    // and the first row 200 below it.
    int top() { return 2870 - space.makeFont("10.Arial Fett").height - 100; }

    Log print(const domain::lists::StockChoices& c, bool grid, int copies = 1) {
        // Clearing first makes each call return only the items of this run, so one fixture can
        // print several times.
        space.clearLog();
        StockListPrint p(file.table(), c, file.start, file.data);
        PageRun run(space, p.hooks, p.records, grid, 100);
        // A fixed clock keeps the footer's date text the same on every run.
        run.clock = [] { return Bytes("12.12.2026  09:30"); };
        run.printCopies(copies);
        return space.log();
    }
    // Where a right-aligned text ends.
    double endOf(const print::DrawnItem& d) {
        // The width depends on the current font, so the item's own font is set before measuring.
        space.setFont(space.makeFont(d.font));
        return d.x + space.textWidth(d.text);
    }
};

// Keeps only text items that match the predicate, in log order.
Log texts(const Log& log, std::function<bool(const print::DrawnItem&)> pred) {
    Log out;
    for (const auto& d : log)
        if (d.op == "text" && pred(d)) out.push_back(d);
    return out;
}

Log startingWith(const Log& log, std::string_view prefix) {
    // rfind with position 0 is a starts-with test.
    return texts(log, [prefix](const print::DrawnItem& d) { return d.text.rfind(prefix, 0) == 0; });
}

// The texts on one base line of a page, left to right.
Log onLine(const Log& log, int page, int y) {
    Log out = texts(log, [page, y](const print::DrawnItem& d) { return d.page == page && d.y == y; });
    // Sorted by x, so index 0 is the leftmost text. Items with equal x have no guaranteed order.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    return out;
}

// 2 records without a group (the "Diverse" heading), 70 in group A (A100 to A169) and 1 in B.
// Every price is 2, so the totals are 2 + 70 + 3 = 75 pieces and 150.00.
std::vector<StockRow> groupedRows() {
    static std::vector<std::string> names;
    // The names are static and are cleared first, so every call builds the same 70 names.
    names.clear();
    for (int i = 0; i < 70; ++i) names.push_back("A" + std::to_string(100 + i));
    std::vector<StockRow> rows;
    rows.push_back({.artnum = "D1", .artbez = "Diverses 1", .wgrupp = "", .liferant = "L", .ivstk = 1, .ekpr = 2});
    rows.push_back({.artnum = "D2", .artbez = "Diverses 2", .wgrupp = "", .liferant = "L", .ivstk = 1, .ekpr = 2});
    for (const std::string& n : names)
        rows.push_back(
            {.artnum = n.c_str(), .artbez = n.c_str(), .wgrupp = "A", .liferant = "L", .ivstk = 1, .ekpr = 2});
    // B1's stock of 3 gives B's closing subtotal of 3.
    rows.push_back({.artnum = "B1", .artbez = "B1", .wgrupp = "B", .liferant = "L", .ivstk = 3, .ekpr = 2});
    return rows;
}

}  // namespace

TEST(StockPrint, GroupSumsUnlabelledMidPageAndLabelledAtThePageFoot) {
    PrintFixture f(groupedRows());
    domain::lists::StockChoices c = domain::lists::StockChoices::forList(1);
    c.wgsp = true;
    c.lort = 0;
    const Log log = f.print(c, true);

    // Headings: "Diverse" only at the top of a page; a group beginning mid-page has its name.
    const Log headings = startingWith(log, "Warengruppe:  ");
    // Four headings: Diverse at the top of page 1, A in mid-page, A again at the top of page 2,
    // and B.
    ASSERT_EQ(headings.size(), 4u);
    EXPECT_EQ(headings[0].text, "Warengruppe:  Diverse");
    EXPECT_EQ(headings[0].y, f.top() - 200);
    // The group name is followed by twelve spaces.
    EXPECT_EQ(headings[1].text, "Warengruppe:  A" + space(12));
    EXPECT_EQ(headings[2].page, 2);
    EXPECT_EQ(headings[2].text, "Warengruppe:  A" + space(12)) << "the group goes on at the top of page 2";
    EXPECT_EQ(headings[3].text, "Warengruppe:  B" + space(12));
    for (const auto& h : headings) {
        EXPECT_EQ(h.font, "9.Arial Fett");
        EXPECT_EQ(h.x, 370);
    }

    // Rows of group A on page 1.
    int aOnPage1 = 0;
    // Group A rows are recognised by the article column at x 110, since every name A100 to A169
    // starts with "A1".
    for (const auto& d : log)
        if (d.page == 1 && d.op == "text" && d.x == 110 && d.text.rfind("A1", 0) == 0) ++aOnPage1;
    ASSERT_GT(aOnPage1, 10);
    // Fewer than 70 rows on page 1 means group A runs over the page break.
    ASSERT_LT(aOnPage1, 70);

    // The page foot: "Summen Warengruppe: " with A's sums so far and a rule whatever the grid.
    const Log foot = startingWith(log, "Summen Warengruppe: ");
    // Page 1's foot carries A's sums so far. The other labelled line is B's subtotal at the end of
    // the list.
    ASSERT_EQ(foot.size(), 2u) << "page 1 foot and the closing subtotal of B";
    EXPECT_EQ(foot[0].page, 1);
    const Log footLine = onLine(log, 1, foot[0].y);
    ASSERT_EQ(footLine.size(), 3u);
    // Each A row has stock 1 and price 2. With, say, 30 rows on page 1 the foot shows 30 and
    // 60.00.
    EXPECT_EQ(footLine[1].text, str(aOnPage1, 12));
    EXPECT_EQ(footLine[2].text, str(2.0 * aOnPage1, 12, 2));
    EXPECT_NEAR(f.endOf(footLine[1]), 1650, 1);
    EXPECT_NEAR(f.endOf(footLine[2]), 1930, 1);

    // Mid-page, unlabelled: after Diverse (2 rows) on page 1 and after A (all 70) on page 2.
    auto unlabelled = [&](int page, double qty) {
        // An unlabelled group sum is a 9.Arial quantity on a line with only two texts, quantity
        // and value, and no caption.
        return texts(log, [&](const print::DrawnItem& d) {
            return d.page == page && d.font == "9.Arial" && d.text == str(qty, 12) &&
                   onLine(log, page, d.y).size() == 2;
        });
    };
    // Diverse's two rows sum to 2 in mid-page on page 1.
    EXPECT_EQ(unlabelled(1, 2).size(), 1u);
    EXPECT_EQ(unlabelled(2, 70).size(), 1u) << "A's full sums where it ends";
    EXPECT_EQ(foot[1].page, 2);
    EXPECT_EQ(foot[1].text, "Summen Warengruppe: B" + space(12));
    EXPECT_EQ(onLine(log, 2, foot[1].y)[1].text, str(3, 12));

    // Running totals beside the footer of page 1; grand totals at the end.
    const Log running = startingWith(log, "Summen:");
    ASSERT_EQ(running.size(), 2u);
    const Log runLine = onLine(log, 1, running[0].y);
    ASSERT_EQ(runLine.size(), 4u);  // footer, "Summen:", quantity, value
    EXPECT_NEAR(f.endOf(runLine[1]), 900, 1);
    EXPECT_NEAR(f.endOf(runLine[2]), 1650, 1);
    EXPECT_NEAR(f.endOf(runLine[3]), 1950, 1) << "the frame's right edge";
    // The running quantity counts Diverse's 2 rows plus A's rows on page 1, written 9 wide with no
    // decimals.
    EXPECT_EQ(runLine[2].text, str(2 + aOnPage1, 9, 0));
    const Log grand = onLine(log, 2, running[1].y);
    ASSERT_EQ(grand.size(), 4u);
    // The grand totals are 75 pieces and 75 × 2 = 150.00.
    EXPECT_EQ(grand[2].text, str(75, 9, 0));
    EXPECT_EQ(grand[3].text, str(150, 12, 2));
    EXPECT_NEAR(f.endOf(grand[3]), 1930, 1);
    // Every text on the grand line except the footer is bold.
    for (size_t i = 1; i < grand.size(); ++i) EXPECT_EQ(grand[i].font, "9.Arial Fett");
}

// Each case prints one article and checks the heading line and row line: the text and right end of
// each value column.
TEST(StockPrint, RowValuesPerListAndTheLocationText) {
    struct Case {
        int list;
        bool lvk, lmek, lsoll;
        int lort;
        std::vector<std::pair<std::string, int>> headings;  // text, right end
        std::vector<std::pair<std::string, int>> row;       // text, right end (after name)
        const char* valueFont;
    };
    const Bytes avg = Bytes(1, char(157)) + " Ek.";
    // One article: price 2.5, counted 4, zuga 3. List 1 gives 4 × 2.5 = 10.00. With lvk the price
    // column shows 100.00 and the sum is 4 × 100 = 400.00. List 3's last column shows (4 − 3) ×
    // 2.5 = 2.50.
    const std::vector<Case> cases = {
        {1,
         false,
         false,
         false,
         5,
         {{"Ek.Preis", 1350}, {cp(u8"gezählt"), 1650}, {"Summe EUR", 1930}},
         {{str(2.5, 12, 2), 1350}, {str(4, 9, 0), 1650}, {str(10, 12, 2), 1930}},
         "9.Arial Fett"},
        {1,
         true,
         false,
         true,
         0,
         {{"Vk.Preis netto", 1350}, {"Soll", 1500}, {cp(u8"gezählt"), 1650}, {"Summe EUR", 1930}},
         {{str(100, 12, 2), 1350}, {str(3, 9, 0), 1500}, {str(4, 9, 0), 1650}, {str(400, 12, 2), 1930}},
         "9.Arial Fett"},
        {4,
         false,
         true,
         false,
         0,
         {{avg, 1350}, {cp(u8"gezählt"), 1650}, {"Summe EUR", 1930}},
         {{str(2.5, 12, 2), 1350}, {str(4, 9, 0), 1650}, {str(10, 12, 2), 1930}},
         "9.Arial Fett"},
        {2,
         false,
         false,
         false,
         0,
         {{"Ek. netto  EUR", 1520}, {"Menge", 1750}, {"Lager Ort", 1930}},
         {{str(2.5, 12, 2), 1520}},
         "9.Arial"},
        {3,
         false,
         false,
         true,
         0,
         {{"Soll", 1500}, {"Ist", 1650}, {"Dif.netto  EUR", 1930}},
         {{str(3, 9, 0), 1500}, {str(4, 9, 0), 1650}, {str(2.5, 12, 2), 1930}},
         "9.Arial"},
    };
    for (const Case& k : cases) {
        // List 4 takes stock-less records only: the same article with stock 0 there.
        PrintFixture f({{.artnum = "4711",
                         .artbez = "Schraube",
                         .liferant = "L",
                         .laort = 5,
                         .ivstk = k.list == 4 ? 0.0 : 4.0,
                         .zuga = 3,
                         .ekpr = 2.5,
                         .preis = 119,
                         .midlek = 0,
                         .stink = true,
                         .stsatz = 1}});
        domain::lists::StockChoices c = domain::lists::StockChoices::forList(k.list);
        c.lvk = k.lvk;
        c.lmek = k.lmek;
        c.lsoll = k.lsoll;
        c.lort = k.lort;
        // Printed without grid so only texts matter.
        const Log log = f.print(c, false);
        const int T = f.top();
        const std::string name = "list " + std::to_string(k.list);
        // The first two texts on each line are skipped. The case's columns follow from index 2,
        // left to right.
        const Log heads = onLine(log, 1, T - 140);
        ASSERT_EQ(heads.size(), 2 + k.headings.size()) << name;
        for (size_t i = 0; i < k.headings.size(); ++i) {
            const std::string& expected = k.headings[i].first;
            EXPECT_EQ(heads[2 + i].text, expected) << name;
            EXPECT_NEAR(f.endOf(heads[2 + i]), k.headings[i].second, 1) << name << " " << expected;
        }
        const Log row = onLine(log, 1, T - 200);
        std::vector<std::pair<std::string, int>> want = k.row;
        // List 4 prints the article with stock 0, so counted and sum are 0 and the case's own row
        // is not used.
        if (k.list == 4) want = {{str(2.5, 12, 2), 1350}, {str(0, 9, 0), 1650}, {str(0, 12, 2), 1930}};
        ASSERT_EQ(row.size(), 2 + want.size()) << name;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(row[2 + i].text, want[i].first) << name;
            EXPECT_NEAR(f.endOf(row[2 + i]), want[i].second, 1) << name;
        }
        // The last value on the row is bold on lists 1 and 4 and plain on lists 2 and 3.
        EXPECT_EQ(row.back().font, k.valueFont) << name;
        const Log location = startingWith(log, "Lagerort");
        // The location text appears only when lort is non-zero, as a single "Lagerort   5" ending
        // at 1350.
        if (k.lort) {
            ASSERT_EQ(location.size(), 1u);
            EXPECT_EQ(location[0].text, "Lagerort   5");
            EXPECT_NEAR(f.endOf(location[0]), 1350, 1);
        } else {
            EXPECT_TRUE(location.empty()) << name;
        }
    }
}

TEST(StockPrint, DifferencesListTotalsItsTargetsTheStockListDoesNot) {
    // Stocks 5 and 1, targets 4 and 3, prices 2 and 1.5, all on one page.
    const std::vector<StockRow> rows = {
        {.artnum = "1", .liferant = "L", .ivstk = 5, .zuga = 4, .ekpr = 2},
        {.artnum = "2", .liferant = "L", .ivstk = 1, .zuga = 3, .ekpr = 1.5},
    };
    PrintFixture f(rows);
    // Expects exactly one "Summen:" line, the grand total on page 1, and returns that whole line.
    auto grandLine = [&f](const Log& log) {
        const Log s = startingWith(log, "Summen:");
        EXPECT_EQ(s.size(), 1u);
        return onLine(log, 1, s.back().y);
    };
    const Log diff = grandLine(f.print(domain::lists::StockChoices::forList(3), false));
    ASSERT_EQ(diff.size(), 5u);  // footer, "Summen:", target, quantity, value
    // The differences list totals the targets: 4 + 3 = 7, right-aligned at 1500.
    EXPECT_EQ(diff[2].text, str(7, 9, 0));
    EXPECT_NEAR(f.endOf(diff[2]), 1500, 1);
    EXPECT_EQ(diff[3].text, str(6, 9, 0));
    // The value is the stock value minus the target value: 10 − 8 + 1.5 − 4.5 = −1.00.
    EXPECT_EQ(diff[4].text, str(5 * 2 - 4 * 2 + 1 * 1.5 - 3 * 1.5, 12, 2));

    domain::lists::StockChoices stock = domain::lists::StockChoices::forList(1);
    stock.lsoll = true;
    const Log plain = grandLine(f.print(stock, false));
    ASSERT_EQ(plain.size(), 4u) << "no target total on the stock list";
    // The stock list's value is only 5 × 2 + 1 × 1.5 = 11.50.
    EXPECT_EQ(plain[3].text, str(5 * 2 + 1 * 1.5, 12, 2));
}

TEST(StockPrint, CountingSheetGridFramesTheEmptyColumnsOnEveryPage) {
    std::vector<std::string> names;
    // Sixty rows are enough for a second page, which shows as a second "Name: " heading.
    for (int i = 0; i < 60; ++i) names.push_back("Z" + std::to_string(100 + i));
    std::vector<StockRow> rows;
    for (const auto& n : names) rows.push_back({.artnum = n.c_str(), .liferant = "L", .ivstk = 1, .ekpr = 1});
    PrintFixture f(rows);
    const Log log = f.print(domain::lists::StockChoices::forList(2), true);
    const int T = f.top();
    EXPECT_EQ(startingWith(log, "Name: ").size(), 2u);
    for (int page : {1, 2}) {
        // With the grid, each page has exactly one line starting at x 100 + dx (360, 1540 and
        // 1780) at T − 100.
        for (int dx : {260, 1440, 1680}) {
            const auto n = std::count_if(log.begin(), log.end(), [&](const print::DrawnItem& d) {
                return d.page == page && d.op == "line" && d.x == 100 + dx && d.y == T - 100;
            });
            EXPECT_EQ(n, 1) << "page " << page << " line at " << dx;
        }
    }
    // No grid: no inner lines.
    const Log plain = f.print(domain::lists::StockChoices::forList(2), false);
    // Without the grid, no line starts at x 1540.
    EXPECT_EQ(std::count_if(plain.begin(), plain.end(), [](const auto& d) { return d.op == "line" && d.x == 1540; }),
              0);
}

TEST(StockPrint, SupplierListWithBlankSuppliersFirst) {
    // The records are out of order, two have no supplier, and their prices give each group a
    // distinct value.
    const std::vector<StockRow> rows = {
        {.artnum = "B1", .liferant = "Beta", .ivstk = 2, .ekpr = 1},
        {.artnum = "X1", .liferant = "", .ivstk = 1, .ekpr = 5},
        {.artnum = "A1", .liferant = "Alpha", .ivstk = 1, .ekpr = 3},
        {.artnum = "X2", .liferant = "", .ivstk = 1, .ekpr = 5},
        {.artnum = "B2", .liferant = "Beta", .ivstk = 1, .ekpr = 1},
    };
    PrintFixture f(rows);
    domain::lists::StockChoices c = domain::lists::StockChoices::forList(8);
    // With lnolief set, the list begins with an "ohne Lieferant" group that has zero sums. The two
    // records with a blank supplier follow under a heading of 30 spaces, with 2 pieces and 10.00.
    c.lnolief = true;
    const Log log = f.print(c, true);
    const Bytes blank = space(30);
    struct Line {
        std::string text;
        std::string qty, value;
    };
    const std::vector<Line> expected = {
        {"Lieferant: ohne Lieferant", "", ""},
        {"Summen: ohne Lieferant", str(0, 12), str(0, 12, 2)},
        {"Lieferant: " + blank, "", ""},
        {"Summen: " + blank, str(2, 12), str(10, 12, 2)},
        {"Lieferant: " + padr("Alpha", 30), "", ""},
        {"Summen: " + padr("Alpha", 30), str(1, 12), str(3, 12, 2)},
        {"Lieferant: " + padr("Beta", 30), "", ""},
        {"Summen: " + padr("Beta", 30), str(3, 12), str(3, 12, 2)},
    };
    std::vector<Line> got;
    std::vector<std::string> order;
    for (const auto& d : log) {
        if (d.op != "text") continue;
        // Supplier headings and sum lines start at x 102. On a sum line, items 1 and 2 are the
        // quantity and the value. A heading line has no third text, so both stay empty.
        if (d.x == 102) {
            const Log line = onLine(log, d.page, d.y);
            got.push_back({d.text, line.size() > 2 ? line[1].text : "", line.size() > 2 ? line[2].text : ""});
            EXPECT_EQ(d.font, "9.Arial Fett");
        }
        // Article numbers start at x 110. The column heading is skipped, and within a supplier the
        // input order is kept (X1 before X2, B1 before B2).
        if (d.x == 110 && d.text != "Artikel-Nummer") order.push_back(trim(d.text));
    }
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, expected[i].text) << i;
        EXPECT_EQ(got[i].qty, expected[i].qty) << i;
        EXPECT_EQ(got[i].value, expected[i].value) << i;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"X1", "X2", "A1", "B1", "B2"}));

    // A second copy builds the order again while it is attached, and walks the same way.
    const Log twice = f.print(c, true, 2);
    std::vector<std::string> rows2;
    for (const auto& d : twice)
        if (d.op == "text" && d.x == 110 && d.text != "Artikel-Nummer") rows2.push_back(trim(d.text));
    EXPECT_EQ(rows2, (std::vector<std::string>{"X1", "X2", "A1", "B1", "B2", "X1", "X2", "A1", "B1", "B2"}));
    // Three PDFs in all, after the one-copy run and the two-copy run.
    EXPECT_EQ(f.folder.pdfs().size(), 3u);
    // The order file stays in the start folder after the print.
    EXPECT_TRUE(stockfs::exists(f.file.start / "liefer.ntx"));
}

// The next print of list 8 cannot put its order file in place of the old one (a folder stands
// there): the error handler's box shows the file that could not be replaced, as it always did,
// and the print goes on when it is answered with "ignore".
TEST(StockPrint, ASupplierOrderThatCannotReplaceTheOldFileGoesToTheErrorHandler) {
    PrintFixture f({{.artnum = "B1", .liferant = "Beta", .ivstk = 1, .ekpr = 1},
                    {.artnum = "A1", .liferant = "Alpha", .ivstk = 1, .ekpr = 1}});
    const domain::lists::StockChoices c = domain::lists::StockChoices::forList(8);
    // The first print leaves liefer.ntx in the start folder.
    f.print(c, true);
    const stockfs::path target = f.file.start / "liefer.ntx";
    stockfs::remove(target);  // the attached order keeps its open file
    // A directory now stands where the new order file must go, so replacing it fails with EISDIR.
    stockfs::create_directories(target / "inside");
    std::vector<ErrorRecord> seen;
    // Records every error raised and answers each with its default, so the print carries on.
    ScopedErrorHandler capture([&seen](ErrorRecord& e) {
        seen.push_back(e);
        return ErrorAnswer::useDefault();
    });
    const Log log = f.print(c, true);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].genCode, gen::Create);
    EXPECT_EQ(seen[0].subSystem, "DBFNTX");
    EXPECT_EQ(seen[0].operation, "RENAME");
    EXPECT_EQ(seen[0].description, "Die Indexdatei kann nicht ersetzt werden");
    EXPECT_EQ(seen[0].fileName, target.string());
    EXPECT_EQ(seen[0].osCode, EISDIR);
    // The record shows that a default answer is allowed for this error.
    EXPECT_TRUE(seen[0].canDefault);
    // Both supplier headings, Alpha and Beta, are still printed after the error.
    EXPECT_EQ(startingWith(log, "Lieferant: ").size(), 2u) << "the print went on";
    // No file named liefer$.ntx is left in the start folder.
    EXPECT_FALSE(stockfs::exists(f.file.start / "liefer$.ntx"));
}
