/*
 * Keeps one hook pointer for the whole process; without one, every act answers 0 and goes on.
 */
#include "platform/core/stephook.h"

namespace korvan {

namespace {

StepActHook actHook = nullptr;

}  // namespace

void setStepActHook(StepActHook hook) { actHook = hook; }

int stepActAnswer(StepAct act, const std::filesystem::path& file) { return actHook ? actHook(act, file) : 0; }

}  // namespace korvan
