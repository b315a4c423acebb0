#pragma once
// Another program that holds a file with a write lease (F_SETLEASE), as a program that keeps a
// file open and wants to know when anyone else opens it: a child process holds the lease until it
// is let go. When someone opens the file, the lease is broken: the holder gives way at once (as such
// a program does; an open without O_NONBLOCK goes on then), and takes the lease again as soon as
// no other open of the file is left. It reads and writes nothing. Header only and window-free.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace korvan::testsupport {

class LeaseHolder {
public:
    explicit LeaseHolder(const std::filesystem::path& file) {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) {
            why_ = "no pipe";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            held(::open(file.c_str(), O_RDONLY | O_CLOEXEC), ready[1], go[0]);
        }
        ::close(ready[1]);
        ::close(go[0]);
        go_ = go[1];
        int err = 0;
        const ssize_t n = ::read(ready[0], &err, sizeof err);
        ::close(ready[0]);
        held_ = n == ssize_t(sizeof err) && err == 0;
        if (!held_) {
            why_ = n == ssize_t(sizeof err) ? std::string("no write lease: ") + std::strerror(err)
                                            : std::string("the holder ended");
            release();
        }
    }
    ~LeaseHolder() { release(); }
    LeaseHolder(const LeaseHolder&) = delete;
    LeaseHolder& operator=(const LeaseHolder&) = delete;

    bool held() const { return held_; }
    const std::string& why() const { return why_; }
    // Lets the lease go and waits until the holder has ended.
    void release() {
        if (go_ >= 0) ::close(go_);
        go_ = -1;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    static inline int leased = -1;
    // The lease is broken: give way (async-signal-safe).
    static void broken(int) {
        if (leased >= 0) ::fcntl(leased, F_SETLEASE, F_UNLCK);
    }

    [[noreturn]] static void held(int fd, int ready, int go) {
        leased = fd;
        struct sigaction sa {};
        sa.sa_handler = broken;
        ::sigaction(SIGIO, &sa, nullptr);
        int err = fd < 0 ? errno : (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 0 : errno);
        if (::write(ready, &err, sizeof err) != ssize_t(sizeof err) || err != 0) ::_exit(1);
        // Until let go: the lease taken again whenever it was given way (refused while another open
        // of the file is there: then tried again a moment later).
        for (;;) {
            struct pollfd p {
                go, POLLIN, 0
            };
            const int r = ::poll(&p, 1, 1);
            if (r > 0 || (r < 0 && errno != EINTR)) break;
            if (::fcntl(fd, F_GETLEASE) == F_UNLCK) (void)::fcntl(fd, F_SETLEASE, F_WRLCK);
        }
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int go_ = -1;
    bool held_ = false;
    std::string why_;
};

}  // namespace korvan::testsupport
