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
//   1. every staged file is flushed to the disk, then the record names (flushed) the identity
//      (fileidentity.h) of every staged temporary (the main file's with a hash of all its bytes),
//      of every file to be set aside, and of the file the main file replaces (hashed whole too),
//      and says "swapping";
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
// Before the swap, the record holds what the settling needs to prove: the main file's line, with
// the identity of the file it replaces, is flushed when it is staged (before its temporary is
// made); every staged file's line holds the identity of its target as it was then (or that there
// was none), so that a file another program puts there later is never taken for it; and a backup
// the step makes of a file (stageCopy()) is named as a copy of that file, so that the copy of the
// main file of before is known by its name. Every temporary named after its target carries the
// step's number (steprecord.h), so that the step's files are known also where its record lost
// lines. What the settling decides from all this, and does, is at the head of stepsettling.cpp.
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
#include "platform/core/steprecord.h"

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

    // The program's whole steps (steprecord.h).
    using Kind = WholeStepKind;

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
    // A file staged for target that the caller makes as a second name or a copy of source (a
    // backup of it): the record names it so. When source is the main file's target, it is the
    // step's copy of the file of before, which the settling keeps wherever it does not show that
    // file's bytes in a file that stays.
    Staged stageCopy(const fs::path& target, const fs::path& source);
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
    // file would make stale, a backup generation whose bytes a file staged by stageCopy() holds):
    // set aside before the main file moves, removed after it. A missing file is fine.
    Status retire(const fs::path& file);
    // A file the step copies from (the archive a backup copies to where the user chose): named in
    // the record, so that the next start can tell where it lies should the step be cut off. The
    // step does nothing to it.
    Status source(const fs::path& file);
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
    // stepsettling.cpp names them): the record names every file and folder of the step, one line
    // each in order, a copy's line right after its staged file's; the swap begins (W, after the
    // identity O of the file the main file replaces) once, and nothing is named after it; Building
    // has no W, Swapping has W and no decision, InEffect never U, Undoing never E. Checked at the
    // entries and after each change, in builds with state checks.
    void checkRecord(const char* entry) const;

private:
    enum class State { Idle, Building, Swapping, InEffect, Undoing };
    struct Entry {
        enum class Kind { Staged, Index, Scratch, Retired, Folder } kind;
        fs::path target;  // Staged, Index: the file replaced; Retired: the file set aside; Folder: it
        fs::path other;   // Staged, Index, Scratch: the temporary; Retired: its name aside
        fs::path source;  // Staged by stageCopy(): the file it is a copy of
    };
    Status handOnRights() const;
    std::vector<fs::path> replaced() const;
    Staged add(Entry::Kind kind, const fs::path& target, const fs::path& source = {});
    fs::path temporaryFor(const fs::path& target, StepTemporary what, std::string_view ending) const;
    Status write(const std::string& line, bool flush = false);
    void undoing();
    void end();
    void awaitWritingAhead();

    State state_ = State::Idle;
    int fd_ = -1;
    fs::path record_;
    uint32_t number_ = 0;  // the step's number in its record's name and its temporaries' names
    std::vector<Entry> entries_;
    std::string lines_;  // the letter of each line written into the record so far (checkRecord)
    uint64_t size_ = 0;  // the record's size, and where its head holds the size it had when last flushed
    size_t lengthAt_ = 0;
    std::vector<std::pair<fs::path, fs::path>> names_;  // each temporary and the file it stands for
    std::vector<std::thread> writingAhead_;             // writeAhead's threads, joined before the swap
};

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
