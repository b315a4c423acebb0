#pragma once
// The browse (data grid). It knows no table: it moves through its data only by the navigation
// callbacks and reads each cell from the column callbacks while the data stands on that row, so it
// works over a table in an order, a filtered table or an array alike. Nothing is cached: every
// repaint asks the callbacks again. A paint whose read fails (the error goes to the loop:
// runForWindowSystem) shows the rows read before it, and while the data stands on that row and the
// browse is not moved, the repaints show them again instead of reading (and failing) once more.

#include <functional>
#include <string_view>
#include <vector>

#include "platform/ui/window.h"

class QScrollBar;

namespace korvan::ui {

struct BrowseNavigation {
    // Moves up to n rows (negative n: back), stopping at the first or last row; answers the rows
    // moved (their count; the sign is not relied on).
    std::function<int(int n)> skip;
    std::function<void()> goTop;
    std::function<void()> goBottom;
    std::function<long()> physicalPos;  // e.g. the record number
    std::function<long()> logicalPos;   // position in the current order, for the scroll bar
    std::function<long()> firstPos;
    std::function<long()> lastPos;
};

struct BrowseColumn {
    Bytes heading;
    int width = 60;                // pixels
    std::function<Value()> value;  // the cell's value on the current row
    // (foreground, background) colour codes of the cell on the current row; color::Default keeps
    // the browse's own.
    std::function<std::pair<int, int>()> colors;
    int align = -1;  // -1 by type (numbers right), 0 left, 1 centre, 2 right
};

struct BrowseCell {
    Bytes text;
    int fg;
    int bg;
};

class Browse : public Window {
public:
    Browse(Window* parent, Point pos, Size size);
    ~Browse() override;

    BrowseNavigation nav;
    int addColumn(BrowseColumn col);  // answers the column's number (from 1)
    int columnCount() const { return int(cols_.size()); }
    BrowseColumn& column(int pos) { return cols_.at(size_t(pos - 1)); }
    void setColumnWidth(int pos, int width);
    void setFrozenLeft(int columns);  // columns kept on the left when scrolled sideways
    void setCursorMode(bool rowCursor) { rowCursor_ = rowCursor; }
    // The scroll bars: the vertical one is shown always (the default) or never, the horizontal one
    // whenever the columns are wider than the grid; switched off, it stays away only while they
    // fit. The wheel and the keys move the grid either way.
    void setScrollBars(bool vertical, bool horizontal);
    bool hasVerticalScrollBar() const;
    bool hasHorizontalScrollBar() const;

    // Navigation as the keys do it.
    void down();
    void up();
    void pageDown();
    void pageUp();
    void goTop();
    void goBottom();
    // Re-reads the visible rows from the callbacks (the data may have moved or changed).
    void refreshAll();
    void refreshCurrent();
    // Brings the row cursor in line with the data and reports the resting row.
    void stabilize();
    void hilite();
    void deHilite();
    bool isHilited() const { return hilite_; }

    // Rows that fit, the cursor's row among them (from 0), and the visible rows as the callbacks
    // give them now (the data is moved and put back). Used by painting and by tests.
    int rowCount() const;
    int cursorRow() const { return cursorRow_; }
    // The visible row under a point in the browse's coordinates (from 0), -1 on the headings,
    // the scroll bars and below the last row that shows a record.
    int rowAt(Point p);
    // The rows that show a record now (at most rowCount()).
    int filledRows();
    std::vector<std::vector<BrowseCell>> visibleRows();
    // The scroll bar's range and value.
    int scrollMinimum() const;
    int scrollMaximum() const;
    int scrollValue() const;

    int rowHeight() const;
    int headerHeight() const;

    std::function<void()> onStable;      // came to rest on a row
    std::function<void()> onItemMarked;  // moved to another row
    // A move up (Up, PgUp) on the first row or down (Down, PgDn) on the last one: nothing moved.
    std::function<void()> onHitTop;
    std::function<void()> onHitBottom;
    // A double click on a row; without a callback the browse posts Enter (13) with itself as
    // target. (Enter typed on the browse reaches the loop as that key already, so it does not call
    // this again: the loop would see Enter twice.)
    std::function<void(const Value& mp1, const Value& mp2)> onItemSelected;

    void keyboard(int key) override;
    void lbDblClick(Point p) override;
    void lbClick(Point p) override;
    void handleEvent(int code, const Value& mp1, const Value& mp2) override;

    // Internal: the painting widget reads these. The rows a paint shows.
    std::vector<std::vector<BrowseCell>> rowsToPaint();
    int hOffset() const { return hOffset_; }
    void setHOffset(int px);
    int frozen() const { return frozen_; }
    const std::vector<BrowseColumn>& columns() const { return cols_; }
    void clickRow(int row);  // moves the cursor to a visible row

private:
    void moved(int rowsMoved, int direction);
    void reconcile();
    void syncScrollBar();
    void scrollTo(long logical);
    bool scrollAction(int action, QScrollBar* bar);  // answers whether it moved the data
    std::vector<BrowseColumn> cols_;
    int frozen_ = 0;
    int cursorRow_ = 0;
    int hOffset_ = 0;
    bool rowCursor_ = true;
    bool hilite_ = true;
    bool inSync_ = false;
    void readVisibleRows(std::vector<std::vector<BrowseCell>>& out);
    // A paint's read failed on the data's row unreadableAt_; the rows it read before the failure.
    bool unreadable_ = false;
    long unreadableAt_ = 0;
    std::vector<std::vector<BrowseCell>> unreadableRows_;
};

// The text a cell shows for a value: text as is, numbers with their decimals, dates dd.mm.yyyy,
// logicals as "Ja" or "Nein".
Bytes browseCellText(const Value& v);

}  // namespace korvan::ui
