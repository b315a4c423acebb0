// The pool search's grid: the cells of the current pool record as the grid shows them, and its
// columns.
#include "fixture.h"
#include "platform/core/number.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "pool/ighseek.h"

namespace korvan::pool::testing {
using namespace korvan::domain::pool::testing;
namespace {

// The fixture opens a freshly written pool for each case and closes the pool area before the base
// teardown, so no open area outlives a test.
class PoolSearchCore : public PoolTest {
protected:
    // Writes the pool in the layout and opens it (five orders, order 1 active).
    db::Table& open(const std::vector<PoolRec>& recs, bool distributor) { return openNewPool(data, recs, distributor); }
    void TearDown() override {
        db::close(domain::pool::kPoolArea);
        PoolTest::TearDown();
    }
};

TEST_F(PoolSearchCore, TheGridCellsFollowTheLayout) {
    struct Case {
        bool distributor;
        PoolRec rec;
        std::vector<std::string> cells;  // as the grid shows them
    };
    // A wholesaler record (distributor false): field 2 appears upper-cased in column 3, and the
    // digit strings of fields 13 and 12 show as hundredths, e.g. "0001250" gives "12.50" and
    // "0000999" gives "9.99".
    PoolRec w{{{1, "4711   "},
               {2, "sUch"},
               {3, "WG9 "},
               {7, "BEST1"},
               {8, "Bezeichnung  "},
               {12, "0000999"},
               {13, "0001250"},
               {14, "Liefer"}}};
    // Non-numeric or empty price fields show as "0.00" in the wholesaler layout.
    PoolRec wEmpty{{{1, "9"}, {12, "abc"}, {13, ""}}};
    // A distributor record: field 3 shows trimmed, field 4 as written, and column 8 is 13 wide
    // rather than 20.
    PoolRec d{{{1, "0815"},
               {2, "Name "},
               {3, "     12.50"},
               {4, "3.5"},
               {5, "Verteiler "},
               {8, "kLein"},
               {9, "WG"},
               {13, "B-77"}}};
    // The distributor layout shows an unreadable field 3 as "0", without decimals.
    PoolRec dEmpty{{{1, "1"}, {3, "x"}}};
    // Pads to n characters, matching the fixed-width text columns.
    auto p = [](std::string t, int n) { return std::string(padr(t, n)); };
    const std::vector<Case> cases = {
        {false,
         w,
         {"4711", "Bezeichnung", p("SUCH", 20), "12.50", "9.99", p("WG9", 13), p("Liefer", 30), p("BEST1", 20)}},
        {false, wEmpty, {"9", "", p("", 20), "0.00", "0.00", p("", 13), p("", 30), p("", 20)}},
        {true, d, {"0815", "Name", p("KLEIN", 20), "12.50", "3.5", p("WG", 13), p("Verteiler", 30), p("B-77", 13)}},
        {true, dEmpty, {"1", "", p("", 20), "0", "0", p("", 13), p("", 30), p("", 13)}},
    };
    for (const Case& c : cases) {
        // Each case is traced by its first cell.
        SCOPED_TRACE(c.cells[0]);
        db::Table& t = open({c.rec}, c.distributor);
        t.goTop();
        const std::array<Value, 8> cells = domain::pool::poolCells(t, c.distributor);
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(ui::browseCellText(cells[i]), c.cells[i]) << "column " << i + 1;
        // Closing here lets the next case write and open its own pool.
        db::close(domain::pool::kPoolArea);
    }
    EXPECT_EQ(poolColumns()[1].heading, "Artikel Bezeichnung ");
    int width = 0;
    for (const PoolColumn& c : poolColumns()) width += c.width;
    // The column widths add up to 779.
    EXPECT_EQ(width, 779);
}

}  // namespace
}  // namespace korvan::pool::testing
