#pragma once
// Record and file locks of the current work area with a waiting dialog: when another station holds
// the lock, the dialog " Netzwerk Info:" shows the retries (one every tenth pass, 30 in all) until
// the lock is had, Esc or "Abbruch   ESC" cancels, or the tries run out. Both locks pause 50 ms in
// every pass (about 15 seconds in all): a file lock that gave up after a fraction of a second would
// fail whenever another station merely writes one record at that moment.
// After every pass env().lockWait is told the dialog, its message and the pass (LockWait in
// env/environment.h; for tests and diagnostics); the pause of a pass sleeps unless
// env().lockPassPause replaces it (tests count the pauses).

#include <chrono>
#include <functional>
#include <source_location>

namespace korvan::controls {

// Locks the current record. True when it is locked; the lock stays held for the caller. The
// dialog's title names the caller's source line.
bool RECLOCK(std::source_location caller = std::source_location::current());
// Locks the whole table of the current work area.
bool FILLOCK();
// Releases the locks of the current work area; an error in the release is swallowed.
void UUNLOCK();

}  // namespace korvan::controls
