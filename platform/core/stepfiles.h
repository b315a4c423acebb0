#pragma once
// The acts of a whole step (filestep.h) and of its settling (stepsettling.h) on files, folders and
// the step's record: each asks the test hook first (stephook.h), so that a test can kill or fail
// the program before any of them. Used by those two modules only.

#include <filesystem>
#include <string>
#include <vector>

namespace korvan::stepfiles {

// Flushes a folder's names to the disk (after the hook's Flush); false with errno.
bool flushFolderNow(const std::filesystem::path& folder);
// Each folder once, in the order first named, every one of them also after a failure; false with
// errno and the first folder that could not be flushed in failed (when given). A folder of removed
// (folders just removed) that is no longer there is left out: its removal is flushed in the folder
// it was in.
bool flushFolders(const std::vector<std::filesystem::path>& folders, std::filesystem::path* failed = nullptr,
                  const std::vector<std::filesystem::path>& removed = {});
// A rename that replaces what has the name to (after the hook's Rename with to); false with errno.
bool renameOver(const std::filesystem::path& from, const std::filesystem::path& to);
// A rename onto a name nothing has, which never replaces a file; false with errno (EEXIST when
// something has it). Where the file system refuses rename flags (EINVAL, as network file systems
// may), a second name is made with link(), which never replaces a file either, and the first name
// is removed: a kill in between leaves the file under both names (the same inode).
bool renameBeside(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file (after the hook's Remove); false with errno when it is there and stays.
bool unlinkFile(const std::filesystem::path& file);
// What the writer of a temporary made beside it under the temporary's name and a suffix (its own
// temporary, a record journal), also hidden (a dot in front); false with errno when one stays.
bool removeBeside(const std::filesystem::path& temporary);
// A temporary with what its writer made beside it; false with errno when one of them stays.
bool removeTemporary(const std::filesystem::path& temporary);
// The folders a step made, the deepest (last named) first, removed where nothing else is in them.
void removeFolders(const std::vector<std::filesystem::path>& folders);

// The record's file: locked whole (a settling never takes the record of a step that lives), one
// line appended (flushed with the hook's Line first when flush), read whole.
bool lockWhole(int fd);
bool appendLine(int fd, const std::string& lines, bool flush, const std::filesystem::path& record);
bool readAll(int fd, std::string& out);
// The head's length field (at) rewritten for a record of size bytes, once its lines are on the disk,
// and flushed in turn (so that the head never says more than the disk holds); false with errno.
bool noteLength(int fd, uint64_t size, size_t at);

}  // namespace korvan::stepfiles
