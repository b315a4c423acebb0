#pragma once
// XBPRADIOGROUP: a group box holding one radio button per caption, stacked from the top down. The
// group sizes itself to its widest caption and binds the number of the marked button (1 to n, 0 for
// none) to a value outside through a data link, like every data control of the dialogs.
//
// Use: construct (parent, position, size asked for), set the group caption, `captions`, the data
// link and, if wanted, `selected` and onKeyboard; then CREATE() and SETDATA() to show the bound
// value. Keys that a button does not use itself go on to the group's keyboard callback, so a dialog
// navigates from the group as from any other field.

#include <functional>
#include <string_view>
#include <vector>

#include "platform/ui/controls.h"

namespace korvan::controls {

class XBPRADIOGROUP : public ui::Static {
public:
    XBPRADIOGROUP(ui::Window* parent, ui::Point pos, ui::Size size, bool visible = true);

    // Set before CREATE.
    std::vector<Bytes> captions;  // top button first
    ui::DataLink dataLink;
    // Called after every selection with (state, button number or 0, the group).
    std::function<void(bool state, int number, XBPRADIOGROUP& group)> selected;
    bool autoSize = true;

    // Measures the captions in the control's font: {width + 36, height + 4}, plus one line for the
    // group box's caption. Sets fontHeight().
    ui::Size CALCSIZE();
    // Sizes the group and creates its buttons.
    XBPRADIOGROUP& CREATE();
    // A button reports its new state.
    XBPRADIOGROUP& SELECTED(bool state, ui::RadioButton* button);
    // Shows a value (read through the data link when none is given): marks that button when it is
    // from 1 to n. Answers the value taken.
    int SETDATA(const Value& value = {});
    // Takes the first marked button's number and, when it is above 0, writes it through the link.
    int GETDATA();
    int EDITBUFFER() const { return current_; }
    // The group takes the focus: passes it to the marked button, or to the first one.
    XBPRADIOGROUP& SETINPUTFOCUS();
    // Destroys the group with its buttons; the object is gone afterwards.
    void DESTROY();

    const std::vector<ui::RadioButton*>& radioButtons() const { return radioButtons_; }
    int fontHeight() const { return fontHeight_; }
    int current() const { return current_; }
    ui::Size groupSize() const { return size_; }

    bool setFocus() override;
    void setInputFocus() override;

private:
    std::vector<ui::RadioButton*> radioButtons_;
    ui::Size size_;
    int fontHeight_ = 0;
    int current_ = 0;
};

}  // namespace korvan::controls
