#include "controls/sound.h"

#include <string>

#include "platform/core/codepage.h"
#include "platform/core/path.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/sound.h"

namespace korvan::controls {

namespace {

bool soundsOn() {
    const MemvarStore& store = memvars();
    return !store.has("_PR_SOUNDS") || store.logical("_PR_SOUNDS");
}

void playWaveFile(const std::string& name) {
    if (!ui::playWave(hostPath(utf8Of(name)).string())) ui::beep();
}

}  // namespace

void PLAYSOUND(int number, bool force) {
    if (!soundsOn() && !force) return;
    STOPSOUND();
    playWaveFile("ZAVO" + std::to_string(number) + ".WAV");
}

void STOPSOUND() { ui::stopWave(); }

}  // namespace korvan::controls
