#pragma once
// A full disk for a test: a child process mounts a tiny tmpfs over a folder in a mount namespace of
// its own (nobody else sees it), runs the test's body there and hands back the text the body
// returned. fillUp() then fills that file system, so the next write fails with "no space left".
// Without namespaces or mounts on this machine the caller skips. Where a child process will not do
// (a test of windows), FileSizeLimit lets no file grow beyond a size: a write past it fails as on a
// full disk, with "file too large".

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/filestep.h"

namespace korvan::testsupport {

namespace fulldisk_detail {

inline bool writeProc(const char* file, const std::string& text) {
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// A mount namespace of its own, as root or, failing that, as root of a user namespace.
inline bool ownMountNamespace() {
    if (::unshare(CLONE_NEWNS) == 0) return true;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    writeProc("/proc/self/setgroups", "deny");
    return writeProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           writeProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

}  // namespace fulldisk_detail

// Fills the file system of folder until a write fails, once the space of the files the steps so
// far replaced is back (awaitReleases): else it would come back after the filling.
inline void fillUp(const std::filesystem::path& folder) {
    awaitReleases();
    const int fd = ::open((folder / ".filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const char block[4096] = {};
    while (::write(fd, block, sizeof block) > 0) {
    }
    ::close(fd);
}

// Fills the file system of folder, then gives back whole pages of the filler until at least
// `bytes` are free again: the next writes find that much room and no more.
inline void leaveFree(const std::filesystem::path& folder, std::size_t bytes) {
    fillUp(folder);
    const std::filesystem::path filler = folder / ".filler";
    std::error_code ec;
    const auto size = std::filesystem::file_size(filler, ec);
    if (ec) return;
    const std::size_t page = 4096, back = (bytes + page - 1) / page * page;
    std::filesystem::resize_file(filler, size > back ? size - back : 0, ec);
}

// Runs body in a child process with a 64 KiB tmpfs (or one of the size given, "256k") mounted over
// folder (which must exist) and returns what body returned; nothing when the mount cannot be made
// here. A child that ends otherwise gives a text that says so.
inline std::optional<std::string> onTinyDisk(const std::filesystem::path& folder,
                                             const std::function<std::string()>& body,
                                             const std::string& size = "64k") {
    int out[2];
    if (::pipe(out) != 0) return std::string("no pipe");
    const pid_t pid = ::fork();
    if (pid < 0) return std::string("no fork");
    if (pid == 0) {
        ::close(out[0]);
        if (!fulldisk_detail::ownMountNamespace()) _exit(77);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) _exit(77);
        const std::string text = body();
        const char* p = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t n = ::write(out[1], p, left);
            if (n <= 0) _exit(1);
            p += n;
            left -= std::size_t(n);
        }
        _exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child ended with status " + std::to_string(status);
    return text;
}

// While it lives, no file of this process grows beyond the given size: a write past it fails
// (EFBIG) instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(off_t bytes) : signal_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        struct rlimit limit = previous_;
        limit.rlim_cur = rlim_t(bytes);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit previous_ {};
    void (*signal_)(int);
};

}  // namespace korvan::testsupport
