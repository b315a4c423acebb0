#pragma once
// The peak of the bench process's private memory while a step runs: a thread samples RssAnon of
// /proc/self/status (the anonymous pages: heap, stacks) every millisecond. Files the process maps,
// such as a table read through its mapping, are not in it. Header only, like bench/fixtures.h.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace korvan::bench {

class PeakPrivateMemory {
public:
    PeakPrivateMemory() : thread_([this] { sample(); }) {}
    ~PeakPrivateMemory() { stop(); }
    PeakPrivateMemory(const PeakPrivateMemory&) = delete;
    PeakPrivateMemory& operator=(const PeakPrivateMemory&) = delete;

    // Ends the sampling; answers the peak in MB (2^20 bytes).
    double stopMb() {
        stop();
        return double(peakKb_) / 1024.0;
    }

    // The anonymous memory of the process now, in KB (0 when it cannot be read).
    static long anonKb() {
        std::FILE* f = std::fopen("/proc/self/status", "r");
        if (!f) return 0;
        char line[256];
        long kb = 0;
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "RssAnon:", 8) == 0) {
                kb = std::atol(line + 8);
                break;
            }
        std::fclose(f);
        return kb;
    }

private:
    void sample() {
        while (!done_.load()) {
            peakKb_ = std::max(peakKb_, anonKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        peakKb_ = std::max(peakKb_, anonKb());
    }
    void stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }

    std::atomic<bool> done_{false};
    long peakKb_ = 0;
    std::thread thread_;
};

}  // namespace korvan::bench
