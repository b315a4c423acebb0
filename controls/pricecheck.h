#pragma once
// The check of a typed price.

#include <string_view>

namespace korvan::ui {
class Window;
}

namespace korvan::controls {

// Checks the integer part of a typed price (before the first comma, blanks removed): longer than
// six characters or above 999999 is refused with sound 3 and a message. True when accepted.
bool MAXPREIS(ui::Window* owner, std::string_view text);

}  // namespace korvan::controls
