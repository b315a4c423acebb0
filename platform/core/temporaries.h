#pragma once
// The program's temporary files, in one place: every name a file of ours has while it is being
// made (before it takes the place of the file it stands for) is made here and read back here, and
// here one file takes the place of another (replaceFile, replaceFileWhole): the one way the program
// replaces a single file.
//
// The name: "<file>.<tag>.tmp" beside the file it stands for, with the tag
//   <w|n> <station: 8 hex digits> <writer's process: 8 hex digits> <unique: 8 hex digits>
// e.g. "ZAVOINV.XPF.w3fa9c2d1000030390a1b2c3d.tmp". A file a step sets aside ends in ".old" instead
// of "tmp"; so does, in another ending of one to four letters or digits, what a writer makes beside
// such a file in its place: the memo file of a table made under it ("<file>.<tag>.dbt", lower case
// like the "tmp" it replaces). The record journal of a table made under it
// ("<file>.<tag>.tmp.JRN") is no name of this module: its table's writer removes it, and a whole
// step's settling removes it with the temporary it belongs to (stepsettling.h). The station is a number
// made of the machine's identity, its host name and
// the process name space, so that two stations writing into one folder on a file server (and two
// containers on one machine) never make the same name; the process and the unique part tell the
// writers of one station apart.
//
// Whether the writer is gone, for a name read back:
//   - "w": the writer holds a lock (on one byte far beyond any data, 2^62) on the file
//     from the moment it made it until it took its place or removed it. A file nobody holds that
//     lock on has no writer: on this station and on any other whose locks the file server passes on,
//     as it passes on the stations' locks of the tables. The writer takes the lock and then checks
//     that its name is still its file, so a file cleared in the moment between is made anew.
//   - "n": the file is written through its name by whatever writes such files (the table engine,
//     a whole step's caller), so no lock is held for it. Its writer is gone when the station is
//     this one and no process with its number runs that began before the file's last change; the
//     temporaries of another station stay for that station's next start.
// The lock of a "w" file is looked at for the files of every station; a lock held counts as a living
// writer also where the name says it is gone.
//
// Names of earlier versions are read back too, so that their leftovers go: "<file>.<16 hex
// digits>.tmp" (whole-file writes and whole steps), "~<process>_<file>" (a table's copy) and
// "<file>.tmp<process>" (what the table engine wrote whole). They carry no station: they are
// cleared only in the folders one running copy of the program keeps to itself (its start folder
// and the folders in it).

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/status.h"

namespace korvan {

// How a temporary's writer can be told alive (the letter of the tag).
enum class TemporaryKind {
    Held,   // "w": the writer holds the file's lock while it lives
    Named,  // "n": written through its name; told by the station and the process
};

// A name read back.
struct TemporaryName {
    enum class Scheme { Current, EarlierHex, EarlierCopy, EarlierEngine };
    Scheme scheme = Scheme::Current;
    std::string standsFor;  // the name of the file it stands for ("ZAVOINV.XPF"; hidden: its dot taken off)
    TemporaryKind kind = TemporaryKind::Named;
    uint32_t station = 0;  // Current only
    uint32_t unique = 0;   // Current only: the tag's unique part
    pid_t writer = 0;      // Current, EarlierCopy, EarlierEngine
    std::string ending;    // "tmp", "old", or what the writer made beside it ("dbt")
};

// This station's number in the names.
uint32_t thisStation();

// A name for a new temporary beside target that no file has now: "<target>.<tag>.<ending>"; hidden,
// with a dot in front (a file other stations pick in a file dialog, which shows no hidden names).
std::filesystem::path temporaryBeside(const std::filesystem::path& target, TemporaryKind kind,
                                      std::string_view ending = "tmp", bool hidden = false);
// The one name this process gives the temporary it makes beside target with the given tag's
// unique part (for a writer whose name others must know in advance: a table's copy).
std::filesystem::path temporaryBeside(const std::filesystem::path& target, TemporaryKind kind, uint32_t unique,
                                      std::string_view ending = "tmp");
// A file name (no folder) read back; nothing when it is no name of ours.
std::optional<TemporaryName> readTemporaryName(std::string_view fileName);

// How a new file takes the place of target.
struct ReplaceRules {
    // What reaches the disk in which order. Durable: the new file's data is flushed before its
    // name replaces target's, and the folder after the rename, so that after a power cut the
    // folder holds the old file or the new one whole. Data: the data before, the folder not (a
    // power cut may take the rename back). None: nothing is flushed; a reader still sees the old
    // or the new file whole, but a power cut may take the replacement back (or, on some file
    // systems, leave the file empty).
    enum class Flush { None, Data, Durable };
    Flush flush = Flush::Durable;
    // Under the rules of the whole steps (filestep.h): refused when the file's owner or group
    // would lose access (filerights.h), the new file takes the old one's mode, group, owner (as
    // root), ACL and extended attributes, and the replacement is refused while another program
    // holds the file (fileholders.h).
    bool asStep = false;
    // Without asStep: the new file takes the mode of the file it replaces (else it keeps its own).
    bool keepMode = true;
    // replaceFileWhole: the mode the temporary is made with (less the umask), which a new file
    // keeps, and whether its name is hidden (a dot in front: a file dialog of another station
    // does not offer it while it is written).
    mode_t mode = 0666;
    bool hidden = false;
};

// Puts the finished file made (a temporary of ours beside target, in the same folder) in target's
// place with one rename, under rules: the data flushed first (Data, Durable), with asStep the
// rights and holders checked and handed on, else target's mode taken (keepMode), and the folder
// flushed after the rename (Durable). Not ok with target and the reason (a missing file or folder
// NotFound, fileFailure); with asStep Status::Code::InUse when another program holds target, with
// the text of refuseHeldFiles. A failure leaves target as it was and made where it was. The test
// hook (stephook.h) is asked before the flush of the data (with made), the rename (with target)
// and the flush of the folder (with the folder).
Status replaceFile(const std::filesystem::path& made, const std::filesystem::path& target,
                   const ReplaceRules& rules = {});

// Replaces target whole: write(fd) fills a temporary made beside it ("w"), which is put in place
// by replaceFile under rules. write answers ok or its failure (which comes back as it is); the
// second form also gets the temporary's path (to read back what it wrote). A failure leaves target
// as it was and no temporary. With asStep the rights are checked before anything is made.
Status replaceFileWhole(const std::filesystem::path& target, const std::function<Status(int fd)>& write,
                        const ReplaceRules& rules = {});
Status replaceFileWhole(const std::filesystem::path& target,
                        const std::function<Status(int fd, const std::filesystem::path& temporary)>& write,
                        const ReplaceRules& rules = {});

// A temporary file made here ("w"): open for writing (fd), its lock held until it takes its
// target's place (replace) or goes (the object ends, or discard).
class HeldTemporary {
public:
    HeldTemporary() = default;
    HeldTemporary(const HeldTemporary&) = delete;
    HeldTemporary& operator=(const HeldTemporary&) = delete;
    HeldTemporary(HeldTemporary&& other) noexcept;
    HeldTemporary& operator=(HeldTemporary&& other) noexcept;
    ~HeldTemporary();

    // A new, empty file beside target (mode less the umask). Not ok with target's name and the
    // reason when it cannot be made.
    static HeldTemporary beside(const std::filesystem::path& target, Status& status, mode_t mode = 0666,
                                bool hidden = false);

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Flushes (durable) and closes the file for writing; the lock stays. Not ok with the file the
    // temporary stands for and the reason.
    Status finish(bool durable, const std::filesystem::path& target);
    // Puts the file in target's place (replaceFile with the given rules, its data flushed already
    // when finish() was durable) and gives the lock up. Not ok (the temporary removed) with target and
    // the reason. The form with durable: nothing taken over from target, the folder flushed
    // with durable.
    Status replace(const std::filesystem::path& target, const ReplaceRules& rules);
    Status replace(const std::filesystem::path& target, bool durable);
    // Removes the file (when it is still there) and gives the lock up.
    void discard();

private:
    friend Status replaceFileWhole(const std::filesystem::path& target,
                                   const std::function<Status(int fd, const std::filesystem::path& temporary)>& write,
                                   const ReplaceRules& rules);
    Status replaceChecked(const std::filesystem::path& target, const ReplaceRules& rules, bool rightsChecked);

    int fd_ = -1;           // for writing
    int lock_ = -1;         // holds the lock
    bool flushed_ = false;  // finish() flushed the data
    std::filesystem::path path_;
};

// Writes bytes whole into fd (a write cut short goes on); not ok with target (the file the
// temporary stands for) and the reason.
Status writeAllTo(int fd, std::string_view bytes, const std::filesystem::path& target);

// The folder a file is in ("." for a name without one).
std::filesystem::path folderOf(const std::filesystem::path& file);
// Whether something has this name (a dangling link too).
bool present(const std::filesystem::path& name);
// Flushes a folder's names, or a file's data, to the disk; false (errno set) when it cannot be
// opened or flushed.
bool flushFolder(const std::filesystem::path& folder);
bool flushFile(const std::filesystem::path& file);

// What clearing a folder found.
struct ClearedTemporaries {
    std::vector<std::filesystem::path> removed;
    std::vector<std::filesystem::path> kept;  // ours, but a writer may still live (or it would not go)
};

// Removes from folder (not below it) every temporary of ours whose writer is gone, as the head of
// this file says; with ownFolder the names of earlier versions too (a folder only this running copy
// of the program writes into). Folders and files of other names are left alone.
ClearedTemporaries clearLeftTemporaries(const std::filesystem::path& folder, bool ownFolder);

}  // namespace korvan
