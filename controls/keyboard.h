#pragma once
// Keys typed ahead, and keys that move a grid.

namespace korvan::ui {
class Browse;
}

namespace korvan::controls {

// Drops every key typed and not yet taken by an event loop.
void DELKEY();

// Turns Home, End, Up, Down, PgUp and PgDn into a movement of the grid; other keys do nothing.
void MOVBROW(int key, ui::Browse& grid);

}  // namespace korvan::controls
