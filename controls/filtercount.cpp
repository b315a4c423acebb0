/*
 * Puts a filter name and its record count into a fixed-width label, shortening only the name so
 * the count stays whole.
 */
#include "controls/filtercount.h"

#include "platform/core/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/style.h"

namespace korvan::controls {

void showFilterCount(ui::Static& label, const Bytes& filter, uint32_t records) {
    const Bytes count = " (" + std::to_string(records) + cp(u8" Sätze)");
    const QFont font = label.widget() ? label.widget()->font() : QFont();
    const int width = label.size().width;
    auto fits = [&](const Bytes& text) { return ui::textExtent(text, font).width() <= width; };
    Bytes name = trim(filter);
    if (!fits(name + count)) {
        while (!name.empty() && !fits(trim(name) + ".." + count)) name.pop_back();
        name = trim(name) + "..";
    }
    label.setCaption(name + count);
}

}  // namespace korvan::controls
