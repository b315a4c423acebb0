#pragma once
// A tab page: a container of controls that shares its place with the other tab pages of the same
// parent; one of them is in front at a time. Choosing a page's tab runs tabActivate.

#include <functional>
#include <string_view>

#include "platform/ui/window.h"

namespace korvan::ui {

class TabPage : public Window {
public:
    TabPage(Window* parent, Point pos, Size size, std::string_view caption = {});
    void setCaption(std::string_view cp850) { caption_ = Bytes(cp850); }
    Bytes caption() const { return caption_; }

    // What choosing the page's tab does: the callback when one is set, else toFront.
    std::function<void()> onTabActivate;
    void tabActivate();
    // Brings this page in front of its sibling pages (they are hidden).
    void toFront();
    bool isInFront() const { return isVisible(); }

private:
    Bytes caption_;
};

}  // namespace korvan::ui
