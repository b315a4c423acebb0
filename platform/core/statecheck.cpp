/*
 * Tells whether state checks are compiled in, and reports a broken rule on stderr, flushed before
 * the abort ends the process.
 */
#include "platform/core/statecheck.h"

#include <cstdio>
#include <cstdlib>

namespace korvan {

bool stateChecksOn() { return KORVAN_STATE_CHECKS != 0; }

void stateRuleBroken(const char* file, int line, const char* entry, const char* rule) {
    std::fprintf(stderr, "%s:%d: state rule broken (found at %s): %s\n", file, line, entry, rule);
    std::fflush(stderr);
    std::abort();
}

}  // namespace korvan
