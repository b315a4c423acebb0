#pragma once
// Two kills in a row and a third start: a step is killed before one of its acts (a line of its
// record flushed, a rename, a removal: setStepActHook), the next start's settling is killed before
// one of its own acts, and the start after that settles what is left. Every act of the step and
// every act of the settling after it, in turn. Used by the tests of the step itself and of each kind
// of step the program runs.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/filestep.h"
#include "platform/core/stepsettling.h"

namespace korvan::testsupport {

// A folder for the many runs of a loop of kills, each with its flushes: in memory where there is a
// memory file system, else below /tmp; removed with all it holds when the object goes.
struct KillsFolder {
    std::filesystem::path path;
    KillsFolder() {
        std::error_code ec;
        std::string pattern =
            (std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp") + std::string("/korvan-kills-XXXXXX");
        if (::mkdtemp(pattern.data())) path = pattern;
        else ADD_FAILURE() << "no folder for the kills";
    }
    ~KillsFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    KillsFolder(const KillsFolder&) = delete;
    KillsFolder& operator=(const KillsFolder&) = delete;
};

// The hook of a child process: kills it before its killAt-th act (1 is the first; 0 never), and
// fails every rename onto a name that begins with failRename (as a refusing system would). The
// acts counted are the record's lines, the renames and the removals; a flush (of a folder, or of
// one replaced file) is no act here: a kill sees the files the same before and after it (a power
// cut does not: powercut.h).
struct ActCut {
    static inline long killAt = 0, seen = 0;
    static inline std::string failRename;

    static int hook(StepAct act, const std::filesystem::path&) {
        if (act == StepAct::Flush) return 0;
        if (++seen == killAt) {
            ::kill(::getpid(), SIGKILL);
            ::pause();
        }
        return 0;
    }
    static int failingHook(StepAct act, const std::filesystem::path& file) {
        hook(act, file);
        if (act == StepAct::Rename && file.filename().string().starts_with(failRename)) return EIO;
        return 0;
    }
    static void arm(long at, const std::string& failing = {}) {
        killAt = at;
        seen = 0;
        failRename = failing;
        setStepActHook(failing.empty() ? hook : failingHook);
    }
};

// What a settling in a child told, one entry per step, through a pipe.
struct ToldStep {
    int kind;
    bool tookEffect;
    bool ok;
};

// Runs f in a child process armed to be killed before its at-th act (see ActCut); answers its wait
// status. told receives what the child sends through the pipe it is given (when it is not null).
inline int inChild(long at, const std::string& failRename, const std::function<void(int pipe)>& f,
                   std::vector<ToldStep>* told = nullptr) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ActCut::arm(at, failRename);
        f(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    ToldStep t{};
    while (::read(fds[0], &t, sizeof t) == ssize_t(sizeof t))
        if (told) told->push_back(t);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

inline bool killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

// The files of a folder as a step left them, kept under another name on the same file system: the
// files as hard links (a file keeps its inode, which the settling looks at), the records of steps
// as copies (the settling writes into them). put() brings them back into the folder, whose other
// contents go. The settling only renames and removes files (and writes records), so the links keep
// the bytes as the step left them.
struct KeptFolder {
    std::filesystem::path folder, kept;
    explicit KeptFolder(const std::filesystem::path& f) : folder(f), kept(f.string() + ".kept") {}
    ~KeptFolder() {
        std::error_code ec;
        std::filesystem::remove_all(kept, ec);
    }
    static void mirror(const std::filesystem::path& from, const std::filesystem::path& to) {
        namespace fs = std::filesystem;
        fs::create_directories(to);
        for (const auto& e : fs::directory_iterator(from)) {
            const fs::path target = to / e.path().filename();
            if (e.is_directory()) mirror(e.path(), target);
            else if (e.path().filename().string().starts_with("STEP-")) fs::copy_file(e.path(), target);
            else fs::create_hard_link(e.path(), target);
        }
    }
    static void clear(const std::filesystem::path& f) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(f, ec)) std::filesystem::remove_all(e.path(), ec);
    }
    void keep() {
        std::error_code ec;
        std::filesystem::remove_all(kept, ec);
        mirror(folder, kept);
    }
    void put() const {
        clear(folder);
        mirror(kept, folder);
    }
};

// For every act of the step (run by step() in a child, on the files fresh() puts back) and every
// act of the settling of recordFolder that follows it: the step killed before the one, the settling
// before the other, then a third settling here. check(at, told) then looks at the files and at
// what the start that completed the settling told (the third, or the second when it went
// through). scene: the folders the step and the settling work in (kept after each kill of the step,
// and put back before each kill of the settling). failRename: the step's renames onto names that
// begin so fail (a swap that fails). Answers how many double kills were checked.
inline long killStepThenSettling(
    const std::vector<std::filesystem::path>& scene, const std::filesystem::path& recordFolder,
    const std::function<void()>& fresh, const std::function<void()>& step, const std::string& failRename,
    const std::function<void(const std::string& at, const std::vector<SettledStep>& told)>& check) {
    long runs = 0;
    std::vector<std::unique_ptr<KeptFolder>> kept;
    for (const std::filesystem::path& f : scene) kept.push_back(std::make_unique<KeptFolder>(f));
    // A start: the settling, its message, and the records of what it told removed.
    auto settleHere = [&] {
        std::vector<SettledStep> told = settleInterruptedSteps(recordFolder, true);
        forgetShownSteps(recordFolder);
        return told;
    };
    for (long first = 1;; ++first) {
        fresh();
        if (::testing::Test::HasFailure()) return runs;
        int status = inChild(first, failRename, [&](int) { step(); });
        if (!killed(status)) {
            // The step made fewer acts: it ran to its end.
            EXPECT_TRUE(WIFEXITED(status)) << "the step ended with status " << status;
            check("the step ran to its end", settleHere());
            return runs;
        }
        for (auto& k : kept) k->keep();
        for (long second = 1;; ++second) {
            if (second > 1)
                for (auto& k : kept) k->put();
            const std::string at =
                "step killed before act " + std::to_string(first) + ", settling before act " + std::to_string(second);
            std::vector<ToldStep> told;
            status = inChild(
                second, {},
                [&](int pipe) {
                    // As a start does it: the settling, its message (what the pipe carries), and
                    // then the records of what was told removed.
                    for (const SettledStep& s : settleInterruptedSteps(recordFolder, true)) {
                        const ToldStep t{int(s.kind), s.tookEffect, s.status.ok()};
                        if (::write(pipe, &t, sizeof t) != ssize_t(sizeof t)) ::_exit(2);
                    }
                    forgetShownSteps(recordFolder);
                },
                &told);
            ++runs;
            if (!killed(status)) {
                // The settling went through: what it told is what the user read.
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << at << ": status " << status;
                std::vector<SettledStep> settled;
                for (const ToldStep& t : told)
                    settled.push_back({FileStep::Kind(t.kind), t.tookEffect,
                                       t.ok ? Status::okay() : Status::error(Status::Code::Failed, "?"),
                                       std::string(stepWord(FileStep::Kind(t.kind)))});
                check(at + " (the settling went through)", settled);
                if (!settleHere().empty()) ADD_FAILURE() << at << ": a record is left after a whole settling";
                break;
            }
            check(at, settleHere());
            if (::testing::Test::HasFailure()) return runs;
        }
    }
}

}  // namespace korvan::testsupport
