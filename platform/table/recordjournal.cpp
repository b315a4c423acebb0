#include "platform/table/recordjournal.h"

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

}  // namespace

RecordJournal::~RecordJournal() {
    if (fd_ >= 0) ::close(fd_);
}

void RecordJournal::attach(int tableFd, const std::filesystem::path& table, uint16_t headerLen, uint16_t recLen,
                           bool shared) {
    tableFd_ = tableFd;
    path_ = pathFor(table);
    headerLen_ = headerLen;
    recLen_ = recLen;
    shared_ = shared;
}

std::filesystem::path RecordJournal::pathFor(const std::filesystem::path& table) {
    std::filesystem::path p = table;
    p += ".JRN";
    return p;
}

size_t RecordJournal::stride() const {
    const size_t one = kHead + 4 + 2 * size_t(recLen_);
    return (one + 511) / 512 * 512;
}

bool RecordJournal::write(const char* src, size_t n, off_t off) {
    const off_t page = pageSize();
    if (n == 0 || unusable_ || off / page == (off + off_t(n) - 1) / page) return writeAt(tableFd_, src, n, off);
    // A shared table's slot holds one record: its writes go record by record (they are single
    // records anyway).
    if (shared_ && n > recLen_) {
        for (size_t done = 0; done < n; done += recLen_)
            if (!write(src + done, std::min<size_t>(recLen_, n - done), off + off_t(done))) return false;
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
    old_.resize(size_t(recordOffset(last) - from) + recLen_);
    const off_t held = from + std::max(0L, readAt(tableFd_, old_.data(), old_.size(), from));
    // Those that change on both sides of a boundary go into the entry.
    entry_.clear();
    uint32_t count = 0, checked = 0;
    for (off_t b = firstBoundary; b < end; b += page) {
        const uint32_t recno = straddler(b);
        if (!recno || recno == checked) continue;
        checked = recno;
        const off_t start = recordOffset(recno);
        if (start + off_t(recLen_) > held) break;
        const char* old = old_.data() + (start - from);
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
    if (writeAt(tableFd_, src, n, off)) {
        disarm();
        return true;
    }
    // The write failed part of the way: the old images go back at once; when even that fails, the
    // entry stays armed for the next open, and this open takes another slot for its next write.
    const int e = errno;
    if (repairEntry(entry_, false)) {
        disarm();
    } else {
        unlockRange(fd_, kLockBase + slot_, 1);
        slot_ = -1;
        leftArmed_ = true;
    }
    errno = e;
    return false;
}

bool RecordJournal::claimSlot() {
    if (fd_ < 0) {
        struct stat st {};
        const mode_t mode = ::fstat(tableFd_, &st) == 0 ? (st.st_mode & 0666) : 0644;
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
        if (fd_ < 0) {
            unusable_ = true;
            return false;
        }
    }
    if (slot_ >= 0) return true;
    // A free slot that is still armed was left by a writer that is gone and waits for the repair
    // of a later open: it is passed over.
    for (long k = 0; k < kMaxSlots; ++k) {
        if (!lockRange(fd_, kLockBase + k, 1, true, false)) continue;
        char head[4] = {};
        if (readAt(fd_, head, 4, off_t(k) * off_t(stride())) == 4 && std::memcmp(head, kMagic, 4) == 0) {
            unlockRange(fd_, kLockBase + k, 1);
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
    return writeAt(fd_, entry_.data(), entry_.size(), off_t(slot_) * off_t(stride()));
}

void RecordJournal::disarm() {
    static const char zero[4] = {};
    writeAt(fd_, zero, 4, off_t(slot_) * off_t(stride()));
}

bool RecordJournal::repairEntry(const std::string& entry, bool lockRecords) {
    const off_t page = off_t(getU32(entry.data() + 24));
    const uint32_t count = getU32(entry.data() + 20);
    bool done = true;
    old_.resize(recLen_);
    for (uint32_t i = 0; i < count; ++i) {
        const char* r = entry.data() + kHead + size_t(i) * (4 + 2 * size_t(recLen_));
        const uint32_t recno = getU32(r);
        const char* old = r + 4;
        const char* nw = old + recLen_;
        if (recno == 0) continue;
        // On a shared table the record is changed under its lock; one held by another station is
        // being changed there: its slot is looked at again by a later open.
        if (lockRecords && !lockRange(tableFd_, kLockBase + off_t(recno), 1, true, false)) {
            done = false;
            continue;
        }
        const off_t start = recordOffset(recno);
        if (readAt(tableFd_, old_.data(), recLen_, start) == long(recLen_) &&
            std::memcmp(old_.data(), old, recLen_) != 0 && std::memcmp(old_.data(), nw, recLen_) != 0 &&
            madeOf(old_.data(), old, nw, recLen_, start, page) && !writeAt(tableFd_, old, recLen_, start))
            done = false;
        if (lockRecords) unlockRange(tableFd_, kLockBase + off_t(recno), 1);
    }
    return done;
}

void RecordJournal::repair() {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    bool allDone = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0) st.st_size = 0;
    const off_t size = st.st_size;
    const size_t one = 4 + 2 * size_t(recLen_);
    std::string entry;
    for (off_t off = 0; off + off_t(kHead) <= size;) {
        const off_t slot = off / off_t(stride());
        off_t next = off + off_t(stride());
        // A slot still held belongs to a writer at work.
        if (!lockRange(fd, kLockBase + slot, 1, true, false)) {
            allDone = false;
            off = next;
            continue;
        }
        entry.resize(kHead);
        if (readAt(fd, entry.data(), kHead, off) == long(kHead) && std::memcmp(entry.data(), kMagic, 4) == 0) {
            // An entry that does not hold together was cut short while it was armed: the records'
            // write had not begun, and the slot is simply disarmed.
            bool settled = true;
            const uint64_t len = getU32(entry.data() + 4), count = getU32(entry.data() + 20);
            const uint32_t page = getU32(entry.data() + 24);
            if (getU16(entry.data() + 16) == headerLen_ && getU16(entry.data() + 18) == recLen_ && count > 0 &&
                len == kHead + count * one && off + off_t(len) <= size && page >= 512 && (page & (page - 1)) == 0) {
                entry.resize(len);
                if (readAt(fd, entry.data(), len, off) == long(len) &&
                    getU64(entry.data() + 8) == checksum(entry.data() + 16, len - 16)) {
                    next = off + off_t((len + stride() - 1) / stride() * stride());
                    settled = repairEntry(entry, shared_);
                }
            }
            static const char zero[4] = {};
            if (!settled || !writeAt(fd, zero, 4, off)) allDone = false;
        }
        unlockRange(fd, kLockBase + slot, 1);
        off = next;
    }
    // Nobody else has an exclusive table open: its journal goes when nothing is left in it.
    if (!shared_ && allDone) ::unlink(path_.c_str());
    ::close(fd);
}

void RecordJournal::close() {
    if (fd_ < 0) return;
    if (!shared_ && !leftArmed_) ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
    slot_ = -1;
}

}  // namespace korvan::db
