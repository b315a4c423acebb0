#pragma once
// What a whole step (filestep.h) records of a file, and how the settling of a cut-off step
// (stepsettling.h) tells whether a file is that file: one type, written into a step's record, read
// back and compared here, and nowhere else.
//
// An identity says that no file had the name, that the file could not be read, or what the file
// was: a regular file of this size, with the hash of its first block of 4096 bytes, its inode and
// the time of its last change (nanoseconds); where the step reads the whole file anyway (the main
// file and the file it replaces, at the swap), and for every file of 64 KiB or less, also a hash of
// all its bytes.
//
// A file holds a recorded identity (matches()) when
//   - the identity says no file, and nothing has the name;
//   - or it is a regular file of the recorded size and first block, and all its bytes hash alike
//     where the identity holds that hash, else its last change is the recorded one: so a file
//     written in place, in whatever block, is told apart, and a copy that keeps the time (cp -a) or
//     the bytes is the same file.
// An identity that says the file could not be read is held by no file. The inode alone proves
// nothing of the bytes (a file written in place keeps it): it tells a second name of a file (a
// backup made as a hard link) from a copy, and is what the records of earlier versions hold.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvan {

struct FileIdentity {
    enum class State { None, Unreadable, File };
    State state = State::Unreadable;
    uint64_t inode = 0, size = 0;
    int64_t changed = 0;  // the last change of its bytes, nanoseconds since 1970 (0: not known)
    bool hasFirst = false;
    uint64_t first = 0;  // hash of its first block
    bool hasWhole = false;
    uint64_t whole = 0;  // hash of all its bytes
    // What records of earlier versions hold instead: the hash of the block at `at`.
    bool hasBlock = false;
    uint64_t at = 0, block = 0;

    bool none() const { return state == State::None; }
    bool file() const { return state == State::File; }
};

// The bytes of a file hashed whole: never, where it is small, or always.
enum class WholeHash { Never, Small, Always };

// The identity of the file at path now (State::None when nothing has the name, Unreadable when it
// cannot be opened or read, or is no regular file). Reads without waiting for a program that holds
// a lease on the file.
FileIdentity identify(const std::filesystem::path& path, WholeHash whole = WholeHash::Small);

// Whether seen (identify()'s answer for a file now, with the whole hash where recorded has one) is
// the file recorded describes, as the head of this file says.
bool matches(const FileIdentity& recorded, const FileIdentity& seen);
// The same, reading the file at path as far as recorded needs it.
bool holds(const std::filesystem::path& path, const FileIdentity& recorded);

// Whether two names are one file (the same inode on the same device) or two regular files with the
// same bytes. False when either cannot be read.
bool sameBytes(const std::filesystem::path& a, const std::filesystem::path& b);

// The fields an identity is written with in a record line: "-" (no file), "?" (could not be read),
// or "i=<inode>", "s=<size>", "t=<ns>", "h=<hash of the first block>" and, when known,
// "w=<hash of all bytes>" (hashes in hex).
std::vector<std::string> identityFields(const FileIdentity& id);
// An identity read back from such fields; nothing when they are not one.
std::optional<FileIdentity> identityFrom(const std::vector<std::string>& fields, size_t from);

// The identities the records of the previous version hold: a staged file's "<inode> <size> <hash
// of its first block>", and the main file's line "<device>, <inode>[, <size>, <at>, <hash>[, - |
// <old inode>, <old size>, <old hash>, <old first hash>]]" (its fields), which answers the staged
// main file and, where the line holds it, the file it replaced. An identity of a field that does
// not read is Unreadable; the main file's of a line that holds no more than the inode has only it.
FileIdentity legacyStagedIdentity(std::string_view field);
struct LegacyMain {
    bool inodeRead = false;  // the inode could be read
    FileIdentity staged;     // File with the inode, and with size and block where the line holds them
    bool described = false;  // size and block
    FileIdentity old;        // Unreadable when the line does not hold it
};
LegacyMain legacyMainIdentity(const std::vector<std::string>& fields);

}  // namespace korvan
