#pragma once
// A kill inside a write, made exactly: write number `target` among the writes `counts` names reaches
// its file up to its `stop`-th page boundary (0: nothing of it), then the process is killed, as the
// kernel stops a write between two pages when a kill arrives. A write with fewer boundaries than
// `stop` ends the process with status 42 instead (no such moment in it). Armed in a child process
// through db::io::setWriteHook(KillInside::hook). PageCut below cuts a write by its count alone.

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/table/dbfio.h"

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

// A kill inside the target-th write that crosses a page boundary: the write reaches its file up to
// one of its boundaries (the first, or the one pick chooses), then the process is killed, as the
// kernel stops a write between two pages for a kill. Only the writes to descriptor fd count (all
// when it is -1). The writes that cross a page are counted in seen, so a run to its end with no
// target tells how many such moments it has. Armed in a child process through arm().
struct PageCut {
    static inline int fd = -1;
    static inline long target = 0, seen = 0;
    static inline uint64_t pick = 0;

    static void hook(int written, const void* buf, size_t n, off_t off) {
        if (fd >= 0 && written != fd) return;
        const off_t page = off_t(::sysconf(_SC_PAGESIZE));
        const off_t boundaries = (off + off_t(n) - 1) / page - off / page;
        if (boundaries == 0 || ++seen != target) return;
        const off_t stop = (off / page + 1 + off_t(pick % uint64_t(boundaries))) * page;
        if (::pwrite(written, buf, size_t(stop - off), off) < 0) ::_exit(8);
        ::kill(::getpid(), SIGKILL);
        ::pause();
    }

    // Counts from nought; cutAt > 0 cuts that write, otherwise the writes are only counted.
    static void arm(long cutAt, uint64_t pickBoundary = 0, int onlyFd = -1) {
        fd = onlyFd;
        target = cutAt;
        pick = pickBoundary;
        seen = 0;
        db::io::setWriteHook(hook);
    }
};

}  // namespace korvan::testsupport
