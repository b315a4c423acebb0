#pragma once
// What another program does to a shop's files after a step was killed and before the program
// starts again, as a table. A change takes the step's main file, or one of the files of a kind the
// step left (a temporary's target, a set-aside file's name, a temporary, a set-aside file), or all
// the files, or one folder the step left such files in (a cleaner of temporaries). Some last through
// the first start only: a folder out of reach, the main file unreadable or held by another program,
// each put right before the last start. Each change answers what it did and the contents it wrote.

#include <sys/types.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "domain/steps/contents.h"
#include "domain/steps/scene.h"

namespace korvan::domain::steps::testing {

struct ChangeRow {
    const char* word;
    const char* what;  // for a report: what the other program did
    enum class Takes {
        Nothing,
        MainFile,
        Target,
        AsideName,
        Temporary,
        AsideFile,
        Vorher,
        Folders,
        RecordLine,
        TmpFolder,  // a folder where the step left files named "*.tmp"
        OldFolder,  // a folder where the step left files named "*.old"
    } takes;
    // When: right after the kill, or after the first start (a file that start made).
    bool afterFirstStart = false;
    // The step's main file cannot be read by the step's user from the line of the record that
    // begins the swap on: the step and the starts run as a user of the shop.
    bool unreadable = false;
    // After the first start the user removes the step's record, as a message about a damaged record
    // asks him to.
    bool thenRecordRemoved = false;
    // A folder (below the root) that is out of reach from the kill until after the first start (a
    // share not mounted, a server down): moved out of the shop's tree, and back before the last start.
    const char* away = nullptr;
    // The main file cannot be read by the step's user from the kill until after the first start
    // (mode 000, its mode back before the last start): the step and the starts run as a user of the
    // shop.
    bool unreadableAtStart = false;
    // Another program holds the main file with a write lease through the first start, and lets it go
    // before the last start (tests/support/leaseholder.h); it changes no byte.
    bool leased = false;
};

// Whether the change takes one of several files (or lines) the step left: a cell names which.
bool takesOneOfSeveral(ChangeRow::Takes t);

const std::vector<ChangeRow>& changeRows();
const ChangeRow* changeNamed(const std::string& word);

// The files of a kind the step left (below the root), sorted: the targets of its temporaries, the
// names its set-aside files came from, its temporaries, its set-aside files, the copies of a file
// of before that a settling kept ("_VORHER"); for a cleaner, the folders that hold files it removes.
std::vector<std::string> takenFrom(ChangeRow::Takes takes, const Files& files);
// The lines of the step's record the change takes ("start/STEP-<hex>.LOG#<n>", n from 1): where
// the record may be cut (after each of its lines but the last), or each line for one letter changed.
std::vector<std::string> recordLines(const fs::path& root, const Files& files, bool cut);

// What the change needs to know of the step.
struct ChangeContext {
    Scene scene;
    std::string main;        // the step's main file
    std::string mainBefore;  // the bytes of the main file before the step ("" when it had none)
    bool mainWasThere = false;
    uint64_t hashedBlock = 0;  // the block of 4096 bytes where the new main file first differs from the old
    uid_t user = 0;            // the files another program makes belong to this user (0: left as made)
    gid_t group = 0;
};

// Does the change to `file` (below the root; empty for a change that takes none). Answers what it
// did; written gets every content it wrote.
std::string applyChange(const ChangeRow& c, const std::string& file, const ChangeContext& ctx,
                        std::set<Content>& written);

}  // namespace korvan::domain::steps::testing
