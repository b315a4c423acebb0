#pragma once
// A test's check run as a user without rights, as a shop's user meets a read-only folder or file:
// a child process that gave up root (user nobody) runs it and ends with its answer. Header only and
// window-free.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace korvan::testsupport {

// The child's exit code when it could not give up root (the test then skips).
inline constexpr int kCannotDropRoot = 100;

// Runs check in a child process as user nobody (when this process is root) and answers the child's
// exit code: check's answer, or kCannotDropRoot. None when the child did not end by itself.
inline std::optional<int> exitCodeAsNobody(const std::function<int()>& check) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(kCannotDropRoot);
        ::_exit(check());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

}  // namespace korvan::testsupport
