#pragma once
// Application key bindings: a block the program registers for a key code, which form controllers
// run before their own handling of that key.

#include <functional>

namespace korvan::ui {

class Window;

// Called with the key and the control that is current when the key is handled.
using KeyBlock = std::function<void(int key, Window* current)>;

// Registers the block for the key (an empty block removes the binding); answers the previous one.
KeyBlock setAppKeyBlock(int key, KeyBlock block);
// The block registered for the key; empty when none.
KeyBlock appKeyBlock(int key);

}  // namespace korvan::ui
