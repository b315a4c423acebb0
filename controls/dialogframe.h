#pragma once
// The frame most of the program's dialogs share: a dialog without minimise and maximise buttons,
// with the program's icon, a border, application-modal, its drawing area in "9.Arial" on a
// background colour, optionally linked to a help page, and shown. Each dialog states where it
// differs; the controls are then made by the dialog itself.

#include <memory>
#include <optional>
#include <string_view>

#include "controls/modalloop.h"
#include "platform/core/scopeexit.h"
#include "platform/core/value.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace korvan::controls {

struct DialogFrame {
    ui::Window* owner = nullptr;
    ui::Point pos{};
    ui::Size size{};
    Bytes title;
    int icon = 110;  // 0 leaves the dialog without an icon
    bool taskList = true;
    bool sysMenu = true;
    int border = 12;
    int modal = ui::modal::AppModal;    // Modeless leaves the dialog as it was made
    std::string_view font = "9.Arial";  // of the drawing area; empty leaves the inherited font
    std::optional<int> background;      // colour of the drawing area
    std::string_view helpTopic;         // help page of the dialog; empty: none
    bool show = true;                   // false when the dialog shows itself later
};

struct FramedDialog {
    std::unique_ptr<ui::Dialog> dialog;
    ui::DrawingArea* area = nullptr;
    std::unique_ptr<ui::HelpLabel> help;  // must live as long as the dialog
};

// Makes the dialog, sets it up in the order title, icon, buttons, border, modality, help link,
// font and colour of the drawing area, then shows it unless frame.show is false.
FramedDialog openDialog(const DialogFrame& frame);

// The position on the desktop that centres a dialog of the size over its owner (a window of its own
// on the desktop, such as the main window, wherever it stands); without an owner the dialog's own
// size is the frame, giving {0, 0}.
ui::Point centredIn(const ui::Window* owner, ui::Size size);

// Ends a dialog made by openDialog: the help link is dropped first (its label lives beside the
// dialog, not in it), then the dialog is destroyed and freed. Nothing happens to an empty pointer.
void closeDialog(std::unique_ptr<ui::Dialog>& dialog);

// closeDialog when the scope ends, however it ends (now() ends the dialog earlier).
[[nodiscard]] ScopeExit closeOnExit(std::unique_ptr<ui::Dialog>& dialog);

// The framed dialog of a dialog class: made by open(), ended by closeDialog when the class is
// destroyed (after the class's own destructor ran), however its run ended.
class OwnedDialog {
public:
    OwnedDialog() = default;
    ~OwnedDialog() { closeDialog(frame_.dialog); }
    OwnedDialog(const OwnedDialog&) = delete;
    OwnedDialog& operator=(const OwnedDialog&) = delete;

    void open(const DialogFrame& frame) { frame_ = openDialog(frame); }
    ui::Dialog* get() const { return frame_.dialog.get(); }
    ui::Dialog* operator->() const { return frame_.dialog.get(); }
    ui::DrawingArea* area() const { return frame_.area; }

private:
    FramedDialog frame_;
};

}  // namespace korvan::controls
