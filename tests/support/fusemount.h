#pragma once
// A folder that lies on a file system refusing rename flags (tests/support/flaglessfs.cpp): the
// backing folder's files seen through a FUSE mount over another folder, as a network file system
// shows a share. The mount goes when the object goes (and with the test program: its daemon ends
// with the process that started it). Where it cannot be mounted (no /dev/fuse, the helper not
// built, no rights to mount), mounted() is false and why() says why, so that a test skips with it.
// Header only and window-free.

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace korvan::testsupport {

// The helper's path, where the build made it.
inline std::string flaglessFsProgram() {
#ifdef KORVAN_FLAGLESSFS
    return KORVAN_FLAGLESSFS;
#else
    return {};
#endif
}

class FuseMount {
public:
    FuseMount(const std::filesystem::path& backing, const std::filesystem::path& at) : at_(at) {
        namespace fs = std::filesystem;
        const std::string program = flaglessFsProgram();
        if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
            why_ = "the helper flaglessfs was not built (libfuse3 is missing: scripts/install-deps.sh installs it)";
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "there is no /dev/fuse here";
            return;
        }
        std::error_code ec;
        fs::create_directories(backing, ec);
        fs::create_directories(at, ec);
        struct stat below {};
        if (::stat(at.c_str(), &below) != 0) {
            why_ = "no folder to mount over: " + at.string();
            return;
        }
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // The daemon ends (and unmounts) when the test program ends, however it ends.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(1);
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            const std::string options =
                std::string(::geteuid() == 0 ? "allow_other," : "") + "default_permissions,max_threads=8";
            ::execl(program.c_str(), program.c_str(), backing.c_str(), at.c_str(), "-f", "-o", options.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Mounted once the folder is another device; the daemon ended: it could not mount.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            struct stat now {};
            if (::stat(at.c_str(), &now) == 0 && now.st_dev != below.st_dev) {
                mounted_ = true;
                return;
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                why_ = "FUSE cannot be mounted here (the helper ended with status " +
                       std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        why_ = "FUSE was not mounted within 20 s";
        stop();
    }
    ~FuseMount() { stop(); }
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    void stop() {
        if (mounted_) {
            // Lazily: a file of the mount that a process still holds does not keep it.
            if (::umount2(at_.c_str(), MNT_DETACH) != 0) {
                const std::string cmd = "fusermount3 -u -z '" + at_.string() + "' >/dev/null 2>&1";
                (void)std::system(cmd.c_str());
            }
            mounted_ = false;
        }
        if (pid_ > 0) {
            // The daemon ends once its mount is gone; a moment later it is told to.
            for (int i = 0; i < 400; ++i) {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    std::filesystem::path at_;
    pid_t pid_ = -1;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace korvan::testsupport
