/*
 * Drives a dialog's controls as one read. create walks the window tree, records each edit control
 * and XbpGetC field in the get list and each enabled tab stop in a 1-based ring of focus stops,
 * and replaces the dialog's, tab pages' and focus stops' callbacks with its own; the old callbacks
 * are kept in saved_ and destroy puts them back. Keys move current_ around that ring, while
 * preValidate and postValidate rule on entering and leaving a control. exitState_ records what the
 * last key or focus change was, and this_ and last_ hold the current control and the one to come
 * back to, so a refused value or a lost window focus leads back to the same control. read shows
 * the window and, when modal, runs the event loop until close finds the values valid.
 */
#include "extras/getcontroller.h"

#include <algorithm>

#include "controls/modalloop.h"
#include "controls/xbpget.h"
#include "extras/xbpgetc.h"
#include "platform/core/codepage.h"
#include "platform/core/text.h"
#include "platform/ui/appkeys.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"

namespace korvan::extras {

namespace key = ui::key;

XbpGetController::XbpGetController(ui::Dialog* window) : window_(window) {}

XbpGetController::~XbpGetController() {
    if (created_) destroy();
}

// Starts a new collection over the given window or, with null, the one from the constructor;
// current_ starts at the first focus stop.
XbpGetController& XbpGetController::create(ui::Dialog* window) {
    controls_.clear();
    getList_.clear();
    saved_.clear();
    current_ = 1;
    if (window) window_ = window;
    created_ = true;
    if (ui::Dialog* w = window_.get()) collect(w);
    return *this;
}

// A dialog only hooks its own callbacks and walks its drawing area. An edit control is not walked
// further. Any other window hooks a tab page's activation or becomes a focus stop, and its
// children are walked.
void XbpGetController::collect(ui::Window* w) {
    if (auto* dlg = dynamic_cast<ui::Dialog*>(w)) {
        saveCallback(dlg, CloseSlot, true);
        saveCallback(dlg, SetInputFocusSlot, true);
        saveCallback(dlg, KillDisplayFocusSlot, true);
        saveCallback(dlg, SetDisplayFocusSlot, true);
        if (dlg->drawingArea()) collect(dlg->drawingArea());
        return;
    }
    if (w->isEditControl()) {
        addEditControl(w);
        // An edit control that can be a tab stop was just switched to one by addEditControl, so it
        // also passes addFocusControl's test.
        if (w->canBeTabStop()) addFocusControl(w);
    } else {
        if (dynamic_cast<ui::TabPage*>(w)) saveCallback(w, TabActivateSlot, true);
        else if (w->canBeTabStop()) addFocusControl(w);
        std::vector<ui::Window*> children;
        for (const auto& c : w->children()) children.push_back(c.get());
        for (ui::Window* c : children) collect(c);
    }
    if (auto* field = dynamic_cast<XbpGetC*>(w)) {
        field->controller = this;
        // Each XbpGetC reports to this controller; one that addEditControl just appended is not
        // appended twice.
        if (getList_.empty() || getList_.back().get() != w) getList_.emplace_back(w);
    }
}

void XbpGetController::addEditControl(ui::Window* w) {
    for (const auto& r : getList_)
        if (r.get() == w) return;
    getList_.emplace_back(w);
    if (w->canBeTabStop()) w->setTabStop(true);
}

void XbpGetController::addFocusControl(ui::Window* w) {
    // Only controls whose tab stop is switched on become focus stops.
    if (!w->tabStop()) return;
    controls_.emplace_back(w);
    // The program's own entry field handles its keys itself: its slot stays empty meanwhile.
    saveCallback(w, KeyboardSlot, dynamic_cast<controls::XBPGET*>(w) == nullptr);
}

void XbpGetController::saveCallback(ui::Window* w, Slot slot, bool replace) {
    Saved s{slot, ui::Ref<ui::Window>(w), {}, {}};
    auto* dlg = dynamic_cast<ui::Dialog*>(w);
    auto* page = dynamic_cast<ui::TabPage*>(w);
    switch (slot) {
    case CloseSlot:
        s.previous = w->onClose;
        // With replace false the slot is left empty, but the old callback is still saved for
        // restoring.
        w->onClose = replace ? std::function<void()>([this] { close(); }) : nullptr;
        break;
    case SetInputFocusSlot:
        s.previous = w->onSetInputFocus;
        w->onSetInputFocus = replace ? std::function<void()>([this] { setInputFocus(); }) : nullptr;
        break;
    case KillDisplayFocusSlot:
        // The display focus slots exist only on dialogs and the activation slot only on tab pages;
        // for other windows nothing is changed or recorded.
        if (!dlg) return;
        s.previous = dlg->onKillDisplayFocus;
        dlg->onKillDisplayFocus = replace ? std::function<void()>([this] { killDisplayFocus(); }) : nullptr;
        break;
    case SetDisplayFocusSlot:
        if (!dlg) return;
        s.previous = dlg->onSetDisplayFocus;
        dlg->onSetDisplayFocus = replace ? std::function<void()>([this] { setDisplayFocus(); }) : nullptr;
        break;
    case KeyboardSlot: {
        s.previousKey = w->onKeyboard;
        ui::Ref<ui::Window> ref(w);
        // The key lambda holds a Ref to its window and passes its get() as the control that sent
        // the key.
        w->onKeyboard = replace ? std::function<void(int)>([this, ref](int k) { keyboard(k, ref.get()); }) : nullptr;
        break;
    }
    case TabActivateSlot:
        if (!page) return;
        s.previous = page->onTabActivate;
        page->onTabActivate = replace ? std::function<void()>([this, page] { tabActivate(page); }) : nullptr;
        break;
    }
    saved_.push_back(std::move(s));
}

// Returns the first saved entry for a window and slot; the controller's handlers use it to chain
// to the callback they replaced.
const XbpGetController::Saved* XbpGetController::savedFor(ui::Window* w, Slot slot) const {
    if (!w) return nullptr;
    for (const Saved& s : saved_)
        if (s.slot == slot && s.object.get() == w) return &s;
    return nullptr;
}

void XbpGetController::restoreCallbacks() {
    for (const Saved& s : saved_) {
        ui::Window* w = s.object.get();
        // Entries whose window reference yields null are skipped.
        if (!w) continue;
        switch (s.slot) {
        case CloseSlot: w->onClose = s.previous; break;
        case SetInputFocusSlot: w->onSetInputFocus = s.previous; break;
        case KillDisplayFocusSlot: static_cast<ui::Dialog*>(w)->onKillDisplayFocus = s.previous; break;
        case SetDisplayFocusSlot: static_cast<ui::Dialog*>(w)->onSetDisplayFocus = s.previous; break;
        case KeyboardSlot: w->onKeyboard = s.previousKey; break;
        case TabActivateSlot: static_cast<ui::TabPage*>(w)->onTabActivate = s.previous; break;
        }
    }
}

// Detaches the fields, puts every saved callback back, then forgets all controls and references.
XbpGetController& XbpGetController::destroy() {
    for (const auto& r : getList_)
        if (auto* f = dynamic_cast<XbpGetC*>(r.get())) f->controller = nullptr;
    restoreCallbacks();
    saved_.clear();
    controls_.clear();
    getList_.clear();
    this_ = {};
    last_ = {};
    window_ = {};
    created_ = false;
    return *this;
}

// Positions are 1-based; 0 means null or not a focus stop.
int XbpGetController::indexOf(ui::Window* w) const {
    if (!w) return 0;
    for (std::size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i].get() == w) return int(i) + 1;
    return 0;
}

ui::Window* XbpGetController::stop(int n) const {
    if (n < 1 || n > int(controls_.size())) return nullptr;
    return controls_[std::size_t(n - 1)].get();
}

void XbpGetController::focus(ui::Window* w) {
    if (w) w->setFocus();
}

std::vector<ui::Window*> XbpGetController::focusStops() const {
    std::vector<ui::Window*> out;
    for (const auto& r : controls_) out.push_back(r.get());
    return out;
}

std::vector<ui::Window*> XbpGetController::getList() const {
    std::vector<ui::Window*> out;
    for (const auto& r : getList_) out.push_back(r.get());
    return out;
}

// --- focus of the window ---------------------------------------------------------------------

void XbpGetController::setInputFocus() {
    // Gaining the input focus switches leave checks back on after killDisplayFocus switched them
    // off.
    doPostValidate = true;
    // last_ names the last control entered or left with a refused value, so the focus goes back
    // there; the window's saved callback is not called on this path.
    if (ui::Window* back = last_.get()) {
        this_ = back;
        focus(back);
        return;
    }
    if (!this_.get()) this_ = stop(current_);
    if (!this_.get()) return;  // no focus stops
    // Only on a first entry does the window's saved handler run before the stop at current_ is
    // focused.
    if (const Saved* s = savedFor(window_.get(), SetInputFocusSlot); s && s->previous) s->previous();
    focus(this_.get());
}

void XbpGetController::setDisplayFocus() {
    // The window's own handler runs first, then the controller's.
    if (const Saved* s = savedFor(window_.get(), SetDisplayFocusSlot); s && s->previous) s->previous();
    setInputFocus();
}

void XbpGetController::killDisplayFocus() {
    if (ui::Window* f = ui::Window::focusWindow()) {
        // The control actually holding the focus becomes current when it is a focus stop, so the
        // return goes to it.
        const int n = indexOf(f);
        if (n > 0 && n != current_) {
            current_ = n;
            this_ = f;
        }
    }
    doPostValidate = false;
    last_ = this_;
    this_ = {};
    // Return makes the next entry of any other control send the focus back to last_ (see
    // preValidate).
    exitState_ = Return;
    if (const Saved* s = savedFor(window_.get(), KillDisplayFocusSlot); s && s->previous) s->previous();
}

// --- keys ------------------------------------------------------------------------------------

bool XbpGetController::keyboard(int k, ui::Window* control) {
    // A key with an application key block is handed to that block instead of the navigation below.
    ui::KeyBlock block = ui::appKeyBlock(k);
    exitState_ = None;
    // True for the moving keys, so the next field entered starts at its first place; keys passed
    // on to a control clear it.
    setHome = true;
    std::function<void()> move;
    if (!block) {
        ui::Window* cur = this_.get();
        if (k == key::AltF4) {
            ui::postAppEvent(ui::event::Close, {}, {}, window_.get());
            return true;
        } else if (k == key::Tab) {
            exitState_ = Next;
            move = [this] { down(); };
        } else if (k == key::ShiftTab) {
            exitState_ = Previous;
            move = [this] { up(); };
        } else if (cur && !cur->children().empty()) {
            // A control with parts of its own keeps its keys.
        } else if (k == key::Enter) {
            if (cur && dynamic_cast<ui::PushButton*>(cur)) {
                // A button that got the key through its own slot presses itself after this.
                if (control != cur) ui::postAppEvent(ui::event::Activate, {}, {}, cur);
                // Nothing moves for Enter on a button, so the key is reported as not taken.
                setHome = false;
            } else {
                exitState_ = Next;
                move = [this] { down(); };
            }
        } else if (k == key::Down) {
            exitState_ = Next;
            move = [this] { down(); };
        } else if (k == key::Up) {
            exitState_ = Previous;
            move = [this] { up(); };
        } else if (k == key::CtrlHome) {
            exitState_ = First;
            move = [this] { first(); };
        } else if (k == key::CtrlEnd) {
            exitState_ = Last;
            move = [this] { last(); };
        } else {
            setHome = false;
            // Other keys go to the key callback the current control had before create, if it had
            // one; otherwise the key is not taken.
            if (const Saved* s = savedFor(cur, KeyboardSlot); s && s->previousKey) {
                auto previous = s->previousKey;
                move = [previous, k] { previous(k); };
            }
        }
    }
    if (!block && !move) return false;
    if (control) {
        // A key from a focus stop other than the current one makes that stop current first, so the
        // move starts where the key came from.
        const int n = indexOf(control);
        if (n > 0 && n != current_) {
            current_ = n;
            last_ = this_;
            this_ = control;
        }
    }
    if (block) block(k, this_.get());
    else move();
    return true;
}

// --- moving between focus stops --------------------------------------------------------------

ui::Window* XbpGetController::activate() {
    if (controls_.empty()) return nullptr;
    this_ = stop(current_);
    focus(this_.get());
    return this_.get();
}

void XbpGetController::down() {
    const int n = int(controls_.size());
    // Steps forward cyclically, skipping hidden stops, for at most one full round; with 3 stops
    // and current_ at 3 the next is 1. If none is visible, current_ ends where it began and the
    // focus stays.
    for (int tries = 0; tries < n; ++tries) {
        current_ = current_ >= n ? 1 : current_ + 1;
        ui::Window* w = stop(current_);
        if (w && w->isVisible()) {
            activate();
            return;
        }
    }
}

void XbpGetController::up() {
    const int n = int(controls_.size());
    for (int tries = 0; tries < n; ++tries) {
        // From 1 it wraps to the last stop.
        current_ = current_ <= 1 ? n : current_ - 1;
        ui::Window* w = stop(current_);
        if (w && w->isVisible()) {
            activate();
            return;
        }
    }
}

void XbpGetController::first() {
    if (controls_.empty()) return;
    current_ = 1;
    ui::Window* w = stop(current_);
    // A missing or hidden first stop hands over to down, which searches on from there.
    if (!w || !w->isVisible()) down();
    else activate();
}

void XbpGetController::last() {
    if (controls_.empty()) return;
    current_ = int(controls_.size());
    ui::Window* w = stop(current_);
    if (!w || !w->isVisible()) up();
    else activate();
}

// --- validation ------------------------------------------------------------------------------

bool XbpGetController::preValidate(ui::Window* control) {
    ui::Window* w = control ? control : this_.get();
    bool valid = true;
    // The field's own entry check is skipped for the control just left and while a return is in
    // progress.
    if (w != last_.get() && exitState_ != Return)
        if (auto* f = dynamic_cast<XbpGetC*>(w)) valid = f->preValidate();
    if (valid) {
        if (exitState_ == Return && last_.get() && w == last_.get()) {
            // The control to return to is entered again: the return is done.
            exitState_ = None;
        } else if (exitState_ == Return && last_.get()) {
            // A refused value is pending: the focus goes back to it.
            focus(last_.get());
            // All queued events are handled before the entry is refused.
            clearEventLoop();
            exitState_ = None;
            return false;
        }
        // An accepted entry makes the control both current and the one to return to.
        this_ = w;
        last_ = w;
        current_ = indexOf(w);
        return true;
    }
    refusalTone(kToneRefusedEntry);
    setHome = true;
    // A refused entry moves on the way the user was going: back after Shift-Tab or Up, forward
    // after Tab, Enter or Down or when nothing was entered before, else back to the last control.
    if (exitState_ == Previous) up();
    else if (exitState_ == Next || !last_.get()) down();
    else focus(last_.get());
    // EntryRefused makes the postValidate that follows skip its check.
    exitState_ = EntryRefused;
    return false;
}

bool XbpGetController::postValidate(ui::Window* control) {
    ui::Window* w = control ? control : this_.get();
    bool valid = true;
    ui::Dialog* dlg = window_.get();
    // While the window's frame state is 1, except during a close, leaving a control is not
    // checked.
    const bool minimisedOnly = dlg && dlg->frameState() == 1 && ui::lastAppEvent().code != ui::event::Close;
    const bool skip = !doPostValidate || !w || exitState_ == EntryRefused || exitState_ == Return || minimisedOnly;
    if (!skip) {
        if (auto* f = dynamic_cast<XbpGetC*>(w)) {
            const bool keep = doPostValidate;
            // The field's check runs with doPostValidate off, so a postValidate reaching the
            // controller meanwhile is skipped; the old setting is restored after.
            doPostValidate = false;
            const bool accepted = f->postValidate();
            doPostValidate = keep;
            if (!accepted) {
                refusalTone(kToneRefusedValue);
                valid = false;
                // A refused value becomes the one to return to. It is focused again at once when
                // it is current; otherwise it becomes current, and entering another control pulls
                // the focus back.
                last_ = w;
                exitState_ = Return;
                if (w == this_.get()) {
                    focus(w);
                } else {
                    this_ = w;
                    current_ = indexOf(w);
                }
            }
        }
    }
    // Unless a state is already set, the control now counts as left.
    if (exitState_ == None) exitState_ = Left;
    return valid;
}

// Handles every event already queued, then returns.
void XbpGetController::clearEventLoop() {
    while (ui::nextAppEvent()) ui::handleEvent(ui::appEvent());
}

// --- closing and tab pages -------------------------------------------------------------------

void XbpGetController::close() {
    const bool keep = doPostValidate;
    if (!this_.get()) this_ = last_;
    doPostValidate = true;
    // Closing always checks the current control, or the last one entered, whatever doPostValidate
    // was.
    readExit_ = postValidate();
    doPostValidate = keep;
    ui::Dialog* dlg = window_.get();
    if (readExit_) {
        // Valid values let the dialog's previous close callback run, then the controller detaches
        // itself.
        if (const Saved* s = savedFor(dlg, CloseSlot); s && s->previous) {
            auto previous = s->previous;
            previous();
        }
        destroy();
        return;
    }
    // Otherwise the window stays open and readExit_ stays false, so a modal read goes on; the
    // focus returns to the control with the refused value.
    ui::messageBox(dlg, cp(u8"Ungültige Daten. Bitte korrigieren bevor das Fenster geschlossen wird."), "");
    if (dlg) {
        if (dlg->frameState() == 1) dlg->setFrameState(3);
        dlg->toFront();  // the window is activated; the input focus stays with the control
    }
    focus(last_.get());
}

void XbpGetController::tabActivate(ui::TabPage* page) {
    if (exitState_ != Return) {
        // Outside a return the page comes to the front through its saved callback or, without one,
        // directly.
        if (const Saved* s = savedFor(page, TabActivateSlot); s && s->previous) s->previous();
        else if (page) page->toFront();
        return;
    }
    // A refused value or a lost display focus: the page of the current control stays in front.
    ui::Window* cur = this_.get() ? this_.get() : last_.get();
    // The search climbs from the control's parent towards the window and stops at a drawing area.
    for (ui::Window* w = cur ? cur->parent() : nullptr; w && w != window_.get(); w = w->parent()) {
        if (dynamic_cast<ui::DrawingArea*>(w)) break;
        if (auto* p = dynamic_cast<ui::TabPage*>(w)) {
            p->toFront();
            break;
        }
    }
}

// --- the read --------------------------------------------------------------------------------

XbpGetController& XbpGetController::read(int start, bool modal) {
    // start is a 1-based position in the get list; when it is out of range the read does nothing,
    // not even showing the window.
    if (start < 1 || start > int(getList_.size())) return *this;
    ui::Ref<ui::Dialog> dlg = window_;
    // A modal read makes the window application-modal before showing it: changing the modality
    // of a shown window shows it anew, and it would come back without the focus.
    if (dlg && modal) dlg->setModalState(ui::modal::AppModal);
    if (dlg) dlg->show();
    // Linked values are shown in the fields before the first control is activated.
    setData();
    // getActive gives the control focused before the read, to be refocused at its end, and sets
    // current_ to the start control's focus-stop index.
    ui::Ref<ui::Window> previous(getActive(getList_[std::size_t(start - 1)].get()));
    if (!modal) {
        // A modeless read only focuses the start control and leaves the rest to the hooked
        // callbacks.
        activate();
        return *this;
    }
    readExit_ = false;
    activate();
    // A close request goes to the window's close callback, which ends the read only when the
    // values are valid; otherwise the read goes on.
    controls::ModalLoop how;
    how.close = controls::CloseGoes::Nowhere;
    // runModal is entered again until close or killRead sets readExit_, in case it returns
    // earlier.
    while (!readExit_)
        controls::runModal(
            [this](const ui::Event&) { return readExit_ ? controls::Step::End : controls::Step::Continue; }, how);
    // Afterwards the window is modeless again and the earlier focus is restored.
    if (dlg) dlg->setModalState(ui::modal::Modeless);
    if (ui::Window* p = previous.get()) p->setFocus();
    return *this;
}

void XbpGetController::killRead() {
    // With a window the read ends only through close and its checks; without one it ends at once.
    if (window_.get()) close();
    else readExit_ = true;
}

ui::Window* XbpGetController::getActive(ui::Window* control) {
    // The active control is the current one, else the last one entered, else whatever holds the
    // focus.
    ui::Window* active = this_.get() ? this_.get() : last_.get() ? last_.get() : ui::Window::focusWindow();
    if (control)
        for (const auto& r : getList_)
            if (r.get() == control) {
                current_ = indexOf(control);
                break;
            }
    return active;
}

void XbpGetController::setData() {
    for (const auto& r : getList_)
        if (ui::Window* w = r.get(); w && w->dataLinkSet()) w->showLinkedValue();
}

void XbpGetController::getData() {
    // Every window in the get list is asked to store its shown value.
    for (const auto& r : getList_)
        if (ui::Window* w = r.get()) w->storeShownValue();
}

}  // namespace korvan::extras
