#pragma once
// Sound. With the test driver active, or on the offscreen platform, no sound is played: tests read
// back through the driver what would have been played.

#include <string>

namespace korvan::ui {

// Plays a WAV file asynchronously (a sound already playing stops); false when the file is missing.
bool playWave(const std::string& hostPath);
void stopWave();
// A tone of the given frequency (Hz) for a duration in hundredths of a second (asynchronous).
void tone(int frequency, double hundredths);
void beep();

}  // namespace korvan::ui
