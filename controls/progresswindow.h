#pragma once
// The small window of a long file operation (the pool index build, the pool update, the open of the
// stocktaking file): a line naming the step, the progress caption and the bar, one above the other,
// in a dialog without system menu or border whose whole window is in "9.Arial". The operation
// itself runs without a window and reports through its hooks; the hooks call step(), restart() and
// advance() here.

#include <cstdint>
#include <memory>
#include <string_view>

#include "controls/progressbar.h"
#include "platform/core/value.h"
#include "platform/ui/window.h"

namespace korvan::controls {

// The main window's position and size as recorded at start (0 where nothing was recorded); the
// progress windows place themselves by it.
struct MainWindowFrame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
MainWindowFrame mainWindowFrame();
// Where a window of the size sits over the main window as recorded: centred across it, and with its
// middle `below` pixels under the main window's middle.
ui::Point overMainWindow(ui::Size size, int below);

struct ProgressLayout {
    ui::Window* owner = nullptr;
    ui::Point pos{};
    ui::Size size{320, 100};
    Bytes title;
    int modal = ui::modal::AppModal;
    bool takesFocus = true;        // false: keys typed meanwhile stay with the window they were typed into
    int left = 10;                 // x of the step line, the caption and the bar
    int width = 290;               // their width
    int lineHeight = 16;           // height of the step line and the caption (the bar is 16 high)
    std::string_view stepFont;     // font of the step line; empty: the window's
    std::string_view captionFont;  // font of the caption; empty: the window's
    double every = 200;            // the bar writes the caption at multiples of this
    bool declaresCaption = true;   // the caption is the ProgressCaption of everything run while open
};

class ProgressWindow {
public:
    ProgressWindow() = default;
    ~ProgressWindow() { close(); }
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    // Makes and shows the window (bar at its minimum 1) and gives it the focus.
    void open(const ProgressLayout& layout);
    // Removes the window; nothing happens when it is not open.
    void close();
    bool isOpen() const { return dialog_ != nullptr; }

    ui::Dialog* dialog() const { return dialog_.get(); }
    ui::Static* stepLine() const { return stepLine_; }
    ui::Static* caption() const { return caption_; }
    PROGRESSBAR* bar() const { return bar_; }

    // The hooks' work; each does nothing while the window is not open.
    void step(std::string_view text);
    // The bar starts again at 1 towards a new maximum.
    void restart(uint32_t maximum);
    void advance(uint32_t position);

private:
    std::unique_ptr<ui::Dialog> dialog_;
    ui::Static* stepLine_ = nullptr;
    ui::Static* caption_ = nullptr;
    PROGRESSBAR* bar_ = nullptr;
    std::unique_ptr<ProgressCaption> scope_;
};

}  // namespace korvan::controls
