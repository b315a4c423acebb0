#include "platform/table/recordjournal.h"

// Who may do what with the journal, and why that is safe (the rules the code below keeps):
//
// Writing. A record of a shared table is written only under its record lock or the file lock, a
// record of an exclusive table only by its one open. So the records of an armed entry are its
// writer's until the entry is disarmed, and an armed entry whose slot nobody holds was left by a
// writer that is gone: killed, or its write failed and could not be undone (it gives its slot up
// then, and settles what it left before its next write).
//
// Settling an entry (put back what is torn, then disarm it) needs the slot's lock (nobody else
// settles it meanwhile, no writer takes the slot) and the locks of all the entry's records (nobody
// writes them meanwhile); an entry some of whose records are locked elsewhere is left whole for
// later. A lock is only tried, never waited for, while another is held, with two exceptions: an
// open that holds the record locks of an entry waits for the entry's slot when another open holds
// it. That other open cannot be a writer at work on those records (their locks are ours), so it is
// settling the entry or claiming the slot, finds the records locked or the slot armed, and lets
// the slot go at once; the wait is bounded all the same, and the record's lock is then refused
// as if held elsewhere (its caller tries again, as it does for a lock held elsewhere). And a
// writer or settler waits for the writing bytes of its records (below), which a reader holds only
// for the reads of those records and of the journal, never while it waits for anything.
// Entries are settled
//   - by a lock taker right after the lock and before it reads the record: nobody builds a change
//     on a torn record, and once the new owner writes the record no entry for it is left to take
//     its image for a tear (a change that brings back the old bytes behind a boundary and keeps
//     the new ones before it looks exactly like one);
//   - by every writable open (repair), by a writable open whose read found a record torn and by
//     the close, for the records nobody holds.
// A settle writes nothing but the old images of torn records (and the disarm), so a read-only open,
// which never settles, never has the journal open to arm or settle entries (checked: Table's state
// rules), and never makes one.
//
// Writing bytes. Record n's writing byte is byte 2^32 + n of the journal. A writer of a shared table
// holds the write lock on the writing bytes of the records of its entry from before the arm to
// after the disarm (or the put back of a write that failed); a settler of a shared table holds it
// for the records it puts back, until the disarm. A reader holds the read lock on the writing bytes
// of the records it reads (one range) while it reads them from the file and then the journal. So
// while a reader reads a record, no writer is between the arm and the disarm of an entry for it:
// the record it reads was not being written, and an armed entry for it in the journal it reads
// then is a gone writer's (or is being settled, under the lock the reader waited for). A record
// that is neither that entry's old nor its new image but made of the two is torn, and shown with
// its old image. Exclusive tables take no writing bytes: nobody reads them meanwhile. Each lock is
// waited for (tried again and again) up to two seconds; then the writer or reader goes on without
// it (the holder is a stopped process).
//
// Looking for the journal. A reader of a shared table does not lock the journal's use byte: it does
// not make, arm, settle or remove anything, and it does not keep the journal from going. It must
// learn of a journal that appears (or of a new one under the name of the one it holds) before an
// entry in it can tear a record it reads; two rules make that possible without a system call per
// read:
//   - the first entry of a journal (an empty file) is armed only once the arming open has known the
//     journal under its name for kQuiet (0.1 s), unless no other open of the table is there (its
//     open byte locked by nobody else: a reader that opens later looks when it first reads). Every
//     later entry follows the first, and a journal never becomes empty again (a disarm keeps the
//     file's length), so no entry is armed sooner than kQuiet after its journal appeared;
//   - a reader trusts the look it took (no journal there, or the one it holds still under the name)
//     for reads that end within kFresh (40 ms, well inside kQuiet even on a coarse clock) of it;
//     a read that ends later is made again after a new look. Up to three times: a read of at most
//     64 KiB that takes longer than that thrice is taken as read.
// So no record a reader takes from the file was being written, or is torn, under an entry in a
// journal it did not read. Durations are compared, never moments: the stations' clocks need not
// agree. A journal the reader may not open is taken for none.
//
// Removing the journal. Every open that has the journal open to arm or settle entries holds a read
// lock on its use byte (0x7FFFFFFF, like the table's open byte) from then to its close. At the
// close an open lets its read lock go and tries a write lock, without waiting: granted, no other
// open has the journal open to arm or settle, and none can arm an entry in it; the close checks
// that its file is still the one under the name, settles what it can and, when nothing is left
// armed, removes the name while it still holds the lock. (Of opens closing at the same moment, the
// last to let its read lock go gets the write lock: a try fails only while another holds a lock,
// and a closer that failed holds none.) Whoever opens the journal to arm or settle entries takes
// its read lock (waiting: a removal holds it only while it settles) and then checks that the file
// it holds is still the one under the name (same device and inode, not unlinked): a file removed
// between the open and the lock is let go and the name opened again (and made anew when a write
// needs it). So no entry is ever armed in a removed file, and every writer and settler works on
// the one journal under the name; a reader's look finds out when the one it holds went.
// An open that never writes across a page and never finds a journal never makes one, and the last
// open to close removes it: the journal stays in a shop's folder only while a table is open or a
// gone writer's entry waits there to be settled.

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/table/dbfio.h"

namespace korvan::db {

using namespace io;

namespace {

// An entry: this head, then per record its number (4 bytes), its old and its new image.
//   0  magic (0 once disarmed)     4  length of the whole entry     8  checksum of bytes 16 ..
//  16  header length of the table  18  record length               20  number of records
//  24  page size of the writer     28  0
constexpr size_t kHead = 32;
constexpr unsigned char kMagic[4] = {'K', 'R', 'J', '1'};
constexpr long kMaxSlots = 4096;
// The most records an entry can hold: those straddling the boundaries of an exclusive table's
// window of changed records (256 KiB, pages of at least 512 bytes).
constexpr uint64_t kMaxEntryRecords = 1024;
// The use byte of the journal: read-locked by every open that has the journal open.
constexpr off_t kUseByte = kOpenLockByte;
// Tries for a slot that another open is settling, a millisecond apart.
constexpr int kSlotTries = 200;
// The writing byte of record n: kWritingBase + n (the head of this file).
constexpr off_t kWritingBase = off_t(1) << 32;
// How long a writing byte is waited for (ns).
constexpr long kLockPatience = 2000000000L;
// Looking for the journal (ns): the first entry of a journal waits kQuiet after it appeared; a
// reader trusts a look for reads that end within kFresh of it.
constexpr long kQuiet = 100000000L;
constexpr long kFresh = 40000000L;
// The most bytes a reader of a shared table reads at once, and how often a read that ended too
// long after the look is made again.
constexpr size_t kWatchedPiece = 64 * 1024;
constexpr int kReadTries = 3;

off_t pageSize() {
    static const off_t page = [] {
        const long p = ::sysconf(_SC_PAGESIZE);
        return off_t(p >= 512 ? p : 4096);
    }();
    return page;
}

void putU64(char* p, uint64_t v) {
    putU32(p, uint32_t(v));
    putU32(p + 4, uint32_t(v >> 32));
}
uint64_t getU64(const char* p) { return uint64_t(getU32(p)) | (uint64_t(getU32(p + 4)) << 32); }

// FNV-1a over little-endian 8-byte words (an entry may hold a whole window's straddling records).
uint64_t checksum(const char* p, size_t n) {
    uint64_t h = 1469598103934665603ull ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        h = (h ^ getU64(p + i)) * 1099511628211ull;
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ uint8_t(p[i])) * 1099511628211ull;
    return h;
}

// Whether a kill inside the write of record image nw over old (the record at file offset start)
// can leave a record that is neither: its changed bytes lie on both sides of a page boundary.
bool changesAcross(const char* old, const char* nw, size_t len, off_t start, off_t page) {
    size_t first = 0, last = len;
    while (first < len && old[first] == nw[first]) ++first;
    if (first == len) return false;
    while (last > first && old[last - 1] == nw[last - 1]) --last;
    return (start + off_t(first)) / page != (start + off_t(last) - 1) / page;
}

// Whether cur is, page by page, made of old and new (what a kill inside a write leaves).
bool madeOf(const char* cur, const char* old, const char* nw, size_t len, off_t start, off_t page) {
    size_t from = 0;
    while (from < len) {
        size_t to = size_t((start + off_t(from)) / page + 1) * size_t(page) - size_t(start);
        if (to > len) to = len;
        const size_t n = to - from;
        if (std::memcmp(cur + from, old + from, n) != 0 && std::memcmp(cur + from, nw + from, n) != 0) return false;
        from = to;
    }
    return true;
}

size_t recordBytes(uint16_t recLen) { return 4 + 2 * size_t(recLen); }

// A monotonic clock in nanoseconds: precise (a writer's wait) or coarse (a reader's looks, to the
// last tick of the clock, which costs almost nothing).
long clockNs(clockid_t clock) {
    struct timespec ts {};
    ::clock_gettime(clock, &ts);
    return long(ts.tv_sec) * 1000000000L + long(ts.tv_nsec);
}
long preciseNow() { return clockNs(CLOCK_MONOTONIC); }
long coarseNow() { return clockNs(CLOCK_MONOTONIC_COARSE); }

// Takes the write or read lock on the writing bytes of records [first, first + n) of the journal
// fd: tried again and again up to kLockPatience while another open holds it. False when it was not
// taken (errno kept).
bool lockWriting(int fd, uint32_t first, uint32_t n, bool write) {
    const off_t at = kWritingBase + off_t(first);
    if (lockRange(fd, at, off_t(n), write, false)) return true;
    const long until = preciseNow() + kLockPatience;
    for (useconds_t pause = 20;; pause = std::min<useconds_t>(pause * 2, 200)) {
        if (errno != EAGAIN && errno != EACCES) return false;  // not a lock held elsewhere
        if (preciseNow() > until) return false;
        ::usleep(pause);
        if (lockRange(fd, at, off_t(n), write, false)) return true;
    }
}
void unlockWriting(int fd, uint32_t first, uint32_t n) { unlockRange(fd, kWritingBase + off_t(first), off_t(n)); }

// The length of the entry at p (n bytes of the journal from there) when it is an armed entry of
// this table's layout that holds together; 0 otherwise.
size_t entryLength(const char* p, size_t n, uint16_t headerLen, uint16_t recLen) {
    if (n < kHead || std::memcmp(p, kMagic, 4) != 0) return 0;
    const uint64_t len = getU32(p + 4), count = getU32(p + 20);
    const uint32_t page = getU32(p + 24);
    if (getU16(p + 16) != headerLen || getU16(p + 18) != recLen || count == 0 || count > kMaxEntryRecords ||
        len != kHead + count * recordBytes(recLen) || len > n || page < 512 || (page & (page - 1)) != 0)
        return 0;
    return getU64(p + 8) == checksum(p + 16, size_t(len) - 16) ? size_t(len) : 0;
}

// Whether the entry at e names record n.
bool names(const char* e, uint32_t n, uint16_t recLen) {
    const uint32_t count = getU32(e + 20);
    for (uint32_t i = 0; i < count; ++i)
        if (getU32(e + kHead + size_t(i) * recordBytes(recLen)) == n) return true;
    return false;
}

// Calls f(offset, length) for every armed slot of the journal j, in order; length is the entry's
// (it may run over the slots behind its own), 0 when it does not hold together.
template <class F>
void eachArmed(std::string_view j, size_t stride, uint16_t headerLen, uint16_t recLen, F&& f) {
    for (size_t off = 0; off + kHead <= j.size();) {
        size_t next = off + stride;
        if (std::memcmp(j.data() + off, kMagic, 4) == 0) {
            const size_t len = entryLength(j.data() + off, j.size() - off, headerLen, recLen);
            if (len) next = off + (len + stride - 1) / stride * stride;
            f(off, len);
        }
        off = next;
    }
}

}  // namespace

RecordJournal::~RecordJournal() {
    if (fd_ >= 0) ::close(fd_);
    if (watchFd_ >= 0) ::close(watchFd_);
}

void RecordJournal::attach(int tableFd, const std::filesystem::path& table, uint16_t headerLen, uint16_t recLen,
                           Use use, bool readOnly, HoldsRecord holds) {
    tableFd_ = tableFd;
    path_ = pathFor(table);
    headerLen_ = headerLen;
    recLen_ = recLen;
    use_ = use;
    shared_ = use == Use::Shared;
    readOnly_ = readOnly;
    plainReads_ = use == Use::Private;
    holds_ = std::move(holds);
}

std::filesystem::path RecordJournal::pathFor(const std::filesystem::path& table) {
    std::filesystem::path p = table;
    p += ".JRN";
    return p;
}

size_t RecordJournal::stride() const {
    const size_t one = kHead + recordBytes(recLen_);
    return (one + 511) / 512 * 512;
}

// Opens the journal (made when create and missing) with its use byte read-locked, as the file
// under its name (see the head of this file); false when there is none or it cannot be opened.
bool RecordJournal::acquire(bool create) {
    if (fd_ >= 0) return true;
    if (create && unusable_) return false;
    mode_t mode = 0644;
    if (create) {
        struct stat table {};
        if (::fstat(tableFd_, &table) == 0) mode = table.st_mode & 0666;
    }
    for (int tries = 0; tries < 100; ++tries) {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), mode);
        if (fd < 0) break;
        if (!lockRange(fd, kUseByte, 1, false, true)) {
            ::close(fd);
            break;
        }
        if (named(fd)) {
            fd_ = fd;
            acquiredAt_ = preciseNow();
            return true;
        }
        ::close(fd);  // removed meanwhile: the name again
    }
    if (create) unusable_ = true;
    return false;
}

// Whether fd is the file under the journal's name (not removed, not replaced).
bool RecordJournal::named(int fd) const {
    struct stat held {
    }, there{};
    return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::stat(path_.c_str(), &there) == 0 &&
           there.st_dev == held.st_dev && there.st_ino == held.st_ino;
}

// The whole journal into journal_.
bool RecordJournal::snapshot() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    journal_.resize(size_t(st.st_size));
    const long got = journal_.empty() ? 0 : readAt(fd_, journal_.data(), journal_.size(), 0);
    if (got < 0) return false;
    journal_.resize(size_t(got));
    return true;
}

bool RecordJournal::write(const char* src, size_t n, off_t off, const char* held) {
    // A write of this open into the journal failed earlier and left an entry armed, or the open of
    // an exclusive table could not settle what a gone writer left: it is settled first, so that
    // this write's records are not taken for its tear later.
    if ((leftArmed_ || gone_) && settleEntries(0, false)) {
        leftArmed_ = false;
        gone_.reset();  // nothing is left armed: an exclusive table's reads look again
        looked_ = plainReads_ = false;
    }
    const off_t page = pageSize();
    if (n == 0 || unjournaled() || unusable_ || off / page == (off + off_t(n) - 1) / page)
        return writeAt(tableFd_, src, n, off);
    // A shared table's slot holds one record: its writes go record by record (they are single
    // records anyway).
    if (shared_ && n > recLen_) {
        for (size_t done = 0; done < n; done += recLen_)
            if (!write(src + done, std::min<size_t>(recLen_, n - done), off + off_t(done),
                       held ? held + done : nullptr))
                return false;
        return true;
    }
    // The records that straddle a page boundary of this write, as the file holds them (one read
    // from the first to the last; a record the file does not hold whole stays no whole record when
    // the write is cut short).
    auto straddler = [&](off_t b) -> uint32_t {
        if (b <= off_t(headerLen_) || (b - headerLen_) % recLen_ == 0) return 0;  // not inside a record
        const uint32_t recno = uint32_t((b - headerLen_) / recLen_) + 1;
        const off_t start = recordOffset(recno);
        return start >= off && start + off_t(recLen_) <= off + off_t(n) ? recno : 0;
    };
    const off_t firstBoundary = (off / page + 1) * page, end = off + off_t(n);
    uint32_t first = 0, last = 0;
    for (off_t b = firstBoundary; b < end; b += page) {
        if (const uint32_t r = straddler(b)) {
            if (!first) first = r;
            last = r;
        }
    }
    if (!first) return writeAt(tableFd_, src, n, off);
    const off_t from = recordOffset(first);
    const char* before = held ? held + (from - off) : nullptr;
    off_t whole = from + off_t(size_t(recordOffset(last) - from) + recLen_);
    if (!held) {
        old_.resize(size_t(recordOffset(last) - from) + recLen_);
        whole = from + std::max(0L, readAt(tableFd_, old_.data(), old_.size(), from));
        before = old_.data();
    }
    // Those that change on both sides of a boundary go into the entry.
    entry_.clear();
    uint32_t count = 0, checked = 0;
    for (off_t b = firstBoundary; b < end; b += page) {
        const uint32_t recno = straddler(b);
        if (!recno || recno == checked) continue;
        checked = recno;
        const off_t start = recordOffset(recno);
        if (start + off_t(recLen_) > whole) break;
        const char* old = before + (start - from);
        const char* nw = src + (start - off);
        if (!changesAcross(old, nw, recLen_, start, page)) continue;
        if (entry_.empty()) entry_.assign(kHead, '\0');
        char no[4];
        putU32(no, recno);
        entry_.append(no, 4);
        entry_.append(old, recLen_);
        entry_.append(nw, recLen_);
        ++count;
    }
    if (count == 0 || !claimSlot()) return writeAt(tableFd_, src, n, off);
    // Readers of a shared table read these records under their writing bytes: none takes one of
    // them from the file between the arm and the disarm.
    const bool guarded = shared_ && lockWriting(fd_, first, last - first + 1, true);
    struct Guard {
        int fd;
        uint32_t first, n;
        bool held;
        ~Guard() {
            if (held) unlockWriting(fd, first, n);
        }
    } guard{fd_, first, last - first + 1, guarded};
    if (!arm(count)) return writeAt(tableFd_, src, n, off);
    const off_t at = off_t(slot_) * off_t(stride());
    if (writeAt(tableFd_, src, n, off)) {
        if (!disarmAt(at)) giveUpSlot();
        return true;
    }
    // The write failed part of the way: the old images go back at once; when even that fails, the
    // entry stays armed and the slot is given up, so that whoever settles next finds it.
    const int e = errno;
    if (!putBack(entry_.data()) || !disarmAt(at)) giveUpSlot();
    errno = e;
    return false;
}

void RecordJournal::giveUpSlot() {
    unlockRange(fd_, kLockBase + slot_, 1);
    slot_ = -1;
    leftArmed_ = true;
    // This open's own reads look at the journal again: the entry left armed may leave a record torn.
    looked_ = plainReads_ = false;
    std::lock_guard<std::mutex> lock(watchMutex_);
    lookedAt_ = -1;
    absentSince_.store(-1, std::memory_order_release);
}

bool RecordJournal::claimSlot() {
    if (!acquire(true)) return false;
    if (slot_ >= 0) return true;
    if (!snapshot()) {
        unusable_ = true;
        return false;
    }
    // The first entry of a journal waits until every reader of the table can have seen the journal
    // (the head of this file): kQuiet after this open found it, unless no other open is there.
    if (journal_.empty() && shared_ && lockedElsewhere(tableFd_, kOpenLockByte, 1)) {
        const long wait = acquiredAt_ + kQuiet - preciseNow();
        if (wait > 0) ::usleep(useconds_t(wait / 1000 + 1));
    }
    // The slots an armed entry covers are passed over (a gone writer's entry waits there to be
    // settled; an entry of several records runs over the slots behind its own). An exclusive open,
    // the only one writing, takes the first slot behind all of them, so that its entries of many
    // records have room.
    std::vector<char> busy;
    long behind = 0;
    eachArmed(journal_, stride(), headerLen_, recLen_, [&](size_t off, size_t len) {
        const long first = long(off / stride()), last = long((off + std::max<size_t>(len, 1) - 1) / stride());
        if (busy.size() <= size_t(last)) busy.resize(size_t(last) + 1, 0);
        std::fill(busy.begin() + first, busy.begin() + last + 1, 1);
        behind = last + 1;
    });
    for (long k = shared_ ? 0 : behind; k < kMaxSlots; ++k) {
        if (size_t(k) < busy.size() && busy[size_t(k)]) continue;
        if (!lockRange(fd_, kLockBase + k, 1, true, false)) continue;
        char head[4] = {};
        if (readAt(fd_, head, 4, off_t(k) * off_t(stride())) == 4 && std::memcmp(head, kMagic, 4) == 0) {
            unlockRange(fd_, kLockBase + k, 1);  // armed since the read
            continue;
        }
        slot_ = k;
        return true;
    }
    unusable_ = true;
    return false;
}

bool RecordJournal::arm(uint32_t count) {
    if (!claimSlot()) return false;
    char* h = entry_.data();
    std::memcpy(h, kMagic, 4);
    putU32(h + 4, uint32_t(entry_.size()));
    putU16(h + 16, headerLen_);
    putU16(h + 18, recLen_);
    putU32(h + 20, count);
    putU32(h + 24, uint32_t(pageSize()));
    putU32(h + 28, 0);
    putU64(h + 8, checksum(h + 16, entry_.size() - 16));
    const off_t at = off_t(slot_) * off_t(stride());
    if (writeAt(fd_, entry_.data(), entry_.size(), at)) return true;
    // Not armed (a full disk): what reached the journal is disarmed again, or, failing that, left
    // to whoever settles next (no record was written under it).
    if (!disarmAt(at)) giveUpSlot();
    return false;
}

bool RecordJournal::disarmAt(off_t off) {
    static const char zero[4] = {};
    return writeAt(fd_, zero, 4, off);
}

// The entry armed at off as the journal holds it now, into seen_: its length, 0 when it does not
// hold together, -1 when the slot is not armed.
long RecordJournal::readEntry(off_t off) {
    seen_.resize(kHead);
    if (readAt(fd_, seen_.data(), kHead, off) != long(kHead) || std::memcmp(seen_.data(), kMagic, 4) != 0) return -1;
    const uint64_t len = getU32(seen_.data() + 4);
    if (len < kHead || len > kHead + kMaxEntryRecords * recordBytes(recLen_)) return 0;
    seen_.resize(size_t(len));
    if (readAt(fd_, seen_.data(), size_t(len), off) != long(len)) return 0;
    return long(entryLength(seen_.data(), seen_.size(), headerLen_, recLen_));
}

bool RecordJournal::putBack(const char* e) {
    const off_t page = off_t(getU32(e + 24));
    const uint32_t count = getU32(e + 20);
    bool done = true;
    old_.resize(recLen_);
    for (uint32_t i = 0; i < count; ++i) {
        const char* r = e + kHead + size_t(i) * recordBytes(recLen_);
        const uint32_t recno = getU32(r);
        const char* old = r + 4;
        const char* nw = old + recLen_;
        if (recno == 0) continue;
        // Old or new is left as it is, and so is a record someone has changed since.
        const off_t start = recordOffset(recno);
        if (readAt(tableFd_, old_.data(), recLen_, start) == long(recLen_) &&
            std::memcmp(old_.data(), old, recLen_) != 0 && std::memcmp(old_.data(), nw, recLen_) != 0 &&
            madeOf(old_.data(), old, nw, recLen_, start, page) && !writeAt(tableFd_, old, recLen_, start))
            done = false;
    }
    return done;
}

bool RecordJournal::settleSlot(off_t off, uint32_t n, bool underLock) {
    const long slot = long(off / off_t(stride()));
    if (slot == slot_) return false;  // this open's own, armed only inside its write
    for (int tries = 0; !lockRange(fd_, kLockBase + slot, 1, true, false); ++tries) {
        // Held by another open. Without the records' locks: a writer at work, passed over.
        if (!underLock) return false;
        // This open holds the records in question, so no writer is at work on them: the holder
        // settles the entry (or claims the slot) and lets go at once, or the entry read was
        // being replaced by another one.
        const long len = readEntry(off);
        if (len < 0 || (n != 0 && (len == 0 || !names(seen_.data(), n, recLen_)))) return true;
        if (tries == kSlotTries) return false;
        ::usleep(1000);
    }
    bool done = true;
    const long len = readEntry(off);
    if (len > 0 && (n == 0 || names(seen_.data(), n, recLen_))) {
        // The entry's records under their locks: this open's own, and the others' for the moment.
        taken_.clear();
        const uint32_t count = getU32(seen_.data() + 20);
        for (uint32_t i = 0; i < count && done; ++i) {
            const uint32_t q = getU32(seen_.data() + kHead + size_t(i) * recordBytes(recLen_));
            if (q == 0 || (holds_ && holds_(q))) continue;
            if (lockRange(tableFd_, kLockBase + off_t(q), 1, true, false)) taken_.push_back(q);
            else done = false;  // being changed elsewhere: the slot is looked at again later
        }
        // Readers of a shared table wait for the records' writing bytes while they are put back.
        uint32_t low = UINT32_MAX, high = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t q = getU32(seen_.data() + kHead + size_t(i) * recordBytes(recLen_));
            if (q == 0) continue;
            low = std::min(low, q);
            high = std::max(high, q);
        }
        const bool guard = shared_ && low <= high;
        if (done && guard && !lockWriting(fd_, low, high - low + 1, true)) done = false;
        done = done && putBack(seen_.data()) && disarmAt(off);
        if (guard) unlockWriting(fd_, low, high - low + 1);
        for (const uint32_t q : taken_) unlockRange(tableFd_, kLockBase + off_t(q), 1);
    } else if (len == 0 && n == 0) {
        // Cut short while it was armed: the records' write had not begun.
        done = disarmAt(off);
    }
    unlockRange(fd_, kLockBase + slot, 1);
    return done;
}

bool RecordJournal::settleEntries(uint32_t n, bool underLock) {
    if (unjournaled() || readOnly_ || !acquire(false))
        return true;  // no journal, nothing armed (or nothing to settle with)
    if (!snapshot()) return false;
    armed_.clear();
    eachArmed(journal_, stride(), headerLen_, recLen_, [&](size_t off, size_t len) {
        if (n == 0 || (len > 0 && names(journal_.data() + off, n, recLen_))) armed_.push_back(off_t(off));
    });
    bool done = true;
    for (const off_t off : armed_)
        if (!settleSlot(off, n, underLock)) done = false;
    return done;
}

void RecordJournal::repair() { settleEntries(0, false); }

void RecordJournal::close() {
    {
        std::lock_guard<std::mutex> lock(watchMutex_);
        if (watchFd_ >= 0) ::close(watchFd_);
        watchFd_ = -1;
        watchOpen_.store(false, std::memory_order_release);
        lookedAt_ = -1;
        absentSince_.store(-1, std::memory_order_release);
    }
    if (fd_ < 0) return;
    if (slot_ >= 0) {
        unlockRange(fd_, kLockBase + slot_, 1);  // disarmed (a slot left armed was given up)
        slot_ = -1;
    }
    // The last open that has the journal open removes it, once nothing is left armed in it. The
    // read lock goes first, so that of two opens closing at once one finds the other gone; the
    // file must still be the one under the name (another close may have removed it meanwhile and
    // a new journal taken the name).
    unlockRange(fd_, kUseByte, 1);
    if (lockRange(fd_, kUseByte, 1, true, false) && named(fd_) && settleEntries(0, false)) ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
    leftArmed_ = false;
}

// ---------------------------------------------------------------------------------- reading

uint32_t RecordJournal::mend(const char* e, uint32_t first, uint32_t n, char* dst) const {
    const off_t page = off_t(getU32(e + 24));
    const uint32_t count = getU32(e + 20);
    uint32_t mended = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const char* r = e + kHead + size_t(i) * recordBytes(recLen_);
        const uint32_t recno = getU32(r);
        if (recno < first || recno - first >= n) continue;
        char* cur = dst + size_t(recno - first) * recLen_;
        const char* old = r + 4;
        const char* nw = old + recLen_;
        if (std::memcmp(cur, old, recLen_) != 0 && std::memcmp(cur, nw, recLen_) != 0 &&
            madeOf(cur, old, nw, recLen_, recordOffset(recno), page)) {
            std::memcpy(cur, old, recLen_);
            ++mended;
        }
    }
    return mended;
}

void RecordJournal::lookOnce() {
    looked_ = plainReads_ = true;
    gone_.reset();
    const int fd = fd_ >= 0 ? fd_ : ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;  // none there: nothing armed
    std::string j;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        j.resize(size_t(st.st_size));
        const long got = readAt(fd, j.data(), j.size(), 0);
        j.resize(got > 0 ? size_t(got) : 0);
    }
    if (fd != fd_) ::close(fd);
    std::string armed;
    eachArmed(j, stride(), headerLen_, recLen_, [&](size_t off, size_t len) {
        if (len) armed.append(j, off, len);
    });
    if (!armed.empty()) gone_ = std::make_shared<const std::string>(std::move(armed));
    plainReads_ = !gone_;
}

void RecordJournal::prepareReads() {
    if (use_ == Use::Exclusive && !looked_) lookOnce();
}

long RecordJournal::readWatched(uint32_t first, uint32_t n, char* dst, Reader readFile, bool settle) {
    if (use_ == Use::Exclusive) {
        if (!looked_) lookOnce();
        const long got = readFile(first, n, dst);
        if (got > 0 && gone_) {
            const int e = errno;
            for (size_t at = 0; at < gone_->size(); at += getU32(gone_->data() + at + 4))
                mend(gone_->data() + at, first, uint32_t(got), dst);
            errno = e;
        }
        return got;
    }
    // A shared table's records in pieces, so that each read ends soon after its look.
    if (size_t(n) * recLen_ <= kWatchedPiece) return readShared(first, n, dst, readFile, settle);
    const uint32_t piece = uint32_t(std::max<size_t>(1, kWatchedPiece / recLen_));
    long total = 0;
    for (uint32_t done = 0; done < n;) {
        const uint32_t want = std::min(piece, n - done);
        const long got = readShared(first + done, want, dst + size_t(done) * recLen_, readFile, settle);
        if (got < 0) return total > 0 ? total : got;
        total += got;
        if (uint32_t(got) < want) break;
        done += want;
    }
    return total;
}

long RecordJournal::readShared(uint32_t first, uint32_t n, char* dst, Reader readFile, bool settle) {
    for (int reads = 1;;) {
        // No journal there at the last look, and that look is recent: nothing to lock, nothing to read.
        const long absent = absentSince_.load(std::memory_order_acquire);
        if (absent >= 0 && coarseNow() - absent <= kFresh) {
            const long got = readFile(first, n, dst);
            if (got < 0 || coarseNow() - absent <= kFresh || reads++ >= kReadTries) return got;
            continue;
        }
        std::unique_lock<std::mutex> lock(watchMutex_);
        if (lookedAt_ < 0 || coarseNow() - lookedAt_ > kFresh) look();
        if (watchFd_ < 0) continue;  // none there: read the way above
        // The records under their writing bytes, then the journal.
        const bool guarded = lockWriting(watchFd_, first, n, false);
        const long got = readFile(first, n, dst);
        const int e = errno;
        const bool seen = got > 0 && readJournalWatched();
        if (guarded) unlockWriting(watchFd_, first, n);
        uint32_t torn = 0;
        if (seen)
            eachArmed(std::string_view(watched_.data(), watchedLen_), stride(), headerLen_, recLen_,
                      [&](size_t off, size_t len) {
                          if (len) torn += mend(watched_.data() + off, first, uint32_t(got), dst);
                      });
        if (got >= 0 && coarseNow() - lookedAt_ > kFresh && reads++ < kReadTries) continue;
        lock.unlock();
        // What a gone writer left torn is settled now by a writable open, as its open would have.
        if (torn > 0 && settle) repair();
        errno = e;
        return got;
    }
}

void RecordJournal::look() {
    const long at = coarseNow();
    if (watchFd_ >= 0) {
        if (named(watchFd_)) {
            lookedAt_ = at;
            return;
        }
        ::close(watchFd_);  // removed (or replaced) since
    }
    watchFd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    watchOpen_.store(watchFd_ >= 0, std::memory_order_release);
    lookedAt_ = at;
    absentSince_.store(watchFd_ < 0 ? at : -1, std::memory_order_release);
}

bool RecordJournal::readJournalWatched() {
    if (watched_.size() < 8192) watched_.resize(8192);
    for (;;) {
        const long got = readAt(watchFd_, watched_.data(), watched_.size(), 0);
        if (got < 0) return false;
        if (size_t(got) < watched_.size()) {
            watchedLen_ = size_t(got);
            return true;
        }
        watched_.resize(watched_.size() * 2);
    }
}

}  // namespace korvan::db
