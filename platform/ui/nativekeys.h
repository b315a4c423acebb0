#pragma once
// On X: the keys the window system addresses to a window that a modal window blocks reach the
// modal window's focus instead of being dropped by the toolkit (nativekeys.cpp says why).

namespace korvan::ui {

// Installs the filter once; does nothing off X. Called with the application's event filter.
void installBlockedKeyFilter();

}  // namespace korvan::ui
