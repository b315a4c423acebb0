// The evaluation list without its dialog: the grouped list across a page break read back from the
// draw log (the page-foot subtotal with its rule, the double heading, the last group closed by the
// empty record after the end), evaluation 7's title, the columns with negative stock and the stock
// option, no rules even with grid lines ticked, the count, and the IVTEMP order built twice.

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "domain/evaluation/evaluation.h"
#include "domain/evaluation/fixture.h"
#include "evaluation/evallist.h"
#include "lists/fixture.h"
#include "lists/pagerun.h"
#include "platform/core/number.h"
#include "platform/table/ntxorder.h"
#include "platform/ui/keys.h"
#include "platform/ui/testdriver.h"
#include "support/pdftools.h"

namespace korvan::evaluation::testing {
using namespace korvan::domain::evaluation::testing;
namespace {

using Log = std::vector<print::DrawnItem>;
using korvan::testing::PdfFolder;

Log texts(const Log& log, const std::function<bool(const print::DrawnItem&)>& pred) {
    Log out;
    for (const auto& d : log)
        if (d.op == "text" && pred(d)) out.push_back(d);
    return out;
}
Log startingWith(const Log& log, std::string_view prefix) {
    return texts(log, [prefix](const print::DrawnItem& d) { return d.text.rfind(prefix, 0) == 0; });
}
Log linesOn(const Log& log, int page) {
    Log out;
    for (const auto& d : log)
        if (d.op == "line" && d.page == page) out.push_back(d);
    return out;
}
Log onLine(const Log& log, int page, int y) {
    Log out = texts(log, [page, y](const print::DrawnItem& d) { return d.page == page && d.y == y; });
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    return out;
}

class EvalListTest : public StocktakingTest {
protected:
    void SetUp() override {
        StocktakingTest::SetUp();
        domain::settings::setINVNAME(Value(Bytes("Musterladen")));
        domain::settings::setINVWSYM(Value(Bytes("EUR")));
        domain::evaluation::resetState();
    }
    // Records of one group after another (article numbers keep them in that order in order 1),
    // each with stock 1 at 2.00.
    void openGroups(const std::vector<std::pair<std::string, int>>& groups) {
        std::vector<Rec> recs;
        std::vector<std::string> of;
        for (const auto& [g, n] : groups)
            for (int i = 0; i < n; ++i) {
                char num[16];
                std::snprintf(num, sizeof num, "%s%04d", g.c_str(), i);
                recs.push_back({num, "Artikel " + std::string(num), 1, 0, 1, 0, 0, 2.00, 3.00, false, 10});
                of.push_back(g);
            }
        open(recs);
        for (uint32_t n = 1; n <= of.size(); ++n) {
            iv().goTo(n);
            iv().put("WGRUPP", Value(Bytes(of[n - 1])));
        }
        iv().commit();
        iv().clearFilter();
        iv().setOrder(1);
    }
    Log print(int evaluation, bool wgsp, bool lbest, std::function<Date()> day = {}) {
        print::Printer printer("Laser");
        print::Space space(printer, print::DrawLog::Kept);
        EvalListPrint p(iv(), evaluation, wgsp, lbest);
        if (day) p.day = day;
        lists::PageRun run(space, p.hooks, p.records, false, 100);
        run.clock = [] { return Bytes("12.12.2026  09:30"); };
        top = run.top;
        run.printCopies(1);
        return space.log();
    }
    // Rows of a one-group list that fit on page 1.
    int rowsOnFirstPage() {
        const Log log = print(1, true, false);
        int n = 0;
        for (const auto& d : log)
            if (d.page == 1 && d.op == "text" && d.x == 110 && d.text.rfind("A0", 0) == 0) ++n;
        return n;
    }

    PdfFolder folder;
    int top = 0;
};

TEST_F(EvalListTest, GroupRunningOverAPageBreakGetsItsFootSubtotalAndIsClosedByTheEnd) {
    openGroups({{"A", 200}});
    const int n = rowsOnFirstPage();
    ASSERT_GT(n, 20);
    ASSERT_LT(n, 200);
    db::closeAll();
    openGroups({{"A", n + 5}});
    const Log log = print(1, true, false);
    const Bytes groupA = "A" + Bytes(12, ' ');

    const Log sums = startingWith(log, "Summen Warengruppe: ");
    ASSERT_EQ(sums.size(), 2u);
    // Page 1's foot: the sums so far and a rule under them.
    EXPECT_EQ(sums[0].page, 1);
    EXPECT_EQ(sums[0].text, "Summen Warengruppe: " + groupA);
    EXPECT_EQ(sums[0].font, "8.Arial");
    const Log foot = onLine(log, 1, sums[0].y);
    ASSERT_EQ(foot.size(), 3u);
    EXPECT_EQ(foot[1].text, str(n, 12));
    EXPECT_EQ(foot[2].text, str(2.0 * n, 12, 2));
    const Log rules1 = linesOn(log, 1);
    ASSERT_EQ(rules1.size(), 2u) << "the title rule and the subtotal's rule, no frame";
    EXPECT_EQ(rules1[1].y, sums[0].y - 50 + 35);
    // The continuation footer with the running totals in 8.Arial.
    const Log runningFoot = onLine(log, 1, sums[0].y - 50 - 70);
    ASSERT_EQ(runningFoot.size(), 4u);
    EXPECT_EQ(runningFoot[0].text, std::to_string(n) + " Positionen    Blatt    2  folgt");
    EXPECT_EQ(runningFoot[1].text, "Summen:");
    EXPECT_EQ(runningFoot[1].font, "8.Arial");
    EXPECT_EQ(runningFoot[3].text, str(2.0 * n, 12, 2));

    // Page 2: the group goes on under its heading; the empty record after the end closes it,
    // with its full sums and without a rule.
    EXPECT_EQ(sums[1].page, 2);
    const Log full = onLine(log, 2, sums[1].y);
    ASSERT_EQ(full.size(), 3u);
    EXPECT_EQ(full[1].text, str(n + 5, 12));
    EXPECT_EQ(linesOn(log, 2).size(), 1u) << "only the title rule";
    const Log headings = startingWith(log, "Warengruppe:  ");
    ASSERT_EQ(headings.size(), 2u);
    EXPECT_EQ(headings[1].page, 2);
    EXPECT_EQ(headings[1].text, "Warengruppe:  " + groupA);
    const Log closing = startingWith(log, "5 Positionen");
    ASSERT_EQ(closing.size(), 1u);
    const Log grand = onLine(log, 2, closing[0].y);
    ASSERT_EQ(grand.size(), 4u);
    EXPECT_EQ(grand[1].font, "9.Arial Fett");
    EXPECT_EQ(grand[2].text, str(n + 5, 9, 0));
    EXPECT_EQ(grand[3].text, str(2.0 * (n + 5), 12, 2));
}

TEST_F(EvalListTest, GroupStartingAfterAFullPageIsHeadedTwice) {
    openGroups({{"A", 200}});
    const int n = rowsOnFirstPage();
    db::closeAll();
    openGroups({{"A", n}, {"B", 3}});
    const Log log = print(1, true, false);
    const Log headings = startingWith(log, "Warengruppe:  ");
    ASSERT_EQ(headings.size(), 3u);
    EXPECT_EQ(headings[0].text, "Warengruppe:  A" + Bytes(12, ' '));
    EXPECT_EQ(headings[1].page, 2);
    EXPECT_EQ(headings[2].page, 2);
    EXPECT_EQ(headings[1].text, "Warengruppe:  B" + Bytes(12, ' '));
    EXPECT_EQ(headings[2].text, headings[1].text);
    EXPECT_EQ(headings[2].y, headings[1].y - 50 - 20);
    // A closed by the look-ahead right after its last row, so the foot has no subtotal.
    const Log sums = startingWith(log, "Summen Warengruppe: ");
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_EQ(sums[0].page, 1);
    EXPECT_EQ(linesOn(log, 1).size(), 1u);
    EXPECT_EQ(sums[1].page, 2);
}

TEST_F(EvalListTest, RecordDroppedByTheStockOptionStillClosesAGroup) {
    // A, then a stock-less B record, then C. The B record, read after A's last row, closes A and
    // becomes the current group although it is not printed; C's first row is headed by its own
    // name but counts into B's sums (its group differs from B with B's quantity still 0), which the
    // next look-ahead prints as B's subtotal before heading C a second time.
    openGroups({{"A", 2}, {"B", 1}, {"C", 2}});
    iv().goTo(3);
    iv().put("IVSTK", Value(0.0, 2));
    iv().commit();
    iv().setOrder(1);
    const Log log = print(1, true, true);
    const Bytes pad(12, ' ');
    const Log sums = startingWith(log, "Summen Warengruppe: ");
    ASSERT_EQ(sums.size(), 3u);
    EXPECT_EQ(sums[0].text, "Summen Warengruppe: A" + pad);
    EXPECT_EQ(onLine(log, 1, sums[0].y)[1].text, str(2, 12));
    EXPECT_EQ(sums[1].text, "Summen Warengruppe: B" + pad);
    EXPECT_EQ(onLine(log, 1, sums[1].y)[1].text, str(1, 12));
    EXPECT_EQ(sums[2].text, "Summen Warengruppe: C" + pad) << "closed by the empty record after the end";
    EXPECT_EQ(onLine(log, 1, sums[2].y)[1].text, str(1, 12));
    const Log headings = startingWith(log, "Warengruppe:  ");
    ASSERT_EQ(headings.size(), 3u);
    EXPECT_EQ(headings[0].text, "Warengruppe:  A" + pad);
    EXPECT_EQ(headings[1].text, "Warengruppe:  C" + pad);
    EXPECT_EQ(headings[2].text, "Warengruppe:  C" + pad);
    for (const auto& d : log) EXPECT_NE(d.text.rfind("B0000", 0), 0u) << "B is not printed";
    EXPECT_EQ(startingWith(log, "4 Positionen").size(), 1u);
}

TEST_F(EvalListTest, FossilTitleAndTheOtherEvaluationsTitle) {
    open();
    iv().clearFilter();
    Log log = print(7, false, false, [] { return makeDate(2026, 12, 10); });
    auto titleLine = [this](const print::DrawnItem& d) { return d.y == top - 80 && d.font == "9.Arial Fett"; };
    Log title = texts(log, titleLine);
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(title[0].text, "Fossile Artikel:  Nr. 26-12     ");
    EXPECT_EQ(title[0].x, 100);
    EXPECT_EQ(title[0].font, "9.Arial Fett");
    EXPECT_EQ(domain::evaluation::fossilTitle(makeDate(2027, 1, 3)), "Fossile Artikel:  Nr. 27-01     ");

    log = print(12, false, false);
    title = texts(log, titleLine);
    ASSERT_EQ(title.size(), 2u);
    EXPECT_EQ(title[0].text, "Didavero:");
    EXPECT_EQ(title[1].text, "Macro 2" + Bytes(9, ' '));
    EXPECT_EQ(title[1].x, 300);
}

TEST_F(EvalListTest, ColumnsNegativeStockAndOnlyRecordsWithStock) {
    open();
    iv().clearFilter();
    iv().setOrder(1);
    Log log = print(1, false, false);
    std::set<Bytes> fonts;
    for (const auto& d : log)
        if (d.op == "text") fonts.insert(d.font);
    EXPECT_EQ(fonts, (std::set<Bytes>{"10.Arial Fett", "9.Arial Fett", "8.Arial"}));
    const Log heads = onLine(log, 1, top - 80 - 20 - 40);
    ASSERT_EQ(heads.size(), 6u);
    EXPECT_EQ(heads[2].text, "Vk.Preis");
    EXPECT_EQ(heads[5].text, "Warenwert EUR");
    // Record 2: stock 5 - 8 = -3 at 2.50.
    const Log birne = startingWith(log, "Birne");
    ASSERT_EQ(birne.size(), 1u);
    const Log row = onLine(log, 1, birne[0].y);
    ASSERT_EQ(row.size(), 6u);
    EXPECT_EQ(row[2].text, str(5.0, 12, 2));
    EXPECT_EQ(row[3].text, str(2.5, 12, 2));
    EXPECT_EQ(row[4].text, str(-3.0, 9, 0));
    EXPECT_EQ(row[5].text, str(-7.5, 12, 2));
    EXPECT_EQ(row[5].font, "8.Arial");
    EXPECT_EQ(startingWith(log, "12 Positionen").size(), 1u);
    EXPECT_EQ(linesOn(log, 1).size(), 1u);

    log = print(1, false, true);
    EXPECT_TRUE(startingWith(log, "Birne").empty());
    EXPECT_TRUE(startingWith(log, "Apfel").empty());
    EXPECT_EQ(startingWith(log, "8 Positionen").size(), 1u);  // stock above 0: 3 to 7, 9, 11 and 12
}

TEST_F(EvalListTest, GridLinesTickedStillGiveNoRules) {
    open();
    iv().clearFilter();
    evalListModule().lline = true;
    ui::TestDriver driver;
    driver.whenIdle([&] { driver.key(ui::key::Enter); });  // the printer choice, grid lines ticked
    printEvalList(nullptr, iv(), 1, false, false);
    EXPECT_FALSE(evalListModule().lline);
    const auto pdfs = folder.pdfs();
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(korvan::testing::pdfInfo(pdfs[0], "Title"), "Didavero Liste");
    const QImage page = korvan::testing::pdfPage(pdfs[0], folder.dir);
    ASSERT_FALSE(page.isNull());
    // Pixel rows dark across most of the width: rules. Only the title rule may be there.
    int runs = 0;
    bool inRun = false;
    for (int y = 0; y < page.height(); ++y) {
        int dark = 0;
        for (int x = 0; x < page.width(); ++x) dark += korvan::testing::dark(page, x, y) ? 1 : 0;
        const bool rule = dark > 1500;
        if (rule && !inRun) ++runs;
        inRun = rule;
    }
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace korvan::evaluation::testing
