#pragma once
// The program's temporary files, in one place: every name a file of ours has while it is being
// made (before it takes the place of the file it stands for) is made here and read back here, and
// one file is replaced whole here.
//
// The name: "<file>.<tag>.tmp" beside the file it stands for, with the tag
//   <w|n> <station: 8 hex digits> <writer's process: 8 hex digits> <unique: 8 hex digits>
// e.g. "ZAVOINV.XPF.w3fa9c2d1000030390a1b2c3d.tmp". What the writer of such a file makes beside it
// under its name (the memo file or the journal of a table made under it: "<file>.<tag>.DBT") ends
// in another extension of one to four letters or digits instead of "tmp"; a file a step sets
// aside ends in ".old". The station is a number made of the machine's identity, its host name and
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
    pid_t writer = 0;      // Current, EarlierCopy, EarlierEngine
    std::string ending;    // "tmp", "old", or what the writer made beside it ("DBT", "JRN")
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
    // Renames the file over target and gives the lock up; with durable the folder is flushed
    // then. Not ok (the temporary removed) with target and the reason.
    Status replace(const std::filesystem::path& target, bool durable);
    // Removes the file (when it is still there) and gives the lock up.
    void discard();

private:
    int fd_ = -1;    // for writing
    int lock_ = -1;  // holds the lock
    std::filesystem::path path_;
};

// How replaceFileWhole puts the new file in place.
struct ReplaceRules {
    bool durable = true;  // flushed, the folder too: after a power cut the old or the new file
    // Under the rules of the whole steps (filestep.h): refused before it begins when the file's
    // owner or group would lose access (filerights.h), the new file takes the old one's mode, group,
    // owner (as root), ACL and extended attributes, and the replacement is refused while another
    // program holds the file (fileholders.h). Otherwise the new file takes the old one's mode only.
    bool asStep = false;
};

// Replaces target whole: write(fd) fills a temporary made beside it ("w"), which is flushed and
// renamed over target. write answers ok or its failure (which comes back as it is). A failure
// leaves target as it was and no temporary. With asStep, Status::Code::InUse when another program
// holds target, with the text of refuseHeldFiles.
Status replaceFileWhole(const std::filesystem::path& target, const std::function<Status(int fd)>& write,
                        ReplaceRules rules = {});

// Writes bytes whole into fd (a write cut short goes on); not ok with target (the file the
// temporary stands for) and the reason.
Status writeAllTo(int fd, std::string_view bytes, const std::filesystem::path& target);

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
