#pragma once
// The field navigation of the stock list dialog, shared with the evaluation print and the extra
// filter dialogs: the dialog's navigable controls in navigation order, the navigation position and
// the control that held the focus after the last move. Each control's keyboard callback calls
// ARTEDIT with the key and its position; entry fields call it with key 1 when they get the focus.

#include <vector>

#include "platform/ui/window.h"

namespace korvan::lists {

class FieldNavigation {
public:
    std::vector<ui::Window*> aedits;
    int position = 1;                 // of the control focused last
    ui::Ref<ui::Window> focusHolder;  // the control that had the focus after the last move

    // Enter, Tab and Down walk forward (from the last control to the first), Up back (stopping at
    // the first), key 1 focuses nPos; other keys do nothing. An entry field that gets the focus is
    // switched to overwrite mode with its cursor at its start.
    void ARTEDIT(int nKey, int nPos);

private:
    bool moving_ = false;  // the focus callback of the control being focused
};

}  // namespace korvan::lists
