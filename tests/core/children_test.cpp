// A test process that is killed (as CTest does at a test's time limit, with SIGKILL) takes the
// children it forked with it (tests/support/children.cpp): no child stays behind to hold files,
// locks or a processor for the rest of the run.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/children.h"

namespace {

// Whether the process is gone, a zombie, or has SIGKILL pending (it dies when it next runs).
bool endingOrEnded(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) return true;
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string name, value;
        fields >> name >> value;
        if (name == "State:" && (value == "Z" || value == "X")) return true;
        if (name == "SigPnd:" || name == "ShdPnd:") {
            if (std::stoull(value, nullptr, 16) & (1ull << (SIGKILL - 1))) return true;
        }
    }
    return false;
}

TEST(ChildrenOfATest, EndWhenTheTestProcessIsKilled) {
    // The grandchild comes back to this process when its parent goes, so that it can be waited for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The stand-in for a test process: it forks a child that says it runs (so the fork's handlers
    // have run in it) and waits for ever, and waits itself.
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        korvan::testsupport::forkedChildrenEndWithThisProcess();
        if (::fork() == 0) {
            const pid_t self = ::getpid();
            if (::write(fds[1], &self, sizeof self) != sizeof self) ::_exit(2);
            for (;;) ::pause();
        }
        for (;;) ::pause();
    }
    ::close(fds[1]);
    pid_t child = 0;
    ASSERT_EQ(::read(fds[0], &child, sizeof child), ssize_t(sizeof child));
    ::close(fds[0]);
    ASSERT_EQ(::kill(test, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(test, &status, 0), test);
    // The kernel signals the child while the killed process ends, before its end can be waited for.
    const bool ending = endingOrEnded(child);
    EXPECT_TRUE(ending) << "the child " << child << " of the killed test process runs on";
    if (!ending) ::kill(child, SIGKILL);
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
