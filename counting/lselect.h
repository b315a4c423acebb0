#pragma once
// The supplier filter choice: DIDAVERO:LSELECT runs the dialog over the supplier list _INVAFILTER;
// ISELECT takes the marked entry into the setting _INVCFILTER and a text control.

namespace korvan::ui {
class ListBox;
class Static;
}  // namespace korvan::ui

namespace korvan::counting {

// When an entry of the list is marked, the control's caption (when there is a control) and
// _INVCFILTER become its text; with no entry marked nothing changes.
void ISELECT(ui::ListBox& list, ui::Static* control);

}  // namespace korvan::counting
