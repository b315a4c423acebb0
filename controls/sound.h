#pragma once
// Sound output: the numbered sound files ZAVO<n>.WAV in the start folder, played asynchronously;
// a new sound stops the one before. A missing file (or no sound device) gives the system beep
// instead, so the signal is never lost.

namespace korvan::controls {

// Plays ZAVO<number>.WAV when the global _PR_SOUNDS is on (it is unless start-up switched it off)
// or `force` is true.
void PLAYSOUND(int number, bool force = false);

// Stops the sound that is playing.
void STOPSOUND();

}  // namespace korvan::controls
