#pragma once
// The program's start as far as it concerns the steps a kill or a power cut broke off, in the order
// the program takes it (frame/startup.cpp settleLastRun, then the main window's setup): the steps
// are settled, their message made, what a kill left of temporaries in the start folder and its TEMP
// removed, the message shown and the records of what it told forgotten; then the settings are read
// and the temporaries of the last run cleared in every folder they name.

#include <filesystem>
#include <functional>
#include <vector>

#include "domain/common/interruptedsteps.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakefile.h"
#include "platform/core/error.h"
#include "platform/core/filestep.h"

namespace korvan::domain::steps::testing {

// show gets the message as the user reads it, and what the settling answered; it is called only
// when there is something to tell.
inline void startProgram(const std::filesystem::path& startFolder,
                         const std::function<void(const Bytes& text, const std::vector<SettledStep>&)>& show) {
    const std::vector<SettledStep> settled = settleInterruptedSteps(startFolder, true);
    const Bytes text = common::interruptedStepsText(settled);
    for (const std::filesystem::path& folder : {startFolder, stocktake::folderFile(startFolder, u8"TEMP")})
        removeLeftTemporaries(folder, startFolder);
    if (!text.empty()) show(text, settled);
    forgetShownSteps(startFolder);
    (void)quietly([&] { settings::INVWARS(startFolder); });
    settings::clearTemporariesOfLastRun(startFolder);
}

}  // namespace korvan::domain::steps::testing
