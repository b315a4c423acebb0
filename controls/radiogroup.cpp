/*
 * Implements the radio group. CALCSIZE measures the captions; CREATE sizes the group, trimming it
 * to its parent's width, and replaces its buttons with new ones. Each button's selection runs
 * through SELECTED into SETDATA and then the `selected` callback. SETDATA and GETDATA move the
 * 1-based button number between the buttons and the data link, and SETINPUTFOCUS and the focus
 * overrides hand the focus to the marked or first button.
 */
#include "controls/radiogroup.h"

#include <QFont>
#include <QWidget>
#include <algorithm>

#include "platform/core/text.h"
#include "platform/ui/style.h"

namespace korvan::controls {

XBPRADIOGROUP::XBPRADIOGROUP(ui::Window* parent, ui::Point pos, ui::Size size, bool visible)
    : ui::Static(parent, pos, size, ui::statictype::GroupBox), size_(size) {
    if (!visible) hide();
}

ui::Size XBPRADIOGROUP::CALCSIZE() {
    const QFont font = widget() ? widget()->font() : ui::defaultFont();
    // One line is the height of "^g" plus 4 pixels; CREATE places and sizes every button by this
    // value.
    fontHeight_ = ui::textExtent("^g", font).height() + 4;
    int width = 0;
    int height = 0;
    for (const Bytes& c : captions) {
        width = std::max(width, ui::textExtent(c, font).width());
        height += fontHeight_;
    }
    ui::Size s{width + 36, height + 4};
    if (type() == ui::statictype::GroupBox) s.height += fontHeight_;
    return s;
}

// The width the group needs for its captions without their trailing blanks, which only widen it.
static int widthWithoutTrailingBlanks(const std::vector<Bytes>& captions, const QFont& font) {
    int width = 0;
    for (const Bytes& c : captions) width = std::max(width, ui::textExtent(trim(c), font).width());
    return width + 36;
}

XBPRADIOGROUP& XBPRADIOGROUP::CREATE() {
    const ui::Size measured = CALCSIZE();
    if (autoSize) {
        size_ = measured;
        // A group that would reach past its parent's right edge gives up the width of its
        // captions' trailing blanks first, so that its frame stays in sight.
        const QWidget* room = parent() ? parent()->clientWidget() : nullptr;
        // Example: parent 400 wide, group at x 300, measured 150 wide: the width becomes the
        // larger of 100 and the width without trailing blanks, so it never drops below the trimmed
        // captions.
        if (room && room->width() > 0 && pos().x + size_.width > room->width()) {
            const QFont font = widget() ? widget()->font() : ui::defaultFont();
            size_.width = std::max(room->width() - pos().x, widthWithoutTrailingBlanks(captions, font));
        }
        setSize(size_);
    } else {
        size_ = size();
    }
    // Buttons of an earlier CREATE are destroyed, so CREATE can run again after the captions
    // change.
    for (ui::RadioButton* b : radioButtons_) b->destroy();
    radioButtons_.clear();

    // y counts upward from the bottom: the first button sits one line under the top, one line more
    // under a group box's caption, and each next button one line lower.
    ui::Point p{4, size_.height - fontHeight_ - 2};
    if (type() == ui::statictype::GroupBox) p.y -= fontHeight_;
    const ui::Size buttonSize{size_.width - 8, fontHeight_};
    for (const Bytes& caption : captions) {
        auto* b = new ui::RadioButton(this, p, buttonSize, caption);
        b->onSelected = [this, b](bool state) { SELECTED(state, b); };
        // A key the button does not use is the group's key: the dialog navigates with it.
        b->onKeyboard = [this](int key) { keyboard(key); };
        radioButtons_.push_back(b);
        p.y -= fontHeight_;
    }
    return *this;
}

XBPRADIOGROUP& XBPRADIOGROUP::SELECTED(bool state, ui::RadioButton* button) {
    int number = 0;
    if (state) {
        auto it = std::find(radioButtons_.begin(), radioButtons_.end(), button);
        if (it != radioButtons_.end()) number = int(it - radioButtons_.begin()) + 1;
    }
    SETDATA(Value(number));
    if (selected) selected(state, number, *this);
    return *this;
}

int XBPRADIOGROUP::SETDATA(const Value& value) {
    Value v = value;
    // Only a nil value is replaced by the link's value; 0 stays 0 and marks no button.
    if (v.isNil() && dataLink.get) v = dataLink.get();
    current_ = int(v.num());
    // A number out of range is still kept in current_, but no button is marked.
    if (current_ >= 1 && current_ <= int(radioButtons_.size())) radioButtons_[std::size_t(current_ - 1)]->setData(true);
    return current_;
}

int XBPRADIOGROUP::GETDATA() {
    current_ = 0;
    for (std::size_t i = 0; i < radioButtons_.size(); ++i) {
        if (radioButtons_[i]->isChecked()) {
            current_ = int(i) + 1;
            break;
        }
    }
    // 0 (nothing marked) is never written back, so the linked value keeps what it had.
    if (current_ > 0 && dataLink.set) dataLink.set(Value(current_));
    return current_;
}

XBPRADIOGROUP& XBPRADIOGROUP::SETINPUTFOCUS() {
    int marked = 0;
    for (std::size_t i = 0; i < radioButtons_.size(); ++i) {
        if (radioButtons_[i]->isChecked()) {
            marked = int(i) + 1;
            break;
        }
    }
    // With nothing marked the first button takes the focus; an empty group sets current_ to 1 but
    // focuses nothing.
    current_ = std::max(1, marked);
    if (current_ <= int(radioButtons_.size())) radioButtons_[std::size_t(current_ - 1)]->setFocus();
    return *this;
}

bool XBPRADIOGROUP::setFocus() {
    // Without buttons the group takes the focus itself, as a plain static does.
    if (radioButtons_.empty()) return ui::Static::setFocus();
    SETINPUTFOCUS();
    return true;
}

void XBPRADIOGROUP::setInputFocus() {
    ui::Static::setInputFocus();
    SETINPUTFOCUS();
}

void XBPRADIOGROUP::DESTROY() {
    radioButtons_.clear();
    captions.clear();
    size_ = {};
    destroy();
}

}  // namespace korvan::controls
