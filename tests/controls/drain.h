#pragma once
// Lets the events a test queued through before it looks: takes them off the program's queue until
// none is left (at most 50).

#include "platform/ui/events.h"

namespace korvan::testsupport {

inline void drainEvents() {
    for (int i = 0; i < 50; ++i)
        if (ui::appEvent(1).code == ui::event::None) return;
}

}  // namespace korvan::testsupport
