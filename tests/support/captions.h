#pragma once
// The texts a window shows: the captions of the statics and push buttons below it, depth first.

#include <vector>

#include "platform/core/value.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace korvan::testing {

inline void collectCaptions(const ui::Window& w, std::vector<Bytes>& out) {
    for (const auto& child : w.children()) {
        if (auto* s = dynamic_cast<ui::Static*>(child.get())) out.push_back(s->caption());
        if (auto* b = dynamic_cast<ui::PushButton*>(child.get())) out.push_back(b->caption());
        collectCaptions(*child, out);
    }
}

inline std::vector<Bytes> captionsBelow(const ui::Window& w) {
    std::vector<Bytes> out;
    collectCaptions(w, out);
    return out;
}

}  // namespace korvan::testing
