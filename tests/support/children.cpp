#include "support/children.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace korvan::testsupport {
namespace {

// The process whose children get the signal, and the one that forks now (set before each fork).
pid_t gTestProcess = 0;
pid_t gForker = 0;

void beforeFork() { gForker = ::getpid(); }

// In the child, between fork and whatever it runs: async-signal-safe calls only.
void inChild() {
    if (gForker != gTestProcess) return;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The test process ended before the call: the signal would never come.
    if (::getppid() != gForker) ::_exit(1);
}

const bool gArmed = [] {
    gTestProcess = ::getpid();
    return ::pthread_atfork(beforeFork, nullptr, inChild) == 0;
}();

}  // namespace

void forkedChildrenEndWithThisProcess() { gTestProcess = ::getpid(); }

}  // namespace korvan::testsupport
