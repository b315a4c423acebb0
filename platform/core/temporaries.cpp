#include "platform/core/temporaries.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/fileholders.h"
#include "platform/core/filerights.h"
#include "platform/core/stephook.h"

namespace korvan {

namespace fs = std::filesystem;

namespace {

// The byte a "w" temporary's writer holds locked: far beyond any data, and beyond every byte the
// stations lock in a table (the record journal's writing bytes begin at 2^32).
constexpr off_t kWriterByte = off_t(1) << 62;
constexpr size_t kTagLength = 1 + 3 * 8;

uint32_t fnv(uint32_t h, std::string_view text) {
    for (const char c : text) {
        h ^= uint8_t(c);
        h *= 16777619u;
    }
    return h;
}

std::string firstLine(const char* file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

bool isHex(std::string_view s) {
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool isDigits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool isEnding(std::string_view s) {
    if (s.empty() || s.size() > 4) return false;
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

// A process number written in decimal digits; false when no process can have it (too large).
bool processNumber(std::string_view digits, pid_t& pid) {
    long n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc{} || end != digits.data() + digits.size() || n > long(INT32_MAX)) return false;
    pid = pid_t(n);
    return true;
}

uint32_t hexValue(std::string_view s) {
    uint32_t v = 0;
    for (const char c : s) v = v * 16 + uint32_t(c <= '9' ? c - '0' : c - 'a' + 10);
    return v;
}

std::string tag(TemporaryKind kind, uint32_t station, uint32_t writer, uint32_t unique) {
    char buf[kTagLength + 1];
    std::snprintf(buf, sizeof buf, "%c%08x%08x%08x", kind == TemporaryKind::Held ? 'w' : 'n', station, writer, unique);
    return buf;
}

uint32_t randomUnique() {
    static thread_local std::mt19937 rng{std::random_device{}()};
    return uint32_t(rng());
}

bool lockByte(int fd, short type, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kWriterByte;
    fl.l_len = 1;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// When the process with this number began (seconds since the epoch); false when that cannot be
// read.
// The record's first line shows the process's name in brackets, as the process gave it: a name
// with a line end in it cuts the line short, and then the fields behind the name are not there.
bool processBegan(pid_t pid, double& began) {
    const std::string stat = firstLine(("/proc/" + std::to_string(pid) + "/stat").c_str());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size()) return false;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i != 22) continue;
        const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), ticks);
        if (ec != std::errc{} || end != field.data() + field.size()) return false;
    }
    if (ticks == 0) return false;
    std::ifstream in("/proc/stat");
    std::string key;
    unsigned long long boot = 0;
    while (in >> key) {
        if (key == "btime") {
            in >> boot;
            break;
        }
        std::getline(in, key);
    }
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (boot == 0 || hz <= 0) return false;
    began = double(boot) + double(ticks) / double(hz);
    return true;
}

// Whether the process that wrote a file may still live: a process of that number runs, and it
// began before the file's last change (a later one only took the number over). In doubt, yes.
bool writerMayLive(pid_t pid, const struct stat& file) {
    if (pid <= 0) return false;
    if (pid == ::getpid()) return true;
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    double began = 0;
    if (!processBegan(pid, began)) return true;
    // A second's slack for the clocks' grain.
    return began <= double(file.st_ctim.tv_sec) + 1.0;
}

// Whether anyone holds a lock on the file (a "w" writer, or whatever else locks it); true in doubt.
bool lockedByAnyone(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;
    return fl.l_type != F_UNLCK;
}

}  // namespace

fs::path folderOf(const fs::path& file) {
    fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

bool present(const fs::path& name) {
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0;
}

namespace {

bool flushOpened(const fs::path& name, int flags) {
    const int fd = ::open(name.c_str(), flags | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

}  // namespace

bool flushFolder(const fs::path& folder) { return flushOpened(folder, O_DIRECTORY); }

bool flushFile(const fs::path& file) { return flushOpened(file, 0); }

uint32_t thisStation() {
    static const uint32_t station = [] {
        uint32_t h = 2166136261u;
        std::string machine = firstLine("/etc/machine-id");
        if (machine.empty()) machine = firstLine("/var/lib/dbus/machine-id");
        h = fnv(h, machine);
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0) h = fnv(fnv(h, "/"), host);
        char ns[128] = {};
        if (::readlink("/proc/self/ns/pid", ns, sizeof ns - 1) > 0) h = fnv(fnv(h, "/"), ns);
        return h;
    }();
    return station;
}

fs::path temporaryBeside(const fs::path& target, TemporaryKind kind, uint32_t unique, std::string_view ending) {
    fs::path p = target;
    p += "." + tag(kind, thisStation(), uint32_t(::getpid()), unique) + "." + std::string(ending);
    return p;
}

fs::path temporaryBeside(const fs::path& target, TemporaryKind kind, std::string_view ending, bool hidden) {
    for (;;) {
        fs::path p = temporaryBeside(target, kind, randomUnique(), ending);
        if (hidden) p = p.parent_path() / ("." + p.filename().string());
        if (!present(p)) return p;
    }
}

std::optional<TemporaryName> readTemporaryName(std::string_view name) {
    TemporaryName t;
    // "<file>.<tag>.<ending>"
    if (const size_t last = name.rfind('.'); last != std::string_view::npos && last > kTagLength + 1) {
        const std::string_view ending = name.substr(last + 1), tagText = name.substr(last - kTagLength, kTagLength);
        if (isEnding(ending) && name[last - kTagLength - 1] == '.' && (tagText[0] == 'w' || tagText[0] == 'n') &&
            isHex(tagText.substr(1))) {
            t.scheme = TemporaryName::Scheme::Current;
            t.standsFor = std::string(name.substr(0, last - kTagLength - 1));
            if (t.standsFor.size() > 1 && t.standsFor[0] == '.') t.standsFor.erase(0, 1);
            t.kind = tagText[0] == 'w' ? TemporaryKind::Held : TemporaryKind::Named;
            t.station = hexValue(tagText.substr(1, 8));
            t.writer = pid_t(hexValue(tagText.substr(9, 8)));
            t.unique = hexValue(tagText.substr(17, 8));
            t.ending = std::string(ending);
            return t;
        }
    }
    // "<file>.<16 hex digits>.tmp"
    constexpr std::string_view kTmp = ".tmp";
    if (name.size() >= 1 + 1 + 16 + kTmp.size() && name.ends_with(kTmp)) {
        const size_t dot = name.size() - kTmp.size() - 16 - 1;
        if (name[dot] == '.' && isHex(name.substr(dot + 1, 16))) {
            t.scheme = TemporaryName::Scheme::EarlierHex;
            t.standsFor = std::string(name.substr(0, dot));
            t.ending = "tmp";
            return t;
        }
    }
    // "<file>.tmp<process>"
    if (const size_t at = name.rfind(kTmp); at != std::string_view::npos && at > 0 &&
                                            isDigits(name.substr(at + kTmp.size())) &&
                                            processNumber(name.substr(at + kTmp.size()), t.writer)) {
        t.scheme = TemporaryName::Scheme::EarlierEngine;
        t.standsFor = std::string(name.substr(0, at));
        t.ending = "tmp";
        return t;
    }
    // "~<process>_<file>"
    if (name.starts_with("~")) {
        const size_t under = name.find('_');
        if (under != std::string_view::npos && under + 1 < name.size() && isDigits(name.substr(1, under - 1)) &&
            under < 12 && processNumber(name.substr(1, under - 1), t.writer)) {
            t.scheme = TemporaryName::Scheme::EarlierCopy;
            t.standsFor = std::string(name.substr(under + 1));
            return t;
        }
    }
    return std::nullopt;
}

// --- the held temporary -----------------------------------------------------------------------

HeldTemporary::HeldTemporary(HeldTemporary&& other) noexcept
    : fd_(other.fd_), lock_(other.lock_), flushed_(other.flushed_), path_(std::move(other.path_)) {
    other.fd_ = other.lock_ = -1;
    other.flushed_ = false;
    other.path_.clear();
}

HeldTemporary& HeldTemporary::operator=(HeldTemporary&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = other.fd_;
        lock_ = other.lock_;
        flushed_ = other.flushed_;
        path_ = std::move(other.path_);
        other.fd_ = other.lock_ = -1;
        other.flushed_ = false;
        other.path_.clear();
    }
    return *this;
}

HeldTemporary::~HeldTemporary() { discard(); }

HeldTemporary HeldTemporary::beside(const fs::path& target, Status& status, mode_t mode, bool hidden) {
    HeldTemporary t;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path path = temporaryBeside(target, TemporaryKind::Held, "tmp", hidden);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            status = fileFailure(target, errno, gen::Write, "CREATE");
            return t;
        }
        // The lock waits for a start that looks at the file in this moment; a file system without
        // locks has none (its starts cannot look either, and keep the file).
        lockByte(fd, F_WRLCK, true);
        struct stat mine {
        }, named{};
        if (::fstat(fd, &mine) != 0 || ::stat(path.c_str(), &named) != 0 || mine.st_ino != named.st_ino ||
            mine.st_dev != named.st_dev) {
            // A start cleared the name before the lock was taken: a new name.
            ::close(fd);
            continue;
        }
        // A second descriptor of the same open holds the lock once the first is closed.
        const int lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (lock < 0) {
            status = fileFailure(target, errno, gen::Write, "CREATE");
            ::close(fd);
            ::unlink(path.c_str());
            return t;
        }
        t.fd_ = fd;
        t.lock_ = lock;
        t.path_ = path;
        status = Status::okay();
        return t;
    }
    status = fileFailure(target, EEXIST, gen::Write, "CREATE");
    return t;
}

Status HeldTemporary::finish(bool durable, const fs::path& target) {
    if (fd_ < 0) return Status::okay();
    Status s;
    if (durable) {
        int err = stepActAnswer(StepAct::Flush, path_);
        if (err == 0 && ::fsync(fd_) != 0) err = errno;
        if (err != 0) s = fileFailure(target, err, gen::Write, "WRITE");
        else flushed_ = true;
    }
    if (::close(fd_) != 0 && s) s = fileFailure(target, errno, gen::Write, "WRITE");
    fd_ = -1;
    return s;
}

namespace {

// The one rename of replaceFile (see temporaries.h). dataFlushed: the new file's data is on the
// disk already (its writer flushed it); rightsChecked: checkRightsCanFollow said yes before the
// file was made.
Status putInPlace(const fs::path& made, const fs::path& target, const ReplaceRules& rules, bool dataFlushed,
                  bool rightsChecked) {
    if (rules.asStep && !rightsChecked) {
        if (Status s = checkRightsCanFollow(target); !s) return s;
    }
    // The data first: a name that replaces another file's never stands for a file the disk does
    // not hold whole yet.
    if (rules.flush != ReplaceRules::Flush::None && !dataFlushed) {
        int err = stepActAnswer(StepAct::Flush, made);
        if (err == 0 && !flushFile(made)) err = errno;
        if (err != 0) return fileFailure(target, err, gen::Write, "WRITE");
    }
    if (rules.asStep) {
        if (Status s = takeOverRights(target, made); !s) return s;
        // Nobody else may hold the file: its later writes would go to the old one.
        if (Status s = refuseHeldFiles({target}); !s) return s;
    } else if (rules.keepMode) {
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0) ::chmod(made.c_str(), st.st_mode & 07777);
    }
    int err = stepActAnswer(StepAct::Rename, target);
    if (err == 0 && ::rename(made.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) return fileFailure(target, err, gen::Write, "RENAME");
    // Then the folder, so that the new name is on the disk before anyone is told it is there.
    if (rules.flush == ReplaceRules::Flush::Durable) {
        const fs::path folder = folderOf(target);
        if (stepActAnswer(StepAct::Flush, folder) == 0) flushFolder(folder);
    }
    return Status::okay();
}

}  // namespace

Status HeldTemporary::replace(const fs::path& target, const ReplaceRules& rules) {
    return replaceChecked(target, rules, false);
}

Status HeldTemporary::replace(const fs::path& target, bool durable) {
    // The data as finish() left it; nothing taken over from target.
    ReplaceRules rules{.flush = durable ? ReplaceRules::Flush::Durable : ReplaceRules::Flush::None, .keepMode = false};
    const bool flushed = flushed_;
    flushed_ = true;
    Status s = replaceChecked(target, rules, false);
    flushed_ = flushed;
    return s;
}

Status HeldTemporary::replaceChecked(const fs::path& target, const ReplaceRules& rules, bool rightsChecked) {
    if (Status s = putInPlace(path_, target, rules, flushed_, rightsChecked); !s) {
        discard();
        return s;
    }
    path_.clear();
    flushed_ = false;
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
    return Status::okay();
}

void HeldTemporary::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty() && stepActAnswer(StepAct::Remove, path_) == 0) ::unlink(path_.c_str());
    path_.clear();
    flushed_ = false;
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
}

// --- one file replaced ---------------------------------------------------------------------------

Status replaceFile(const fs::path& made, const fs::path& target, const ReplaceRules& rules) {
    return putInPlace(made, target, rules, false, false);
}

Status replaceFileWhole(const fs::path& target, const std::function<Status(int fd, const fs::path& temporary)>& write,
                        const ReplaceRules& rules) {
    if (rules.asStep) {
        if (Status s = checkRightsCanFollow(target); !s) return s;
    }
    Status made;
    HeldTemporary t = HeldTemporary::beside(target, made, rules.mode, rules.hidden);
    if (!made) return made;
    if (Status s = write(t.fd(), t.path()); !s) return s;
    if (Status s = t.finish(rules.flush != ReplaceRules::Flush::None, target); !s) return s;
    return t.replaceChecked(target, rules, true);
}

Status replaceFileWhole(const fs::path& target, const std::function<Status(int fd)>& write, const ReplaceRules& rules) {
    return replaceFileWhole(
        target, [&write](int fd, const fs::path&) { return write(fd); }, rules);
}

Status writeAllTo(int fd, std::string_view bytes, const fs::path& target) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fileFailure(target, n < 0 ? errno : ENOSPC, gen::Write, "WRITE");
        bytes.remove_prefix(size_t(n));
    }
    return Status::okay();
}

// --- what a start clears ---------------------------------------------------------------------------

ClearedTemporaries clearLeftTemporaries(const fs::path& folder, bool ownFolder) {
    ClearedTemporaries cleared;
    const fs::path where = folder.empty() ? fs::path(".") : folder;
    std::error_code ec;
    for (fs::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path file = it->path();
        const std::optional<TemporaryName> name = readTemporaryName(file.filename().string());
        if (!name) continue;
        if (name->scheme != TemporaryName::Scheme::Current && !ownFolder) continue;
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Looked at through an open of its own, which also holds it while it goes: a "w" writer that
        // made it in this moment waits for that and then makes a new one.
        const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            cleared.kept.push_back(file);
            continue;
        }
        bool gone = false;
        if (name->scheme == TemporaryName::Scheme::Current && name->kind == TemporaryKind::Held) {
            gone = lockByte(fd, F_RDLCK, false) && !lockedByAnyone(fd);
        } else if (!lockedByAnyone(fd)) {
            if (name->scheme == TemporaryName::Scheme::EarlierHex) gone = true;
            else if (name->scheme == TemporaryName::Scheme::Current && name->station != thisStation()) gone = false;
            else gone = !writerMayLive(name->writer, st);
        }
        if (gone && stepActAnswer(StepAct::Remove, file) == 0 && ::unlink(file.c_str()) == 0)
            cleared.removed.push_back(file);
        else cleared.kept.push_back(file);
        ::close(fd);
    }
    if (!cleared.removed.empty()) flushFolder(where);
    return cleared;
}

}  // namespace korvan
