#pragma once
// The settling of whole steps (filestep.h) that a kill or a power cut cut off: at the next start
// their records are read, what became of each step is decided from what the files on the disk
// show, the step's files are put in order, and what the user is told is checked on the files. The
// rule it keeps and the table of a record's states are at the head of stepsettling.cpp.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/status.h"
#include "platform/core/steprecord.h"

namespace korvan {

// What settleInterruptedSteps() found of one cut-off step. Every claim below was checked on the
// files at that start (also for a step told again at a later one).
struct SettledStep {
    WholeStepKind kind = WholeStepKind::Unknown;
    bool tookEffect = false;       // the step took effect and was completed
    Status status;                 // not ok: a file could not be put in order; the record stays
    std::string word;              // the word the record names its step with
    std::filesystem::path main;    // the main file's place (empty where the record names none)
    std::filesystem::path source;  // the file the step copied from, where the record names it and it is there
    // Nothing was decided or done for the step, and its record stays, until what it waits for is
    // back: a folder the record names that is missing, not mounted or cannot be read; its main
    // file, which cannot be read, or which another program holds (a lock, or an open a lease shows).
    enum class Wait { None, Folder, Unreadable, InUse };
    Wait waits = Wait::None;
    std::filesystem::path waitsFor;  // the folder or the file
    // The file at the main file's place was shown to be neither the old one nor the new one:
    // found is that place.
    bool unproven = false;
    std::filesystem::path found;
    // Neither: the file that holds the main file of before (the step's copy of it, kept or at its
    // place, or another file shown to hold its bytes); empty where none was found.
    std::filesystem::path before;
    // Files that hold data of before, kept under free names (checked): where the step took no
    // effect or neither file was shown, its copies whose files of before are not as they were
    // (but the copy of the main file of before where neither file was shown: before); where it took
    // effect, files it had set aside whose bytes are not where it put a copy of them, and files it
    // replaced whose bytes were in no other file; for a damaged record, every file of the step
    // that holds data of before.
    std::vector<std::filesystem::path> kept;
    // Took effect: the files the step left that are not at their places (the main file among them
    // when another program put something else there; taken away or replaced by another program).
    std::vector<std::filesystem::path> missing;
    // Took no effect: the files the step would have left as they were that are not (another
    // program changed, replaced or removed them).
    std::vector<std::filesystem::path> changed;
    // Files of the step kept under a free name beside a file of another program that stands where
    // they were to go (at): the step's new file, a copy it made, a file it had set aside.
    struct Aside {
        std::filesystem::path kept, at;
        bool before = false;  // it holds data of before (a copy, a file set aside), else a new file
    };
    std::vector<Aside> aside;
    // Taken back or neither: new files of the step that another program wrote into after they were
    // made (a power cut took back their rename), kept under free names.
    std::vector<std::filesystem::path> written;
    // The record does not hold together, or was cut off: nothing was removed or overwritten for it,
    // it stays, and kept names the files that hold the data of before (moved out of the names a
    // clearing of temporaries removes).
    bool damaged = false;
    // Taken back before its record named any file: the step had changed no file, and nothing it
    // made is left. What the files it would have changed hold now is not known to the settling.
    bool beforeAnyFile = false;
};

// Puts the files of every cut-off step recorded in recordFolder in order (the head of
// stepsettling.cpp) and answers what it found, one entry per step. Records a live step holds are
// left alone. keepUntilShown: the record of a step settled whole stays, under the name
// "STEP-<hex>.TELL", until forgetShownSteps() (the caller has shown the user what it answered); a
// settling that finds such a record tells its step again, checked on the files as they are then,
// and does nothing else. So a start cut off between its settling and its message still tells the
// user at the next start; a record that cannot take that name stays as it is and is settled (to
// the same end) and told again. A told record whose folders or main file the step waits for (see
// SettledStep::waits) takes its first name again and is settled at a later start. Without
// keepUntilShown the records of steps settled whole go at once (and so do records waiting to be
// told).
std::vector<SettledStep> settleInterruptedSteps(const std::filesystem::path& recordFolder, bool keepUntilShown = false);
// Removes the records of settled steps whose outcome was shown (see above).
void forgetShownSteps(const std::filesystem::path& recordFolder);

// What a kill left of a file being made under a temporary name of ours (temporaries.h: a whole
// step's, a file written whole, a table's copy, an order file being built): removes from folder
// every such temporary whose writer is gone (clearLeftTemporaries; with ownFolder, a folder only
// this running copy writes into, the names of earlier versions too) and answers their paths, but
// only when no record of a step is left in recordFolder (a record that could not be settled may
// still need its temporaries).
std::vector<std::filesystem::path> removeLeftTemporaries(const std::filesystem::path& folder,
                                                         const std::filesystem::path& recordFolder,
                                                         bool ownFolder = true);

namespace settling {

// A file (or folder) of a step as the settling found it after its flushes. Each fact below is
// shown on the disk by the settling (readFiles()); the act table (actTable()) names the fact each
// act that drops, replaces or moves back a file relies on.
struct FileSeen {
    enum class Role {
        Main,      // the main file's temporary: the first file staged
        New,       // another new file staged
        Copy,      // a staged second name or copy of a file (a backup)
        Index,     // a new index staged
        Scratch,   // a file the step made for itself
        Stale,     // a file set aside that the new files make stale: an old index
        Retired,   // a file set aside that goes with the step (another program's index, an exchange file)
        SetAside,  // a file set aside whose bytes a staged copy holds (a backup generation)
        Folder,    // a folder the step made
    };
    Role role = Role::New;
    std::filesystem::path file;  // the temporary, the file set aside, the folder
    std::filesystem::path
        target;  // staged: its target; set aside: its name before; found by its name alone: the file it stands for
    bool there = false;  // file is there
    // Staged: what is at target is the file it replaces (the identity the record holds of it when it
    // was staged, or no file where there was none; or an earlier settling kept that file aside and
    // the name is free; a record of the previous version: no file, or one last changed before the
    // record). Set aside: nothing has its name before.
    bool targetFree = false;
    // Staged: the file at target may be replaced, its bytes kept: nothing is there, or no copy the
    // step staged was made of it (the step replaces it by design), or one was and holds its bytes
    // (its temporary, its place, or the name an earlier settling kept it under).
    bool replaceable = true;
    // Staged: target holds the file staged (moved in before). Set aside: the copy staged of it
    // holds its bytes at that copy's place.
    bool inPlace = false;
    // Copy: the file it was made from holds its bytes (the same file, or the same bytes).
    bool inSource = false;
    // Main, New: the temporary holds what the step made (the identity the record holds of it at
    // the swap; before the swap nothing was renamed, so nothing else wrote to it through a name of
    // the step's). Another program's bytes in it are never removed.
    bool own = true;
    // Set aside (an old index, a file retired or set aside with a copy): the file at its name
    // before holds its bytes.
    bool atName = false;
    // The free name an earlier settling kept it under holds its bytes (a move that a kill cut off
    // between making the new name and removing the old one).
    bool inKept = false;
    bool beforeCopy = false;       // Copy: the copy of the main file of before
    bool named = true;             // false: found by the step's number in its name alone
    std::filesystem::path keptAs;  // the free name an earlier settling chose for it
};

enum class MainSeen { Old, New, Neither };

// What the settling read of one record and of the files it names (after its flushes).
struct Reading {
    int version = 0;         // the record's; 0: its head is cut off or damaged
    bool together = true;    // every line is a record's, and names the step's own files
    char decided = 0;        // the record's decision: 'E', 'U', 'X' (written by the step or a settling), 'Z' (damaged)
    bool swapBegun = false;  // W
    bool mainNamed = false;  // the main file's line is whole
    bool mainThere = false;  // the main file's temporary is there under its name
    MainSeen main = MainSeen::Neither;
    bool unnamedTemporaries = false;  // temporaries carry the step's number that no line names
    char legacy = 0;  // a record of the previous version: what that version decided from the files ('E', 'U', 'X')
    // What the step waits for (nothing is decided until it is back), and which folder or file.
    SettledStep::Wait waits = SettledStep::Wait::None;
    std::filesystem::path waitsFor;
    std::vector<FileSeen> files;
};

// The table's rows (the head of stepsettling.cpp).
enum class Row {
    Waiting,   // a folder the record names is out of reach, or its main file cannot be read or is held
    Decided,   // the record holds its decision
    Damaged,   // the record does not hold together or lost lines
    Empty,     // nothing of the step is on the disk
    HeadOnly,  // a head and no staged file named
    Building,  // the swap had not begun
    NotMoved,  // the swap had begun, the main file still under its temporary name
    Moved,     // the new main file in place
    Undone,    // the old main file in place, its temporary gone
    Neither,   // neither in place
    Previous,  // a record of the previous version: as it decides
};

struct Act {
    enum class Kind {
        MoveIn,         // rename the staged file over its target
        MoveInKeeping,  // the target to a free name ("<name>_VORHER<ext>"), then the staged file into its place
        MoveBack,       // rename the file set aside back to its free name
        Keep,           // rename into a free name beside the target ("<name>_VORHER<ext>", "<name>_NEU<ext>")
        Drop,           // remove the temporary with what its writer made beside it
        DropFolder,     // remove the folder the step made, where it is empty
        None,           // nothing (in the act table only)
    };
    Kind kind;
    size_t file;          // index into Reading::files
    bool before = false;  // Keep: the file holds data of before
};

// What is shown of a file (FileSeen) that an act relies on.
enum class Fact {
    Always,
    Gone,        // the file is not there (only what its writer made beside it goes)
    TargetFree,  // targetFree
    Replaces,    // targetFree and replaceable
    InSource,
    Own,
    MadeFromBefore,  // own, and its target still what it was when staged: made from files in place
    InPlace,
    AtName,
    InKept,
    Derived,  // an index (new or set aside): the next open builds it from the table in place
    Scratch,  // a file the step made for itself from files that stay
    Retires,  // a file the step retires by design once it has taken effect
};
bool shown(Fact fact, const FileSeen& file);

// THE ACT TABLE: per role and outcome, the choices in order; the first whose `when` is shown of
// the file gives its act, which relies on `proof` (shown too). Every choice that drops, replaces
// or moves back a file names a proof other than Always.
struct Choice {
    Fact when;
    Act::Kind act;
    bool before = false;  // Keep: data of before
    Fact proof = when;    // what the act relies on, where it is more than `when`
};
struct Cell {
    FileSeen::Role role;
    char outcome;  // 'E', 'U', 'X', 'Z'
    std::vector<Choice> choices;
};
const std::vector<Cell>& actTable();
// The table's choice for a file under an outcome (nullptr: the table has no cell, a fault).
const Choice* choiceFor(char outcome, const FileSeen& file);
// The table's own rules (every cell there once, every drop, replacement and move back with its
// proof, a last choice for every file); what is wrong, or nothing.
std::string actTableFault();

struct Decision {
    Row row = Row::Empty;
    // 'E' completed, 'U' taken back, 'X' neither shown (the files kept), 'Z' damaged (only the data
    // of before moved into free names; the record stays), 0 nothing (Empty: the record goes
    // untold; Waiting: the record stays untouched).
    char outcome = 0;
    std::vector<Act> acts;
};

// The decision for a reading, along the table's rows, and its acts along the act table. It reads
// no file: what the files show (for a record of the previous version, what that version decided
// from them) is in the reading.
Decision decide(const Reading& reading);

// Why the acts of a decision break the settling's rules (an act outside the act table, one whose
// proof is not shown of its file, ...), or nothing.
std::string decisionFault(const Reading& reading, const Decision& decision);

}  // namespace settling

}  // namespace korvan
