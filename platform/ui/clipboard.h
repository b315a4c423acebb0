#pragma once
// The desktop's clipboard, as text in code page 850.

#include <string_view>

#include "platform/core/value.h"

namespace korvan::ui {

Bytes clipboardText();  // code page 850; empty when the clipboard holds no text
void setClipboardText(std::string_view cp850);

}  // namespace korvan::ui
