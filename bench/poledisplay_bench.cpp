// Times the pole display on a pseudo-terminal pair (COM3 mapped to its slave, a thread reading the
// master as a display would), the routines' own pauses included:
//
//   poledisplay_bench
//
// prints, each the median of seven runs in milliseconds, then the bytes that arrived:
//   "lcdisp 9600 <ms> <bytes>"     LCDISP of two lines at 9600 baud, channel 2, with sequences
//   "lcdisp stalled <ms> <bytes>"  the same on a line that takes nothing (output stopped)
// A pseudo-terminal does not pace its output at the rate; on a real line the 47 bytes take another
// 49 ms at 9600 baud, which the close waits for.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "extras/poledisplay.h"
#include "platform/memvar/memvar.h"
#include "platform/os/serial.h"

using namespace korvan;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    const std::string slave = ptsname(master);
    const int keep = open(slave.c_str(), O_RDWR | O_NOCTTY);
    os::mapPort(3, slave);

    memvars().set("_KS_DSPPORT", Value("COM3"));
    memvars().set("_KS_DSPBAUD", Value("9600"));
    memvars().set("_KS_DSPKAN", Value(2));
    memvars().set("_KS_DISPLSET1", Value("12"));
    memvars().set("_KS_DISPLSET2", Value("31/66/0"));
    memvars().set("_KS_DISPLSET3", Value("13/10"));

    std::atomic<long> received{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        char buf[4096];
        while (!stop) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
                const ssize_t n = read(master, buf, sizeof buf);
                if (n > 0) received += n;
            }
        }
    });

    const auto run = [&](const char* name) {
        std::vector<double> ms;
        received = 0;
        for (int i = 0; i < 7; ++i) {
            const auto t0 = Clock::now();
            extras::LCDISP("Kaffee 250g", "4,99");
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::printf("%s %.1f %ld\n", name, median(ms), long(received) / 7);
    };
    run("lcdisp 9600");
    tcflow(keep, TCOOFF);
    run("lcdisp stalled");
    tcflow(keep, TCOON);

    stop = true;
    reader.join();
    close(keep);
    close(master);
    return 0;
}
