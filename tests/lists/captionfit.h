#pragma once
// Finds the one-line texts of a dialog whose caption is wider than their control, so that the
// screen shows them cut off ("ab Warenwert nett").

#include <QFontMetrics>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/style.h"
#include "platform/ui/window.h"

namespace korvan::testing {

// Each cut text as "caption: needed > width".
inline void clippedCaptions(ui::Window& root, std::vector<std::string>& out) {
    for (auto& c : root.children()) {
        if (auto* s = dynamic_cast<ui::Static*>(c.get());
            s && s->type() == ui::statictype::Text && !(s->options() & ui::textopt::WordBreak) && s->widget()) {
            const int needed = QFontMetrics(s->widget()->font()).horizontalAdvance(ui::qs(s->caption()));
            if (needed > s->widget()->width())
                out.push_back(s->caption() + ": " + std::to_string(needed) + " > " +
                              std::to_string(s->widget()->width()));
        }
        clippedCaptions(*c, out);
    }
}

inline std::vector<std::string> clippedCaptions(ui::Window& root) {
    std::vector<std::string> out;
    clippedCaptions(root, out);
    return out;
}

}  // namespace korvan::testing
