#include "platform/core/filestep.h"

// The record: one line per fact, appended before the fact can matter, so that the record of a
// killed step never names less than the files hold. The lines reach the disk with the line W, which
// is flushed before anything the record names is moved: a power cut before it may leave
// temporaries behind that lost lines named, never a file moved that the record does not name. A
// line counts only with its end; a last line without one was cut off while it was written, and
// what it would have named was never made.
//   K1 <kind>                the head, written by begin()
//   S <target> TAB <temp>    a staged file (the first one is the main file)
//   I <target> TAB <temp>    a staged index
//   T TAB <temp>             a scratch file
//   R <file> TAB <aside>     a file set aside in the swap (a retired file, the old file of an index)
//   D <folder> TAB           a folder the step made (written before it is made)
//   J <temp> TAB <inode> <size> <hash>
//                            the identity of a staged file's temporary other than the main one,
//                            written before M: its inode, its size and the hash of its first block
//   M <device> TAB <inode> TAB <size> TAB <at> TAB <hash> TAB <old inode> TAB <old size> TAB <old hash>
//     TAB <old first hash>   the identity of the main file's temporary, written together with W:
//                            its inode, its size, and a hash (64-bit FNV-1a, hex) of its block of
//                            4096 bytes at offset <at>, the first block where it differs from the
//                            file it replaces (0 when there is none or they are alike); then the
//                            same of the file it replaces (its hash of the block at <at>, and of
//                            its first block), or "-" when there is none
//   W                        the swap began: every temporary is complete and on the disk
//   E                        the step is in effect: the main file is in place (flushed)
//   U                        the step undoes itself (flushed before anything is moved back or
//                            removed)
// E and U are also the settling's decision, written (flushed) before it acts; the first of them
// counts. The settling's third decision, written the same way:
//   B <temp> TAB <name>      the copy of the old file that the settling keeps under <name>
//   X                        the file at the main file's place is neither the old nor the new one
// and after it has acted, before the record waits to be told:
//   F <target> TAB           a staged file that is not at its place
// Paths are written with "%", TAB and the line end escaped as %25, %09 and %0A. A record of an
// older version has the same lines without J, M, E and U, or an M line with the inode alone, or
// without the old file's identity.

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/fileholders.h"
#include "platform/core/filenaming.h"
#include "platform/core/filerights.h"
#include "platform/core/statecheck.h"
#include "platform/core/temporaries.h"
#include "platform/core/text.h"

// The rules that tie a step's state to its record, checked after each change (the entries check
// them with the other rules).
#if KORVAN_STATE_CHECKS
#define KORVAN_CHECK_RECORD(what) checkRecord(what)
#else
#define KORVAN_CHECK_RECORD(what) ((void)0)
#endif

namespace korvan {

namespace {

// The test hook's answer for an act (stephook.h): 0 to go on, else the error number it fails with.
int act(StepAct what, const fs::path& file) { return stepActAnswer(what, file); }

constexpr std::string_view kHead = "K1 ";
constexpr std::u8string_view kRecordPrefix = u8"STEP-";
constexpr std::u8string_view kRecordSuffix = u8".LOG";
// A record whose step is settled and whose outcome the user has not been shown yet.
constexpr std::u8string_view kToldSuffix = u8".TELL";

std::string hex16() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(rng()));
    return buf;
}

// A name beside `file` that nothing holds yet, as every temporary of ours is named
// (temporaries.h): "<name>.<tag>.tmp", a file set aside "<name>.<tag>.old".
fs::path besideName(const fs::path& file, std::string_view suffix) {
    return temporaryBeside(file, TemporaryKind::Named, suffix.substr(1));
}

bool syncPath(const fs::path& p, bool folder) {
    if (!folder) return flushFile(p);
    if (const int err = act(StepAct::Flush, p)) {
        errno = err;
        return false;
    }
    return flushFolder(p);
}

std::string escape(const fs::path& p) {
    std::string out;
    for (char c : p.native()) {
        if (c == '%') out += "%25";
        else if (c == '\t') out += "%09";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

fs::path unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const std::string_view code = s.substr(i + 1, 2);
            if (code == "25") out += '%';
            else if (code == "09") out += '\t';
            else if (code == "0A") out += '\n';
            else out += std::string(s.substr(i, 3));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return fs::path(out);
}

bool lockWhole(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool writeLine(int fd, const std::string& line, bool flush, const fs::path& record) {
    if (flush) {
        if (const int err = act(StepAct::Line, record)) {
            errno = err;
            return false;
        }
    }
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return !flush || ::fdatasync(fd) == 0;
}

// Each folder once, in the order first named.
void syncFolders(const std::vector<fs::path>& folders) {
    std::vector<fs::path> done;
    for (const fs::path& f : folders) {
        if (std::find(done.begin(), done.end(), f) != done.end()) continue;
        syncPath(f, true);
        done.push_back(f);
    }
}

// A rename that leaves the name it came from behind on the disk only once its folder is flushed.
bool renameOver(const fs::path& from, const fs::path& to) {
    if (const int err = act(StepAct::Rename, to)) {
        errno = err;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// A rename onto a name no file has; false with errno (EEXIST when a file has it).
bool renameBeside(const fs::path& from, const fs::path& to) {
    if (const int err = act(StepAct::Rename, to)) {
        errno = err;
        return false;
    }
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// False with errno when the file is there and could not be removed.
bool unlinkFile(const fs::path& p) {
    if (const int err = act(StepAct::Remove, p)) {
        errno = err;
        return false;
    }
    return ::unlink(p.c_str()) == 0 || errno == ENOENT;
}

void removeFile(const fs::path& p) { unlinkFile(p); }

// What the writer of a temporary made beside it under the temporary's name and a suffix (its own
// temporary, a record journal), also hidden (a dot in front). False with errno when one of them
// could not be removed.
bool removeBeside(const fs::path& temporary) {
    bool ok = true;
    int err = 0;
    const std::string prefix = temporary.filename().string() + ".";
    std::error_code ec;
    for (fs::directory_iterator it(folderOf(temporary), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) && !(name.starts_with(".") && name.substr(1).starts_with(prefix))) continue;
        if (!unlinkFile(it->path()) && ok) {
            ok = false;
            err = errno;
        }
    }
    errno = err;
    return ok;
}

// A temporary with what its writer made beside it.
bool removeTemporary(const fs::path& temporary) {
    const bool gone = unlinkFile(temporary);
    const int err = errno;
    const bool beside = removeBeside(temporary);
    if (!gone) errno = err;
    return gone && beside;
}

// The folders a step made, the deepest first, removed where nothing else is in them.
void removeFolders(const std::vector<fs::path>& folders) {
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        if (act(StepAct::Remove, *it) == 0) ::rmdir(it->c_str());
}

// The space of a file a step replaced or removed goes back to the file system when its last name
// and its last open go, and for a file of tens of MB that takes the file system tens of
// milliseconds. The step holds such a file open (O_PATH) across its rename or unlink and closes
// it on a thread of its own afterwards, so that the step need not wait for it; the next step
// begins once those closes are done (awaitReleases), so that it finds the space given back.
//
// A process forked without exec (a test's child, a helper) is a copy of this one with only the
// forking thread: the thread that would close its copies of the held files does not run there.
// The child therefore starts with none pending: it closes its copies at once (they would keep the
// space while it lives) and owes no one a release. The mutex is held across the fork, so that the
// child's copy of the list is never half written.
std::atomic<ReleaseHook> releaseHook{nullptr};

class Releases {
public:
    static Releases& all() {
        static Releases* r = [] {
            instance_ = new Releases;  // never destroyed: a close may still run at the exit
            ::pthread_atfork(beforeFork, inParent, inChild);
            return instance_;
        }();
        return *r;
    }
    // Closes the descriptors on a thread of its own (at once here when none can be started).
    void closeLater(std::vector<int> fds) {
        if (fds.empty()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++running_;
            held_.insert(held_.end(), fds.begin(), fds.end());
        }
        try {
            std::thread([this, fds] { closeAll(fds); }).detach();
        } catch (const std::system_error&) {
            closeAll(fds);
        }
    }
    void await() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return running_ == 0; });
    }

private:
    // Each descriptor is closed and struck off under the mutex, so that a fork never sees one
    // closed (its number maybe taken by another open) and still listed.
    void closeAll(const std::vector<int>& fds) {
        if (const ReleaseHook hook = releaseHook.load()) hook();
        for (const int fd : fds) {
            std::lock_guard<std::mutex> lock(mutex_);
            ::close(fd);
            held_.erase(std::find(held_.begin(), held_.end(), fd));
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (--running_ == 0) done_.notify_all();
    }
    static void beforeFork() { instance_->mutex_.lock(); }
    static void inParent() { instance_->mutex_.unlock(); }
    static void inChild() {
        Releases& r = *instance_;
        for (const int fd : r.held_) ::close(fd);
        r.held_.clear();
        r.running_ = 0;
        r.mutex_.unlock();
    }
    std::mutex mutex_;
    std::condition_variable done_;
    int running_ = 0;
    std::vector<int> held_;  // the descriptors not closed yet
    static inline Releases* instance_ = nullptr;
};

// The file at path held open without reading it (-1 when it is not there).
int holdOpen(const fs::path& path) { return ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }

// The record as read back: what it names, whether the swap began, and what was decided.
struct Read {
    bool head = false;
    std::string kind;
    bool swapping = false;
    bool identified = false;  // an M line: the main file's temporary had this inode
    unsigned long long inode = 0;
    bool described = false;  // and its content: this size, and this hash of its block at `at`
    unsigned long long size = 0, at = 0, hash = 0;
    // And what it replaced: no file (oldMissing), or one of this size with this hash at `at`.
    bool knowsOld = false, oldMissing = false;
    unsigned long long oldInode = 0, oldSize = 0, oldHash = 0, oldFirst = 0;
    bool mLine = false;    // an M line was there (and may not have been readable)
    char decision = 0;     // 'E', 'U' or 'X' when the record says it
    bool damaged = false;  // a complete line that is not one of a record's
    size_t complete = 0;   // the bytes of its complete lines
    struct Line {
        char what;
        fs::path first, second;
    };
    std::vector<Line> lines;
};

Read parse(const std::string& text) {
    Read r;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // cut off while written: never acted on
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        r.complete = at;
        if (!r.head) {
            if (line.substr(0, kHead.size()) != kHead) {
                r.damaged = true;
                return r;
            }
            r.head = true;
            r.kind = std::string(line.substr(kHead.size()));
            continue;
        }
        if (line == "W") {
            r.swapping = true;
            continue;
        }
        if (line == "E" || line == "U" || line == "X") {
            if (!r.decision) r.decision = line[0];
            continue;
        }
        if (line.starts_with("M ")) {
            r.mLine = true;
            // <device> TAB <inode>, then (this version on) TAB <size> TAB <at> TAB <hash>.
            std::vector<std::string_view> fields;
            for (std::string_view rest = line.substr(2);;) {
                const size_t tab = rest.find('\t');
                fields.push_back(rest.substr(0, tab));
                if (tab == std::string_view::npos) break;
                rest = rest.substr(tab + 1);
            }
            auto number = [](std::string_view f, unsigned long long& n, int base = 10) {
                const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), n, base);
                return ec == std::errc{} && end == f.data() + f.size();
            };
            r.identified = fields.size() >= 2 && number(fields[1], r.inode);
            r.described = r.identified && fields.size() >= 5 && number(fields[2], r.size) && number(fields[3], r.at) &&
                          number(fields[4], r.hash, 16);
            r.oldMissing = r.described && fields.size() == 6 && fields[5] == "-";
            r.knowsOld = r.oldMissing || (r.described && fields.size() >= 9 && number(fields[5], r.oldInode) &&
                                          number(fields[6], r.oldSize) && number(fields[7], r.oldHash, 16) &&
                                          number(fields[8], r.oldFirst, 16));
            continue;
        }
        if (line.size() < 2 || line[1] != ' ' || std::string_view("SITRDJBF").find(line[0]) == std::string_view::npos) {
            r.damaged = true;
            continue;
        }
        const std::string_view body = line.substr(2);
        const size_t tab = body.find('\t');
        if (tab == std::string_view::npos) {
            r.damaged = true;
            continue;
        }
        r.lines.push_back({line[0], unescape(body.substr(0, tab)), unescape(body.substr(tab + 1))});
    }
    return r;
}

bool readAll(int fd, std::string& out) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, size_t(n));
    }
}

constexpr size_t kIdentityBlock = 4096;

// FNV-1a, 64 bits.
unsigned long long fnv1a(const char* data, size_t n) {
    unsigned long long h = 14695981039346656037ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(data[i]);
        h *= 1099511628211ull;
    }
    return h;
}

// Reads up to n bytes at offset (fewer only at the end of the file); false on an error.
bool readAt(int fd, char* buf, size_t n, off_t offset, size_t& got) {
    got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, buf + got, n - got, offset + off_t(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) break;
        got += size_t(r);
    }
    return true;
}

// The hash of a file's identity block at `at` (false when it cannot be read).
bool blockHash(int fd, unsigned long long at, unsigned long long& hash) {
    char block[kIdentityBlock];
    size_t got = 0;
    if (!readAt(fd, block, sizeof block, off_t(at), got)) return false;
    hash = fnv1a(block, got);
    return true;
}

std::string hexOf(unsigned long long n) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", n);
    return hex;
}

// What the record says of the content of the main file's temporary besides its inode: its size,
// and the hash of its first block that differs from the file it replaces (its first block when
// there is none, or when both are alike), as "<size> TAB <at> TAB <hash>" ("" when it cannot be
// read); then the file it replaces, " TAB <inode> TAB <size> TAB <hash of its block at <at>> TAB
// <hash of its first block>", or " TAB -" when there is none (nothing when it cannot be read).
// The file at the target is known by them after a copy that gave every file a new inode.
std::string contentIdentity(const fs::path& staged, const fs::path& replaced) {
    // Without waiting for a program that holds a lease on a file: an old file that cannot be read
    // now is not compared (its first block stands for the staged file then).
    const int fd = ::open(staged.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    unsigned long long at = 0, hash = 0, oldHash = 0, oldFirst = 0;
    bool ok = ::fstat(fd, &st) == 0;
    const int old = ok ? ::open(replaced.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    const bool noOld = ok && old < 0 && errno == ENOENT;
    struct stat oldSt {};
    if (old >= 0 && ::fstat(old, &oldSt) == 0 && oldSt.st_size == st.st_size) {
        // Alike in size: the first block where they differ (mostly the header or the first records).
        constexpr size_t kRun = 16 * kIdentityBlock;
        std::vector<char> a(kRun), b(kRun);
        for (off_t offset = 0; ok && offset < st.st_size; offset += off_t(kRun)) {
            size_t gotA = 0, gotB = 0;
            ok = readAt(fd, a.data(), kRun, offset, gotA) && readAt(old, b.data(), kRun, offset, gotB);
            if (!ok || gotA == 0) break;
            const size_t n = std::min(gotA, gotB);
            const auto diff = std::mismatch(a.begin(), a.begin() + long(n), b.begin());
            if (diff.first != a.begin() + long(n) || gotA != gotB) {
                const size_t first = size_t(diff.first - a.begin());
                at = (static_cast<unsigned long long>(offset) + first) / kIdentityBlock * kIdentityBlock;
                break;
            }
        }
    }
    ok = ok && blockHash(fd, at, hash);
    ::close(fd);
    std::string oldIdentity;
    if (noOld) oldIdentity = "\t-";
    else if (ok && old >= 0 && oldSt.st_ino != 0 && blockHash(old, at, oldHash) && blockHash(old, 0, oldFirst))
        oldIdentity = "\t" + std::to_string(static_cast<unsigned long long>(oldSt.st_ino)) + "\t" +
                      std::to_string(static_cast<unsigned long long>(oldSt.st_size)) + "\t" + hexOf(oldHash) + "\t" +
                      hexOf(oldFirst);
    if (old >= 0) ::close(old);
    if (!ok) return {};
    return std::to_string(static_cast<unsigned long long>(st.st_size)) + "\t" + std::to_string(at) + "\t" +
           hexOf(hash) + oldIdentity;
}

// A staged file's identity for its J line: "<inode> <size> <hash of its first block>" ("" when it
// cannot be read).
std::string stagedIdentity(const fs::path& staged) {
    const int fd = ::open(staged.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    unsigned long long hash = 0;
    const bool ok = ::fstat(fd, &st) == 0 && blockHash(fd, 0, hash);
    ::close(fd);
    if (!ok) return {};
    return std::to_string(static_cast<unsigned long long>(st.st_ino)) + " " +
           std::to_string(static_cast<unsigned long long>(st.st_size)) + " " + hexOf(hash);
}

}  // namespace

void startWriteback(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

FileStep::~FileStep() {
    abandon();
    awaitWritingAhead();
}

void FileStep::assertState(const char* entry) const {
    KORVAN_STATE_RULE((fd_ >= 0) == (state_ != State::Idle), "a step holds its record exactly when it is not idle");
    KORVAN_STATE_RULE(state_ != State::Idle || entries_.empty(), "an idle step names no files");
    KORVAN_STATE_RULE(state_ != State::InEffect, "a step in effect ends within commit()");
    KORVAN_STATE_RULE(state_ == State::Idle || state_ == State::Building || std::string_view(entry) == "abandon",
                      "only abandon() is entered while a swap is under way");
    checkRecord(entry);
}

Status FileStep::write(const std::string& line, bool flush) {
    if (!writeLine(fd_, line, flush, record_)) return fileFailure(record_, errno);
    // The kind of each line now in the record, for the rules that tie the state to it.
    for (size_t at = 0; at < line.size(); at = line.find('\n', at) + 1) {
        lines_ += line[at];
        if (line.find('\n', at) == std::string::npos) break;
    }
    return Status::okay();
}

void FileStep::checkRecord(const char* entry) const {
    // The letters of the lines this step has written into its record (see the head of
    // filestep.cpp), one per line, and what each entry names.
    const std::string_view lines = lines_;
    KORVAN_STATE_RULE((state_ == State::Idle) == lines.empty(),
                      "a step has written its record exactly when it holds one");
    if (state_ == State::Idle) return;
    KORVAN_STATE_RULE(lines.front() == 'K' && lines.find('K', 1) == std::string_view::npos,
                      "the record begins with its head, once");
    std::string named;
    for (const char c : lines)
        if (c == 'S' || c == 'I' || c == 'T' || c == 'R' || c == 'D') named += c;
    std::string entries;
    for (const Entry& e : entries_) {
        switch (e.kind) {
        case Entry::Kind::Staged: entries += 'S'; break;
        case Entry::Kind::Index: entries += 'I'; break;
        case Entry::Kind::Scratch: entries += 'T'; break;
        case Entry::Kind::Retired: entries += 'R'; break;
        case Entry::Kind::Folder: entries += 'D'; break;
        }
    }
    KORVAN_STATE_RULE(named == entries, "the record names every file and folder of the step, one line each, in order");
    const size_t w = lines.find('W');
    const bool swap = w != std::string_view::npos;
    const bool effect = lines.find('E') != std::string_view::npos, undo = lines.find('U') != std::string_view::npos;
    KORVAN_STATE_RULE(!swap || (w > 0 && lines[w - 1] == 'M' && lines.find('W', w + 1) == std::string_view::npos),
                      "the swap begins once, with the main file's identity right before it");
    KORVAN_STATE_RULE(!swap || named.find('S') != std::string::npos, "a swap has a main file");
    KORVAN_STATE_RULE(swap || (!effect && !undo), "the record decides nothing before the swap began");
    KORVAN_STATE_RULE(!(effect && undo), "the record holds one decision at most");
    KORVAN_STATE_RULE(!swap || lines.find_first_of("SITRD", w) == std::string_view::npos,
                      "nothing is named once the swap began");
    switch (state_) {
    case State::Idle: break;
    case State::Building: KORVAN_STATE_RULE(!swap, "a step that builds has not begun its swap"); break;
    case State::Swapping:
        KORVAN_STATE_RULE(swap && !effect && !undo, "a swap under way has begun in the record and is not decided");
        break;
    case State::InEffect:
        // The line E may be missing (its write failed): the main file in place says it all the same.
        KORVAN_STATE_RULE(swap && !undo, "a step in effect never says in its record that it undoes itself");
        break;
    case State::Undoing:
        KORVAN_STATE_RULE(swap && !effect, "a step that undoes itself never says in its record that it took effect");
        break;
    }
}

namespace {

struct KindWord {
    FileStep::Kind kind;
    std::string_view word;
};

// The words on the disk: never changed, a new kind gets a new word.
constexpr KindWord kKindWords[] = {
    {FileStep::Kind::Finish, "finish"},
    {FileStep::Kind::New, "new"},
    {FileStep::Kind::Import, "import"},
    {FileStep::Kind::Csv, "csv"},
    {FileStep::Kind::Zero, "zero"},
    {FileStep::Kind::Convert, "convert"},
    {FileStep::Kind::Restructure, "restructure"},
    {FileStep::Kind::Restore, "restore"},
    {FileStep::Kind::Backup, "backup"},
    {FileStep::Kind::Delete, "delete"},
};

}  // namespace

std::string_view stepWord(FileStep::Kind kind) {
    for (const KindWord& k : kKindWords)
        if (k.kind == kind) return k.word;
    return {};
}

FileStep::Kind stepKindOf(std::string_view word) {
    for (const KindWord& k : kKindWords)
        if (k.word == word) return k.kind;
    return FileStep::Kind::Unknown;
}

Status FileStep::begin(const fs::path& recordFolder, Kind kind) {
    KORVAN_ASSERT_STATE();
    abandon();
    awaitReleases();
    names_.clear();
    const fs::path folder = recordFolder.empty() ? fs::path(".") : recordFolder;
    for (int attempt = 0; attempt < 100; ++attempt) {
        record_ = folder / (std::u8string(kRecordPrefix) + utf8Of(hex16()) + std::u8string(kRecordSuffix));
        fd_ = ::open(record_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int err = errno;
        return fileFailure(record_, err);
    }
    // Locked before anything is written: a settle never takes a record that is being made.
    if (!lockWhole(fd_) || !writeLine(fd_, std::string(kHead) + std::string(stepWord(kind)) + "\n", true, record_) ||
        !syncPath(folder, true)) {
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        removeFile(record_);
        return fileFailure(record_, err);
    }
    entries_.clear();
    lines_ = "K";
    state_ = State::Building;
    KORVAN_CHECK_RECORD("begin: the record made");
    return Status::okay();
}

FileStep::Staged FileStep::add(Entry::Kind kind, const fs::path& target) {
    Staged s;
    if (!active()) {
        s.status = Status::error(Status::Code::Failed, cp(u8"Der Arbeitsschritt ist nicht begonnen."));
        return s;
    }
    // A file whose owner or group would lose access through its replacement is refused before
    // anything is made for it.
    if (kind == Entry::Kind::Staged || kind == Entry::Kind::Index) {
        if ((s.status = checkRightsCanFollow(target)); !s.status) return s;
    }
    Entry e{kind, target, besideName(target, ".tmp")};
    std::string line;
    switch (kind) {
    case Entry::Kind::Staged: line = "S " + escape(e.target) + "\t" + escape(e.other) + "\n"; break;
    case Entry::Kind::Index: line = "I " + escape(e.target) + "\t" + escape(e.other) + "\n"; break;
    case Entry::Kind::Scratch: line = "T \t" + escape(e.other) + "\n"; break;
    case Entry::Kind::Retired:
    case Entry::Kind::Folder: break;
    }
    if ((s.status = write(line))) {
        s.temporary = e.other;
        if (kind == Entry::Kind::Staged || kind == Entry::Kind::Index) names_.emplace_back(e.other, e.target);
        entries_.push_back(std::move(e));
        KORVAN_CHECK_RECORD("a file named");
    }
    return s;
}

FileStep::Staged FileStep::stage(const fs::path& target) {
    KORVAN_ASSERT_STATE();
    return add(Entry::Kind::Staged, target);
}

FileStep::Staged FileStep::stageIndex(const fs::path& target) {
    KORVAN_ASSERT_STATE();
    Staged s = add(Entry::Kind::Index, target);
    if (s) {
        if (Status r = retire(target); !r) s = {{}, std::move(r)};
    }
    return s;
}

FileStep::Staged FileStep::scratch(const fs::path& beside) {
    KORVAN_ASSERT_STATE();
    return add(Entry::Kind::Scratch, beside);
}

Status FileStep::scratchNamed(const fs::path& file, const fs::path& standsFor) {
    KORVAN_ASSERT_STATE();
    if (!active()) return Status::error(Status::Code::Failed, cp(u8"Der Arbeitsschritt ist nicht begonnen."));
    // A file already there is someone else's: the step would remove it.
    if (present(file)) return fileFailure(file, EEXIST);
    Status s = write("T \t" + escape(file) + "\n");
    if (s) {
        entries_.push_back({Entry::Kind::Scratch, {}, file});
        if (!standsFor.empty()) names_.emplace_back(file, standsFor);
        KORVAN_CHECK_RECORD("scratchNamed: the file named");
    }
    return s;
}

Status FileStep::named(Status s) const {
    for (const auto& [temporary, target] : names_) s = namingTarget(std::move(s), temporary, target);
    return s;
}

Status FileStep::retire(const fs::path& file) {
    KORVAN_ASSERT_STATE();
    if (!active()) return Status::error(Status::Code::Failed, cp(u8"Der Arbeitsschritt ist nicht begonnen."));
    Entry e{Entry::Kind::Retired, file, besideName(file, ".old")};
    Status s = write("R " + escape(e.target) + "\t" + escape(e.other) + "\n");
    if (s) {
        entries_.push_back(std::move(e));
        KORVAN_CHECK_RECORD("retire: the file named");
    }
    return s;
}

Status FileStep::folder(const fs::path& folder) {
    KORVAN_ASSERT_STATE();
    if (!active()) return Status::error(Status::Code::Failed, cp(u8"Der Arbeitsschritt ist nicht begonnen."));
    std::error_code ec;
    std::vector<fs::path> missing;
    for (fs::path f = folder; !f.empty() && !fs::is_directory(f, ec); f = f.parent_path()) {
        missing.push_back(f);
        if (f == f.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (Status s = write("D " + escape(*it) + "\t\n"); !s) return s;
        entries_.push_back({Entry::Kind::Folder, *it, {}});
        KORVAN_CHECK_RECORD("folder: the folder named");
        if (::mkdir(it->c_str(), 0777) != 0) {
            const int err = errno;
            if (err != EEXIST) return fileFailure(*it, err);
            if (!fs::is_directory(*it, ec)) return fileFailure(*it, ENOTDIR);
        }
    }
    return Status::okay();
}

// Each new file gets the rights of the file it replaces; a new index those of the main file's.
Status FileStep::handOnRights() const {
    const Entry* main = nullptr;
    for (const Entry& e : entries_)
        if (!main && e.kind == Entry::Kind::Staged) main = &e;
    for (const Entry& e : entries_) {
        if (e.kind != Entry::Kind::Staged && e.kind != Entry::Kind::Index) continue;
        const bool fromMain = e.kind == Entry::Kind::Index && main && !present(e.target);
        if (Status s = takeOverRights(fromMain ? main->target : e.target, e.other); !s) return s;
    }
    return Status::okay();
}

// The files the swap takes from under whoever uses them: the staged files' targets and the files
// set aside (the old indexes among them).
std::vector<fs::path> FileStep::replaced() const {
    std::vector<fs::path> files;
    for (const Entry& e : entries_)
        if (e.kind == Entry::Kind::Staged || e.kind == Entry::Kind::Retired) files.push_back(e.target);
    return files;
}

void FileStep::writeAhead(const fs::path& temporary) {
    KORVAN_ASSERT_STATE();
    if (!active()) return;
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;  // the commit's flush tells what is wrong with it
    try {
        writingAhead_.emplace_back([fd] {
            ::fdatasync(fd);
            ::close(fd);
        });
    } catch (const std::system_error&) {
        ::close(fd);
    }
}

void FileStep::awaitWritingAhead() {
    for (std::thread& t : writingAhead_) t.join();
    writingAhead_.clear();
}

Status FileStep::commit() {
    KORVAN_ASSERT_STATE();
    if (!active()) return Status::error(Status::Code::Failed, cp(u8"Der Arbeitsschritt ist nicht begonnen."));
    awaitWritingAhead();
    if (Status s = handOnRights(); !s) {
        abandon();
        return s;
    }
    const Entry* main = nullptr;
    std::vector<fs::path> folders;
    // Every new file's writing to the disk begun at once, so that the flushes below wait for the
    // disk side by side rather than one file after the other.
    for (const Entry& e : entries_)
        if (e.kind == Entry::Kind::Staged || e.kind == Entry::Kind::Index) startWriteback(e.other);
    for (const Entry& e : entries_) {
        if (e.kind != Entry::Kind::Staged && e.kind != Entry::Kind::Index) continue;
        if (!main && e.kind == Entry::Kind::Staged) main = &e;
        if (!syncPath(e.other, false)) {
            const Status s = fileFailure(e.other, errno);
            abandon();
            return s;
        }
        if (std::find(folders.begin(), folders.end(), folderOf(e.other)) == folders.end())
            folders.push_back(folderOf(e.other));
    }
    // A folder the step made is flushed with the folder it is in (the deepest first): its name is
    // on the disk before anything in it counts.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->kind != Entry::Kind::Folder) continue;
        for (const fs::path& f : {it->target, folderOf(it->target)})
            if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
    }
    for (const fs::path& f : folders)
        if (!syncPath(f, true)) {
            const Status s = fileFailure(f, errno);
            abandon();
            return s;
        }
    if (!main) {
        abandon();
        return Status::error(Status::Code::Failed, cp(u8"Der Arbeitsschritt hat keine neue Datei."));
    }
    // Nobody else may use a file the swap takes away: its later writes would go to the old file.
    if (Status s = refuseHeldFiles(replaced()); !s) {
        abandon();
        return s;
    }
    // A folder where a staged file goes cannot be replaced by it: nothing is swapped then.
    for (const Entry& e : entries_) {
        struct stat st {};
        if ((e.kind == Entry::Kind::Staged || e.kind == Entry::Kind::Index) && ::lstat(e.target.c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode)) {
            const Status s = fileFailure(e.target, EISDIR);
            abandon();
            return s;
        }
    }
    // The main file's identity goes into the record with the line that begins the swap: the
    // settling knows the main file in place by it.
    struct stat staged {};
    if (::lstat(main->other.c_str(), &staged) != 0) {
        const Status s = fileFailure(main->other, errno);
        abandon();
        return s;
    }
    std::string identity = "M " + std::to_string(static_cast<unsigned long long>(staged.st_dev)) + "\t" +
                           std::to_string(static_cast<unsigned long long>(staged.st_ino));
    if (const std::string content = contentIdentity(main->other, main->target); !content.empty())
        identity += "\t" + content;
    identity += "\n";
    // The other staged files' identities: the settling tells by them whether each is at its place.
    std::string others;
    for (const Entry& e : entries_)
        if (e.kind == Entry::Kind::Staged && &e != main)
            if (const std::string id = stagedIdentity(e.other); !id.empty())
                others += "J " + escape(e.other) + "\t" + id + "\n";
    if (Status s = write(others + identity + "W\n", true); !s) {
        abandon();
        return s;
    }
    state_ = State::Swapping;
    KORVAN_CHECK_RECORD("commit: the swap began");
    // Set aside what goes with the step; a failure takes back what was set aside so far, once the
    // record says that the step undoes itself.
    std::vector<const Entry*> aside;
    for (const Entry& e : entries_) {
        if (e.kind != Entry::Kind::Retired || !present(e.target)) continue;
        if (!renameOver(e.target, e.other)) {
            const Status s = fileFailure(e.target, errno);
            undoing();
            for (const Entry* a : aside) renameOver(a->other, a->target);
            abandon();
            return s;
        }
        aside.push_back(&e);
    }
    // The files this step replaces or removes are held open until it ends (Releases).
    std::vector<int> held;
    const auto replacing = [&held](const fs::path& target) {
        if (const int fd = holdOpen(target); fd >= 0) held.push_back(fd);
    };
    replacing(main->target);
    if (!renameOver(main->other, main->target)) {
        const Status s = fileFailure(main->target, errno);
        for (const int fd : held) ::close(fd);
        undoing();
        for (const Entry* a : aside) renameOver(a->other, a->target);
        abandon();
        return s;
    }
    // The step has taken effect. The record says so once the renames so far are on the disk (a
    // power cut never leaves the line without them); should that line not be written, the main
    // file in place says it all the same. What cannot follow is left for the next start (staged
    // files) or for the next open (indexes).
    state_ = State::InEffect;
    folders = {folderOf(main->target)};
    for (const Entry* a : aside) folders.push_back(folderOf(a->target));
    syncFolders(folders);
    (void)write("E\n", true);
    KORVAN_CHECK_RECORD("commit: the main file in place");
    bool complete = true;
    for (const Entry& e : entries_) {
        if (e.kind != Entry::Kind::Staged || &e == main) continue;
        replacing(e.target);
        if (!renameOver(e.other, e.target)) complete = false;
    }
    for (const Entry& e : entries_) {
        if (e.kind != Entry::Kind::Index) continue;
        replacing(e.target);
        if (!renameOver(e.other, e.target)) removeFile(e.other);
    }
    folders.clear();
    for (const Entry& e : entries_)
        if (e.kind == Entry::Kind::Staged || e.kind == Entry::Kind::Index || e.kind == Entry::Kind::Folder)
            folders.push_back(folderOf(e.target));
    syncFolders(folders);
    for (const Entry& e : entries_) {
        if (e.kind == Entry::Kind::Retired || e.kind == Entry::Kind::Scratch) {
            replacing(e.other);
            removeTemporary(e.other);
        } else if (e.kind == Entry::Kind::Staged || e.kind == Entry::Kind::Index) {
            removeBeside(e.other);
        }
    }
    // The record's removal is on the disk before the step answers: a power cut after "done" never
    // brings the step back at the next start.
    if (complete && unlinkFile(record_)) syncPath(folderOf(record_), true);
    end();
    Releases::all().closeLater(std::move(held));
    return Status::okay();
}

// The record says (flushed) that the step undoes itself, before anything is moved back or removed.
// Should the line not be written, the main file not in place says it all the same.
void FileStep::undoing() {
    if (state_ != State::Swapping) return;
    (void)write("U\n", true);
    state_ = State::Undoing;
    KORVAN_CHECK_RECORD("the step undoes itself");
}

void FileStep::abandon() {
    KORVAN_ASSERT_STATE();
    if (!active()) return;
    undoing();
    std::vector<fs::path> folders;
    for (const Entry& e : entries_) {
        if (e.kind == Entry::Kind::Folder) folders.push_back(e.target);
        else if (e.kind != Entry::Kind::Retired) removeTemporary(e.other);
    }
    removeFolders(folders);
    removeFile(record_);
    end();
}

void FileStep::end() {
    awaitWritingAhead();
    ::close(fd_);
    fd_ = -1;
    entries_.clear();
    lines_.clear();
    state_ = State::Idle;
    KORVAN_CHECK_RECORD("the step ended");
}

Status flushStepFolder(const fs::path& folder) {
    if (!syncPath(folder, true)) return fileFailure(folder, errno);
    return Status::okay();
}

void awaitReleases() { Releases::all().await(); }

void setReleaseHook(ReleaseHook hook) { releaseHook = hook; }

namespace {

// The inode of a file (false when it is not there).
bool inodeOf(const fs::path& file, unsigned long long& inode) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return false;
    inode = static_cast<unsigned long long>(st.st_ino);
    return true;
}

// Whether the file at target has the size and the identity block the record describes.
bool describedBy(const fs::path& target, const Read& r) {
    const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    unsigned long long hash = 0;
    const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      static_cast<unsigned long long>(st.st_size) == r.size && blockHash(fd, r.at, hash) &&
                      hash == r.hash;
    ::close(fd);
    return same;
}

// For a record of an older version: whether the file at target was made after the record (its
// birth time not before the record's); known false where the file system keeps no birth times.
bool bornAfterRecord(const fs::path& target, int record, bool& known) {
    struct statx file {
    }, rec{};
    known = true;
    if (::statx(AT_FDCWD, target.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &file) != 0) return false;
    if (::statx(record, "", AT_EMPTY_PATH, STATX_BTIME, &rec) != 0 || !(file.stx_mask & STATX_BTIME) ||
        !(rec.stx_mask & STATX_BTIME)) {
        known = false;
        return false;
    }
    if (file.stx_btime.tv_sec != rec.stx_btime.tv_sec) return file.stx_btime.tv_sec > rec.stx_btime.tv_sec;
    return file.stx_btime.tv_nsec >= rec.stx_btime.tv_nsec;
}

// Whether the file is there and holds what the record says of the file the main file replaced:
// its size and the hashes of its block at `at` and of its first block (a hard link of it, a copy
// of it, or the file itself).
bool holdsOld(const fs::path& file, const Read& r) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    unsigned long long hash = 0, first = 0;
    const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      static_cast<unsigned long long>(st.st_size) == r.oldSize && blockHash(fd, r.at, hash) &&
                      hash == r.oldHash && blockHash(fd, 0, first) && first == r.oldFirst;
    ::close(fd);
    return same;
}

// Whether two names are the same file, or two files with the same bytes.
bool sameFile(const fs::path& a, const fs::path& b) {
    const int fa = ::open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fa < 0) return false;
    const int fb = ::open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fb < 0) {
        ::close(fa);
        return false;
    }
    struct stat sa {
    }, sb{};
    bool same = ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode);
    if (same && !(sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino)) {
        same = sa.st_size == sb.st_size;
        constexpr size_t kRun = 16 * kIdentityBlock;
        std::vector<char> x(kRun), y(kRun);
        for (off_t offset = 0; same && offset < sa.st_size; offset += off_t(kRun)) {
            size_t gotX = 0, gotY = 0;
            same = readAt(fa, x.data(), kRun, offset, gotX) && readAt(fb, y.data(), kRun, offset, gotY) &&
                   gotX == gotY && gotX > 0 && std::equal(x.begin(), x.begin() + long(gotX), y.begin());
        }
    }
    ::close(fa);
    ::close(fb);
    return same;
}

// A staged file at its target as its J line describes it ("<inode> <size> <hash of its first
// block>"): the very file, or one of its size with its first block.
bool atItsPlace(const fs::path& target, const std::string& identity) {
    unsigned long long inode = 0, size = 0, hash = 0;
    const char* p = identity.data();
    const char* end = p + identity.size();
    auto field = [&](unsigned long long& n, int base) {
        while (p < end && *p == ' ') ++p;
        const auto [next, ec] = std::from_chars(p, end, n, base);
        p = next;
        return ec == std::errc{};
    };
    if (!field(inode, 10) || !field(size, 10) || !field(hash, 16)) return false;
    const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    unsigned long long h = 0;
    const bool there = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                       (static_cast<unsigned long long>(st.st_ino) == inode ||
                        (static_cast<unsigned long long>(st.st_size) == size && blockHash(fd, 0, h) && h == hash));
    ::close(fd);
    return there;
}

// The step's copy of the old main file among its staged files' temporaries (a backup the step
// makes of it: known by the old file's identity); empty when it keeps none.
const Read::Line* copyOfOld(const Read& r, const Read::Line* main) {
    if (!r.knowsOld || r.oldMissing) return nullptr;
    for (const Read::Line& l : r.lines)
        if (l.what == 'S' && &l != main && holdsOld(l.second, r)) return &l;
    return nullptr;
}

// What became of the step of a record, as the head of filestep.h says: 'E' it took effect, 'U' it
// took none (the old file is shown at its place), 'X' neither is shown.
char decide(const Read& r, const Read::Line* main, const Read::Line* copy, int record) {
    if (r.decision) return r.decision;
    if (!r.swapping || !main) return 'U';
    // The temporary still there under its name: the main file was never renamed.
    const bool staged = present(main->second);
    if (!r.identified) {
        // A record of an older version without the main file's identity.
        if (staged) return 'U';
        bool known = true;
        const bool born = bornAfterRecord(main->first, record, known);
        return !known || born ? 'E' : 'U';
    }
    if (!staged) {
        unsigned long long inode = 0;
        if (inodeOf(main->first, inode) && inode == r.inode) return 'E';
        // Another inode: the folder may have been copied back (cp -a gives every file a new one).
        // The file staged is known by its size and the block where it differs from the old one.
        if (r.described && describedBy(main->first, r)) return 'E';
    }
    // A record of an older version does not know the old file: the main file not shown in place
    // says the step took no effect.
    if (!r.knowsOld) return 'U';
    const bool old = r.oldMissing ? !present(main->first) : holdsOld(main->first, r);
    if (old && (!copy || sameFile(copy->second, main->first))) return 'U';
    return 'X';
}

// The settling's rules, tied to the record it settles, checked once its decision stands and before
// it acts on any file: the decision is in the record (the record's first one when it had one, else
// the one just written), and a step whose swap never began (and that holds no decision) took no
// effect. What a record holds is never a broken rule; only what the settling made of it.
void checkSettling(const char* entry, const Read& r, bool decisionWritten, char decision) {
    KORVAN_STATE_RULE(!r.head || r.decision || decisionWritten, "the settling acts once its decision is in the record");
    KORVAN_STATE_RULE(!r.decision || r.decision == decision, "the settling keeps the record's decision");
    KORVAN_STATE_RULE(r.decision || r.swapping || decision == 'U', "a step whose swap never began took no effect");
}

// Writes the settling's decision into the record (flushed), after its complete lines: before it
// the lines that go with it (B).
bool writeDecision(int fd, const Read& r, char decision, const std::string& with, const fs::path& record) {
    if (::ftruncate(fd, off_t(r.complete)) != 0) return false;
    if (::lseek(fd, 0, SEEK_END) < 0) return false;
    return writeLine(fd, with + decision + "\n", true, record);
}

// The name a folder's file compares by.
fs::path normalFolder(const fs::path& p) { return folderOf(p).lexically_normal(); }

bool sameFolder(const fs::path& a, const fs::path& b) {
    if (a == b) return true;
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Whether other is one of our names for a file beside target: "<target's name>.<tag>.<ending>".
bool namedAfter(const fs::path& other, const fs::path& target, std::string_view ending) {
    const std::string name = other.filename().string(), stem = target.filename().string() + ".";
    const std::string tail = "." + std::string(ending);
    return !target.filename().empty() && name.size() > stem.size() + tail.size() && name.starts_with(stem) &&
           name.ends_with(tail) && sameFolder(normalFolder(other), normalFolder(target));
}

// Whether every line of a record names one of the step's own files: each temporary named after
// its target beside it, each file in one of the step's folders (the record folder, the folders of
// its targets and the folders it made), each folder it made above a target or in one of those folders, each of the
// settling's lines one of the step's files. A damaged record is acted on in no way.
bool holdsTogether(const Read& r, const fs::path& recordFolder) {
    if (r.damaged || (r.mLine && !r.identified)) return false;
    std::vector<fs::path> folders = {recordFolder.lexically_normal()}, targets;
    for (const Read::Line& l : r.lines) {
        if (l.what == 'S' || l.what == 'I') {
            folders.push_back(normalFolder(l.first));
            targets.push_back(normalFolder(l.first));
        } else if (l.what == 'D') {
            folders.push_back(l.first.lexically_normal());
        }
    }
    // The folders a made folder may lie in: the record folder, the targets' folders, and the folders
    // the record named before it.
    std::vector<fs::path> madeIn = {recordFolder.lexically_normal()};
    madeIn.insert(madeIn.end(), targets.begin(), targets.end());
    auto inFolders = [&](const fs::path& file) {
        const fs::path f = normalFolder(file);
        return std::any_of(folders.begin(), folders.end(), [&](const fs::path& g) { return sameFolder(f, g); });
    };
    auto staged = [&](const fs::path& p, bool temporary) {
        return std::any_of(r.lines.begin(), r.lines.end(),
                           [&](const Read::Line& l) { return l.what == 'S' && (temporary ? l.second : l.first) == p; });
    };
    for (const Read::Line& l : r.lines) {
        switch (l.what) {
        case 'S':
        case 'I':
            if (!namedAfter(l.second, l.first, "tmp")) return false;
            break;
        case 'R':
            if (!namedAfter(l.second, l.first, "old") || !inFolders(l.first)) return false;
            break;
        case 'T':
            if (!l.first.empty() || !readTemporaryName(l.second.filename().string()) || !inFolders(l.second))
                return false;
            break;
        case 'D': {
            // A folder made above a target, or in a folder of the step: a step names the folders it
            // makes, from the outermost, before it makes them and stages anything in them.
            if (!l.second.empty() || l.first.empty()) return false;
            const fs::path made = l.first.lexically_normal();
            const bool above = std::any_of(targets.begin(), targets.end(), [&](const fs::path& t) {
                const auto [m, _] = std::mismatch(made.begin(), made.end(), t.begin(), t.end());
                return m == made.end();
            });
            const fs::path parent = normalFolder(made);
            const bool inside =
                std::any_of(madeIn.begin(), madeIn.end(), [&](const fs::path& g) { return sameFolder(parent, g); });
            if (!above && !inside) return false;
            madeIn.push_back(made);
            break;
        }
        case 'J':
            if (!staged(l.first, true)) return false;
            break;
        case 'B':
            if (!staged(l.first, true) || !sameFolder(normalFolder(l.first), normalFolder(l.second)) ||
                readTemporaryName(l.second.filename().string()))
                return false;
            break;
        case 'F':
            if (!staged(l.first, false) || !l.second.empty()) return false;
            break;
        default: return false;
        }
    }
    return true;
}

// A free name beside target for the copy of the old file the settling keeps:
// "<name>_VORHER<ext>", with a number after VORHER when that is taken.
fs::path keptName(const fs::path& target) {
    const std::string stem = target.stem().string(), ext = target.extension().string();
    for (int n = 1; n < 1000; ++n) {
        const fs::path name = folderOf(target) / (stem + "_VORHER" + (n == 1 ? "" : std::to_string(n)) + ext);
        if (!present(name)) return name;
    }
    return {};
}

}  // namespace

namespace {

// The records of a folder that end so ("STEP-<hex><suffix>"), in the order of their names.
std::vector<fs::path> recordsOf(const fs::path& folder, std::u8string_view suffix) {
    std::error_code ec;
    std::vector<fs::path> records;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::u8string name = it->path().filename().u8string();
        if (name.size() > kRecordPrefix.size() + suffix.size() && name.starts_with(kRecordPrefix) &&
            name.ends_with(suffix))
            records.push_back(it->path());
    }
    std::sort(records.begin(), records.end());
    return records;
}

// The name a settled record waits under until its outcome was shown.
fs::path toldName(const fs::path& record) {
    fs::path told = record;
    told.replace_extension(fs::path(kToldSuffix));
    return told;
}

// What a settled record tells besides its decision: the file at the main file's place, where the
// copy of the old file was kept (B lines whose name holds it), the staged files not at their
// places (F lines).
void toldOf(const Read& r, SettledStep& step) {
    step.unproven = r.decision == 'X';
    for (const Read::Line& l : r.lines) {
        if (l.what == 'S' && step.found.empty()) step.found = l.first;
        else if (l.what == 'B' && step.unproven && holdsOld(l.second, r)) step.kept.push_back(l.second);
        else if (l.what == 'F' && std::find(step.missing.begin(), step.missing.end(), l.first) == step.missing.end())
            step.missing.push_back(l.first);
    }
    if (!step.unproven) step.found.clear();
}

}  // namespace

std::vector<SettledStep> settleInterruptedSteps(const fs::path& recordFolder, bool keepUntilShown) {
    std::vector<SettledStep> settled;
    const fs::path folder = recordFolder.empty() ? fs::path(".") : recordFolder;
    // Steps settled at a start that ended before its message: told again, nothing left to do.
    const std::vector<fs::path> toldRecords = recordsOf(folder, kToldSuffix);
    for (const fs::path& told : toldRecords) {
        const int fd = ::open(told.c_str(), O_RDONLY | O_CLOEXEC);
        std::string text;
        const bool read = fd >= 0 && readAll(fd, text);
        if (fd >= 0) ::close(fd);
        if (!read) continue;
        const Read r = parse(text);
        if (r.head && r.decision) {
            SettledStep step{stepKindOf(r.kind), r.decision == 'E', Status::okay(), r.kind};
            toldOf(r, step);
            settled.push_back(std::move(step));
        }
        if (!keepUntilShown) removeFile(told);
    }
    if (!keepUntilShown && !toldRecords.empty()) syncPath(folder, true);
    for (const fs::path& record : recordsOf(folder, kRecordSuffix)) {
        const int fd = ::open(record.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) continue;
        std::string text;
        if (!lockWhole(fd) || !readAll(fd, text)) {
            ::close(fd);  // a live step holds it, or it cannot be read now: left for later
            continue;
        }
        const Read r = parse(text);
        SettledStep step;
        step.word = r.kind;
        step.kind = stepKindOf(r.kind);
        if (!holdsTogether(r, folder)) {
            // Nothing is renamed or removed for a record that does not hold together, and it stays
            // (its temporaries with it: no clearing runs while a record is left).
            step.damaged = true;
            step.status = Status::error(
                Status::Code::Failed, cp(u8"Die Aufzeichnung ") + utf8ToCp850(record.u8string()) +
                                          cp(u8" ist beschädigt; für sie wurde keine Datei umbenannt oder entfernt."));
            ::close(fd);
            settled.push_back(std::move(step));
            continue;
        }
        int failure = 0;
        fs::path failedFile;
        auto note = [&](const fs::path& file) {
            if (!failure) {
                failure = errno ? errno : EIO;
                failedFile = file;
            }
        };
        auto drop = [&](const fs::path& file) {
            if (!removeTemporary(file)) note(file);
        };
        const Read::Line* main = nullptr;
        for (const Read::Line& l : r.lines)
            if (l.what == 'S') {
                main = &l;
                break;
            }
        const Read::Line* copy = r.decision ? nullptr : copyOfOld(r, main);
        const char decision = decide(r, main, copy, fd);
        step.tookEffect = decision == 'E';
        // The copy of the old file kept when neither the old nor the new file is shown in place:
        // named in the record before it is renamed.
        std::vector<std::pair<fs::path, fs::path>> keep;
        for (const Read::Line& l : r.lines)
            if (l.what == 'B') keep.emplace_back(l.first, l.second);
        std::string with;
        if (!r.decision && decision == 'X' && copy) {
            const fs::path name = keptName(copy->first);
            if (!name.empty()) {
                keep.emplace_back(copy->second, name);
                with = "B " + escape(copy->second) + "\t" + escape(name) + "\n";
            }
        }
        // The decision is in the record before anything is done: a settling cut off in turn is
        // carried on the same way. Without it nothing is done now.
        if (r.head && !r.decision && !writeDecision(fd, r, decision, with, record)) {
            step.status = fileFailure(record, errno ? errno : EIO);
            ::close(fd);
            settled.push_back(std::move(step));
            continue;
        }
#if KORVAN_STATE_CHECKS
        checkSettling("settleInterruptedSteps: decided", r, r.head, decision);
#endif
        // The index files the step set aside (an R line of an index's target).
        auto anIndex = [&](const fs::path& file) {
            return std::any_of(r.lines.begin(), r.lines.end(),
                               [&](const Read::Line& l) { return l.what == 'I' && l.first == file; });
        };
        auto identityOf = [&](const fs::path& temporary) -> const Read::Line* {
            for (const Read::Line& l : r.lines)
                if (l.what == 'J' && l.first == temporary) return &l;
            return nullptr;
        };
        std::vector<fs::path> folders, made;
        for (const Read::Line& l : r.lines) {
            switch (l.what) {
            case 'S': {
                const auto kept =
                    std::find_if(keep.begin(), keep.end(), [&](const auto& k) { return k.first == l.second; });
                if (decision == 'E' && present(l.second)) {
                    if (renameOver(l.second, l.first)) folders.push_back(folderOf(l.first));
                    else note(l.first);
                } else if (decision == 'E') {
                    // Moved in by the step before it was cut off, or taken away by someone else.
                    const Read::Line* id = &l == main ? nullptr : identityOf(l.second);
                    if (id && !atItsPlace(l.first, id->second.string())) step.missing.push_back(l.first);
                } else if (kept != keep.end()) {
                    if (present(l.second) && !renameBeside(l.second, kept->second)) note(kept->second);
                    folders.push_back(folderOf(l.first));
                } else {
                    drop(l.second);
                }
                break;
            }
            case 'I':
            case 'T': drop(l.second); break;
            case 'D': made.push_back(l.first); break;
            case 'R':
                if (!present(l.second)) break;
                if (decision != 'E' && !(decision == 'X' && anIndex(l.first)) && !present(l.first)) {
                    if (renameOver(l.second, l.first)) folders.push_back(folderOf(l.first));
                    else note(l.first);
                } else {
                    drop(l.second);
                }
                break;
            default: break;
            }
        }
        if (decision != 'E') removeFolders(made);
        syncFolders(folders);
        if (failure) {
            step.status = fileFailure(failedFile, failure);
        } else {
            if (decision == 'X') {
                step.unproven = true;
                if (main) step.found = main->first;
                // Told only once the file is seen to hold the old file's bytes.
                for (const auto& [from, to] : keep)
                    if (holdsOld(to, r)) step.kept.push_back(to);
            }
            // What the record tells at a start that shows it again.
            std::string lines;
            for (const fs::path& m : step.missing) lines += "F " + escape(m) + "\t\n";
            if (!lines.empty() &&
                (!r.decision || (::ftruncate(fd, off_t(r.complete)) == 0 && ::lseek(fd, 0, SEEK_END) >= 0)))
                (void)writeLine(fd, lines, true, record);
            // Kept under its told name until the caller has shown what became of the step: a
            // start cut off before its message tells it at the next start. A record that could
            // not be renamed stays as it is and is settled again (to the same end) then.
            if (!keepUntilShown || !r.head || !renameOver(record, toldName(record))) removeFile(record);
            syncPath(folder, true);
        }
        ::close(fd);
        if (r.head) settled.push_back(std::move(step));
    }
    return settled;
}

void forgetShownSteps(const fs::path& recordFolder) {
    const fs::path folder = recordFolder.empty() ? fs::path(".") : recordFolder;
    const std::vector<fs::path> told = recordsOf(folder, kToldSuffix);
    for (const fs::path& record : told) removeFile(record);
    if (!told.empty()) syncPath(folder, true);
}

namespace {

bool recordLeft(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::u8string name = it->path().filename().u8string();
        if (name.starts_with(kRecordPrefix) && name.ends_with(kRecordSuffix)) return true;
    }
    return bool(ec);  // a folder that cannot be read may hold one
}

}  // namespace

std::vector<fs::path> removeLeftTemporaries(const fs::path& folder, const fs::path& recordFolder, bool ownFolder) {
    if (recordLeft(recordFolder.empty() ? fs::path(".") : recordFolder)) return {};
    return clearLeftTemporaries(folder, ownFolder).removed;
}

}  // namespace korvan
