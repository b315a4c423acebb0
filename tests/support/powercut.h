#pragma once
// A power cut that loses what was not flushed: the names a process changed (renames, removals)
// survive only once their folder was flushed after the change. The hook of the file steps
// (setStepActHook) writes each rename, removal and folder flush into a journal file, keeping the
// file a change replaces or removes under a second name in the journal's folder, so that the
// journal outlives a process killed at any act. lose() then takes back, the latest first, every
// change whose folder was not flushed after it: the file renamed goes back to its name of before
// (found by its inode in the folder as it was listed before the rename), the file it replaced or
// the file removed comes back. Only changes below the given folder are taken back.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/filestep.h"

namespace korvan::testsupport {

struct PowerCut {
    // The journal's folder (made when missing) and the folder whose names a cut may lose.
    static inline std::filesystem::path journal, below;
    static inline long kept = 0;
    // A child armed so is killed before its killAt-th act (1 is the first; 0 never).
    static inline long killAt = 0, seen = 0;
    // Where a file lies for a hard link to or from the journal's folder: a folder mounted from
    // another file system (tests/support/fusemount.h) is reached below its backing folder. Unset:
    // the path itself.
    static inline std::function<std::filesystem::path(const std::filesystem::path&)> onDisk;
    static std::filesystem::path disk(const std::filesystem::path& p) { return onDisk ? onDisk(p) : p; }

    static void arm(const std::filesystem::path& journalFolder, const std::filesystem::path& scene) {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::remove_all(journalFolder, ec);
        fs::create_directories(journalFolder);
        journal = journalFolder;
        below = scene.lexically_normal();
        kept = 0;
        seen = 0;
        setStepActHook(hook);
    }

    // Runs f in a child process whose name changes below scene are journaled in journalFolder,
    // killed before its at-th act (0: never); the child ends with 0 when f answers true. Answers
    // its wait status.
    static int inChild(const std::filesystem::path& journalFolder, const std::filesystem::path& scene, long at,
                       const std::function<bool()>& f) {
        arm(journalFolder, scene);
        setStepActHook(nullptr);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            killAt = at;
            setStepActHook(hook);
            ::_exit(f() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }

    static bool inScene(const std::filesystem::path& p) {
        const std::filesystem::path n = p.lexically_normal();
        const auto [m, _] = std::mismatch(below.begin(), below.end(), n.begin(), n.end());
        return m == below.end();
    }

    // A second name of a file in the journal's folder ("-" when it is not there).
    static std::string keep(const std::filesystem::path& file) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "-";
        const std::filesystem::path to = journal / ("kept-" + std::to_string(getpid()) + "-" + std::to_string(++kept));
        if (::link(disk(file).c_str(), to.c_str()) != 0) return "-";
        return to.string();
    }

    static void note(const std::string& line) {
        std::ofstream(journal / "journal", std::ios::app) << line << '\n' << std::flush;
    }

    static int hook(StepAct act, const std::filesystem::path& file) {
        namespace fs = std::filesystem;
        if (++seen == killAt) {
            ::kill(::getpid(), SIGKILL);
            ::pause();
        }
        if (!inScene(file)) return 0;
        const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
        switch (act) {
        case StepAct::Line: break;
        case StepAct::Flush: note("F\t" + file.lexically_normal().string()); break;
        case StepAct::Remove: note("D\t" + file.string() + "\t" + keep(file)); break;
        case StepAct::Rename: {
            // The folder as it is before the rename: the file renamed is the one whose inode the
            // target has afterwards.
            std::string listing;
            std::error_code ec;
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                struct stat st {};
                if (::lstat(it->path().c_str(), &st) == 0)
                    listing += "\t" + it->path().filename().string() + "\t" + std::to_string(st.st_ino);
            }
            note("R\t" + file.string() + "\t" + keep(file) + listing);
            break;
        }
        }
        return 0;
    }

    // Takes back every change not flushed after it; answers what it took back ("rename <file>",
    // "removal <file>"), the latest first.
    static std::vector<std::string> lose() {
        namespace fs = std::filesystem;
        setStepActHook(nullptr);
        std::vector<std::vector<std::string>> entries;
        std::ifstream in(journal / "journal");
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            std::stringstream s(line);
            for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
            if (!fields.empty()) entries.push_back(fields);
        }
        std::vector<std::string> lost;
        for (size_t i = entries.size(); i-- > 0;) {
            const std::vector<std::string>& e = entries[i];
            if (e[0] == "F" || e.size() < 3) continue;
            const fs::path file = e[1];
            const fs::path folder =
                (file.parent_path().empty() ? fs::path(".") : file.parent_path()).lexically_normal();
            bool flushed = false;
            for (size_t j = i + 1; j < entries.size() && !flushed; ++j)
                flushed = entries[j][0] == "F" && entries[j].size() > 1 && fs::path(entries[j][1]) == folder;
            if (flushed) continue;
            if (e[0] == "R") {
                struct stat st {};
                std::string from;
                if (::lstat(file.c_str(), &st) == 0)
                    for (size_t k = 3; k + 1 < e.size(); k += 2) {
                        // The name of before that holds the file's inode and is gone now (a second
                        // name of the same file is still there).
                        std::error_code ec;
                        if (e[k + 1] == std::to_string(st.st_ino) && e[k] != file.filename().string() &&
                            !fs::exists(file.parent_path() / e[k], ec))
                            from = e[k];
                    }
                if (from.empty()) continue;  // the rename did not happen
                fs::rename(file, file.parent_path() / from);
                if (e[2] != "-") fs::create_hard_link(e[2], disk(file));
                lost.push_back("rename " + file.string());
            } else if (e[0] == "D" && e[2] != "-") {
                std::error_code ec;
                if (fs::exists(file, ec)) continue;  // made again afterwards, or never removed
                fs::create_hard_link(e[2], disk(file), ec);
                if (!ec) lost.push_back("removal " + file.string());
            }
        }
        return lost;
    }
};

}  // namespace korvan::testsupport
