// The browse over navigation callbacks only: an array of 1,000 rows and the same array behind a
// filter, as a table in an order or a filtered table would drive it.
#include <QAbstractScrollArea>
#include <QImage>
#include <QScrollBar>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/style.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"
#include "support.h"

using namespace korvan;
using namespace korvan::ui;
using korvan::ui::testing::settle;

namespace {

// Rows 1..n with a deletion mark on every seventh; a filter hides rows from navigation but not from
// the positions (like a filtered table, whose scroll range stays the whole file).
struct ArrayData {
    std::vector<int> values;
    std::vector<bool> deleted;
    std::function<bool(int)> filter;
    int cur = 0;  // index of the current row
    int skipCalls = 0;
    // Rows from this index on cannot be reached (an order damaged there): stepping onto one is an
    // error of the table engine.
    int unreadableFrom = -1;

    explicit ArrayData(int n, std::function<bool(int)> f = {}) : filter(std::move(f)) {
        for (int i = 1; i <= n; ++i) {
            values.push_back(i);
            deleted.push_back(i % 7 == 0);
        }
        top();
    }
    bool passes(int i) const { return !filter || filter(values[size_t(i)]); }
    int n() const { return int(values.size()); }
    void top() {
        cur = 0;
        while (cur < n() && !passes(cur)) ++cur;
    }
    void bottom() {
        cur = n() - 1;
        while (cur >= 0 && !passes(cur)) --cur;
        if (cur < 0) cur = n();
    }
    int skip(int k) {
        ++skipCalls;
        int moved = 0;
        const int dir = k > 0 ? 1 : -1;
        while (moved != k) {
            int j = cur + dir;
            while (j >= 0 && j < n() && !passes(j)) j += dir;
            if (j < 0 || j >= n()) break;
            if (unreadableFrom >= 0 && j >= unreadableFrom) {
                ErrorRecord e;
                e.genCode = gen::Corruption;
                e.subSystem = "DBFNTX";
                e.fileName = "IV3.NTX";
                raiseError(e);
            }
            cur = j;
            moved += dir;
        }
        return moved;
    }
    BrowseNavigation nav() {
        BrowseNavigation b;
        b.skip = [this](int k) { return skip(k); };
        b.goTop = [this] { top(); };
        b.goBottom = [this] { bottom(); };
        b.physicalPos = [this] { return long(cur + 1); };
        b.logicalPos = [this] { return long(cur + 1); };
        b.firstPos = [] { return 1L; };
        b.lastPos = [this] { return long(n()); };
        return b;
    }
    int value() const { return cur < n() ? values[size_t(cur)] : 0; }
};

struct Fixture {
    Dialog dlg{nullptr, nullptr, {50, 50}, {500, 340}};
    Browse* browse;
    ArrayData& data;

    explicit Fixture(ArrayData& d) : data(d) {
        browse = new Browse(dlg.drawingArea(), {2, 2}, {480, 300});
        browse->nav = data.nav();
        BrowseColumn number;
        number.heading = " Artikelnummer";
        number.width = 100;
        number.value = [this] { return Value(padl(std::to_string(data.value()), 6, '0')); };
        number.colors = [this] { return std::pair{color::Default, data.deleted[size_t(data.cur)] ? 3 : -57}; };
        browse->addColumn(number);
        BrowseColumn amount;
        amount.heading = "Menge ";
        amount.width = 60;
        amount.value = [this] { return Value(data.value() * 1.5, 2); };
        amount.colors = number.colors;
        browse->addColumn(amount);
        BrowseColumn online;
        online.heading = "Online";
        online.width = 40;
        online.value = [this] { return Value(data.value() % 2 == 0); };
        online.colors = [this] {
            const int bg = data.deleted[size_t(data.cur)] ? 3 : (data.value() % 2 == 0 ? 7 : -57);
            return std::pair{color::Default, bg};
        };
        browse->addColumn(online);
        browse->setFrozenLeft(1);
        dlg.show();
        settle();
        browse->goTop();
    }
    std::vector<std::string> firstColumn() {
        std::vector<std::string> out;
        for (const auto& r : browse->visibleRows()) out.push_back(r[0].text);
        return out;
    }
    std::string row(int i) { return padl(std::to_string(i), 6, '0'); }
};

}  // namespace

TEST(Browse, ScrollsAThousandRowsThroughItsCallbacksOnly) {
    ArrayData data(1000);
    Fixture f(data);
    const int rows = f.browse->rowCount();
    ASSERT_GE(rows, 10);

    struct Step {
        const char* name;
        std::function<void(Browse&)> act;
        int current;    // value of the current row afterwards
        int cursorRow;  // -1: the last visible row
        int firstShown;
    };
    const std::vector<Step> steps = {
        {"top", [](Browse& b) { b.goTop(); }, 1, 0, 1},
        {"up at the top", [](Browse& b) { b.up(); }, 1, 0, 1},
        {"down", [](Browse& b) { b.down(); }, 2, 1, 1},
        {"page down", [](Browse& b) { b.pageDown(); }, 2 + rows, 1, 1 + rows},
        {"bottom", [](Browse& b) { b.goBottom(); }, 1000, -1, 1001 - rows},
        {"down at the bottom", [](Browse& b) { b.down(); }, 1000, -1, 1001 - rows},
        {"up", [](Browse& b) { b.up(); }, 999, rows - 2, 1001 - rows},
        {"page up", [](Browse& b) { b.pageUp(); }, 999 - rows, rows - 2, 1001 - 2 * rows},
        {"key Ctrl+PgUp", [](Browse& b) { b.keyboard(key::ctrl(key::PgUp)); }, 1, 0, 1},
        {"key Down", [](Browse& b) { b.keyboard(key::Down); }, 2, 1, 1},
        {"key PgDn", [](Browse& b) { b.keyboard(key::PgDn); }, 2 + rows, 1, 1 + rows},
    };
    for (const auto& s : steps) {
        s.act(*f.browse);
        EXPECT_EQ(data.value(), s.current) << s.name;
        EXPECT_EQ(f.browse->cursorRow(), s.cursorRow < 0 ? rows - 1 : s.cursorRow) << s.name;
        const auto shown = f.firstColumn();
        ASSERT_EQ(int(shown.size()), rows) << s.name;
        EXPECT_EQ(shown.front(), f.row(s.firstShown)) << s.name;
        // Reading the page puts the data back on the current row.
        EXPECT_EQ(data.value(), s.current) << s.name;
        EXPECT_EQ(f.browse->scrollValue(), s.current) << s.name;
    }
    EXPECT_EQ(f.browse->scrollMinimum(), 1);
    EXPECT_EQ(f.browse->scrollMaximum(), 1000);
}

TEST(Browse, OverAFilteredArrayShowsOnlyWhatPassesAndKeepsTheWholeRange) {
    ArrayData data(1000, [](int v) { return v % 3 == 0; });
    Fixture f(data);
    const int rows = f.browse->rowCount();
    EXPECT_EQ(data.value(), 3);
    auto shown = f.firstColumn();
    ASSERT_EQ(int(shown.size()), rows);
    for (int i = 0; i < rows; ++i) EXPECT_EQ(shown[size_t(i)], f.row(3 * (i + 1)));
    f.browse->pageDown();
    EXPECT_EQ(data.value(), 3 * (rows + 1));
    f.browse->goBottom();
    EXPECT_EQ(data.value(), 999);
    EXPECT_EQ(f.firstColumn().back(), f.row(999));
    EXPECT_EQ(f.browse->scrollMaximum(), 1000);
    EXPECT_EQ(f.browse->scrollValue(), 999);

    // A filter that leaves fewer rows than fit: the page shows them all, the cursor where it is.
    ArrayData few(1000, [](int v) { return v > 995; });
    Fixture g(few);
    g.browse->goBottom();
    EXPECT_EQ(few.value(), 1000);
    EXPECT_EQ(g.browse->cursorRow(), 4);
    EXPECT_EQ(g.firstColumn(), (std::vector<std::string>{g.row(996), g.row(997), g.row(998), g.row(999), g.row(1000)}));

    // Nothing passes: an empty page.
    ArrayData none(0);
    Fixture h(none);
    EXPECT_TRUE(h.browse->visibleRows().empty());
}

TEST(Browse, CellsTakeValuesAndColoursFromTheCallbacksAtEveryRead) {
    ArrayData data(1000);
    Fixture f(data);
    auto rows = f.browse->visibleRows();
    ASSERT_GE(rows.size(), 8u);
    // Row 7 is deleted: colour index 3 across the whole row; even rows mark the online cell 7.
    struct Case {
        size_t row;
        std::vector<int> bg;
        std::vector<std::string> text;
    };
    const Case cases[] = {
        {0, {-57, -57, -57}, {f.row(1), "1.50", "Nein"}},
        {1, {-57, -57, 7}, {f.row(2), "3.00", "Ja"}},
        {6, {3, 3, 3}, {f.row(7), "10.50", "Nein"}},
        {7, {-57, -57, 7}, {f.row(8), "12.00", "Ja"}},
    };
    for (const auto& c : cases) {
        for (size_t col = 0; col < 3; ++col) {
            EXPECT_EQ(rows[c.row][col].bg, c.bg[col]) << c.row << "/" << col;
            EXPECT_EQ(rows[c.row][col].fg, color::Default);
            EXPECT_EQ(rows[c.row][col].text, c.text[col]) << c.row << "/" << col;
        }
    }
    // No cache: a changed value is seen at the next read.
    data.values[1] = 42;
    EXPECT_EQ(f.browse->visibleRows()[1][0].text, f.row(42));

    // The painted screen shows the colours: the deleted row 7 in colour index 3, the online cell of
    // row 8 in colour index 7, an ordinary cell in -57; the current row (row 1) is highlighted.
    f.browse->deHilite();
    const QImage img = f.browse->widget()->grab().toImage();
    auto* area = static_cast<QAbstractScrollArea*>(f.browse->widget());
    const int vx = area->viewport()->x();
    const int vy = area->viewport()->y();
    auto pixel = [&](int row, int x) {
        const int y = vy + f.browse->headerHeight() + row * f.browse->rowHeight() + 2;
        return QColor(img.pixel(vx + x, y));
    };
    EXPECT_EQ(pixel(6, 95), toQColor(3));
    EXPECT_EQ(pixel(6, 170), toQColor(3));
    EXPECT_EQ(pixel(7, 162), toQColor(7));
    EXPECT_EQ(pixel(7, 95), toQColor(-57));
    f.browse->hilite();
    const QImage lit = f.browse->widget()->grab().toImage();
    const int y0 = vy + f.browse->headerHeight() + 2;
    EXPECT_NE(QColor(lit.pixel(vx + 95, y0)), toQColor(-57));
}

TEST(Browse, DoubleClickMovesToTheRowAndPostsEnter) {
    ArrayData data(1000);
    Fixture f(data);
    TestDriver driver;
    auto* area = static_cast<QAbstractScrollArea*>(f.browse->widget());
    const int h = f.browse->widget()->height();
    // The middle of the fourth visible row, in the program's coordinates (from the bottom).
    const int qy =
        area->viewport()->y() + f.browse->headerHeight() + 3 * f.browse->rowHeight() + f.browse->rowHeight() / 2;
    driver.doubleClick(*f.browse, 30, h - 1 - qy);
    const Event click = appEvent();
    handleEvent(click);
    EXPECT_EQ(data.value(), 4);
    EXPECT_EQ(f.browse->cursorRow(), 3);
    const Event enter = appEvent(1);
    EXPECT_EQ(enter.code, key::Enter);
    EXPECT_EQ(enter.key(), 13);
    EXPECT_EQ(enter.target(), f.browse);

    // With an item-selected callback the program decides.
    int selected = 0;
    f.browse->onItemSelected = [&](const Value&, const Value&) { selected = data.value(); };
    driver.doubleClick(*f.browse, 30, h - 1 - qy + f.browse->rowHeight());
    handleEvent(appEvent());
    EXPECT_EQ(selected, 3);
    EXPECT_EQ(pendingEvents(), 0);
}

// A row slot below the last record shows nothing: a click or double click there chooses no row and
// posts nothing, however the rows came to end early (few rows, a filter, the end of the data).
TEST(Browse, ADoubleClickBelowTheLastRowChoosesNothing) {
    struct Case {
        const char* what;
        int rows;
        std::function<bool(int)> filter;
        bool atBottom;
        int filled;  // rows that show a record
    };
    const Case cases[] = {
        {"three rows", 3, {}, false, 3},
        {"a filter lets four of forty through", 40, [](int v) { return v % 10 == 0; }, false, 4},
        {"the last page of a long list", 1000, {}, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArrayData data(c.rows, c.filter);
        Fixture f(data);
        TestDriver driver;
        if (c.atBottom) f.browse->goBottom();
        const int filled = c.filled > 0 ? c.filled : f.browse->rowCount();
        ASSERT_EQ(f.browse->filledRows(), filled);
        auto* area = static_cast<QAbstractScrollArea*>(f.browse->widget());
        const int h = f.browse->widget()->height();
        auto slotY = [&](int slot) {
            const int qy = area->viewport()->y() + f.browse->headerHeight() + slot * f.browse->rowHeight() +
                           f.browse->rowHeight() / 2;
            return h - 1 - qy;
        };
        const int before = data.value();
        if (filled < f.browse->rowCount()) {
            EXPECT_EQ(f.browse->rowAt({30, slotY(filled)}), -1);
            driver.doubleClick(*f.browse, 30, slotY(filled));
            handleEvent(appEvent());
            EXPECT_EQ(data.value(), before);
            EXPECT_EQ(pendingEvents(), 0) << "a double click below the rows posts Enter";
        }
        // The last row that shows a record is still a row.
        EXPECT_EQ(f.browse->rowAt({30, slotY(filled - 1)}), filled - 1);
        driver.doubleClick(*f.browse, 30, slotY(filled - 1));
        handleEvent(appEvent());
        EXPECT_EQ(f.browse->cursorRow(), filled - 1);
        EXPECT_EQ(appEvent(1).code, key::Enter);
    }
}

TEST(Browse, RestingAndMarkingCallbacksFollowMoves) {
    ArrayData data(30);
    Fixture f(data);
    std::vector<int> stable;
    int marked = 0;
    f.browse->onStable = [&] { stable.push_back(data.value()); };
    f.browse->onItemMarked = [&] { ++marked; };
    f.browse->down();
    f.browse->up();
    f.browse->up();  // at the top: rests again, but nothing was marked
    f.browse->refreshAll();
    EXPECT_EQ(stable, (std::vector<int>{2, 1, 1, 1}));
    EXPECT_EQ(marked, 2);
    // The data moved behind the browse's back: refreshing follows it.
    data.cur = 19;
    f.browse->refreshAll();
    EXPECT_EQ(f.browse->visibleRows()[size_t(f.browse->cursorRow())][0].text, f.row(20));
    EXPECT_EQ(f.browse->scrollValue(), 20);
}

// Moving past either end moves nothing and tells the owner (which clears keys and beeps).
TEST(Browse, MovesPastEitherEndReportHittingIt) {
    ArrayData data(30);
    Fixture f(data);
    int top = 0;
    int bottom = 0;
    f.browse->onHitTop = [&] { ++top; };
    f.browse->onHitBottom = [&] { ++bottom; };
    const int rows = f.browse->rowCount();
    ASSERT_LT(rows, 29);
    struct Step {
        const char* name;
        std::function<void(Browse&)> act;
        int top;
        int bottom;
        int current;
    };
    const std::vector<Step> steps = {
        {"up on the first row", [](Browse& b) { b.up(); }, 1, 0, 1},
        {"key PgUp on the first row", [](Browse& b) { b.keyboard(key::PgUp); }, 2, 0, 1},
        {"down", [](Browse& b) { b.down(); }, 2, 0, 2},
        {"up to the first row", [](Browse& b) { b.up(); }, 2, 0, 1},
        {"page down", [](Browse& b) { b.pageDown(); }, 2, 0, 1 + rows},
        {"go bottom is no hit", [](Browse& b) { b.goBottom(); }, 2, 0, 30},
        {"key Down on the last row", [](Browse& b) { b.keyboard(key::Down); }, 2, 1, 30},
        {"page down on the last row", [](Browse& b) { b.pageDown(); }, 2, 2, 30},
        {"go top is no hit", [](Browse& b) { b.goTop(); }, 2, 2, 1},
    };
    for (const auto& s : steps) {
        s.act(*f.browse);
        EXPECT_EQ(top, s.top) << s.name;
        EXPECT_EQ(bottom, s.bottom) << s.name;
        EXPECT_EQ(data.value(), s.current) << s.name;
    }
}

TEST(Browse, TheScrollBarMovesTheDataByWheelAndByDragging) {
    ArrayData data(1000, [](int v) { return v % 2 == 0; });
    Fixture f(data);
    auto* vs = static_cast<QAbstractScrollArea*>(f.browse->widget())->verticalScrollBar();
    EXPECT_EQ(data.value(), 2);
    // A wheel turn arrives as a slider move of three: three rows that pass the filter.
    vs->setSliderPosition(vs->value() + 3);
    settle();
    EXPECT_EQ(data.value(), 8);
    EXPECT_EQ(f.browse->scrollValue(), 8);
    // Dragging the thumb to the middle and letting go jumps there.
    vs->setSliderDown(true);
    vs->setSliderPosition(500);
    EXPECT_EQ(data.value(), 8);  // nothing moves while dragging
    vs->setSliderDown(false);
    settle();
    EXPECT_EQ(data.value(), 500);
    EXPECT_EQ(f.browse->scrollValue(), 500);
}

namespace {

// Counts what the window system hands the browse's drawing area: paints, and the repaints Qt puts
// off because the area counts as being painted.
struct PaintCounter : QObject {
    int paints = 0;
    int putOff = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        if (e->type() == QEvent::UpdateLater) ++putOff;
        return false;
    }
};

}  // namespace

// A read that fails while the browse paints (an order found damaged under the rows it shows) goes
// to the error handler from the loop, once, outside the paint: the paint shows the rows read before
// it, the data stays on its row, repaints and refreshes on that row ask nothing again, and a move
// reads again. Thrown through the window system's paint, the error left the drawing area marked as
// being painted for good: every later repaint was put off again at once, a loop at full processor
// load, and nothing was drawn.
TEST(Browse, AReadThatFailsWhilePaintingGoesToTheLoopAndThePaintingGoesOn) {
    ArrayData data(1000);
    Fixture f(data);
    QWidget* area = static_cast<QAbstractScrollArea*>(f.browse->widget())->viewport();
    PaintCounter counter;
    area->installEventFilter(&counter);
    int asked = 0;
    bool askedWhilePainting = false;
    std::string file;
    ScopedErrorHandler handler([&](ErrorRecord& e) {
        ++asked;
        askedWhilePainting = askedWhilePainting || area->testAttribute(Qt::WA_WState_InPaintEvent);
        file = e.fileName;
        return ErrorAnswer::breakOut();
    });
    auto letTheWindowSystemRun = [] {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    };

    f.browse->down();
    f.browse->down();  // the data on the third row, the cursor too
    ASSERT_EQ(data.cur, 2);
    data.unreadableFrom = 5;
    area->update();
    // The loop that takes the next event meets the error; the program's handler has it then.
    EXPECT_THROW(appEvent(1), BreakException);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(askedWhilePainting);
    EXPECT_EQ(file, "IV3.NTX");
    EXPECT_FALSE(area->testAttribute(Qt::WA_WState_InPaintEvent));
    EXPECT_EQ(data.cur, 2);
    const std::vector<std::string> readable = {f.row(1), f.row(2), f.row(3), f.row(4), f.row(5)};
    std::vector<std::string> shown;
    for (const auto& r : f.browse->rowsToPaint()) shown.push_back(r[0].text);
    EXPECT_EQ(shown, readable);

    // Repainted (the question's window went) and refreshed (the browse has the focus again) on the
    // same row: nothing is read again and nothing is asked again.
    const int paints = counter.paints;
    area->update();
    letTheWindowSystemRun();
    f.browse->refreshAll();
    letTheWindowSystemRun();
    EXPECT_GT(counter.paints, paints);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(data.cur, 2);

    // Moved: the rows are read again, and the damage is met again.
    f.browse->up();
    EXPECT_THROW(appEvent(1), BreakException);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(data.cur, 1);

    // The damage mended and the browse moved: it shows the rows again.
    data.unreadableFrom = -1;
    f.browse->down();
    const int before = counter.paints;
    const int readsBefore = data.skipCalls;
    letTheWindowSystemRun();
    EXPECT_GT(counter.paints, before);
    EXPECT_GT(data.skipCalls, readsBefore);
    EXPECT_EQ(f.browse->rowsToPaint().size(), size_t(f.browse->rowCount()));
    EXPECT_EQ(counter.putOff, 0);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(area->testAttribute(Qt::WA_WState_InPaintEvent));
}
