#pragma once
// A pseudo-terminal pair standing in for a serial line: the program opens the slave as its port,
// the test reads what went out from the master, with a time limit.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace korvan::testing {

class PtyPair {
public:
    PtyPair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        if (const char* name = ::ptsname(master_)) slave_ = name;
        // The test keeps the slave open as well, so that the program's close does not hang the
        // line up before the master has read what went out.
        keep_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY);
    }
    ~PtyPair() {
        if (keep_ >= 0) ::close(keep_);
        if (master_ >= 0) ::close(master_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0 && keep_ >= 0 && !slave_.empty(); }
    const std::string& slave() const { return slave_; }
    int keptSlave() const { return keep_; }

    // What arrives at the master: reads until `expected` bytes came, or nothing more came for
    // `quiet` (a bounded wait either way).
    std::string read(size_t expected = 0, std::chrono::milliseconds quiet = std::chrono::milliseconds(150)) {
        std::string got;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < limit) {
            if (expected && got.size() >= expected) {
                quiet = std::chrono::milliseconds(30);  // anything beyond would be a fault: look briefly
            }
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, int(quiet.count())) <= 0 || !(p.revents & POLLIN)) break;
            char buf[4096];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        return got;
    }

    // The line stops taking output, as a device that hangs.
    void stopOutput() { ::tcflow(keep_, TCOOFF); }
    void startOutput() { ::tcflow(keep_, TCOON); }

private:
    int master_ = -1;
    int keep_ = -1;
    std::string slave_;
};

}  // namespace korvan::testing
