#pragma once
// The timed information box.

#include <optional>
#include <string_view>
#include <vector>

namespace korvan::ui {
class Window;
}

namespace korvan::controls {

// The timed information box " Info !" centred on the screen, 100 pixels above the middle. `size`
// is {width, height}: its width is replaced by the text's, its height grows by 54. It goes after
// `passes` passes (default 50), a key, a close event or a focus change.
void CENTERBOX(ui::Window* owner, std::vector<int>& size, std::string_view text,
               std::optional<int> passes = std::nullopt);

}  // namespace korvan::controls
