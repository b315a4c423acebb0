#pragma once
// PROGRESSBAR: the progress indicator of every long operation. A recessed box in which a row of
// small blocks shows the position between minimum and maximum; at caption steps (positions that
// are whole multiples of `every`) it writes the record or block number and the percentage into
// the operation's caption control.
//
// The caption control is the one the running operation declared with a ProgressCaption scope
// (the nearest enclosing one wins). The bar is painted on the GUI thread: the working loop's calls
// repaint it at most every few tens of milliseconds and let paint events through.

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/ui/controls.h"

namespace korvan::controls {

// The caption control of the operations running now: a scope declares one for everything it calls.
class ProgressCaption {
public:
    explicit ProgressCaption(ui::Static* control);
    ~ProgressCaption();
    ProgressCaption(const ProgressCaption&) = delete;
    ProgressCaption& operator=(const ProgressCaption&) = delete;
    // The nearest declared caption control; nullptr when none is declared or it was destroyed.
    static ui::Static* current();
};

// One block of the bar, corners in pixels inside the control from its lower-left corner.
struct ProgressBlock {
    int x1, y1, x2, y2;
    friend bool operator==(const ProgressBlock&, const ProgressBlock&) = default;
};
// The blocks a paint cycle draws for a control of W x H pixels.
std::vector<ProgressBlock> progressBlocks(int width, int height, double position, double minimum, double maximum);
// The captions written at caption steps: "Daten-Satz Nr.: " (INCREMENT) or "Daten-Block:  "
// (INCREMENT1), the position in 9 places, 30 blanks, the percentage of maximum (at most 100) in 3
// places and " %".
Bytes progressCaption(bool block, double position, double maximum);
// The caption of steps(): label, position / 30 in 5 places, 25 blanks, the percentage in 8 places, " %".
Bytes progressStepsCaption(std::string_view label, double position, double maximum);

class PROGRESSBAR : public ui::PaintBox {
public:
    // INIT: minimum 0, maximum 100, position 0, every 100, colour 9 (dark blue).
    PROGRESSBAR(ui::Window* parent, ui::Point pos, ui::Size size);

    // Shows the bar.
    PROGRESSBAR& CREATE();
    // Removes the bar's window.
    PROGRESSBAR& DESTROY();

    int maxWait = 100;
    int color = 9;
    Value ctext;
    double every = 100;

    // Setters: minimum and maximum swap when they would cross and put current back to the minimum.
    Value setCurrent(const Value& n);
    PROGRESSBAR& setMinimum(double n);
    PROGRESSBAR& setMaximum(double n);
    PROGRESSBAR& setStact(const Value& x);
    double current() const { return current_; }
    double minimum() const { return minimum_.value_or(0); }
    double maximum() const { return maximum_.value_or(0); }
    const Value& stact() const { return stact_; }
    double position() const { return position_; }
    int squares() const { return squares_; }

    // Sets the position (the current table's record number without an argument); at caption
    // steps writes the caption.
    bool INCREMENT(std::optional<double> n = std::nullopt);
    bool INCREMENT1(std::optional<double> n = std::nullopt);
    // One step on, back to 1 after maximum.
    bool ANIMATE();
    // Advances by count and writes a caption into the given control.
    bool steps(double count, std::string_view label, ui::Static& caption);
    // Resizes to {width, height + 2}.
    PROGRESSBAR& SETSIZE(ui::Size size);

    // One paint cycle on a painter of the control's size (Qt coordinates, origin top-left).
    void EXECUTE(QPainter& painter, ui::Size size);

private:
    bool increment(std::optional<double> n, bool block);
    void repaintSoon();

    double position_ = 0;
    bool lreset_ = true;
    int squares_ = 0;
    double current_ = 0;
    std::optional<double> minimum_;
    std::optional<double> maximum_;
    Value stact_ = Value(false);
    std::chrono::steady_clock::time_point lastPaint_{};
    bool paintAsked_ = false;  // an update() is pending: the paint shows the latest position
};

// A new bar, shown, that counts from 1 towards maximum and writes its caption at multiples of every:
// the start of most long operations.
PROGRESSBAR* startProgressBar(ui::Window* parent, ui::Point pos, ui::Size size, double maximum, double every);

}  // namespace korvan::controls
