#include "controls/sound.h"

#include <filesystem>
#include <map>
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

// The host path of a sound file in the current folder. A name missing under its own spelling is
// looked for in any letter case, which lists the folder; a scan plays a sound for every code, so
// the answer is kept per folder and name. It is looked for again when the path kept appeared or
// went (a file added in another letter case while the program runs is heard after a restart).
std::string wavePath(const std::string& name) {
    struct Known {
        std::string path;
        bool found = false;
    };
    static std::map<std::string, Known> known;
    std::error_code ec;
    const std::string key = fs::current_path(ec).string() + '/' + name;
    auto it = known.find(key);
    if (it != known.end() && fs::is_regular_file(it->second.path, ec) == it->second.found) return it->second.path;
    Known k{hostPath(utf8Of(name)).string()};
    k.found = fs::is_regular_file(k.path, ec);
    return known.insert_or_assign(key, k).first->second.path;
}

void playWaveFile(const std::string& name) {
    if (!ui::playWave(wavePath(name))) ui::beep();
}

}  // namespace

void PLAYSOUND(int number, bool force) {
    if (!soundsOn() && !force) return;
    STOPSOUND();
    playWaveFile("ZAVO" + std::to_string(number) + ".WAV");
}

void STOPSOUND() { ui::stopWave(); }

}  // namespace korvan::controls
