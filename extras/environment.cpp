/*
 * Keeps the single ExtrasEnvironment that extrasEnv returns and resetExtrasEnvironment replaces
 * with a default one.
 */
#include "extras/environment.h"

namespace korvan::extras {

namespace {
ExtrasEnvironment current;
}

ExtrasEnvironment& extrasEnv() { return current; }

void resetExtrasEnvironment() { current = ExtrasEnvironment(); }

}  // namespace korvan::extras
