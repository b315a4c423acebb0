#pragma once
// What the start-up tells about steps that a kill or a power cut broke off in the last run: the
// files of each were put in order at the start (settleInterruptedSteps), and the user reads which
// step it was and what became of it.

#include <string_view>
#include <vector>

#include "platform/core/filestep.h"
#include "platform/core/stepsettling.h"
#include "platform/core/value.h"

namespace korvan::domain::common {

// One kind of step: its kind, its name, what is so when it took no effect and what is so when it
// was completed (UTF-8); where the step names its main file or the file it copies from, the
// sentence that says where that lies ("... <file> bereit.").
struct StepKind {
    FileStep::Kind kind;
    std::u8string_view name;
    std::u8string_view undone;
    std::u8string_view completed;
    std::u8string_view mainLies = {};    // completed: where its main file lies
    std::u8string_view sourceLies = {};  // not completed: where the file it copies from lies
};

// Every kind of step the program runs, in a table.
const std::vector<StepKind>& stepKinds();

// The message about the steps settled at the start (code page 850); empty when there were none.
Bytes interruptedStepsText(const std::vector<SettledStep>& settled);

}  // namespace korvan::domain::common
