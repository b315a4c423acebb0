#include "lists/fieldnavigation.h"

#include "controls/entryfield.h"
#include "controls/xbpget.h"
#include "platform/core/scopeexit.h"
#include "platform/ui/keys.h"

namespace korvan::lists {

void FieldNavigation::ARTEDIT(int nKey, int nPos) {
    if (moving_) return;  // the focus callback of the control this call is focusing
    const int count = int(aedits.size());
    if (nKey == ui::key::Up && nPos <= 1) return;  // Up on the first control does nothing
    const int target = controls::fieldNavigationTarget(nKey, nPos, count, true);
    if (target < 1 || target > count) return;
    ui::Window* w = aedits[size_t(target - 1)];
    moving_ = true;
    ScopeExit done([this] { moving_ = false; });
    w->setFocus();
    focusHolder = ui::Ref<ui::Window>(ui::Window::focusWindow());
    if (auto* e = dynamic_cast<controls::XBPGET*>(w)) {
        controls::setInsertMode(false);
        e->SETFIRST();
        e->HOME();
    }
    position = target;
}

}  // namespace korvan::lists
