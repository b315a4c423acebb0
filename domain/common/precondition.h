#pragma once
// Preconditions of the domain's entries: what a caller has to make sure of before it calls (a record
// number of the file, the pool's own table). A broken one is a fault of the program, never of the
// user or of a file: like the runtime's state rules (platform/core/statecheck.h, which the table
// engine's checks use too) the check names the rule, the entry and where it is written on stderr and
// aborts. A fault of the user or of
// a file (a field name the table lacks, a damaged file) is answered with a Status instead.
//
// Compiled in with KORVAN_STATE_CHECKS, as the runtime's state checks (CMakeLists.txt); each is a
// comparison or two, no file access.

namespace korvan::domain {

// Whether this build checks the domain's preconditions.
bool preconditionsChecked();

// Reports a broken precondition (the rule, the entry it guards, the file and line) and aborts.
[[noreturn]] void preconditionBroken(const char* file, int line, const char* entry, const char* rule);

}  // namespace korvan::domain

// At the head of an entry: cond must hold, rule says what the caller owes.
#if defined(KORVAN_STATE_CHECKS) && KORVAN_STATE_CHECKS
#define KORVAN_EXPECTS(cond, rule)                                                             \
    do {                                                                                       \
        if (!(cond)) ::korvan::domain::preconditionBroken(__FILE__, __LINE__, __func__, rule); \
    } while (0)
#else
#define KORVAN_EXPECTS(cond, rule) ((void)0)
#endif
