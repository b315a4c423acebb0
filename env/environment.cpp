/*
 * Keeps the one process-wide Environment that env() hands out; resetting assigns a fresh default
 * one.
 */
#include "env/environment.h"

namespace korvan {

namespace {
Environment current;
}

Environment& env() { return current; }

void resetEnvironment() { current = Environment(); }

}  // namespace korvan
