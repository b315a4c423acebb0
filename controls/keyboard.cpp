/*
 * Drops typed-ahead keys, and turns six navigation keys into movements of a Browse grid.
 */
#include "controls/keyboard.h"

#include "platform/ui/browse.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"

namespace korvan::controls {

void DELKEY() { ui::clearKeys(); }

void MOVBROW(int key, ui::Browse& grid) {
    switch (key) {
    case ui::key::Home: grid.goTop(); break;
    case ui::key::End: grid.goBottom(); break;
    case ui::key::Up: grid.up(); break;
    case ui::key::Down: grid.down(); break;
    case ui::key::PgUp: grid.pageUp(); break;
    case ui::key::PgDn: grid.pageDown(); break;
    default: return;
    }
    // Only after a move: the current row is redrawn, the grid is settled and keys queued meanwhile
    // are dropped.
    grid.refreshCurrent();
    grid.stabilize();
    DELKEY();
}

}  // namespace korvan::controls
