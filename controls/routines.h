#pragma once
// Small routines that dialogs all over the program call by name.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/common/common.h"
#include "platform/core/value.h"

class QPainter;

namespace korvan::ui {
class Window;
class Static;
class Browse;
}  // namespace korvan::ui
namespace korvan::print {
class Space;
}

namespace korvan {
// The main window's position {x, y} and size {width, height} as recorded at start (the shell sets
// them); dialogs and progress windows are placed over it.
inline Value asyspos;
inline Value asysize;
}  // namespace korvan

namespace korvan::controls {

// Drops every key typed and not yet taken by an event loop.
void DELKEY();

// The zero-filled number (domain/common/common.h), for the dialogs by its old name.
using common::STRNULL;

// The timed information box " Info !" centred on the screen, 100 pixels above the middle. `size`
// is {width, height}: its width is replaced by the text's, its height grows by 54. It goes after
// `passes` passes (default 50), a key, a close event or a focus change.
void CENTERBOX(ui::Window* owner, std::vector<int>& size, std::string_view text,
               std::optional<int> passes = std::nullopt);

// Draws the text (code page 850) in the painter's current font so that it ends at x; y is where
// plain text output at that point would stand (the base line). Units are the painter's.
void GRARIGHTAT(QPainter& surface, int x, int y, std::string_view text);
// The same on a printer's presentation space (0.1 mm, y upwards): the text in the space's current
// font ends at x, its base line at y.
void GRARIGHTAT(print::Space& space, int x, int y, std::string_view text);

// Shows a filter and the records it lets through, "<filter> (<n> Sätze)", in a label of fixed
// width: a filter name too long for it is cut and marked with "..", so the count is always whole
// (a file of a million records).
void showFilterCount(ui::Static& label, const Bytes& filter, uint32_t records);

// Turns Home, End, Up, Down, PgUp and PgDn into a movement of the grid; other keys do nothing.
void MOVBROW(int key, ui::Browse& grid);

// Checks the integer part of a typed price (before the first comma, blanks removed): longer than
// six characters or above 999999 is refused with sound 3 and a message. True when accepted.
bool MAXPREIS(ui::Window* owner, std::string_view text);

}  // namespace korvan::controls
