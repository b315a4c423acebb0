#pragma once
// Sound and clipboard. With the test driver active, or on the offscreen platform, no sound is
// played: tests read back through the driver what would have been played.

#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace korvan::ui {

// Plays a WAV file asynchronously (a sound already playing stops); false when the file is missing.
bool playWave(const std::string& hostPath);
void stopWave();
// A tone of the given frequency (Hz) for a duration in hundredths of a second (asynchronous).
void tone(int frequency, double hundredths);
void beep();

Bytes clipboardText();  // code page 850; empty when the clipboard holds no text
void setClipboardText(std::string_view cp850);

}  // namespace korvan::ui
