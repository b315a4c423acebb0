#pragma once
// A step that replaces whole files: all or nothing for every reader, ours or not.
//
// The new files are built under temporary names beside the files they replace (in the same folder,
// so that a rename moves them) and swapped in by renames once they are complete and on the disk.
// While the step runs, its record in the record folder (the program's start folder) names every
// file the step makes or moves and says how far the swap got; the process that runs the step holds
// the record locked. A record nobody holds belongs to a step that was cut off (a kill, a power cut),
// and settleInterruptedSteps() puts its files in order at the next start.
//
// The swap (commit):
//   1. every staged file is flushed to the disk, then the record says "swapping" with the identity
//      (inode, size and a hash of its first block that differs from the old file) of the main
//      file's temporary (flushed);
//   2. every file that goes with the step (retire(), and the old file of every staged index) is
//      renamed aside, to a name the record holds;
//   3. the main file (the first one staged) is renamed over its target: from here on the step has
//      taken effect, and the record says so (flushed, once the folders of the renames so far are);
//   4. the other staged files, then the indexes, are renamed over theirs;
//   5. the folders are flushed, the files set aside are removed, and the record goes; its folder
//      is flushed before commit() answers, so that a step told done is never settled again.
// A folder the step made is flushed, with the folder it is in, before the swap begins: the files
// staged in it (a backup the step relies on) are there after a power cut whenever the swap is.
// A swap that fails before the main file is in place says in the record (flushed) that the step
// undoes itself before it moves anything back or removes anything.
//
// What the settling decides, and writes into the record (flushed) before it acts, so that a
// settling that is cut off in turn is carried on the same way at the next start:
//   - the record says the step took effect or undoes itself: so it is;
//   - the swap had not begun: nothing of the step took effect;
//   - the swap had begun: the step took effect exactly when the main file is in place, that is
//     its temporary is gone and the file at the target is the very file staged (the inode the
//     record holds; a rename keeps it, and the old file at the target never had it), or, under
//     another inode, a file with the staged file's content: its size, and the bytes of the first
//     block of 4096 where it differs from the file it replaces (a hash of them). So a folder
//     copied back after a kill (cp -a: every file has a new inode) is settled as it stands. Only
//     the inode is compared, not the device: a file system mounted anew may get another device
//     number. Nothing is decided from a missing file alone.
//   - it is taken back only when the file at the target is shown to be the old one: the record
//     holds the old file's size and the hashes of its bytes at the same block and of its first
//     block (or that there was no old file), and where the step keeps a copy of the old file (a
//     backup staged as a second name or a copy of it, known by the same identity) the file at
//     the target must be that very file or hold its bytes.
//   - neither shown (another program changed, replaced or removed the main file after the kill):
//     nothing that holds data is removed or renamed over. The file at the target stays as it is,
//     the step's copy of the old file is renamed to "<name>_VORHER<ext>" (with a number after
//     VORHER when that is taken) beside the target it was staged for (the record names it
//     before the rename), the other temporaries go, the files set aside come back where their
//     names are free (an old index goes: the next open builds one for the file that is there),
//     and the settling answers what it found.
//   A record of an older version holds no inode, or an inode alone: there the inode decides, and
//   without one the main file counts as in place when its
//   temporary is gone and the file at the target was made after the record (its birth time not
//   before the record's); where the file system keeps no birth times, when the temporary is gone.
//   One without the old file's identity takes the step back whenever the new file is not shown.
// A step that took effect is completed; a staged file that is neither moved in now nor shown to
// be at its target (its identity is in the record: inode, size, hash of its first block) is
// answered as missing, so that no one is told of a backup that another program took away.
// A record whose lines do not hold together (a line of no known kind, a temporary not named
// after its target beside it, a file outside the step's folders: a flipped bit, lines run
// together) is damaged: nothing is renamed or removed for it, it stays, and the settling says so.
// Carried out, the decisions are:
//   - nothing took effect: the temporaries go, and the files it had set aside come back;
//   - it took effect: the other staged files are moved in, the indexes it built and did not move in
//     yet go (their targets are missing then, so the next open builds them), and what it had set
//     aside goes.
// A temporary goes with whatever its writer made beside it under its name and a suffix (a table
// engine's own temporary or record journal: "<temporary>.<anything>", also with a dot in front), and
// a folder the step made goes when the step takes no effect and nothing else is in it.
// A reader that knows nothing of the record (another station, the merchandise program) sees at
// every moment the old main file or the new one whole, and beside it an index built for the file
// it sees or none: an old index is set aside before the new main file comes.
//
// The states of a FileStep (checked at its entries in builds with state checks):
//   Idle      no record: begin() starts a step; the other entries answer "not begun".
//   Building  the record is held and names what was staged; nothing has moved. commit() or
//             abandon() ends it; begin() abandons it first.
//   Swapping  inside commit(), from the record's "swapping" line until the main file is in place.
//   InEffect  inside commit(), once the main file is in place, until the step ends.
//   Undoing   inside commit() or abandon(), once the record says the step undoes itself.
//   A step is Idle exactly when it holds no record, and then names no files; only abandon() is
//   entered in Swapping or Undoing (from a swap that failed); InEffect ends in Idle within commit().
//
// The step does not open, write or close the files it stages: the caller builds each temporary
// (and closes it) before commit(). A step that is neither committed nor abandoned when it ends is
// abandoned: its temporaries go and nothing else changes.

#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/status.h"
#include "platform/core/stephook.h"

namespace korvan {

namespace fs = std::filesystem;

// Starts writing what the system holds of a file to the disk, without waiting (a hint): a flush
// later has less left to wait for. A step's commit does it for all its new files at once.
void startWriteback(const fs::path& file);

class FileStep {
public:
    FileStep() = default;
    FileStep(const FileStep&) = delete;
    FileStep& operator=(const FileStep&) = delete;
    ~FileStep();

    // The program's whole steps. The record names its step by a word of its own (stepWord()) that
    // stays the same from version to version; Unknown stands for a word this version does not know
    // (a record another version left).
    enum class Kind { Finish, New, Import, Csv, Zero, Convert, Restructure, Restore, Backup, Delete, Unknown };

    // Starts the step: its record is made in recordFolder and held locked until the step ends.
    // kind names the step to settleInterruptedSteps. Failed when the record cannot be made (a full
    // or refusing folder): nothing was made.
    Status begin(const fs::path& recordFolder, Kind kind);

    // A temporary name beside a file, recorded before it is answered, so that the caller can make
    // the file under it. Failed when the record cannot be written.
    struct Staged {
        fs::path temporary;
        Status status;
        explicit operator bool() const { return status.ok(); }
    };
    // A file built anew for target. The first file staged is the step's main file: the step takes
    // effect when it is in place. After an interruption past that point the others are moved in.
    // The new file gets the rights of target at the commit (mode, group, owner where allowed, ACL
    // and extended attributes: filerights.h); a new index those of the main file's target. Failed,
    // with nothing recorded, when target's owner or group would lose access that way.
    Staged stage(const fs::path& target);
    // An index built for a staged file: swapped in with it; after an interruption it is dropped
    // rather than moved in, and so is the old one, so that the next open builds it.
    Staged stageIndex(const fs::path& target);
    // A file the step makes for itself and removes (a copy on its way elsewhere): removed at the
    // end of the step when it is still there, and after an interruption.
    Staged scratch(const fs::path& beside);
    // The same for a file whose name is given (what a writer makes under a name of its own while
    // it builds a staged file, the memo file a staged table is opened with): removed at the end of
    // the step when it is still there, and after an interruption. Failed when a file of that name
    // is there already (it is someone else's) or the record cannot be written. standsFor, when
    // given, is the file it is a copy of: named() tells a failure by that file.
    Status scratchNamed(const fs::path& file, const fs::path& standsFor = {});
    // A file that goes when the step takes effect (an index of another program that the new main
    // file would make stale): set aside before the main file moves, removed after it. A missing
    // file is fine.
    Status retire(const fs::path& file);
    // A folder the files of the step go into, made when it is missing (with the folders above it
    // that are missing too): it stays once the step has taken effect, and goes again, when it is
    // empty, when the step takes no effect. A folder that is there is left as it is.
    Status folder(const fs::path& folder);

    // Begins putting a staged temporary on the disk, on a thread of its own, while the caller goes
    // on (a copy the step then changes in a few places): the flush of the commit finds most of it
    // written. The commit and abandon wait for that thread first.
    void writeAhead(const fs::path& temporary);

    // Swaps the staged files in (see the head of this file). Not ok when a staged file could not
    // be flushed, its rights could not be handed on, a folder stands where one goes, or the swap
    // could not begin, and (Status::Code::InUse) when another program is seen using a file the
    // swap replaces or sets aside, right before the swap (a lock, or an open that a lease shows:
    // fileholders.h): the step is abandoned then, and every file is as it
    // was. Once the main file is in place the answer is ok; an index that could not follow is
    // removed (the next open builds it), and a staged file that could not follow stays recorded
    // for the next start, which moves it in.
    Status commit();
    // Ends the step without any effect: the temporaries and scratch files go, the record goes.
    void abandon();

    // A failure told by the files the user knows: s with the name of every temporary of the step
    // (and what its writer makes under that name, or the name a table copy into it is written
    // under first: filenaming.h) replaced by the file it stands for, in the text and in the
    // failure record's file name. The names stay known once the step has ended, until the next
    // begin(). An ok Status, or one naming none of them, comes back as it was.
    Status named(Status s) const;

    bool active() const { return fd_ >= 0; }
    const fs::path& record() const { return record_; }

    // Checks the states written at the head of this file (a broken rule is a fault of the program),
    // with checkRecord's rules.
    void assertState(const char* entry) const;
    // The rules that tie the state to the lines the step has written into its record (the head of
    // filestep.cpp names them): the record names every file and folder of the step, one line each
    // in order; the swap begins (W, after the main file's identity M) once, and nothing is named
    // after it; Building has no W, Swapping has W and no decision, InEffect never U, Undoing never
    // E. Checked at the entries and after each change, in builds with state checks.
    void checkRecord(const char* entry) const;

private:
    enum class State { Idle, Building, Swapping, InEffect, Undoing };
    struct Entry {
        enum class Kind { Staged, Index, Scratch, Retired, Folder } kind;
        fs::path target;  // Staged, Index: the file replaced; Retired: the file set aside; Folder: it
        fs::path other;   // Staged, Index, Scratch: the temporary; Retired: its name aside
    };
    Status handOnRights() const;
    std::vector<fs::path> replaced() const;
    Staged add(Entry::Kind kind, const fs::path& target);
    Status write(const std::string& line, bool flush = false);
    void undoing();
    void end();
    void awaitWritingAhead();

    State state_ = State::Idle;
    int fd_ = -1;
    fs::path record_;
    std::vector<Entry> entries_;
    std::string lines_;  // the letter of each line written into the record so far (checkRecord)
    std::vector<std::pair<fs::path, fs::path>> names_;  // each temporary and the file it stands for
    std::vector<std::thread> writingAhead_;             // writeAhead's threads, joined before the swap
};

// The word a kind of step is written with in its record ("finish", "new", ...; "" for Unknown), and
// the kind of a word (Unknown for a word no step of this version is written with).
std::string_view stepWord(FileStep::Kind kind);
FileStep::Kind stepKindOf(std::string_view word);

// What settleInterruptedSteps() found of one cut-off step.
struct SettledStep {
    FileStep::Kind kind = FileStep::Kind::Unknown;
    bool tookEffect = false;  // the main file was in place: the step is complete
    Status status;            // not ok: a file could not be put in order; the record stays
    std::string word;         // the word the record names its step with
    // The file at the main file's place was shown to be neither the old one nor the new one:
    // found is that place, kept where the copy of the old file the step held lies now (checked;
    // empty when the step held none or it is gone).
    bool unproven = false;
    std::filesystem::path found;
    std::vector<std::filesystem::path> kept;
    // Took effect: the staged files that are not at their places (taken away or replaced by
    // another program), checked after the completion.
    std::vector<std::filesystem::path> missing;
    // The record does not hold together: nothing was done for it (status says which record).
    bool damaged = false;
};

// Puts the files of every cut-off step recorded in recordFolder in order (see the head of this
// file) and answers what it found, one entry per step. Records a live step holds are left alone.
// keepUntilShown: the record of a step settled whole stays, under the name "STEP-<hex>.TELL", until
// forgetShownSteps() (the caller has shown the user what it answered); a settling that finds such a
// record tells its step again, from the decision it holds, and does nothing else. So a start cut
// off between its settling and its message still tells the user at the next start. Without it the
// records of steps settled whole go at once (and so do records waiting to be told).
std::vector<SettledStep> settleInterruptedSteps(const fs::path& recordFolder, bool keepUntilShown = false);
// Removes the records of settled steps whose outcome was shown (see above).
void forgetShownSteps(const fs::path& recordFolder);

// What a kill left of a file being made under a temporary name of ours (temporaries.h: a whole
// step's, a file written whole, a table's copy, an order file being built): removes from folder
// every such temporary whose writer is gone (clearLeftTemporaries; with ownFolder, a folder only
// this running copy writes into, the names of earlier versions too) and answers their paths, but
// only when no record of a step is left in recordFolder (a record that could not be settled may
// still need its temporaries).
std::vector<fs::path> removeLeftTemporaries(const fs::path& folder, const fs::path& recordFolder,
                                            bool ownFolder = true);

// Flushes a folder's names to the disk (a name made, changed or removed in it survives a power cut
// only after that), as the steps do it (the test hook is asked first: Flush). Not ok with the
// folder and the reason.
Status flushStepFolder(const fs::path& folder);

// A step hands the files it replaced or removed to a thread of its own, which gives their space
// back; this waits until it has. Every step begins with it; a caller that measures or needs the
// space before the next step (a test) calls it too.
void awaitReleases();

// For tests: called on the releasing thread before it gives back the files of a step (nullptr, the
// default: nothing), so that a test can hold releases pending while it forks.
using ReleaseHook = void (*)();
void setReleaseHook(ReleaseHook hook);

}  // namespace korvan
