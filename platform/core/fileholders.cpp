#include "platform/core/fileholders.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/text.h"

namespace korvan {

namespace {

// The descriptors of this process open on the file (device and inode): none, one (its number in
// `one`), or several (or the table could not be read).
enum class OwnOpens { None, One, Several };

OwnOpens ownOpens(const struct stat& file, int& one) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return OwnOpens::Several;
    int found = 0;
    const int self = ::dirfd(dir);
    while (const struct dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long n = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || n == self) continue;
        struct stat st {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (::stat(link.c_str(), &st) != 0 || st.st_dev != file.st_dev || st.st_ino != file.st_ino) continue;
        if (++found == 1) one = int(n);
    }
    ::closedir(dir);
    return found == 0 ? OwnOpens::None : found == 1 ? OwnOpens::One : OwnOpens::Several;
}

// Whether a lock on the file conflicts with one by fd that is not ours: every lock of another
// process, and every open-file-description lock (they report no process) unless those cannot be
// told from our own. The system answers one conflicting lock of a range, not the first: around
// one of ours, the ranges before and after it are asked again.
bool lockedByOthers(int fd, bool ownDescriptionsUnknown) {
    struct Range {
        off_t from, length;  // length 0: to the end
    };
    std::vector<Range> ranges = {{0, 0}};
    for (int tries = 0; tries < 256 && !ranges.empty(); ++tries) {
        const Range r = ranges.back();
        ranges.pop_back();
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = r.from;
        fl.l_len = r.length;
        if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) {
            if (errno == EINTR) ranges.push_back(r);
            continue;  // otherwise nothing can be told through this descriptor
        }
        if (fl.l_type == F_UNLCK) continue;
        const bool ours = fl.l_pid == ::getpid() || (fl.l_pid == -1 && ownDescriptionsUnknown);
        if (!ours) return true;
        const off_t lockFrom = std::max(fl.l_start, r.from);
        if (lockFrom > r.from) ranges.push_back({r.from, lockFrom - r.from});
        if (fl.l_len == 0) continue;  // ours up to the end
        const off_t lockEnd = fl.l_start + fl.l_len;
        if (r.length == 0) ranges.push_back({lockEnd, 0});
        else if (lockEnd < r.from + r.length) ranges.push_back({lockEnd, r.from + r.length - lockEnd});
    }
    return false;
}

// Whether SIGURG may signal a broken lease: nothing in the process catches it (its default is to
// ignore it).
bool urgentSignalIgnored() {
    struct sigaction now {};
    if (::sigaction(SIGURG, nullptr, &now) != 0) return false;
    return !(now.sa_flags & SA_SIGINFO) && (now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN);
}

// The look through one descriptor of this process: the lease asked for over it, the locks read
// through it meanwhile, the lease given back.
FileUseLook lookThrough(int fd, bool ownDescriptionsUnknown, bool mayLease) {
    FileUseLook look;
    bool leased = false;
    int signal = -1;
    if (mayLease && urgentSignalIgnored() && (signal = ::fcntl(fd, F_GETSIG)) >= 0 &&
        ::fcntl(fd, F_SETSIG, SIGURG) == 0) {
        if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
            look.leaseAsked = leased = true;
        } else if (errno == EAGAIN) {
            look.leaseAsked = true;
            look.use = FileUse::Open;
        }
        // Otherwise (not the owner and no CAP_LEASE, no leases on this file system) the locks tell.
    }
    if (look.use == FileUse::Free && lockedByOthers(fd, ownDescriptionsUnknown)) look.use = FileUse::Locked;
    if (leased) {
        // Broken meanwhile: someone opened the file while it was held.
        if (::fcntl(fd, F_GETLEASE) != F_WRLCK && look.use == FileUse::Free) look.use = FileUse::Open;
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    }
    if (signal >= 0) ::fcntl(fd, F_SETSIG, signal);
    return look;
}

FileUseLook lookWithoutProcesses(const std::filesystem::path& file, const struct stat& st);

// The files (device and inode) the other processes of this user hold open, read from their
// descriptor tables (/proc/<pid>/fd) once, when first asked. The system shows a process the
// descriptor tables of its own user's processes only (root all of them), and not those of a
// process that changed its user without starting a program anew.
class UsersOpens {
public:
    bool holds(const struct stat& file) {
        if (!read_) collect();
        return std::binary_search(files_.begin(), files_.end(), std::make_pair(file.st_dev, file.st_ino));
    }

private:
    void collect() {
        read_ = true;
        DIR* proc = ::opendir("/proc");
        if (!proc) return;
        const std::string self = std::to_string(::getpid());
        const uid_t user = ::geteuid();
        while (const struct dirent* p = ::readdir(proc)) {
            const std::string pid = p->d_name;
            if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
            struct stat process {};
            const std::string base = "/proc/" + pid;
            if (::stat(base.c_str(), &process) != 0 || (user != 0 && process.st_uid != user)) continue;
            DIR* fds = ::opendir((base + "/fd").c_str());
            if (!fds) continue;  // not ours to see, or ended meanwhile
            while (const struct dirent* f = ::readdir(fds)) {
                if (f->d_name[0] == '.') continue;
                struct stat st {};
                if (::stat((base + "/fd/" + f->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    files_.emplace_back(st.st_dev, st.st_ino);
            }
            ::closedir(fds);
        }
        ::closedir(proc);
        std::sort(files_.begin(), files_.end());
    }
    bool read_ = false;
    std::vector<std::pair<dev_t, ino_t>> files_;
};

// The look at one file; where the lease could not be asked for (a user of the file's group who
// does not own it), an open by another process of this user is seen in its descriptor table.
FileUseLook lookAt(const std::filesystem::path& file, UsersOpens& users) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    FileUseLook look = lookWithoutProcesses(file, st);
    if (look.use == FileUse::Free && !look.leaseAsked && users.holds(st)) look.use = FileUse::Open;
    return look;
}

}  // namespace

FileUseLook lookAtFileUse(const std::filesystem::path& file) {
    UsersOpens users;
    return lookAt(file, users);
}

namespace {

FileUseLook lookWithoutProcesses(const std::filesystem::path& file, const struct stat& st) {
    int own = -1;
    const OwnOpens opens = ownOpens(st, own);
    if (opens == OwnOpens::One) {
        struct stat check {};
        if (::fstat(own, &check) == 0 && check.st_dev == st.st_dev && check.st_ino == st.st_ino)
            return lookThrough(own, false, true);
    }
    // An open of our own for the question; a lease another program holds on the file makes it
    // fail at once rather than wait for that program. Its close would drop process locks this
    // process held on the file through another open: the program takes none (its locks belong to
    // their opens, F_OFD_SETLK).
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        FileUseLook look;
        if (errno == EWOULDBLOCK) look.use = FileUse::Open;
        return look;  // a file this process may not read: nothing can be told
    }
    const FileUseLook look = lookThrough(fd, opens != OwnOpens::None, opens == OwnOpens::None);
    ::close(fd);
    return look;
}

}  // namespace

bool patiently(const std::function<bool()>& attempt) {
    if (attempt()) return true;
    const auto until = std::chrono::steady_clock::now() + kHoldPatience;
    for (std::chrono::microseconds pause{1000};; pause = std::min(pause * 2, std::chrono::microseconds{50000})) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(pause);
        if (attempt()) return true;
    }
}

Status refuseHeldFiles(const std::vector<std::filesystem::path>& files) {
    UsersOpens users;  // read once for all the files, and afresh for a file seen in use
    for (const std::filesystem::path& file : files) {
        if (lookAt(file, users).use == FileUse::Free) continue;
        if (patiently([&file] { return lookAtFileUse(file).use == FileUse::Free; })) continue;
        return Status::error(Status::Code::InUse,
                             cp(u8"Die Datei ") + utf8ToCp850(file.u8string()) +
                                 cp(u8" kann nicht ersetzt werden (sie wird von einer anderen Station oder einem "
                                    u8"anderen Programm benutzt)"));
    }
    return Status::okay();
}

}  // namespace korvan
