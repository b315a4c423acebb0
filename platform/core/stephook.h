#pragma once
// For tests: the acts of the file work at which a kill or a failure can be told apart. The whole
// steps and their settling (filestep.h, stepsettling.h) ask the hook before each line of a record that is flushed,
// each rename and each removal of a file or folder; the replacement of one file (temporaries.h)
// before the flush of the new file's data, its rename, the flush of its folder and the removal of
// a temporary it gives up; the clearing of temporaries before each removal. It gets the file the act concerns (for a folder's flush the
// folder) and answers 0 to go on, or an error number the act then fails with (as the system
// would). nullptr (the default) calls nothing.

#include <filesystem>

namespace korvan {

enum class StepAct { Line, Rename, Remove, Flush };
using StepActHook = int (*)(StepAct act, const std::filesystem::path& file);
void setStepActHook(StepActHook hook);
// The hook's answer for an act (0 without a hook).
int stepActAnswer(StepAct act, const std::filesystem::path& file);

}  // namespace korvan
