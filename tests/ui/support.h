#pragma once
// Small helpers shared by the toolkit's tests.

#include <QCoreApplication>

#include "platform/ui/events.h"

namespace korvan::ui::testing {

// Lets the window system settle and hands every queued event (focus changes and the like) to its
// target, so a test starts from an empty queue.
inline void settle() {
    QCoreApplication::processEvents();
    while (pendingEvents() > 0) handleEvent(appEvent(1));
}

}  // namespace korvan::ui::testing
