/*
 * Tells whether this build compiles the precondition checks in, and writes a broken one to stderr,
 * flushed before the abort so the line is not lost.
 */
#include "domain/common/precondition.h"

#include <cstdio>
#include <cstdlib>

namespace korvan::domain {

bool preconditionsChecked() {
#if defined(KORVAN_STATE_CHECKS) && KORVAN_STATE_CHECKS
    return true;
#else
    return false;
#endif
}

void preconditionBroken(const char* file, int line, const char* entry, const char* rule) {
    std::fprintf(stderr, "%s:%d: precondition broken (in %s): %s\n", file, line, entry, rule);
    std::fflush(stderr);
    std::abort();
}

}  // namespace korvan::domain
