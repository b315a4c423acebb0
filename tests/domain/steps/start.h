#pragma once
// The program's start as far as it concerns the steps a kill or a power cut broke off, in the order
// the program takes it (frame/startup.cpp settleLastRun, then the main window's setup): the steps
// are settled and their temporaries cleared as the start does it (settings::settleLastRun), the
// message shown and the records of what it told forgotten (settings::lastRunShown); then the
// settings are read and the temporaries of the last run cleared in every folder they name.

#include <filesystem>
#include <functional>
#include <vector>

#include "domain/settings/settings.h"
#include "platform/core/error.h"
#include "platform/core/stepsettling.h"

namespace korvan::domain::steps::testing {

// show gets the message as the user reads it, and what the settling answered; it is called only
// when there is something to tell.
inline void startProgram(const std::filesystem::path& startFolder,
                         const std::function<void(const Bytes& text, const std::vector<SettledStep>&)>& show) {
    std::vector<SettledStep> settled;
    const Bytes text = settings::settleLastRun(startFolder, &settled);
    if (!text.empty()) show(text, settled);
    settings::lastRunShown(startFolder);
    (void)quietly([&] { settings::INVWARS(startFolder); });
    settings::clearTemporariesOfLastRun(startFolder);
}

}  // namespace korvan::domain::steps::testing
