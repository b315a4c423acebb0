#pragma once
// On X: the keys the window system addresses to a window that a modal window blocks reach the
// modal window's focus instead of being dropped by the toolkit (nativekeys.cpp says why); dead keys
// and compose sequences for the program's own windows are put together by the program.

#include <QString>
#include <cstdint>

class QKeyEvent;

namespace korvan::ui {

// Installs the filter once; does nothing off X. Called with the application's event filter.
void installBlockedKeyFilter();

// What a key does to the compose sequence under way: nothing (it counts for itself), a step of a
// sequence (a dead key: its character comes with a later key), or the sequence's end with the
// character(s) it gives.
struct Composed {
    enum Step { Plain, Pending, Done };
    Step step = Plain;
    QString text;
};
// Feeds a key (its keysym) to the one sequence under way for every key the program reads.
Composed composeKey(uint32_t keysym);
// Whether the program puts dead keys together itself (a compose table is at hand); when it does,
// its windows take no input method of the toolkit.
bool composesKeys();
// The keysym of a key press.
uint32_t keysymOf(const QKeyEvent& key);

}  // namespace korvan::ui
