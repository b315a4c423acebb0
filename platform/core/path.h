#pragma once
// Files and folders. The program's paths may be written the Windows way ("C:\KORVAN\DATEN\"); the
// host path uses "/" and finds existing components whatever their letter case.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/status.h"

namespace korvan {

namespace fs = std::filesystem;

// Program paths and file names here are UTF-8 text (std::u8string); a setting or a record field
// holding one is code page 850 and is turned into UTF-8 (cp850ToUtf8) before it comes here, so
// that a folder named with umlauts is found. Passing Bytes does not compile.

// Turns a program path (UTF-8) into a host path: "\" becomes "/", a drive letter is mapped
// ("C:" is the root; other letters through setDriveMount, the root when none is set), and each
// component that exists is matched without regard to case and to the Unicode normal form (a name
// written composed finds a file whose name the disk holds decomposed, as a Mac copies it, and the
// other way round); the host path has the component as the disk spells it. Missing components keep the spelling
// given; trailing blanks (padded settings) are dropped and a trailing separator stays. A relative
// path is taken from the current folder and stays relative.
fs::path hostPath(std::u8string_view programPath);
void setDriveMount(char letter, const fs::path& mountPoint);

// A file in a folder named by a setting or a record field (code page 850, written either way, padded
// or not, with or without a separator at its end): the one way the program joins a folder and a name
// in it ("INVSAVE\INVENTSS.DBF" names a file in a subfolder). The answer is the host path, which is
// what is opened; filePathText gives the same path as the text a message shows, so that a user who
// copies it from a message finds the file. The setting itself keeps what was typed.
fs::path filePath(std::string_view folderCp850, std::string_view nameCp850);
Bytes filePathText(std::string_view folderCp850, std::string_view nameCp850);
// A host path as a message shows it, in code page 850 (a sign that code page lacks becomes "?").
Bytes pathText(const fs::path& host);

// Reduces outside data (an article number, a picture name) to a plain base name: no separators,
// no "..", no drive. Empty when nothing usable is left. Only ASCII signs are looked at, so it works
// the same on UTF-8 text and on code page 850 text (a record's picture name), and gives back the
// kind of text it was given.
std::u8string safeBaseName(std::u8string_view name);
std::string safeBaseName(std::string_view cp850Name);

// Whether a name (trailing blanks ignored) is a file name of its own as it stands, that is
// safeBaseName leaves it as it is: not empty, no "/", "\", ":" or NUL, no leading blank, not "."
// or "..". A name that is not would be cut, and two names could then lead to one file ("AB/12" and
// "12"); where a name must stay the name of one thing (an article's picture) it is refused instead.
bool isPlainFileName(std::string_view name);

// The composed form (NFC) of a UTF-8 name; a name that is not UTF-8 comes back as it is.
std::u8string composedName(std::u8string_view name);

// Wildcard match ("*", "?" for exactly one character) without regard to case and normal form, as
// the program's file masks; "NAME.*" also matches a name without extension, so "*.*" matches every
// name.
bool wildcardMatch(std::u8string_view mask, std::u8string_view name);

// Files (and, when asked, folders) in a folder whose names match a mask, sorted without case and
// normal form; the names are given as the disk has them. The mask may hold several masks
// separated by blanks or ";" ("*.JPG *.JPEG *.BMP").
std::vector<std::u8string> listFolder(const fs::path& folder, std::u8string_view mask, bool includeFolders = false);
// Whether a file matching a path with a wildcard mask in its last component exists.
bool fileExists(std::u8string_view programPath);
bool folderExists(std::u8string_view programPath);

// Replaces a file as a whole (writeFileWhole), throwing std::system_error on failure (the target
// is then unchanged).
void atomicWriteFile(const fs::path& target, std::string_view content, bool durable = true);
// The copy of a whole file, the one way the program copies one. progress, when given, gets the bytes
// copied so far and the file's size after every block; the kernel copies (copy_file_range) where it
// can, the rest goes by reads and writes. How the copy reaches the disk:
//  - AtCommit: `to` is a file made here that nothing holds yet (a name a step gave out; a name
//    already taken is refused and its file kept); nothing is flushed or renamed, that is the step's.
//  - Along: the same, each block handed to the disk as it is written, so that the step's flush has
//    less to wait for.
//  - Whole: the copy is made beside `to` under a temporary name, flushed and renamed over it, so
//    `to` is the file it was or the whole copy.
// The copy takes the source's permissions. Not ok with the file and the reason, as the table engine
// tells its own (Status::of): a failure to open, stat or read `from`, or a file that ends before
// its size, names `from` (reading is set then); one to make, write, flush or rename the copy names
// `to`. A failed copy leaves nothing of itself. copied counts the bytes copied, also before a
// failure.
using CopyProgress = std::function<void(uint64_t copied, uint64_t size)>;
enum class CopyFlush { AtCommit, Along, Whole };
struct FileCopy {
    Status status;
    uint64_t copied = 0;
    bool reading = false;
    explicit operator bool() const { return status.ok(); }
};
FileCopy copyFile(const fs::path& from, const fs::path& to, const CopyProgress& progress = {},
                  CopyFlush flush = CopyFlush::AtCommit);

std::string readWholeFile(const fs::path& file);  // throws std::system_error

// The same steps for file work that answers a Status, throwing nothing: Ok, or the file the step
// names (the target) and the system's reason in German, "<file>: <reason>" (fileFailure: NotFound
// for a missing file or folder, InUse for a busy one, Failed otherwise). Its failure record holds
// the system's error number (osCode) and that file's name. writeFileWhole replaces the file whole
// (replaceFileWhole, temporaries.h: a temporary beside it, flushed, renamed over it, the folder
// flushed; it keeps the old file's mode). Without `durable` nothing is flushed: a reader still sees
// the old or the new file whole, but a power cut may take the replacement back (or, on some file
// systems, leave the file empty). A file made under a temporary name takes another's place through
// replaceFile (temporaries.h).
Status writeFileWhole(const fs::path& target, std::string_view content, bool durable = true);
struct FileContents {
    std::string bytes;
    Status status;
};
FileContents readFileWhole(const fs::path& file);

}  // namespace korvan
