/*
 * Draws a progress bar as a row of blocks in a recessed box and builds the captions shown beside
 * it. PROGRESSBAR keeps a position between its minimum and maximum, and INCREMENT, INCREMENT1,
 * ANIMATE and steps move it. repaintSoon throttles the painting, and EXECUTE paints the blocks
 * that progressBlocks computes. ProgressCaption objects push captions on a stack shared by all
 * bars, and increment writes to the innermost one.
 */
#include "controls/progressbar.h"

#include <algorithm>
#include <cmath>

#include "platform/core/number.h"
#include "platform/table/workarea.h"
#include "platform/ui/style.h"

namespace korvan::controls {

namespace {

std::vector<ui::Ref<ui::Static>>& captionStack() {
    static std::vector<ui::Ref<ui::Static>> stack;
    return stack;
}

// How often a working loop repaints the bar at most.
constexpr auto kRepaintInterval = std::chrono::milliseconds(40);

}  // namespace

ProgressCaption::ProgressCaption(ui::Static* control) { captionStack().push_back(control); }
// Pops without a check, so ProgressCaption objects must end in the reverse order of their making,
// or the wrong caption leaves the stack.
ProgressCaption::~ProgressCaption() { captionStack().pop_back(); }
ui::Static* ProgressCaption::current() {
    return captionStack().empty() ? nullptr : captionStack().back().get();  // nullptr once destroyed
}

// Take width 203, height 23 and position 50 of 0 to 100: w is 200, h is 20, side is 9 and there
// are 22 squares. x0 = max(2, 202 - 220) = 2 and f is 100. x runs 2, 7 … 92 while x + 10 < 105,
// giving 19 blocks four pixels wide on rows 3 to 19; a position of 0 or below gives none.
std::vector<ProgressBlock> progressBlocks(int width, int height, double position, double minimum, double maximum) {
    std::vector<ProgressBlock> blocks;
    if (position <= 0) return blocks;
    const double w = width - 3;
    const double h = height - 3;
    const double side = (h - 2) / 2;
    const int squares = side > 0 ? int(w / side) : 0;
    const double x0 = std::max(2.0, 2 + w - std::trunc(squares * h / 2));
    const double f = std::min(std::trunc(safeDiv(w * position, maximum - minimum)), w);
    for (double x = x0; x + h / 2 < f + 5; x += 5) blocks.push_back({int(x) + 1, 3, int(x) + 4, int(h) - 1});
    return blocks;
}

Bytes progressCaption(bool block, double position, double maximum) {
    // Percent is capped at 100: position 250 of maximum 1000 gives 25, and position 1200 gives
    // 100.
    double percent = std::min(100.0, safeDiv(position, maximum / 100));
    return Bytes(block ? "Daten-Block:  " : "Daten-Satz Nr.: ") + str(position, 9) + Bytes(30, ' ') +
           str(roundHalfAway(percent, 0), 3) + " %";
}

Bytes progressStepsCaption(std::string_view label, double position, double maximum) {
    // The step caption shows the position over 30, rounded (90 shows 3), and a percent without a
    // cap.
    double percent = safeDiv(position, maximum / 100);
    return Bytes(label) + str(roundHalfAway(position / 30, 0), 5) + Bytes(25, ' ') + str(roundHalfAway(percent, 0), 8) +
           " %";
}

PROGRESSBAR::PROGRESSBAR(ui::Window* parent, ui::Point pos, ui::Size size) : ui::PaintBox(parent, pos, size) {
    // setMinimum(0) leaves the position alone while the maximum is still unset; setMaximum(100)
    // then sets current and position to 0. The bar stays hidden until CREATE.
    setCurrent(Value(1));
    every = 100;
    setMinimum(0);
    setMaximum(100);
    lreset_ = true;
    onPaint = [this](QPainter& p, ui::Size s) { EXECUTE(p, s); };
    hide();
}

PROGRESSBAR& PROGRESSBAR::CREATE() {
    show();
    repaintNow();
    lastPaint_ = std::chrono::steady_clock::now();
    return *this;
}

PROGRESSBAR& PROGRESSBAR::DESTROY() {
    destroy();
    return *this;
}

Value PROGRESSBAR::setCurrent(const Value& n) {
    if (n.isNumber()) {
        current_ = n.num();
        if (minimum_ && maximum_) position_ = current_;
    }
    lreset_ = true;
    repaintSoon();
    return Value(current_, 0);
}

PROGRESSBAR& PROGRESSBAR::setMinimum(double n) {
    // A new minimum above the maximum swaps roles: maximum 100 and setMinimum(150) give the range
    // 100 to 150.
    if (maximum_ && n > *maximum_) {
        minimum_ = *maximum_;
        maximum_ = n;
    } else {
        minimum_ = n;
    }
    // Each change of a bound restarts current and, once both bounds exist, the position at the
    // minimum.
    setCurrent(Value(*minimum_, 0));
    return *this;
}

PROGRESSBAR& PROGRESSBAR::setMaximum(double n) {
    if (minimum_ && n < *minimum_) {
        maximum_ = *minimum_;
        minimum_ = n;
    } else {
        maximum_ = n;
    }
    setCurrent(Value(minimum_.value_or(0), 0));
    return *this;
}

PROGRESSBAR& PROGRESSBAR::setStact(const Value& x) {
    stact_ = x;
    return *this;
}

bool PROGRESSBAR::increment(std::optional<double> n, bool block) {
    if (n) {
        position_ = *n;
    } else {
        db::Table* t = db::find(db::select());
        // Without n, the position is the selected work area's record number, or 0 when none is
        // open.
        position_ = t ? double(t->recNo()) : 0;
    }
    // A step of 0 makes every position a caption step (the remainder of a division by 0 counts as 0).
    if (every == 0 || std::trunc(std::fmod(position_, every)) == 0) {
        // With every 100, position 300 updates the caption and 250 does not.
        if (ui::Static* caption = ProgressCaption::current())
            caption->setCaption(progressCaption(block, position_, maximum()));
    }
    repaintSoon();
    return true;
}

bool PROGRESSBAR::INCREMENT(std::optional<double> n) { return increment(n, false); }
bool PROGRESSBAR::INCREMENT1(std::optional<double> n) { return increment(n, true); }

bool PROGRESSBAR::ANIMATE() {
    position_ += 1;
    if (position_ > maximum()) {
        lreset_ = true;
        position_ = 1;
    }
    repaintSoon();
    return true;
}

bool PROGRESSBAR::steps(double count, std::string_view label, ui::Static& caption) {
    position_ += count;
    caption.setCaption(progressStepsCaption(label, position_, maximum()));
    repaintSoon();
    return true;
}

PROGRESSBAR& PROGRESSBAR::SETSIZE(ui::Size size) {
    setSize({size.width, size.height + 2});
    update();
    return *this;
}

void PROGRESSBAR::repaintSoon() {
    // A destroyed or hidden bar keeps its new position but paints nothing.
    if (isDestroyed() || !isVisible()) return;
    auto now = std::chrono::steady_clock::now();
    // Within 40 ms of the last paint, only one update request is posted until EXECUTE clears
    // paintAsked_. Otherwise it paints now and processes paint events, so the bar shows during a
    // busy loop.
    if (now - lastPaint_ < kRepaintInterval) {
        // Painted with the next paint events at the latest; one request is enough until then.
        if (!paintAsked_) update();
        paintAsked_ = true;
        return;
    }
    lastPaint_ = now;
    repaintNow();
    ui::processPaintEvents();
}

void PROGRESSBAR::EXECUTE(QPainter& painter, ui::Size size) {
    paintAsked_ = false;
    const int W = size.width;
    const int H = size.height;
    // The recessed box: dark upper and left edges, light lower and right edges, white inside.
    painter.fillRect(QRect(0, 0, W, H), QColor(Qt::white));
    painter.setPen(QColor(128, 128, 128));
    painter.drawLine(0, 0, W - 1, 0);
    painter.drawLine(0, 0, 0, H - 1);
    painter.setPen(QColor(Qt::white));
    painter.drawLine(0, H - 1, W - 1, H - 1);
    painter.drawLine(W - 1, 0, W - 1, H - 1);
    lreset_ = false;
    const double h = H - 3;
    squares_ = h > 2 ? int((W - 3) / ((h - 2) / 2)) : 0;
    // The blocks are drawn in the bar's color, navy when none is set.
    const QColor blockColor = ui::toQColor(color, QColor(0, 0, 128));
    // Corners from the lower left, both included; Qt counts rows from the top.
    for (const ProgressBlock& b : progressBlocks(W, H, position_, minimum(), maximum()))
        painter.fillRect(QRect(QPoint(b.x1, H - 1 - b.y2), QPoint(b.x2, H - 1 - b.y1)), blockColor);
}

PROGRESSBAR* startProgressBar(ui::Window* parent, ui::Point pos, ui::Size size, double maximum, double every) {
    auto* bar = new PROGRESSBAR(parent, pos, size);
    bar->setCurrent(Value(1));
    bar->every = every;
    // setMaximum comes after every is set and resets current and position to the minimum 0; CREATE
    // then shows and paints the bar and starts the 40 ms interval.
    bar->setMaximum(maximum);
    bar->CREATE();
    return bar;
}

}  // namespace korvan::controls
