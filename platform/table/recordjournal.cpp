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
// later. A lock is only tried, never waited for, while another is held, with one exception: an
// open that holds the record locks of an entry waits for the entry's slot when another open holds
// it. That other open cannot be a writer at work on those records (their locks are ours), so it is
// settling the entry or claiming the slot, finds the records locked or the slot armed, and lets
// the slot go at once; the wait is bounded all the same, and the record's lock is then refused
// as if held elsewhere (its caller tries again, as it does for a lock held elsewhere).
// Entries are settled
//   - by a lock taker right after the lock and before it reads the record: nobody builds a change
//     on a torn record, and once the new owner writes the record no entry for it is left to take
//     its image for a tear (a change that brings back the old bytes behind a boundary and keeps
//     the new ones before it looks exactly like one);
//   - by every writable open (repair) and by the close, for the records nobody holds.
//
// Removing the journal. Every open that has the journal open holds a read lock on its use byte
// (0x7FFFFFFF, like the table's open byte) from then to its close. At the close an open lets its
// read lock go and tries a write lock, without waiting: granted, no other open has the journal
// open, and none can arm an entry in it; the close checks that its file is still the one under the
// name, settles what it can and, when nothing is left armed, removes the name while it still holds
// the lock. (Of opens closing at the same moment, the last to let its read lock go gets the write
// lock: a try fails only while another holds a lock, and a closer that failed holds none.)
// Whoever opens the journal takes its read lock (waiting: a removal holds it only while it
// settles) and then checks that the file it holds is still the one under the name (same device
// and inode, not unlinked): a file removed between the open and the lock is let go and the name
// opened again (and made anew when a write needs it). So no entry is ever armed in a removed file,
// and every writer and settler works on the one journal under the name.
// An open that never writes across a page and never finds a journal never makes one, and the last
// open to close removes it: the journal stays in a shop's folder only while a table is open or a
// gone writer's entry waits there to be settled.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
void eachArmed(const std::string& j, size_t stride, uint16_t headerLen, uint16_t recLen, F&& f) {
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
}

void RecordJournal::attach(int tableFd, const std::filesystem::path& table, uint16_t headerLen, uint16_t recLen,
                           bool shared, HoldsRecord holds, bool journaled) {
    tableFd_ = tableFd;
    path_ = pathFor(table);
    headerLen_ = headerLen;
    recLen_ = recLen;
    shared_ = shared;
    off_ = !journaled;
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
            return true;
        }
        ::close(fd);  // removed meanwhile: the name again
    }
    if (create) unusable_ = true;
    return false;
}

// Whether fd is the file under the journal's name (not removed, not replaced).
bool RecordJournal::named(int fd) const {
    struct stat held {}, there {};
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
    // A write of this open into the journal failed earlier and left an entry armed: it is settled
    // first, so that this write's records are not taken for its tear later.
    if (leftArmed_ && settleEntries(0, false)) leftArmed_ = false;
    const off_t page = pageSize();
    if (n == 0 || off_ || unusable_ || off / page == (off + off_t(n) - 1) / page) return writeAt(tableFd_, src, n, off);
    // A shared table's slot holds one record: its writes go record by record (they are single
    // records anyway).
    if (shared_ && n > recLen_) {
        for (size_t done = 0; done < n; done += recLen_)
            if (!write(src + done, std::min<size_t>(recLen_, n - done), off + off_t(done), held ? held + done : nullptr))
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
    if (count == 0 || !arm(count)) return writeAt(tableFd_, src, n, off);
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
}

bool RecordJournal::claimSlot() {
    if (!acquire(true)) return false;
    if (slot_ >= 0) return true;
    if (!snapshot()) {
        unusable_ = true;
        return false;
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
            if (lockRange(tableFd_, kLockBase + off_t(q), 1, true, false))
                taken_.push_back(q);
            else
                done = false;  // being changed elsewhere: the slot is looked at again later
        }
        done = done && putBack(seen_.data()) && disarmAt(off);
        for (const uint32_t q : taken_) unlockRange(tableFd_, kLockBase + off_t(q), 1);
    } else if (len == 0 && n == 0) {
        // Cut short while it was armed: the records' write had not begun.
        done = disarmAt(off);
    }
    unlockRange(fd_, kLockBase + slot, 1);
    return done;
}

bool RecordJournal::settleEntries(uint32_t n, bool underLock) {
    if (off_ || !acquire(false)) return true;  // no journal, nothing armed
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

}  // namespace korvan::db
