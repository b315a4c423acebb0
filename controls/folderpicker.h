#pragma once
// FILDIR: the folder picker, a small application-modal dialog with the folder selector (drive
// drop-down and folder tree), an information line showing the folder marked last and the buttons
// "Abbruch ESC" and "Auswahl OK". The OK button is enabled only for folders holding a file that
// matches the first mask (always for an empty mask or one beginning with "*.*"); Enter accepts the
// marked folder in any case.

#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/ui/window.h"

namespace korvan::controls {

// Answers the chosen folder as the selector reports it (absolute host path in code page 850,
// without a trailing "/"), or "" when the user cancelled. The calling window is not the dialog's
// parent (the picker stands on the desktop); the flag has no effect. A start folder written the
// Windows way is accepted: "C:DATEN" starts at "C:", and a drive other than C: that cannot be used
// gives sound 4 and starts at C: (the root).
Bytes FILDIR(ui::Window* caller, const std::vector<Bytes>& masks, std::string_view startFolder,
             std::string_view titleWord, bool flag = false);

// The position that centres a window of `size` in `ref`, 72 pixels higher: x = INT((ref width -
// width) / 2), y = INT((ref height - height) / 2) + 72, cut towards zero.
ui::Point CENTERPOS(ui::Size size, ui::Size ref);

// The start folder as the picker hands it to the selector: a drive letter path loses what follows
// a colon without "\" ("C:DATEN" -> "C:"), a drive other than C: that is not ready becomes "C:"
// (with sound 4), and a trailing separator goes. Answers the text and whether the drive was
// replaced.
struct PickerStart {
    Bytes folder;
    bool driveReplaced = false;
};
PickerStart pickerStartFolder(std::string_view startFolder);

}  // namespace korvan::controls
