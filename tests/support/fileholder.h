#pragma once
// Another program that holds a file: a child process that opens it (and locks it, the ways the
// stations and foreign programs do) and keeps it until the test lets it go; then it writes into
// what it held, as that program would, and ends. Header only and window-free.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace korvan::testsupport {

inline constexpr off_t kLockBase = 1000000000;
inline constexpr off_t kOpenByte = 0x7FFFFFFF;

// How another program holds a file.
enum class Hold {
    OpenNoLock,         // open for reading and writing, no lock at all
    OpenReadOnly,       // open for reading only
    RecordLock,         // a process lock on record 1 (10^9 + 1), as a foreign program takes it
    StationRecord,      // an open-file lock on record 7, as another station of ours holds it
    HeaderLock,         // the header lock (10^9)
    FileLock,           // the file lock (10^9 + 1 .. + 10^9)
    OpenByteShared,     // the open byte read-locked: a shared open of the table engine
    OpenByteExclusive,  // the open byte write-locked: an exclusive open of the table engine
    WriteLease,         // open for reading with a write lease (as a file server's oplock): another open waits
};

inline const char* nameOf(Hold h) {
    switch (h) {
    case Hold::OpenNoLock: return "open r+b without lock";
    case Hold::OpenReadOnly: return "open for reading";
    case Hold::RecordLock: return "process lock on a record";
    case Hold::StationRecord: return "station's record lock";
    case Hold::HeaderLock: return "header lock";
    case Hold::FileLock: return "file lock";
    case Hold::OpenByteShared: return "open byte";
    case Hold::OpenByteExclusive: return "exclusive open byte";
    case Hold::WriteLease: return "write lease";
    }
    return "?";
}

inline bool lockIn(int fd, Hold h) {
    struct flock fl {};
    fl.l_whence = SEEK_SET;
    fl.l_type = F_WRLCK;
    int cmd = F_OFD_SETLK;
    switch (h) {
    case Hold::OpenNoLock:
    case Hold::OpenReadOnly: return true;
    case Hold::WriteLease:
        // The lease is broken with SIGIO, which would end the holder.
        ::signal(SIGIO, SIG_IGN);
        return ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    case Hold::RecordLock:
        fl.l_start = kLockBase + 1;
        fl.l_len = 1;
        cmd = F_SETLK;
        break;
    case Hold::StationRecord:
        fl.l_start = kLockBase + 7;
        fl.l_len = 1;
        break;
    case Hold::HeaderLock:
        fl.l_start = kLockBase;
        fl.l_len = 1;
        break;
    case Hold::FileLock:
        fl.l_start = kLockBase + 1;
        fl.l_len = kLockBase;
        break;
    case Hold::OpenByteShared:
    case Hold::OpenByteExclusive:
        fl.l_type = h == Hold::OpenByteShared ? F_RDLCK : F_WRLCK;
        fl.l_start = kOpenByte;
        fl.l_len = 1;
        break;
    }
    return ::fcntl(fd, cmd, &fl) == 0;
}

// Another process holding a file until it is let go; then it writes into what it holds (as the
// program that held it would; unless it was opened for reading or the test asks for no write)
// and ends.
class Holder {
public:
    enum class LetGo { Writes, WritesNothing };

    Holder(const std::filesystem::path& file, Hold how, LetGo letGo = LetGo::Writes) {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            const int fd =
                ::open(file.c_str(), how == Hold::OpenReadOnly || how == Hold::WriteLease ? O_RDONLY : O_RDWR);
            const char ok = fd >= 0 && lockIn(fd, how) ? 'y' : 'n';
            if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
            char c;
            while (::read(go[0], &c, 1) > 0) {
            }
            if (how != Hold::OpenReadOnly && how != Hold::WriteLease && letGo == LetGo::Writes &&
                ::pwrite(fd, "late", 4, 0) != 4)
                ::_exit(3);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        go_ = go[1];
        char c = 'n';
        held_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
        ::close(ready[0]);
    }
    ~Holder() { release(); }
    bool held() const { return held_; }
    void release() {
        if (go_ >= 0) ::close(go_);
        go_ = -1;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Ends the holder at once, as a program that is killed: it writes nothing.
    void kill() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        release();
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool held_ = false;
};

}  // namespace korvan::testsupport
