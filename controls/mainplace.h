#pragma once
// Where the main window stands: dialogs and progress windows are placed over it.

#include "platform/core/value.h"

namespace korvan {
// The main window's position {x, y} and size {width, height} as recorded at start (the shell sets
// them).
inline Value asyspos;
inline Value asysize;
}  // namespace korvan
