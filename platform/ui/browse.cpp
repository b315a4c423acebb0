/*
 * Draws a grid over data that it reaches only through the nav callbacks (skip, positions, goTop,
 * goBottom), so it never holds records itself. The data's current record is shown on screen row
 * cursorRow_. To paint, readVisibleRows walks up to the top visible row, reads each row downward,
 * and then skips back to the current record. Every keyboard, mouse and scroll-bar move ends in
 * moved(), which clamps the cursor row, makes the rows above it match the data, sets the vertical
 * bar from the data's position, repaints and calls the owner's callbacks. The inner Qt widget
 * keeps no state of its own and asks the Browse for columns, offsets and rows.
 */
#include "platform/ui/browse.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>
#include <cstdlib>

#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/style.h"

namespace korvan::ui {

// Numbers are formatted 30 wide and then trimmed; a negative decimals count is treated as 0. Any
// other value type gives an empty cell.
Bytes browseCellText(const Value& v) {
    switch (v.type()) {
    case ValueType::Text: return v.text();
    case ValueType::Number: return alltrim(str(v.num(), 30, std::max(0, v.decimals())));
    case ValueType::Date: return dtoc(v.date());
    case ValueType::Logical: return v.logical() ? Bytes("Ja") : Bytes("Nein");
    default: return {};
    }
}

namespace {

class BrowseWidget : public QAbstractScrollArea {
public:
    explicit BrowseWidget(Browse* owner) : owner_(owner) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setFocusPolicy(Qt::StrongFocus);
        viewport()->setAutoFillBackground(true);
    }
    Browse* owner_;

protected:
    // Columns inside the frozen count keep their natural x, and the others shift left by hOffset.
    // Example: widths 50, 80 and 60 with one frozen column and hOffset 30 give xs of 0, 20 and
    // 100, with frozenWidth 50.
    void paintEvent(QPaintEvent*) override {
        QPainter p(viewport());
        const int rh = owner_->rowHeight();
        const int hh = owner_->headerHeight();
        const QColor grid(200, 200, 200);
        const QColor headBg(224, 224, 224);
        const QColor defBg = toQColor(owner_->colorBG(), QColor(255, 255, 255));
        const QColor defFg = toQColor(owner_->colorFG(), QColor(0, 0, 0));
        const QColor hiBg = palette().color(QPalette::Highlight);
        const QColor hiFg = palette().color(QPalette::HighlightedText);
        p.fillRect(viewport()->rect(), defBg);

        const auto& cols = owner_->columns();
        const int frozen = owner_->frozen();
        int frozenWidth = 0;
        for (int c = 0; c < frozen && c < int(cols.size()); ++c) frozenWidth += cols[size_t(c)].width;
        std::vector<int> xs(cols.size());
        int x = 0;
        for (size_t c = 0; c < cols.size(); ++c) {
            xs[c] = int(c) < frozen ? x : x - owner_->hOffset();
            x += cols[c].width;
        }
        // Scrolled columns are cut at the frozen edge so they never paint over frozen ones. In the
        // example above, column 1 spans 20 to 99 and is cut to 50 to 99; a column entirely behind
        // the frozen part gets width 0 or less and is skipped.
        auto clipFor = [&](size_t c, int top, int height) {
            QRect r(xs[c], top, cols[c].width, height);
            if (int(c) >= frozen && r.left() < frozenWidth) r.setLeft(frozenWidth);
            return r;
        };

        const auto rows = owner_->rowsToPaint();
        const int cursor = owner_->cursorRow();
        for (size_t i = 0; i < rows.size(); ++i) {
            const int top = hh + int(i) * rh;
            const bool hi = owner_->isHilited() && int(i) == cursor;
            // Cells beyond either the column count or the row's own cell count are not drawn.
            for (size_t c = 0; c < cols.size() && c < rows[i].size(); ++c) {
                const QRect cell = clipFor(c, top, rh);
                if (cell.width() <= 0) continue;
                const BrowseCell& bc = rows[i][c];
                p.fillRect(cell, hi ? hiBg : toQColor(bc.bg, defBg));
                p.setPen(grid);
                p.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
                p.drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
                int align = cols[c].align;
                // The unset alignment -1, and any other negative value, is drawn left-aligned.
                if (align < 0) align = 0;
                const int flags = Qt::AlignVCenter | (align == 2   ? Qt::AlignRight
                                                      : align == 1 ? Qt::AlignHCenter
                                                                   : Qt::AlignLeft);
                p.setClipRect(cell);
                p.setPen(hi ? hiFg : toQColor(bc.fg, defFg));
                p.drawText(QRect(xs[c] + 2, top, cols[c].width - 5, rh), flags, qs(bc.text));
                p.setClipping(false);
            }
        }
        // Headings last, over everything.
        for (size_t c = 0; c < cols.size(); ++c) {
            const QRect cell = clipFor(c, 0, hh);
            if (cell.width() <= 0) continue;
            p.fillRect(cell, headBg);
            p.setPen(QColor(128, 128, 128));
            p.drawLine(cell.right(), 0, cell.right(), hh - 1);
            p.drawLine(cell.left(), hh - 1, cell.right(), hh - 1);
            p.setClipRect(cell);
            p.setPen(defFg);
            p.drawText(QRect(xs[c] + 2, 0, cols[c].width - 4, hh), Qt::AlignVCenter | Qt::AlignLeft,
                       qs(cols[c].heading));
            p.setClipping(false);
        }
    }
    // The horizontal range depends on the viewport's width, so it is recomputed after every
    // resize.
    void resizeEvent(QResizeEvent* e) override {
        QAbstractScrollArea::resizeEvent(e);
        updateHorizontal();
    }

public:
    // Whether the horizontal bar was switched off: it still shows while the columns are wider than
    // the grid, since otherwise the columns off the right edge could not be reached by the mouse.
    bool horizontalOff = false;

    // Example: columns totalling 500 px in a 400 px viewport give the range 0 to 100 and a page
    // step of 400. With columns narrower than the viewport the range is 0.
    void updateHorizontal() {
        int total = 0;
        for (const auto& c : owner_->columns()) total += c.width;
        const bool needed = total > viewport()->width();
        const Qt::ScrollBarPolicy policy = horizontalOff && !needed ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
        if (horizontalScrollBarPolicy() != policy) setHorizontalScrollBarPolicy(policy);
        horizontalScrollBar()->setRange(0, std::max(0, total - viewport()->width()));
        horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
    }
};

// The static cast relies on the constructor having attached a BrowseWidget as this window's
// widget.
BrowseWidget* bw(const Window* w) { return static_cast<BrowseWidget*>(w->widget()); }

}  // namespace

// Empty only when both position callbacks exist and last is below first; without them the data is
// never treated as empty.
static bool isEmpty(const BrowseNavigation& nav) {
    return nav.firstPos && nav.lastPos && nav.lastPos() < nav.firstPos();
}

// Answers the number of rows moved as a positive count, leaving the direction to the caller. It
// answers 0 without calling skip when there is no skip callback or n is 0.
static int skipBy(const BrowseNavigation& nav, int n) {
    if (!nav.skip || n == 0) return 0;
    return std::abs(nav.skip(n));
}

Browse::Browse(Window* parent, Point pos, Size size) : Window(parent) {
    auto* w = new BrowseWidget(this);
    QScrollBar* vs = w->verticalScrollBar();
    // The scroll bar's moves read the data inside the window system's call (runForWindowSystem).
    QObject::connect(vs, &QScrollBar::actionTriggered, [this, vs](int action) {
        // Actions that arrive while syncScrollBar is setting the bar are ignored.
        if (inSync_) return;
        bool moves = false;
        // Nothing more happens when the call did not run through or no data move was asked for.
        if (!runForWindowSystem([&] { moves = scrollAction(action, vs); }) || !moves) return;
        // The slider must show where the data stands, not where Qt would have moved it.
        QMetaObject::invokeMethod(
            widget(), [this] { runForWindowSystem([this] { syncScrollBar(); }); }, Qt::QueuedConnection);
    });
    QObject::connect(vs, &QScrollBar::sliderReleased, [this, vs] {
        // A dragged thumb jumps only on release, to the value it was dropped at.
        if (!inSync_) runForWindowSystem([this, vs] { scrollTo(vs->value()); });
    });
    // Horizontal scrolling reads no data: it only stores the pixel offset and repaints.
    QObject::connect(w->horizontalScrollBar(), &QScrollBar::valueChanged, [this](int v) {
        hOffset_ = v;
        if (widget()) bw(this)->viewport()->update();
    });
    setPosAndSizeNoApply(pos, size);
    attach(w);
}

Browse::~Browse() = default;

// Answers whether a data move was made, which tells the caller to queue a resync of the slider.
bool Browse::scrollAction(int action, QScrollBar* vs) {
    switch (action) {
    case QAbstractSlider::SliderMove: {
        // The wheel moves by rows; a dragged thumb waits for its release.
        if (vs->isSliderDown()) return false;
        // sliderPosition is where Qt would put the thumb, and value is where the data stands.
        // Example: value 40 with the wheel taking the position to 43 gives a delta of 3, so the
        // code skips 3 rows down.
        const int delta = vs->sliderPosition() - vs->value();
        if (delta == 0) return false;
        moved(skipBy(nav, delta), delta > 0 ? 1 : -1);
        return true;
    }
    case QAbstractSlider::SliderSingleStepAdd: down(); return true;
    case QAbstractSlider::SliderSingleStepSub: up(); return true;
    case QAbstractSlider::SliderPageStepAdd: pageDown(); return true;
    case QAbstractSlider::SliderPageStepSub: pageUp(); return true;
    case QAbstractSlider::SliderToMinimum: goTop(); return true;
    case QAbstractSlider::SliderToMaximum: goBottom(); return true;
    default: return false;
    }
}

// Answers the new column's 1-based position, which equals the new column count.
int Browse::addColumn(BrowseColumn col) {
    if (col.align < 0) col.align = -1;
    cols_.push_back(std::move(col));
    if (widget()) {
        bw(this)->updateHorizontal();
        bw(this)->viewport()->update();
    }
    return int(cols_.size());
}

void Browse::setColumnWidth(int pos, int width) {
    // Positions are 1-based; any position out of range is ignored.
    if (pos < 1 || pos > columnCount()) return;
    cols_[size_t(pos - 1)].width = width;
    bw(this)->updateHorizontal();
    bw(this)->viewport()->update();
}

void Browse::setFrozenLeft(int columns) {
    frozen_ = columns;
    bw(this)->viewport()->update();
}

void Browse::setHOffset(int px) { bw(this)->horizontalScrollBar()->setValue(px); }

// The header uses the same height, so both are the font height plus 4.
int Browse::rowHeight() const {
    QFontMetrics fm(widget() ? widget()->font() : defaultFont());
    return fm.height() + 4;
}

int Browse::headerHeight() const { return rowHeight(); }

// Always at least 1. Example: a 300 px viewport with 20 px rows leaves (300 - 20) / 20 = 14 rows.
int Browse::rowCount() const {
    if (!widget()) return 1;
    const int h = bw(this)->viewport()->height() - headerHeight();
    return std::max(1, h / rowHeight());
}

// Makes sure every screen row above the cursor has a record. The code skips up by cursorRow_,
// takes the count actually moved, skips back down by that count and uses it as the new cursor row.
// Example: the cursor is on row 5 but only 2 records lie above, so it ends on row 2.
void Browse::reconcile() {
    if (isEmpty(nav)) {
        cursorRow_ = 0;
        return;
    }
    cursorRow_ = std::clamp(cursorRow_, 0, rowCount() - 1);
    if (cursorRow_ == 0) return;
    const int up = skipBy(nav, -cursorRow_);
    skipBy(nav, up);
    cursorRow_ = up;
}

std::vector<std::vector<BrowseCell>> Browse::visibleRows() {
    std::vector<std::vector<BrowseCell>> out;
    readVisibleRows(out);
    return out;
}

// Besides filling out, this also moves cursorRow_ up when fewer records lie above than rows, even
// during painting. Example: 10 rows with the cursor on row 3 and only 1 record above gives at =
// -1, cursor row 1, and reads of that record, the current one and up to 8 more below.
void Browse::readVisibleRows(std::vector<std::vector<BrowseCell>>& out) {
    if (!nav.skip || isEmpty(nav)) return;
    const int rows = rowCount();
    cursorRow_ = std::clamp(cursorRow_, 0, rows - 1);
    auto readRow = [&] {
        std::vector<BrowseCell> r;
        r.reserve(cols_.size());
        for (const auto& c : cols_) {
            BrowseCell cell{c.value ? browseCellText(c.value()) : Bytes(), color::Default, color::Default};
            if (c.colors) {
                const auto [fg, bg] = c.colors();
                cell.fg = fg;
                cell.bg = bg;
            }
            r.push_back(std::move(cell));
        }
        return r;
    };
    // Row by row, so that the data can be put back on the current row after a read that failed
    // (a move that fails leaves the data on the row it came from).
    int at = 0;  // rows from the current row, negative above it
    try {
        while (at > -cursorRow_ && skipBy(nav, -1) == 1) --at;
        cursorRow_ = -at;
        out.push_back(readRow());
        while (int(out.size()) < rows && skipBy(nav, 1) == 1) {
            ++at;
            out.push_back(readRow());
        }
    } catch (...) {
        try {
            if (at != 0) skipBy(nav, -at);
        } catch (...) {
            // The first failure is the one told.
        }
        throw;
    }
    // Back to the current row.
    if (at != 0) skipBy(nav, -at);
}

std::vector<std::vector<BrowseCell>> Browse::rowsToPaint() {
    const long here = nav.physicalPos ? nav.physicalPos() : 0;
    // A failed read is remembered together with the data's physical position, so repaints at the
    // same position reuse the rows kept from it instead of reading again.
    if (unreadable_ && here == unreadableAt_) return unreadableRows_;
    std::vector<std::vector<BrowseCell>> rows;
    Ref<Browse> self(this);
    // The retry callback may run after this Browse is gone. It reaches it through self and does
    // nothing when get() gives null.
    const bool read = runForWindowSystem([&] { readVisibleRows(rows); },
                                         [self] {
                                             // Answered with a retry: the rows are read again.
                                             if (Browse* b = self.get()) {
                                                 b->unreadable_ = false;
                                                 if (b->widget()) bw(b)->viewport()->update();
                                             }
                                         });
    unreadable_ = !read;
    if (read) return rows;
    unreadableAt_ = nav.physicalPos ? nav.physicalPos() : 0;
    // These are the rows read before the failure, possibly fewer than the grid shows.
    unreadableRows_ = rows;
    return rows;
}

// direction times rowsMoved shifts the cursor row, clamped to the grid, so at the last row a
// further move scrolls the data instead. Direction 0 keeps the cursor row. onItemMarked fires only
// when something moved, while onStable fires on every call.
void Browse::moved(int rowsMoved, int direction) {
    unreadable_ = false;
    if (rowsMoved > 0) {
        const int rows = rowCount();
        cursorRow_ = std::clamp(cursorRow_ + direction * rowsMoved, 0, rows - 1);
    }
    reconcile();
    syncScrollBar();
    if (widget()) bw(this)->viewport()->update();
    if (rowsMoved > 0 && onItemMarked) onItemMarked();
    if (onStable) onStable();
}

void Browse::down() {
    const int n = skipBy(nav, 1);
    moved(n, 1);
    if (n == 0 && onHitBottom) onHitBottom();
}

void Browse::up() {
    const int n = skipBy(nav, -1);
    moved(n, -1);
    if (n == 0 && onHitTop) onHitTop();
}

void Browse::pageDown() {
    const int rows = rowCount();
    const int n = skipBy(nav, rows);
    // A whole page keeps the cursor's row; the end of the data moves the cursor down.
    moved(n, n == rows ? 0 : 1);
    if (n == 0 && onHitBottom) onHitBottom();
}

void Browse::pageUp() {
    const int rows = rowCount();
    const int n = skipBy(nav, -rows);
    moved(n, n == rows ? 0 : -1);
    if (n == 0 && onHitTop) onHitTop();
}

void Browse::goTop() {
    if (nav.goTop) nav.goTop();
    cursorRow_ = 0;
    // This counts as a move of one row with direction 0, so onItemMarked fires and the cursor
    // stays on row 0.
    moved(1, 0);
}

void Browse::goBottom() {
    if (nav.goBottom) nav.goBottom();
    // reconcile then pulls the cursor up to the number of records above the last one when there
    // are fewer than the grid's rows.
    cursorRow_ = rowCount() - 1;
    moved(1, 0);
}

// Like stabilize, but it also repaints the whole viewport.
void Browse::refreshAll() {
    reconcile();
    syncScrollBar();
    if (widget()) bw(this)->viewport()->update();
    if (onStable) onStable();
}

// Repaints only the strip of the cursor row and does not move the data.
void Browse::refreshCurrent() {
    if (widget()) {
        const int top = headerHeight() + cursorRow_ * rowHeight();
        bw(this)->viewport()->update(QRect(0, top, bw(this)->viewport()->width(), rowHeight()));
    }
}

// Resets the cursor row and the scroll bar without repainting.
void Browse::stabilize() {
    reconcile();
    syncScrollBar();
    if (onStable) onStable();
}

void Browse::hilite() {
    hilite_ = true;
    if (widget()) bw(this)->viewport()->update();
}

void Browse::deHilite() {
    hilite_ = false;
    if (widget()) bw(this)->viewport()->update();
}

int Browse::scrollMinimum() const { return widget() ? bw(this)->verticalScrollBar()->minimum() : 0; }
int Browse::scrollMaximum() const { return widget() ? bw(this)->verticalScrollBar()->maximum() : 0; }
int Browse::scrollValue() const { return widget() ? bw(this)->verticalScrollBar()->value() : 0; }

// Without firstPos the range starts at 1, and without lastPos it ends at first. The value is the
// logical position clamped into the range.
void Browse::syncScrollBar() {
    if (!widget()) return;
    QScrollBar* vs = bw(this)->verticalScrollBar();
    inSync_ = true;
    const long first = nav.firstPos ? nav.firstPos() : 1;
    const long last = nav.lastPos ? nav.lastPos() : first;
    vs->setRange(int(first), int(std::max(first, last)));
    vs->setPageStep(rowCount());
    vs->setSingleStep(1);
    if (nav.logicalPos) vs->setValue(int(std::clamp(nav.logicalPos(), first, std::max(first, last))));
    inSync_ = false;
}

// Example: from position 100 to 200, skip(100) lands at 260, so the code skips back and tries 50.
// Landing at 180, it counts 50 rows and next tries 20, and so on until the step is 0 or a skip
// moves nothing.
void Browse::scrollTo(long logical) {
    if (!nav.logicalPos || !nav.skip) return;
    // The data knows rows, the scroll bar positions: under a filter one row can span many
    // positions. Skip towards the target, and after overshooting go back and try half the step.
    const long start = nav.logicalPos();
    long step = logical - start;
    int total = 0;
    while (step != 0) {
        const int r = std::abs(nav.skip(int(step)));
        const int n = step > 0 ? r : -r;
        if (n == 0) break;
        const long pos = nav.logicalPos();
        if ((step > 0 && pos > logical) || (step < 0 && pos < logical)) {
            nav.skip(-n);
            step /= 2;
            continue;
        }
        total += n;
        step = logical - pos;
    }
    // With no net move, the thumb is only set back to where the data stands.
    if (total == 0) {
        syncScrollBar();
        return;
    }
    moved(std::abs(total), total > 0 ? 1 : -1);
}

void Browse::clickRow(int row) {
    // Rows outside the grid and the current row itself cause no move.
    if (row < 0 || row >= rowCount() || row == cursorRow_) return;
    const int delta = row - cursorRow_;
    const int n = skipBy(nav, delta);
    moved(n, delta > 0 ? 1 : -1);
}

// Counts screen rows that hold a record: those above the cursor after reconcile, the cursor row,
// and as many below as the data has, then skips back. Example: 10 rows, cursor on row 2 and 3
// records below gives 6.
int Browse::filledRows() {
    if (!nav.skip || isEmpty(nav)) return 0;
    reconcile();  // as many rows above the cursor as the data has
    const int below = skipBy(nav, rowCount() - 1 - cursorRow_);
    skipBy(nav, -below);
    return cursorRow_ + 1 + below;
}

int Browse::rowAt(Point p) {
    QWidget* w = widget();
    if (!w) return -1;
    auto* area = static_cast<QAbstractScrollArea*>(w);
    const QRect view = area->viewport()->geometry();
    const int qx = p.x;
    // p.y counts from the bottom of the widget, so it is flipped: with a height of 200, p.y 0
    // becomes qy 199.
    const int qy = w->height() - 1 - p.y;
    if (qx < view.left() || qx > view.right() || qy > view.bottom()) return -1;
    const int y = qy - view.top();
    if (y < headerHeight()) return -1;
    const int row = (y - headerHeight()) / rowHeight();
    // A row slot below the last record shows nothing and is no row.
    return row < rowCount() && row < filledRows() ? row : -1;
}

// The horizontal bar is only marked as off; updateHorizontal still shows it while the columns
// overflow.
void Browse::setScrollBars(bool vertical, bool horizontal) {
    if (!widget()) return;
    BrowseWidget* area = bw(this);
    area->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    area->horizontalOff = !horizontal;
    area->updateHorizontal();
}

bool Browse::hasVerticalScrollBar() const {
    return widget() && static_cast<QAbstractScrollArea*>(widget())->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

bool Browse::hasHorizontalScrollBar() const {
    return widget() &&
           static_cast<QAbstractScrollArea*>(widget())->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

void Browse::keyboard(int key) {
    // The base handler runs first, which lets it act before the grid moves. Left and Right scroll
    // by 40 px, and the scroll bar keeps the offset within its range.
    Window::keyboard(key);
    switch (key) {
    case key::Down: down(); break;
    case key::Up: up(); break;
    case key::PgDn: pageDown(); break;
    case key::PgUp: pageUp(); break;
    case key::ctrl(key::PgUp):
    case key::ctrl(key::Home): goTop(); break;
    case key::ctrl(key::PgDn):
    case key::ctrl(key::End): goBottom(); break;
    case key::Home: setHOffset(0); break;
    case key::End: setHOffset(bw(this)->horizontalScrollBar()->maximum()); break;
    case key::Left: setHOffset(hOffset_ - 40); break;
    case key::Right: setHOffset(hOffset_ + 40); break;
    default: break;
    }
}

void Browse::lbClick(Point p) {
    const int row = rowAt(p);
    if (row >= 0) clickRow(row);
    // The row is selected before the base handler sees the click.
    Window::lbClick(p);
}

void Browse::lbDblClick(Point p) {
    Window::lbDblClick(p);
    const int row = rowAt(p);
    if (row < 0) return;
    clickRow(row);
    const Value mp1 = Value::array({Value(p.x), Value(p.y)});
    // The handler gets the click point as a two-element array; without a handler, an Enter
    // application event is posted for this window instead.
    if (onItemSelected) onItemSelected(mp1, Value());
    else postAppEvent(key::Enter, mp1, Value(), this);
}

void Browse::handleEvent(int code, const Value& mp1, const Value& mp2) { Window::handleEvent(code, mp1, mp2); }

}  // namespace korvan::ui
