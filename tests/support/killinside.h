#pragma once
// A kill inside a write, made exactly: write number `target` among the writes `counts` names reaches
// its file up to its `stop`-th page boundary (0: nothing of it), then the process is killed, as the
// kernel stops a write between two pages when a kill arrives. A write with fewer boundaries than
// `stop` ends the process with status 42 instead (no such moment in it). Armed in a child process
// through db::io::setWriteHook(KillInside::hook).

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace korvan::testsupport {

struct KillInside {
    static inline long target = 0, stop = 0, seen = 0;
    // Which writes count, by the name of the file written; all when unset.
    static inline bool (*counts)(const std::string& fileName) = nullptr;

    static void hook(int fd, const void* buf, size_t n, off_t off) {
        std::error_code ec;
        const std::string name =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).filename().string();
        if ((counts && !counts(name)) || ++seen != target) return;
        const off_t page = off_t(::sysconf(_SC_PAGESIZE));
        const off_t boundaries = (off + off_t(n) - 1) / page - off / page;
        if (stop > boundaries) ::_exit(42);
        if (stop > 0 && ::pwrite(fd, buf, size_t((off / page + stop) * page - off), off) < 0) ::_exit(43);
        ::kill(::getpid(), SIGKILL);
        ::pause();
    }
};

}  // namespace korvan::testsupport
