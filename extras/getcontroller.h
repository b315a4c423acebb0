#pragma once
// XbpGetController drives the controls of one dialog as one read: it collects the focus stops and
// edit controls inside the dialog (depth first, in child order), takes over callbacks of the
// dialog (close, input focus, display focus), of the focus stops (keyboard) and of tab pages (tab
// activation), and restores them all when it is destroyed. While it is active, Tab, Enter and the
// arrows move between the visible focus stops with wrap-around, a control may refuse to be entered
// (500 Hz) or to be left with its value (1000 Hz, the focus goes back to it), a close of the
// dialog is refused while the current value is refused, and keys the application bound run first.
//
// Use: construct with the dialog once it and all its controls exist, create(), then optionally
// read() for a modal read; a valid close destroys the controller (it is not used again).

#include <functional>
#include <vector>

#include "extras/fieldcontroller.h"
#include "platform/ui/tabpage.h"
#include "platform/ui/window.h"

namespace korvan::extras {

class XbpGetController : public FieldController {
public:
    // How the current control is being left.
    enum ExitState {
        None = 0,
        Previous = 1,
        Next = 2,
        First = 3,
        Last = 4,
        Left = 6,          // left without a navigation key
        EntryRefused = 8,  // post-validation is skipped until the next key
        Return = 10,       // the focus must go back to the control entered last
    };

    explicit XbpGetController(ui::Dialog* window);
    ~XbpGetController() override;
    XbpGetController(const XbpGetController&) = delete;
    XbpGetController& operator=(const XbpGetController&) = delete;

    XbpGetController& create(ui::Dialog* window = nullptr);
    XbpGetController& destroy();
    bool active() const { return created_; }

    bool doPostValidate = true;
    int exitState() const { return exitState_; }

    // Callbacks taken over from the dialog, the focus stops and the tab pages.
    void setInputFocus();
    void setDisplayFocus();
    void killDisplayFocus();
    void close();
    void tabActivate(ui::TabPage* page);
    // A key at a focus stop (control set) or handed on by an edit field (control nullptr); true
    // when a key block ran.
    bool keyboard(int key, ui::Window* control = nullptr);

    void first();
    void last();
    void up();
    void down();

    bool preValidate(ui::Window* control = nullptr) override;
    bool postValidate(ui::Window* control = nullptr) override;
    bool fieldKey(int key) override { return keyboard(key, nullptr); }

    void clearEventLoop();
    // Shows the dialog, loads the edit controls and, when modal, runs the event loop until the
    // read ends. start is a position in getList() (from 1); outside the list nothing happens.
    XbpGetController& read(int start = 1, bool modal = true);
    void killRead();
    ui::Window* getActive(ui::Window* control = nullptr);
    std::vector<ui::Window*> getList() const;
    std::vector<ui::Window*> focusStops() const;
    int current() const { return current_; }
    void setData();
    void getData();

private:
    enum Slot {
        CloseSlot,
        SetInputFocusSlot,
        KillDisplayFocusSlot,
        SetDisplayFocusSlot,
        KeyboardSlot,
        TabActivateSlot
    };
    struct Saved {
        Slot slot;
        ui::Ref<ui::Window> object;
        std::function<void()> previous;
        std::function<void(int)> previousKey;
    };

    void collect(ui::Window* w);
    void addEditControl(ui::Window* w);
    void addFocusControl(ui::Window* w);
    void saveCallback(ui::Window* w, Slot slot, bool replace);
    const Saved* savedFor(ui::Window* w, Slot slot) const;
    void restoreCallbacks();
    ui::Window* activate();
    int indexOf(ui::Window* w) const;  // in the focus stops, from 1; 0 when none
    ui::Window* stop(int n) const;
    void focus(ui::Window* w);

    ui::Ref<ui::Dialog> window_;
    std::vector<ui::Ref<ui::Window>> controls_;  // focus stops
    std::vector<ui::Ref<ui::Window>> getList_;   // edit controls and linked controls
    std::vector<Saved> saved_;
    int current_ = 1;
    ui::Ref<ui::Window> this_;
    ui::Ref<ui::Window> last_;
    bool readExit_ = false;
    int exitState_ = None;
    bool created_ = false;
};

}  // namespace korvan::extras
