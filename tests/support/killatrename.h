#pragma once
// A process killed right before it renames a file onto a given name, as a kill or a power cut can
// stop it between building a file under a temporary name and putting it in place: f runs in a
// child process whose step hook (platform/core/stephook.h) kills it before the first rename onto a
// file named `onto`. Answers whether the child was killed there (false when it ended otherwise).
// Or right after that rename, at the next act the hook is asked for (the flush of the folder that
// would put the rename on the disk). Then the names a folder holds, and those among them that are
// temporaries of ours.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/core/stephook.h"
#include "platform/core/temporaries.h"

namespace korvan::testsupport {

struct KillAtRename {
    static inline std::string onto;
    static inline bool after = false, renamed = false;

    static int hook(StepAct act, const std::filesystem::path& file) {
        const bool there = act == StepAct::Rename && file.filename() == onto;
        if ((there && !after) || renamed) {
            ::kill(::getpid(), SIGKILL);
            ::pause();
        }
        renamed = there;
        return 0;
    }
};

inline bool killedAtRenameOnto(const std::string& onto, bool after, const std::function<void()>& f) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        KillAtRename::onto = onto;
        KillAtRename::after = after;
        setStepActHook(KillAtRename::hook);
        f();
        ::_exit(0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

inline bool killedBeforeRenameOnto(const std::string& onto, const std::function<void()>& f) {
    return killedAtRenameOnto(onto, false, f);
}

inline bool killedAfterRenameOnto(const std::string& onto, const std::function<void()>& f) {
    return killedAtRenameOnto(onto, true, f);
}

inline std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

inline std::set<std::string> temporariesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const std::string& name : namesIn(folder))
        if (readTemporaryName(name)) names.insert(name);
    return names;
}

}  // namespace korvan::testsupport
