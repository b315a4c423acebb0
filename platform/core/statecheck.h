#pragma once
// State checks: the state rules written at the head of a runtime file (the table engine's order
// files and tables, a step that replaces whole files) are checked by an assertState() at the
// public entries of its class (and after the state changes the rules name). A broken rule is a
// fault of the program, never of the user or of a file: the check names the rule, the entry and
// where it is written on stderr and aborts. Each check looks at a few flags and counters only (no
// file access, no walk through pages or records), so it costs nothing a benchmark can see.
//
// Compiled in with KORVAN_STATE_CHECKS (CMakeLists.txt: on in Debug builds, builds with tests and
// the fuzz build; off in Release). assertState() itself is always there; only the calls at the
// entries go with the option.

namespace korvan {

// Whether this build checks the state rules at the entries.
bool stateChecksOn();

// Reports a broken rule (rule text, the entry it was found at, the file and line of the rule) and
// aborts.
[[noreturn]] void stateRuleBroken(const char* file, int line, const char* entry, const char* rule);

}  // namespace korvan

// One rule of an assertState(entry): cond must hold, rule says what it means.
#define KORVAN_STATE_RULE(cond, rule)                                            \
    do {                                                                         \
        if (!(cond)) ::korvan::stateRuleBroken(__FILE__, __LINE__, entry, rule); \
    } while (0)

// At a public entry of a class with a member assertState(const char* entry) const.
#if KORVAN_STATE_CHECKS
#define KORVAN_ASSERT_STATE() assertState(__func__)
#define KORVAN_ASSERT_STATE_OF(obj) (obj).assertState(__func__)
#else
#define KORVAN_ASSERT_STATE() ((void)0)
#define KORVAN_ASSERT_STATE_OF(obj) ((void)0)
#endif
