#pragma once
// A small scene of the whole steps' tests (filestep_test.cpp, stepsettling_test.cpp): a table and its
// old and new bytes, a zeroing in small that keeps the old table as a backup, and a hook that kills
// a step right after its main file was renamed into place.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/filestep.h"
#include "tests/support/settlekills.h"

namespace korvan::testsupport::steps {

namespace fs = std::filesystem;

// A file's bytes written whole, and read back ("<none>" when it cannot be read).
inline void putBytes(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }
inline std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return "<none>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs step in a child process with the test hook given; whether the hook killed it.
inline bool killedIn(StepActHook hook, const std::function<void()>& step) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        setStepActHook(hook);
        step();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return testsupport::killed(status);
}

// Kills the step right after its main file (data/TAB.DBF) was renamed into place, before the record
// says so.
struct KillAfterMainRename {
    static inline bool renamed = false;
    static int hook(StepAct act, const fs::path& file) {
        if (act == StepAct::Rename && file.filename() == "TAB.DBF") renamed = true;
        else if (act == StepAct::Line && renamed) ::kill(::getpid(), SIGKILL);
        return 0;
    }
};

// The old table and the new one: alike in size, different from the block at 4096 on.
inline std::string oldTable() { return std::string(10000, 'a'); }
inline std::string newTable() {
    std::string t = oldTable();
    t[5000] = 'z';
    return t;
}

// A zeroing in small: the table replaced, its old file kept as the newest backup (a second name of
// it staged in a backup folder the step makes), its index built anew.
inline Status runStepWithBackup(const fs::path& start, const fs::path& data) {
    FileStep step;
    if (Status s = step.begin(start, FileStep::Kind::Zero); !s) return s;
    const FileStep::Staged table = step.stage(data / "TAB.DBF");
    if (!table) return table.status;
    std::ofstream(table.temporary, std::ios::binary) << newTable();
    if (Status s = step.folder(start / "SAVE"); !s) return s;
    const FileStep::Staged backup = step.stageCopy(start / "SAVE" / "GEN0.DBF", data / "TAB.DBF");
    if (!backup) return backup.status;
    if (::link((data / "TAB.DBF").c_str(), backup.temporary.c_str()) != 0) return fileFailure(backup.temporary, errno);
    const FileStep::Staged index = step.stageIndex(data / "TAB1.NTX");
    if (!index) return index.status;
    std::ofstream(index.temporary, std::ios::binary) << "new index";
    return step.commit();
}

// The step with a backup (on the old table and index) killed right after its main file was renamed
// into place, then another program at work: atTarget (when given) put in place of the table under
// a new inode, and the backup's temporary taken away (backupTaken).
inline void cutOffWithAnotherProgramAtWork(const fs::path& start, const fs::path& data, const std::string& atTarget,
                                           bool backupTaken) {
    for (const fs::path& f : {data, start})
        for (const auto& e : fs::directory_iterator(f)) fs::remove_all(e.path());
    std::ofstream(data / "TAB.DBF", std::ios::binary) << oldTable();
    std::ofstream(data / "TAB1.NTX", std::ios::binary) << "old index";
    KillAfterMainRename::renamed = false;
    ASSERT_TRUE(killedIn(KillAfterMainRename::hook, [&] { (void)runStepWithBackup(start, data); }));
    if (!atTarget.empty()) {
        std::ofstream(data / "copy", std::ios::binary) << atTarget;
        fs::rename(data / "copy", data / "TAB.DBF");
    }
    if (backupTaken)
        for (const auto& e : fs::directory_iterator(start / "SAVE"))
            if (e.path().filename().string().starts_with("GEN0.DBF.")) fs::remove(e.path());
}

}  // namespace korvan::testsupport::steps
