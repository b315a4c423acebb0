#pragma once
// Text drawn so that it ends at a place, on a window's painter or on a printer.

#include <string_view>

class QPainter;

namespace korvan::print {
class Space;
}

namespace korvan::controls {

// Draws the text (code page 850) in the painter's current font so that it ends at x; y is where
// plain text output at that point would stand (the base line). Units are the painter's.
void GRARIGHTAT(QPainter& surface, int x, int y, std::string_view text);
// The same on a printer's presentation space (0.1 mm, y upwards): the text in the space's current
// font ends at x, its base line at y.
void GRARIGHTAT(print::Space& space, int x, int y, std::string_view text);

}  // namespace korvan::controls
