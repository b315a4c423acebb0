#pragma once
// The rights of a file that a step replaces by a new one, handed on to the new file: the old file's
// mode, its group and its owner, its ACL and its other extended attributes. A file made by the
// process belongs to the user who runs it, with that user's group and umask; renamed into place as
// it is, it would take write access away from the other users of a shop's folder.
//
// What a process may hand on: the mode, the ACL and the user's own attributes always (the new file
// is its own); the group where the process belongs to it (or is root); the owner only as root.
// Where the old owner or group would lose access that way (the file belongs to another user, or
// to a group the process is not in, and no other way of the new file's rights gives them what
// they had), the step is refused before it begins: checkRightsCanFollow. File systems that show
// every file with the owner and mode of their mount options (FAT, exFAT, NTFS, SMB shares, FUSE)
// give a new file the same: nothing is lost there, and nothing refused.

#include <filesystem>

#include "platform/core/status.h"

namespace korvan {

// Whether a file made by this process in place of `file` can carry its rights so that its owner
// and its group keep the access they have. Ok when the file is missing (or no regular file);
// otherwise Status::Code::Failed, "Die Datei <file> kann nicht ersetzt werden (ihr Besitzer
// verlöre ...)" or "(ihre Gruppe verlöre ...)".
Status checkRightsCanFollow(const std::filesystem::path& file);

// Gives `fresh` (a file this process made, not yet in place) the rights of `from`: owner and group
// where the process may set them, then the extended attributes (the ACL among them; an ACL the new
// file took from its folder's default and `from` lacks goes), then the mode. Nothing is done when
// `from` or `fresh` is missing, and to a `fresh` that has other names (a hard link of another
// file keeps that file's rights) or that is not this process's own. Failed when the mode or the
// ACL could not be set; attributes the file system does not have (ENOTSUP) are skipped.
Status takeOverRights(const std::filesystem::path& from, const std::filesystem::path& fresh);

}  // namespace korvan
