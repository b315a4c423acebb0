#pragma once
// Whether another program uses a file that a step is about to replace by a rename. A program that
// holds the old file open goes on writing into it after the swap, and its writes are lost; so a
// step asks first, and is refused while anyone else is seen using one of its files.
//
// What the system lets a process see of the others:
//   - byte-range locks (fcntl, both kinds: the stations' and our own open-file-description locks
//     and classic process locks), anywhere in the file: the open byte (0x7FFFFFFF), the header
//     and index lock (10^9), the record and file locks (10^9 + n), the writer slots below the open
//     byte and the record journal's writing bytes beyond 2^32, and whatever else another program
//     locks;
//   - any other open of the file at all, locked or not, through a write lease (F_SETLEASE): it is
//     granted only while no other open of the file exists. It needs the file's owner or CAP_LEASE,
//     and a file system that has leases; where it cannot be asked for, the locks alone tell.
//
// The program's own opens of the file (a step may hold the old file open until the new one has
// taken its place, so that no station opens it in between) are told apart through the process's
// descriptor table (/proc/self/fd): with one open of our own, the locks are read and the lease is
// asked for through that very open (they never count their own descriptor); with none, through an
// open made for the question. With two or more of our own, or where the descriptor table cannot be
// read, neither the lease nor the open-file locks can tell ours from another's; then only the
// classic locks of another process tell.
//
// The lease is held only for the question and given back at once, before the swap: an open that
// begins while it is held waits for it and then opens the old file all the same, so holding it
// across the rename would only hold up other programs, not keep them from the old file. A lease
// broken while it was held (someone opened the file in that moment) counts as a holder. The
// breaking is signalled with SIGURG, which the program ignores (the lease is not asked for where
// something catches that signal); the default SIGIO would end the process.

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/core/status.h"

namespace korvan {

// What one look at a file found.
enum class FileUse {
    Free,    // nobody else holds a lock on it, and the lease (where it could be asked for) saw no open
    Locked,  // another open or process holds a lock on it
    Open,    // another open of the file exists (the lease was refused or broken)
};

// How far the look could see: whether the lease was asked for (false: the locks alone told).
struct FileUseLook {
    FileUse use = FileUse::Free;
    bool leaseAsked = false;
};

// Looks at one file (a missing file is Free).
FileUseLook lookAtFileUse(const std::filesystem::path& file);

// Another program's hold on a file ends on its own time: a station lets go a moment later, and a
// process that was just killed keeps its locks for a moment after it has gone (the system releases
// them on its own time, up to about 0.1 s seen). So a look or a lock that finds the file held is
// tried again, with pauses growing from 1 to 50 ms, for up to kHoldPatience before anyone is told
// that the file is in use.
constexpr std::chrono::milliseconds kHoldPatience{2000};
// Calls attempt until it answers true or kHoldPatience has passed; answers its last answer. errno
// is the last attempt's.
bool patiently(const std::function<bool()>& attempt);

// Ok when nobody else is seen using any of the files (missing ones are skipped; a file seen in use
// is looked at again patiently); otherwise
// Status::Code::InUse with the text "Die Datei <file> kann nicht ersetzt werden (sie wird von einer
// anderen Station oder einem anderen Programm benutzt)" for the first one in use.
Status refuseHeldFiles(const std::vector<std::filesystem::path>& files);

}  // namespace korvan
