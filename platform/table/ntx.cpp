// An order file (.NTX): a header page of 1024 bytes, then B-tree pages of 1024 bytes holding keys
// and record numbers. NtxFile reads, changes, checks and builds it; NtxOrder (ntxorder.cpp) ties it
// to a table, rebuilds it after a crash and keeps it in step with the records.
//
// ---------------------------------------------------------------------------------- invariants
//
// The header: signature, version (one more after each flush that changed pages), the root page,
// the head of the chain of free pages, the key layout, key and FOR text, unique flag, and in bytes
// 992..1023 the 32 writer slots ("in use for writing" marks), which other engines write as zeros
// and never read. All reads, writes and locks go through the helpers of dbfio.h.
//
// Open modes. Exclusive: a write lock on the open byte (io::kOpenLockByte) so nobody else has the
// file open; pages are cached and written at flush (or when the cache outgrows its limit). Shared: a
// read lock on it; every walk and change happens under the index lock. A file we may only read is
// opened read-only with a read lock.
//
// States of an open order file:
//   clean     the cached pages are as the file holds them (or no page is cached).
//   dirty     the pages in cache_.dirty are newer than the file. flush writes them in offset order
//             and the header (version, root, free head) last. A shared file is flushed before its
//             index write lock is given up, so other stations never see our half of a change.
//   batch     (batchDepth_ > 0, shared files) the index write lock is kept across many changes
//             (beginBatch .. endBatch); the pages stay dirty until the batch ends, the change
//             counter rises as each change completes. Other stations wait at the lock meanwhile; a
//             crash inside a batch leaves the mark set, as inside a single change.
//   marked    (writerSlot_ >= 0) our mark is set on disk and we hold its slot's lock byte. The mark
//             is written and fdatasynced before our first change of the session reaches the file
//             (a change of the tree, or a record the table is about to write whose key here moves;
//             holding the write lock alone marks nothing), and cleared at a clean close after our
//             pages are fdatasynced: a session that changed nothing syncs nothing. (The order of a
//             private table, a temporary discarded after a crash, writes its mark without the
//             fdatasync: markWithoutWaiting.) A mark on disk means
//             "a change may be half written", a cleared one that the pages are there. A set mark
//             is never taken over; when all 32 slots are held by living writers we change the file
//             without a mark. A set mark whose lock is free is read again before it counts as left:
//             a writer closing meanwhile has cleared it before giving up the lock.
//   out of step (outOfStep_) the table went back to its last commit after pages of ours were
//             written, or lost records whose keys we may hold (Table::revert, a failed write of
//             its records): our mark stays set at the close, and the next open rebuilds the file.
//   left      (leftByCrash_) the open found a set mark whose lock byte nobody holds: a writer ended
//             without closing. Such a tree is not used: its owner (NtxOrder::recover) rebuilds it
//             from the table, which needs the table to itself; a hand-filled order cannot be
//             rebuilt and is kept only when check() finds its tree sound, its stale marks cleared.
//
// Locks (open-file-description locks, owned by the open file, so two opens in one process exclude
// each other like two stations):
//   10^9                index lock (io::kLockBase): shared opens hold it for reading during a walk or
//                       seek and for writing during a change. The header is read again under it;
//                       when version, root, free head or file size moved, another station changed
//                       the file and the cache is dropped. A read lock is given up before the write
//                       lock is taken, so two stations never wait for each other's upgrade.
//   0x7FFFFF00 + slot   writer slot lock: held as long as our mark in that slot is set.
//   0x7FFFFFFF          the open byte (modes above).
//
// The header and the pages may disagree only inside a change, and only under a mark. A link of the
// free chain that points outside the file or back into the chain ends the chain (the file then only
// grows a little); a page whose count or offsets do not fit (two offsets naming one item slot among
// them) is damage, never followed, and so are a page mixing leaf and branch entries, a branch page
// without keys, a child link that leads a walk or seek deeper than the tree's height (the levels
// down its leftmost edge), that is back up the tree, a leaf above that height (a link that skipped
// levels), a page whose keys do not lie between the keys about its place, and a page reached from
// two places. An order of every record of an exclusive table (expectKeyPerRecord) holds as many
// keys as the table has records: a count, a walk from end to end or a seek finding nothing that
// meets another number is damage too (a leaf counting one key less looks like a sound one).
//
// Checked rules (NtxFile::assertState, at every public entry in builds with state checks; a broken
// one is a fault of this program and aborts):
//   open      the file descriptor is open for the life of the object.
//   locks     the lock depth is never negative; the write lock is held only inside a lock (depth > 0).
//   batch     only a shared file runs a batch, under its index write lock, and the lock taken at
//             beginBatch stays until endBatch (the depth never falls below the batch's).
//   dirty     a shared file holds changed pages or header counters only under its index write lock,
//             or after a flush failed (they go out with the next write lock's flush).
//   marked    a change reaches the cache only once our mark is set (or every slot was taken); the
//             slot is -1 or one of the 32.
//   read-only a file opened for reading holds no mark, no write lock and no change.
//   cursor    a cursor taken as valid stands on an entry.
//   out of step only a file in use for writing (marked) is out of step.
//
// What a crash leaves on disk:
//   - before the mark: the file as the last clean close left it.
//   - with the mark set, pages partly written (a split or merge writes several pages one by one, the
//     header last): the tree may be wrong in ways check() cannot see, e.g. keys of records nobody
//     touched gone. The mark stays set with no lock behind it: the next open rebuilds the file, and
//     stations still running see the mark at their next header read under the index lock, drop
//     their cache and report the file damaged instead of reading it. No order of page writes makes
//     each step of a split a valid tree in place; an atomic change would need a journal.
//   - a build: the new file is written under a temporary name, fdatasynced and renamed over the
//     target: a crash leaves the old file (or none) and a stray temporary file.
//   - a clean close: pages fdatasynced, then the mark cleared.

#include "platform/table/ntx.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <unordered_set>

#include "platform/core/codepage.h"
#include "platform/core/temporaries.h"
#include "platform/table/dbfio.h"
#include "platform/table/statecheck.h"

namespace korvan::db {

using io::getU16;
using io::getU32;
using io::lockedElsewhere;
using io::lockRange;
using io::putU16;
using io::putU32;
using io::readAt;
using io::unlockRange;
using io::writeAt;

namespace {

constexpr uint32_t kPageSize = 1024;
constexpr off_t kIndexLockOffset = io::kLockBase;  // the same byte as a table's header lock, in the order file
// "In use for writing" marks: one byte per writer slot at the end of the header page (bytes that
// other engines leave zero and never read), each guarded by a lock byte that the writer holds as
// long as its mark is set. A set mark whose lock nobody holds was left by a writer that never
// closed the file.
constexpr int kWriterSlots = 32;
constexpr uint32_t kWriterMarks = 1024 - kWriterSlots;
constexpr off_t kWriterLockBase = 0x7FFFFF00;
constexpr int kMaxDepth = 48;            // far beyond any real tree; a deeper walk means a cycle
constexpr size_t kCacheLimit = 1 << 16;  // pages kept in memory between operations (64 MiB)

std::string osText(int err) { return io::errnoText(err); }

// Whole reads: a page or header cut short by the end of the file counts as a failed read.
inline bool readWhole(int fd, void* buf, size_t len, off_t off) { return readAt(fd, buf, len, off) == long(len); }

// The index lock (one byte at 10^9, held for reading during a walk and for writing during a
// change), the open byte and the writer slots' lock bytes all belong to the open file (io::lockRange).
bool indexLock(int fd, bool write) { return lockRange(fd, kIndexLockOffset, 1, write, true); }
void indexUnlock(int fd) { unlockRange(fd, kIndexLockOffset, 1); }

// Whether another open file holds the lock byte of writer slot i.
bool writerAlive(int fd, int slot) { return lockedElsewhere(fd, kWriterLockBase + slot, 1); }

// The subtree key counts of a file closed in this process, kept for its next open: the position of
// a key (a browse's scroll bar) needs the number of keys left of it, which is a walk through every
// page before it, and the stocktaking reopens its orders every twenty counts. They are taken back
// only when the file is the one they were counted in: the same file (device and inode), size and
// times of its last change (of its bytes, and of the file, which no copy can set), the same change
// counter, root and free list in its header (the test an open shared file makes to see another
// station's change), and the same root page.
struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedSec = 0;
    long modifiedNsec = 0;
    long long changedSec = 0;
    long changedNsec = 0;
    uint16_t version = 0;
    uint32_t root = 0;
    uint32_t freeHead = 0;
    size_t rootPage = 0;  // hash of the root page's bytes
    friend bool operator==(const FileState&, const FileState&) = default;
};

bool stateOf(int fd, uint16_t version, uint32_t root, uint32_t freeHead, const char* rootPage, FileState& out) {
    struct stat st {};
    if (!rootPage || ::fstat(fd, &st) != 0) return false;
    out = {st.st_dev,
           st.st_ino,
           st.st_size,
           (long long)st.st_mtim.tv_sec,
           st.st_mtim.tv_nsec,
           (long long)st.st_ctim.tv_sec,
           st.st_ctim.tv_nsec,
           version,
           root,
           freeHead,
           std::hash<std::string_view>{}(std::string_view(rootPage, kPageSize))};
    return true;
}

struct KeptCounts {
    FileState state;
    std::unordered_map<uint32_t, uint32_t> counts;
    int64_t keyCount = -1;
};

constexpr size_t kKeptFiles = 64;        // files whose counts are kept at most (a few orders each open)
constexpr size_t kKeptPages = 1u << 20;  // counted pages kept at most (about 40 MB)

std::mutex keptMutex;
// Never destroyed: tables still open when the program ends close their orders after the statics
// of this file are gone.
std::unordered_map<std::string, KeptCounts>& keptCounts() {
    static auto* kept = new std::unordered_map<std::string, KeptCounts>;
    return *kept;
}

// Compares len bytes of a and b as unsigned bytes, the first `from` of which are known to be equal;
// same gets the number of leading bytes the two have in common.
inline int compareFrom(const char* a, const char* b, size_t from, size_t len, size_t& same) {
    size_t i = from;
    for (; i + 8 <= len; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            const uint64_t d = x ^ y;
            i += size_t(std::endian::native == std::endian::little ? __builtin_ctzll(d) : __builtin_clzll(d)) / 8;
            same = i;
            return uint8_t(a[i]) < uint8_t(b[i]) ? -1 : 1;
        }
    }
    for (; i < len; ++i)
        if (a[i] != b[i]) {
            same = i;
            return uint8_t(a[i]) < uint8_t(b[i]) ? -1 : 1;
        }
    same = len;
    return 0;
}

// Page layout helpers on a raw page.
inline int pageCount(const char* p) { return getU16(p); }
inline const char* itemAt(const char* p, int i) { return p + getU16(p + 2 + 2 * i); }

void writeCanonicalOffsets(char* p, int maxItems, int itemSize) {
    const int base = 2 * (maxItems + 2);
    for (int i = 0; i <= maxItems; ++i) putU16(p + 2 + 2 * i, uint16_t(base + i * itemSize));
}

}  // namespace

NtxError::NtxError(Kind kind, std::string fileName, const std::string& what, int osCode)
    : std::runtime_error(what), kind_(kind), fileName_(std::move(fileName)), osCode_(osCode) {}

int ntxMaxItems(int keyLength) {
    int m = 1022 / (keyLength + 10) - 1;
    if (m > 2 && (m % 2) != 0) --m;
    return m;
}

struct NtxFile::Page {
    char buf[kPageSize];
    bool dirty = false;
    // Whether the page is laid out as encode lays it out (items in slot order, the rest zero):
    // -1 not known yet. Such a page takes a new leaf entry in place.
    int8_t canonical = -1;
    // The place a walk, seek or count entered the page from and found it right there (enter()):
    // its parent page (0 for the root) and the child slot there, while the tree keeps the shape
    // numbered shape (0: not entered since it was read or the shape changed).
    int16_t slot = 0;
    uint32_t parent = 0;
    uint64_t shape = 0;
};

NtxFile::Page& NtxFile::PageCache::put(uint32_t off, std::unique_ptr<Page> p) {
    const size_t i = off / kPageSize;
    if (i >= slots_.size()) slots_.resize(std::max(i + 1, slots_.size() + slots_.size() / 2));
    if (!slots_[i]) ++count_;
    slots_[i] = std::move(p);
    return *slots_[i];
}

void NtxFile::PageCache::clear() {
    // The pages are kept for the pages read next: a large order empties its cache again and again
    // (kCacheLimit), and new memory costs more than the reads themselves.
    for (std::unique_ptr<Page>& p : slots_)
        if (p && spare_.size() < kCacheLimit) spare_.push_back(std::move(p));
    slots_.clear();
    count_ = 0;
    dirty.clear();
}

std::unique_ptr<NtxFile::Page> NtxFile::PageCache::fresh() {
    if (spare_.empty()) return std::make_unique<Page>();
    std::unique_ptr<Page> p = std::move(spare_.back());
    spare_.pop_back();
    p->dirty = false;
    p->canonical = -1;
    p->shape = 0;
    return p;
}

struct NtxFile::Node {
    struct Entry {
        uint32_t child = 0;
        uint32_t recno = 0;
        std::string key;
    };
    std::vector<Entry> e;
    uint32_t right = 0;
    int n() const { return int(e.size()); }
};

NtxFile::~NtxFile() {
    if (fd_ >= 0) {
        // A destructor passes nothing on. A failed final write (NtxError) leaves the mark set, so
        // the next open rebuilds the file; so do pages a failed flush of a shared file left behind.
        try {
            // A shared file still holding its write lock (a batch not ended) has pages to write too.
            if (mode_ == Mode::Exclusive || writeLocked_) writeChanges();
            if (!flushFailed_ && !outOfStep_) unmarkWriting();
        } catch (const NtxError&) {
        }
        try {
            keepCounts();
        } catch (const std::bad_alloc&) {
            // the counts are only kept to save a walk at the next open
        }
        ::close(fd_);
    }
}

void NtxFile::keepCounts() {
    // Only what is on the disk as counted: nothing left to write, no mark of ours or of a crash.
    if (counts_.empty() || leftByCrash_ || writerSlot_ >= 0 || modified_ || headerDirty_ || !cache_.dirty.empty())
        return;
    KeptCounts kept;
    const Page* root = cache_.find(root_);
    if (!stateOf(fd_, version_, root_, freeHead_, root ? root->buf : nullptr, kept.state)) return;
    kept.counts = std::move(counts_);
    kept.keyCount = keyCount_;
    const std::lock_guard<std::mutex> guard(keptMutex);
    auto& all = keptCounts();
    all.erase(path_);
    size_t pages = kept.counts.size();
    for (const auto& [path, other] : all) pages += other.counts.size();
    if (all.size() >= kKeptFiles || pages > kKeptPages) all.clear();
    if (kept.counts.size() <= kKeptPages) all.emplace(path_, std::move(kept));
}

void NtxFile::forgetKeptCounts() {
    const std::lock_guard<std::mutex> guard(keptMutex);
    std::unordered_map<std::string, KeptCounts>().swap(keptCounts());  // its buckets too
}

void NtxFile::takeKeptCounts() {
    const std::lock_guard<std::mutex> guard(keptMutex);
    auto& all = keptCounts();
    const auto it = all.find(path_);
    if (it == all.end()) return;
    FileState now;
    const Page* root = cache_.find(root_);
    if (!leftByCrash_ && stateOf(fd_, version_, root_, freeHead_, root ? root->buf : nullptr, now) &&
        now == it->second.state) {
        counts_ = std::move(it->second.counts);
        keyCount_ = it->second.keyCount;
    }
    all.erase(it);
}

[[noreturn]] void NtxFile::damaged(const std::string& what) const {
    throw NtxError(NtxError::Kind::Damaged, path_, narrowUtf8(u8"Indexdatei beschädigt: ") + path_ + ": " + what);
}

// --- header -------------------------------------------------------------------------------------

namespace {

std::string makeHeader(const NtxInfo& info, int maxItems, uint32_t root, uint16_t version) {
    std::string h(kPageSize, '\0');
    uint16_t sig = 6;
    if (!info.forText.empty()) sig |= 1;
    if (info.custom) sig |= 0x20;
    putU16(&h[0], sig);
    putU16(&h[2], version);
    putU32(&h[4], root);
    putU32(&h[8], 0);
    putU16(&h[12], uint16_t(info.keyLength + 8));
    putU16(&h[14], uint16_t(info.keyLength));
    putU16(&h[16], uint16_t(info.keyDecimals));
    putU16(&h[18], uint16_t(maxItems));
    putU16(&h[20], uint16_t(maxItems / 2));
    std::memcpy(&h[22], info.keyText.data(), std::min<size_t>(info.keyText.size(), 255));
    h[278] = info.unique ? 1 : 0;
    h[280] = info.descending ? 1 : 0;
    std::memcpy(&h[282], info.forText.data(), std::min<size_t>(info.forText.size(), 255));
    std::memcpy(&h[538], info.tagName.data(), std::min<size_t>(info.tagName.size(), 10));
    h[550] = info.custom ? 1 : 0;
    return h;
}

std::string cText(const char* p, size_t max) {
    size_t n = 0;
    while (n < max && p[n] != '\0') ++n;
    return std::string(p, n);
}

}  // namespace

void NtxFile::readHeader(bool initial) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw NtxError(NtxError::Kind::Io, path_, "Indexdatei nicht lesbar: " + path_, errno);
    const uint64_t size = uint64_t(st.st_size);
    char h[kPageSize];
    if (size < kPageSize || !readWhole(fd_, h, kPageSize, 0))
        throw NtxError(NtxError::Kind::BadHeader, path_, narrowUtf8(u8"Indexdatei ohne gültigen Kopf: ") + path_);
    const uint16_t sig = getU16(h);
    const uint16_t version = getU16(h + 2);
    const uint32_t root = getU32(h + 4);
    const uint32_t freeHead = getU32(h + 8);
    auto bad = [&](const std::string& why) {
        throw NtxError(NtxError::Kind::BadHeader, path_,
                       narrowUtf8(u8"Keine gültige NTX-Indexdatei: ") + path_ + " (" + why + ")");
    };
    if (initial) {
        if ((sig & 0x87FF) != sig || !((sig & 6) == 6 || sig == 3)) bad("Kennung");
        if (sig & 0x8200) bad(narrowUtf8(u8"nicht unterstützte Variante"));
        const int itemSize = getU16(h + 12);
        const int keyLength = getU16(h + 14);
        const int decimals = getU16(h + 16);
        const int maxItems = getU16(h + 18);
        if (keyLength < 1 || keyLength > 256 || itemSize != keyLength + 8) bad(narrowUtf8(u8"Schlüssellänge"));
        if (maxItems < 2 || 2 * (maxItems + 2) + (maxItems + 1) * itemSize > int(kPageSize)) bad("Seitenaufbau");
        if (decimals > keyLength) bad("Dezimalstellen");
        if (uint8_t(h[22]) < 0x20) bad(narrowUtf8(u8"Schlüsselausdruck"));
        info_.keyText = cText(h + 22, 256);
        info_.forText = cText(h + 282, 256);
        info_.tagName = cText(h + 538, 12);
        info_.keyLength = keyLength;
        info_.keyDecimals = decimals;
        info_.unique = h[278] != 0;
        info_.descending = h[280] == 1;
        info_.custom = (sig & 0x20) != 0 || h[550] == 1;
        itemSize_ = itemSize;
        maxItems_ = maxItems;
        halfPage_ = maxItems / 2;
        signature_ = sig;
    }
    if (root == 0 || root % kPageSize != 0 || (freeHead % kPageSize) != 0) bad("Wurzelseite");
    if (uint64_t(root) + kPageSize > size)
        throw NtxError(NtxError::Kind::Truncated, path_, "Indexdatei ist abgeschnitten: " + path_);
    const uint64_t end = (size / kPageSize) * kPageSize;
    if (initial) {
        leftByCrash_ = anyWriterGone(h);
    } else if (!leftByCrash_ && anyWriterGone(h)) {
        // A station that was changing the file ended in the middle: its pages may be half written.
        // (A file opened as left by a crash is being looked at by its owner's recovery.)
        dropCache();
        throw NtxError(
            NtxError::Kind::Damaged, path_,
            narrowUtf8(u8"Indexdatei beschädigt: ") + path_ +
                narrowUtf8(
                    u8": eine Station hat sie beim Schreiben verlassen; sie wird beim nächsten Öffnen neu aufgebaut"));
    }
    if (!initial && (version != version_ || root != root_ || freeHead != freeHead_ || end != fileEnd_)) dropCache();
    version_ = version;
    root_ = root;
    freeHead_ = (uint64_t(freeHead) + kPageSize <= size) ? freeHead : 0;
    fileEnd_ = end;
}

bool NtxFile::anyWriterGone(const char* header) const {
    for (int i = 0; i < kWriterSlots; ++i) {
        if (header[kWriterMarks + uint32_t(i)] == 0 || i == writerSlot_ || writerAlive(fd_, i)) continue;
        // The header was read before the lock was looked at: a writer that closed in between
        // cleared its mark before it gave up the lock, so the mark on the disk is zero now. Only a
        // mark that is still set, with still nobody holding its lock, was left by a writer that is
        // gone. (A mark that cannot be read again is taken as alive: nothing is rebuilt on a guess.)
        char mark = 0;
        if (!readWhole(fd_, &mark, 1, off_t(kWriterMarks + uint32_t(i)))) continue;
        if (mark != 0 && !writerAlive(fd_, i)) return true;
    }
    return false;
}

void NtxFile::markWriting() {
    KORVAN_ASSERT_STATE();
    takeMark();
}

void NtxFile::takeMark() {
    if (writerSlot_ >= 0 || readOnly_ || fd_ < 0) return;
    char marks[kWriterSlots];
    if (!readWhole(fd_, marks, sizeof marks, off_t(kWriterMarks)))
        throw NtxError(NtxError::Kind::Io, path_, "Indexdatei nicht lesbar: " + path_, errno);
    for (int i = 0; i < kWriterSlots; ++i) {
        // A set mark is never taken over: if its writer is gone, it tells the next open so.
        if (marks[i] != 0 || !lockRange(fd_, kWriterLockBase + i, 1, true, false)) continue;
        const char one = 1;
        // The mark reaches the disk before any change of ours does.
        if (!writeAt(fd_, &one, 1, off_t(kWriterMarks + uint32_t(i))) ||
            (!markWithoutWaiting_ && ::fdatasync(fd_) != 0)) {
            const int e = errno;
            unlockRange(fd_, kWriterLockBase + i, 1);
            throw NtxError(NtxError::Kind::Io, path_, "Indexdatei nicht schreibbar: " + path_, e);
        }
        writerSlot_ = i;
        return;
    }
    // Every slot is taken by a living writer: the file is changed without a mark of ours.
    markless_ = true;
}

void NtxFile::unmarkWriting() {
    if (writerSlot_ < 0) return;
    // Our pages first, then the mark: a mark cleared on the disk means the pages are there.
    const char zero = 0;
    const bool ok = ::fdatasync(fd_) == 0 && writeAt(fd_, &zero, 1, off_t(kWriterMarks + uint32_t(writerSlot_)));
    unlockRange(fd_, kWriterLockBase + writerSlot_, 1);
    writerSlot_ = -1;
    if (!ok) throw NtxError(NtxError::Kind::Io, path_, "Indexdatei nicht schreibbar: " + path_, errno);
}

void NtxFile::clearLeftMarks() {
    KORVAN_ASSERT_STATE();
    if (readOnly_) return;
    char marks[kWriterSlots];
    if (!readWhole(fd_, marks, sizeof marks, off_t(kWriterMarks)))
        throw NtxError(NtxError::Kind::Io, path_, "Indexdatei nicht lesbar: " + path_, errno);
    const char zero = 0;
    for (int i = 0; i < kWriterSlots; ++i) {
        if (marks[i] == 0 || i == writerSlot_ || writerAlive(fd_, i)) continue;
        if (!writeAt(fd_, &zero, 1, off_t(kWriterMarks + uint32_t(i))))
            throw NtxError(NtxError::Kind::Io, path_, "Indexdatei nicht schreibbar: " + path_, errno);
    }
    leftByCrash_ = false;
}

void NtxFile::writeHeaderCounters() {
    char h[12];
    putU16(h, signature_);
    putU16(h + 2, version_);
    putU32(h + 4, root_);
    putU32(h + 8, freeHead_);
    if (!writeAt(fd_, h, sizeof h, 0))
        throw NtxError(NtxError::Kind::Io, path_, "Indexdatei nicht schreibbar: " + path_, errno);
    headerDirty_ = false;
}

// --- memory of a build ----------------------------------------------------------------------------

namespace {
constexpr size_t kLargePage = size_t(2) << 20;
}

NtxMemory::NtxMemory(size_t bytes) {
    if (bytes < kLargePage) {
        p_ = ::operator new(std::max<size_t>(bytes, 1));
        n_ = bytes;
        return;
    }
    // Whole large pages on a large page's boundary: the mapping is made a large page longer and the
    // ends outside the boundaries are given back.
    const size_t len = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    void* p = ::mmap(nullptr, len + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t end = at + len + kLargePage;
    const uintptr_t start = (at + kLargePage - 1) / kLargePage * kLargePage;
    if (start > at) ::munmap(p, start - at);
    if (end > start + len) ::munmap(reinterpret_cast<void*>(start + len), end - (start + len));
    p_ = reinterpret_cast<void*>(start);
    n_ = len;
    mapped_ = true;
#ifdef MADV_HUGEPAGE
    ::madvise(p_, n_, MADV_HUGEPAGE);  // a hint: without large pages the memory works the same
#endif
}

NtxMemory::~NtxMemory() {
    if (!p_) return;
    if (mapped_) ::munmap(p_, n_);
    else ::operator delete(p_);
}

// --- open, build --------------------------------------------------------------------------------

std::unique_ptr<NtxFile> NtxFile::open(const std::string& path, Mode mode, RecordLimit recordLimit) {
    std::unique_ptr<NtxFile> f(new NtxFile());
    f->path_ = path;
    f->mode_ = mode;
    f->recordLimit_ = std::move(recordLimit);
    f->scratchStore_ = std::make_unique<Node[]>(6);
    f->scratch_ = f->scratchStore_.get();
    f->fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (f->fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        // A file we may only read (a backup on a read-only medium): seeks and walks still work.
        f->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        f->readOnly_ = f->fd_ >= 0;
    }
    if (f->fd_ < 0)
        throw NtxError(NtxError::Kind::Io, path,
                       narrowUtf8(u8"Indexdatei nicht zu öffnen: ") + path + " (" + osText(errno) + ")", errno);
    if (!io::lockOpenByte(f->fd_, !(mode == Mode::Shared || f->readOnly_)))
        throw NtxError(NtxError::Kind::InUse, path, "Indexdatei wird von einem anderen Programm benutzt: " + path,
                       errno);
    // Another station may be writing the file this moment: its header and root page are read under
    // the read lock, so that they are never seen half written (and taken for a damaged file).
    const bool shared = mode == Mode::Shared;
    if (shared && !indexLock(f->fd_, false))
        throw NtxError(NtxError::Kind::Io, path, "Indexdatei nicht zu sperren: " + path, errno);
    try {
        f->readHeader(true);
        // The root page is read now, so a file whose top is broken is refused at the open instead
        // of being used. A file left by a crash is rebuilt by its owner and not looked at here.
        if (!f->leftByCrash_) f->page(f->root_);
    } catch (...) {
        // Whatever the read threw goes on as it is; the lock goes back first.
        if (shared) indexUnlock(f->fd_);
        throw;
    }
    if (shared) indexUnlock(f->fd_);
    f->takeKeptCounts();
    KORVAN_ASSERT_STATE_OF(*f);
    return f;
}

namespace {

// A key in the sort: twelve of its bytes as two numbers and its place in the key list, sixteen
// bytes in all, so that most comparisons and the page writing stay here and a sort of many keys
// takes little memory.
struct SortItem {
    uint64_t p0;
    uint32_t p1;
    uint32_t idx;
};

// The keys of a list in key order (key bytes, then record number); unique keeps the first record of
// each key. Byte positions that hold the same byte in every key never decide an order; the first
// twelve positions that vary are packed into two numbers, which settle most comparisons without
// touching the keys. When no more than twelve positions vary, the numbers are the whole key: the
// keys are then never looked at again, and a key is given back from the first key with the varying
// bytes put in.
class SortedKeys {
public:
    static constexpr size_t kPacked = 12;
    // The items are kept in store, which grows when it is too small.
    SortedKeys(const NtxKeyList& keys, bool unique, NtxMemory& store) : keys_(keys), K_(size_t(keys.keyLength())) {
        const size_t n = keys.size();
        {
            // Eight bytes at a time: the differences to the first key are or-ed together.
            const size_t words = (K_ + 7) / 8;
            std::vector<uint64_t> diff(words, 0), first(words, 0);
            if (n > 1) {
                std::memcpy(first.data(), keys.key(0), K_);
                const size_t full = K_ / 8, tail = K_ % 8;
                for (size_t i = 1; i < n; ++i) {
                    const char* k = keys.key(i);
                    for (size_t j = 0; j < full; ++j) {
                        uint64_t w;
                        std::memcpy(&w, k + 8 * j, 8);
                        diff[j] |= w ^ first[j];
                    }
                    if (tail) {
                        uint64_t w = 0;
                        for (size_t b = 0; b < tail; ++b) w |= uint64_t(uint8_t(k[8 * full + b])) << (8 * b);
                        diff[full] |= w ^ first[full];
                    }
                }
            }
            uint8_t bytes[256 + 8];
            std::memcpy(bytes, diff.data(), K_);
            for (size_t j = 0; j < K_; ++j)
                if (bytes[j]) varying_.push_back(j);
        }
        packed_ = std::min(kPacked, varying_.size());
        whole_ = varying_.size() <= kPacked;
        const size_t restOff = whole_ ? K_ : varying_[kPacked];
        const size_t restLen = K_ - restOff;
        if (store.size() < n * sizeof(SortItem)) store = NtxMemory(n * sizeof(SortItem));
        items_ = reinterpret_cast<SortItem*>(store.data());  // every item is set below
        size_ = n;
        {
            // The positions to pack, the ones past the varying ones pointing at a zero byte.
            uint32_t at[kPacked];
            for (size_t b = 0; b < kPacked; ++b) at[b] = uint32_t(b < packed_ ? varying_[b] : K_);
            uint8_t k[256 + 1];
            k[K_] = 0;
            for (size_t i = 0; i < n; ++i) {
                std::memcpy(k, keys.key(i), K_);
                uint64_t p0 = 0;
                for (size_t b = 0; b < 8; ++b) p0 = (p0 << 8) | k[at[b]];
                uint32_t p1 = 0;
                for (size_t b = 8; b < kPacked; ++b) p1 = (p1 << 8) | k[at[b]];
                items_[i] = {p0, p1, uint32_t(i)};
            }
        }
        std::sort(items_, items_ + n, [&](const SortItem& a, const SortItem& b) {
            if (a.p0 != b.p0) return a.p0 < b.p0;
            if (a.p1 != b.p1) return a.p1 < b.p1;
            if (restLen) {
                int c = std::memcmp(keys.key(a.idx) + restOff, keys.key(b.idx) + restOff, restLen);
                if (c != 0) return c < 0;
            }
            return keys.recno(a.idx) < keys.recno(b.idx);
        });
        if (unique && n > 1) {
            size_t w = 1;
            for (size_t i = 1; i < n; ++i) {
                const SortItem& prev = items_[w - 1];
                if (items_[i].p0 == prev.p0 && items_[i].p1 == prev.p1 &&
                    (restLen == 0 ||
                     std::memcmp(keys.key(items_[i].idx) + restOff, keys.key(prev.idx) + restOff, restLen) == 0))
                    continue;
                items_[w++] = items_[i];
            }
            size_ = w;
        }
        if (n) model_.assign(keys.key(0), K_);
    }
    size_t size() const { return size_; }
    uint32_t recno(size_t i) const { return keys_.recno(items_[i].idx); }
    // The bytes of the i-th key into out.
    void key(size_t i, char* out) const {
        const SortItem& e = items_[i];
        if (!whole_) {
            copyKey(out, keys_.key(e.idx));
            return;
        }
        copyKey(out, model_.data());
        for (size_t b = 0; b < packed_; ++b)
            out[varying_[b]] = char((b < 8 ? e.p0 >> (56 - 8 * b) : e.p1 >> (8 * (kPacked - 1 - b))) & 0xFF);
    }
    // Keys read from the list lie in record order: the ones a few entries ahead are fetched early.
    void prefetch(size_t i) const {
        if (!whole_ && i < size_) __builtin_prefetch(keys_.key(items_[i].idx));
    }

private:
    void copyKey(char* out, const char* from) const {
        // Word by word: a key is short, and a general copy of a varying length starts slowly.
        size_t j = 0;
        for (; j + 8 <= K_; j += 8) std::memcpy(out + j, from + j, 8);
        for (; j < K_; ++j) out[j] = from[j];
    }

    const NtxKeyList& keys_;
    size_t K_;
    std::vector<size_t> varying_;
    size_t packed_ = 0;
    bool whole_ = true;
    SortItem* items_ = nullptr;
    size_t size_ = 0;
    std::string model_;
};

// Writes whole pages in sequence into the file behind the header. The system is asked to start
// writing each piece to the disk at once, so that little is left for the final sync.
class PageWriter {
public:
    PageWriter(int fd, const std::string& path) : fd_(fd), path_(path), buf_(kChunk) {}
    uint32_t next() const { return uint32_t((written_ + used_ / kPageSize + 1) * kPageSize); }
    // The next page's bytes (not cleared).
    char* add() {
        if (used_ + kPageSize > kChunk) drain();
        char* p = buf_.data() + used_;
        used_ += kPageSize;
        return p;
    }
    void drain() {
        if (used_ == 0) return;
        const off_t at = off_t((written_ + 1) * kPageSize);
        if (!writeAt(fd_, buf_.data(), used_, at))
            throw NtxError(NtxError::Kind::Io, path_, "Indexdatei nicht schreibbar: " + path_, errno);
        ::sync_file_range(fd_, at, off_t(used_), SYNC_FILE_RANGE_WRITE);  // a hint: the final sync still waits
        written_ += used_ / kPageSize;
        used_ = 0;
    }

private:
    static constexpr size_t kChunk = 1 << 20;
    int fd_;
    const std::string& path_;
    NtxMemory buf_;
    size_t used_ = 0;
    size_t written_ = 0;
};

// Page sizes for count entries at one level: full pages separated by one entry each that moves up;
// a short last page shares with its left neighbour so that both hold at least half a page.
std::vector<int> partition(size_t count, int maxItems) {
    if (count <= size_t(maxItems)) return {int(count)};
    const size_t pages = (count + 1 + size_t(maxItems)) / size_t(maxItems + 1);
    std::vector<int> lens(pages, maxItems);
    const int rest = int(count - (pages - 1) * size_t(maxItems + 1));
    lens.back() = rest;
    if (rest < maxItems / 2) {
        const int both = maxItems + rest;
        lens[pages - 2] = both / 2;
        lens[pages - 1] = both - both / 2;
    }
    return lens;
}

// Writes a tree bottom-up from entries given in key order. Entries are kept as the page holds them
// (child, record number, key). Leaf pages are written as the entries come: a full page once at
// least a page and a separator more are known to follow it, so that only the last two pages are
// laid out by partition() at the end, as for the whole level at once. Then each upper level, from
// the entries that moved up, in turn: the file holds the leaves first, then each level above.
class TreeWriter {
public:
    TreeWriter(int fd, const std::string& path, int keyLength, int maxItems)
        : out_(fd, path),
          M_(maxItems),
          itemSize_(size_t(keyLength) + 8),
          base_(2 * (size_t(maxItems) + 2)),
          cap_(2 * (size_t(maxItems) + 1)),
          buf_(cap_ * itemSize_) {}
    // The place for the key bytes of the next entry.
    char* add(uint32_t recno) {
        if (n_ == cap_) fullPage();
        char* it = buf_.data() + n_ * itemSize_;
        putU32(it, 0);
        putU32(it + 4, recno);
        ++n_;
        return it + 8;
    }
    // The key bytes of the entry added last (nullptr before the first).
    const char* lastKey() const { return n_ ? buf_.data() + (n_ - 1) * itemSize_ + 8 : nullptr; }
    // Writes the rest and the levels above; answers the root page.
    uint32_t finish() {
        std::vector<char> items = std::move(up_);
        auto [right, pages] = level(buf_.data(), n_, 0, items);
        if (leafPages_ || pages > 1) {
            for (;;) {
                std::vector<char> up;
                std::tie(right, pages) = level(items.data(), items.size() / itemSize_, right, up);
                if (pages == 1) break;
                items.swap(up);
            }
        }
        out_.drain();
        return right;
    }

private:
    uint32_t writePage(const char* items, size_t len, uint32_t right) {
        const uint32_t self = out_.next();
        char* p = out_.add();
        std::memset(p, 0, kPageSize);
        writeCanonicalOffsets(p, M_, int(itemSize_));
        putU16(p, uint16_t(len));
        std::memcpy(p + base_, items, len * itemSize_);
        putU32(p + base_ + len * itemSize_, right);
        return self;
    }
    // The separator item moves up with the page on its left as its child.
    void moveUp(std::vector<char>& up, uint32_t child, const char* item) const {
        const size_t at = up.size();
        up.resize(at + itemSize_);
        std::memcpy(up.data() + at, item, itemSize_);
        putU32(up.data() + at, child);
    }
    void fullPage() {
        const char* sep = buf_.data() + size_t(M_) * itemSize_;
        moveUp(up_, writePage(buf_.data(), size_t(M_), getU32(sep)), sep);
        n_ -= size_t(M_) + 1;
        std::memmove(buf_.data(), sep + itemSize_, n_ * itemSize_);
        leafPages_ = true;
    }
    // Writes n items in the pages partition() lays out, the last page's rightmost child being right;
    // the items between pages go to up. Answers the last page written and the number of pages.
    std::pair<uint32_t, size_t> level(const char* items, size_t n, uint32_t right, std::vector<char>& up) {
        const std::vector<int> lens = partition(n, M_);
        size_t s = 0;
        uint32_t self = 0;
        for (size_t pg = 0; pg < lens.size(); ++pg) {
            const size_t len = size_t(lens[pg]);
            const bool last = pg + 1 == lens.size();
            const char* sep = items + (s + len) * itemSize_;
            self = writePage(items + s * itemSize_, len, last ? right : getU32(sep));
            s += len;
            if (!last) {
                moveUp(up, self, sep);
                ++s;
            }
        }
        return {self, lens.size()};
    }

    PageWriter out_;
    int M_;
    size_t itemSize_;
    size_t base_;
    size_t cap_;
    std::vector<char> buf_;
    size_t n_ = 0;
    bool leafPages_ = false;
    std::vector<char> up_;  // entries moved up from the leaf pages written so far
};

std::string tempFolder() {
    std::error_code ec;
    const auto p = std::filesystem::temp_directory_path(ec);
    return ec ? std::string("/tmp") : p.string();
}

}  // namespace

// --- runs of a large build ----------------------------------------------------------------------

// One run being merged: its entries read in pieces.
// One run being merged: its entries read in pieces. The entry at hand has its first sixteen key
// bytes as two numbers and its record number at hand, which settle most comparisons.
struct NtxRuns::Source {
    uint64_t pos = 0;   // file offset of the next entry not read yet
    uint64_t left = 0;  // entries not read yet
    std::vector<char> buf;
    size_t at = 0, have = 0;
    const char* key = nullptr;
    uint64_t p0 = 0, p1 = 0;
    uint32_t recno = 0;
    void take(size_t entry, size_t keyLength) {
        const char* e = buf.data() + at * entry;
        recno = getU32(e);
        key = e + 4;
        uint8_t b[16] = {};
        std::memcpy(b, key, std::min<size_t>(16, keyLength));
        p0 = p1 = 0;
        for (int i = 0; i < 8; ++i) {
            p0 = (p0 << 8) | b[i];
            p1 = (p1 << 8) | b[8 + i];
        }
    }
};

NtxRuns::NtxRuns(int keyLength, std::string otherFolder)
    : keyLength_(keyLength), otherFolder_(std::move(otherFolder)) {}

NtxRuns::~NtxRuns() {
    if (fd_ >= 0) ::close(fd_);
}

void NtxRuns::spill(NtxKeyList& keys, bool unique) {
    const std::string where = tempFolder();
    if (fd_ < 0) {
        // A file without a name, gone with its descriptor; where the file system has no such files,
        // a named one removed at once. A folder for temporary files that cannot take it leaves the
        // other folder (the order file's).
        for (const std::string& folder : {where, otherFolder_}) {
            if (folder.empty()) continue;
            fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            if (fd_ < 0) {
                std::string name = folder + "/korvan-keys.XXXXXX";
                fd_ = ::mkstemp(name.data());
                if (fd_ >= 0) ::unlink(name.c_str());
            }
            if (fd_ >= 0) break;
        }
        if (fd_ < 0) throw NtxError(NtxError::Kind::Io, where, "Hilfsdatei nicht anzulegen in " + where, errno);
    }
    const SortedKeys sorted(keys, unique, items_);
    const size_t entry = size_t(keyLength_) + 4;
    const size_t chunk = std::max<size_t>(1, (1u << 20) / entry);
    buf_.resize(chunk * entry);
    const Run run{end_, sorted.size()};
    for (size_t i = 0; i < sorted.size();) {
        const size_t n = std::min(chunk, sorted.size() - i);
        for (size_t j = 0; j < n; ++j, ++i) {
            char* e = buf_.data() + j * entry;
            sorted.prefetch(i + 16);
            putU32(e, sorted.recno(i));
            sorted.key(i, e + 4);
        }
        if (!writeAt(fd_, buf_.data(), n * entry, off_t(end_)))
            throw NtxError(NtxError::Kind::Io, where, "Hilfsdatei nicht schreibbar in " + where, errno);
        end_ += n * entry;
    }
    runs_.push_back(run);
    keys.clear();
}

bool NtxRuns::refill(Source& s) {
    if (s.left == 0) return false;
    const size_t entry = size_t(keyLength_) + 4;
    const size_t n = size_t(std::min<uint64_t>(s.left, s.buf.size() / entry));
    if (!readWhole(fd_, s.buf.data(), n * entry, off_t(s.pos)))
        throw NtxError(NtxError::Kind::Io, tempFolder(), "Hilfsdatei nicht lesbar in " + tempFolder(), errno);
    s.pos += n * entry;
    s.left -= n;
    s.at = 0;
    s.have = n;
    return true;
}

void NtxRuns::startMerge() {
    const size_t entry = size_t(keyLength_) + 4;
    // Each run reads ahead up to 64 KiB; many runs share about 1 MiB, at least 16 KiB each.
    const size_t ahead =
        std::clamp<size_t>((size_t(1) << 20) / std::max<size_t>(1, runs_.size()), 16u << 10, 64u << 10);
    sources_.assign(runs_.size(), Source{});
    heap_.clear();
    for (size_t i = 0; i < runs_.size(); ++i) {
        Source& s = sources_[i];
        s.pos = runs_[i].offset;
        s.left = runs_[i].count;
        s.buf.resize(std::max<size_t>(1, ahead / entry) * entry);
        if (refill(s)) {
            s.take(entry, size_t(keyLength_));
            heap_.push_back(uint32_t(i));
        }
    }
    for (size_t i = heap_.size() / 2; i-- > 0;) siftDown(i);
    advance_ = false;
}

bool NtxRuns::before(uint32_t a, uint32_t b) const {
    const Source& x = sources_[a];
    const Source& y = sources_[b];
    if (x.p0 != y.p0) return x.p0 < y.p0;
    if (x.p1 != y.p1) return x.p1 < y.p1;
    if (keyLength_ > 16) {
        const int c = std::memcmp(x.key + 16, y.key + 16, size_t(keyLength_) - 16);
        if (c != 0) return c < 0;
    }
    return x.recno < y.recno;
}

void NtxRuns::siftDown(size_t i) {
    const size_t n = heap_.size();
    for (;;) {
        size_t least = i;
        const size_t l = 2 * i + 1, r = l + 1;
        if (l < n && before(heap_[l], heap_[least])) least = l;
        if (r < n && before(heap_[r], heap_[least])) least = r;
        if (least == i) return;
        std::swap(heap_[i], heap_[least]);
        i = least;
    }
}

const char* NtxRuns::nextMerged(uint32_t& recno) {
    if (advance_) {
        // The run of the entry handed out last moves on (its bytes stayed valid until now).
        Source& s = sources_[heap_[0]];
        if (++s.at < s.have || refill(s)) {
            s.take(size_t(keyLength_) + 4, size_t(keyLength_));
        } else {
            heap_[0] = heap_.back();
            heap_.pop_back();
        }
        if (!heap_.empty()) siftDown(0);
        advance_ = false;
    }
    if (heap_.empty()) return nullptr;
    const Source& s = sources_[heap_[0]];
    recno = s.recno;
    advance_ = true;
    return s.key;
}

// --- build ----------------------------------------------------------------------------------------

namespace {

// Gives the complete file without a name behind fd a name: the target's own when there is no file
// of that name (nothing to rename then: ""), else a temporary one beside it to be renamed over it.
std::string nameUnnamed(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
    if (errno != EEXIST)
        throw NtxError(NtxError::Kind::Io, path, "Indexdatei nicht anzulegen: " + path + " (" + osText(errno) + ")",
                       errno);
    for (unsigned attempt = 0;; ++attempt) {
        const std::string tmp = temporaryBeside(path, TemporaryKind::Named).string();
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0) return tmp;
        if (errno != EEXIST || attempt > 100)
            throw NtxError(NtxError::Kind::Io, path, "Indexdatei nicht anzulegen: " + path + " (" + osText(errno) + ")",
                           errno);
    }
}

}  // namespace

std::unique_ptr<NtxFile> NtxFile::build(const std::string& path, const NtxInfo& infoIn, NtxKeyList& keys, Mode mode,
                                        NtxRuns* runs) {
    NtxInfo info = infoIn;
    info.descending = false;
    const int K = info.keyLength;
    if (K < 1 || K > 256 || keys.keyLength() != K || (runs && runs->keyLength_ != K))
        throw NtxError(NtxError::Kind::KeyLength, path, narrowUtf8(u8"Ungültige Schlüssellänge für ") + path);
    const int M = ntxMaxItems(K);

    // Write into a file next to the target that has no name while it is written (a kill leaves
    // nothing behind then), and give it the target's name once it is complete; where the file
    // system has no such files, into a temporary file renamed over the target.
    const std::string folder = std::filesystem::path(path).parent_path().empty()
                                   ? std::string(".")
                                   : std::filesystem::path(path).parent_path().string();
    std::string tmp;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    const bool unnamed = fd >= 0;
    if (!unnamed) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            tmp = temporaryBeside(path, TemporaryKind::Named).string();
            fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0 || errno != EEXIST) break;
        }
        if (fd < 0) tmp.clear();
    }
    if (fd < 0)
        throw NtxError(NtxError::Kind::Io, path, "Indexdatei nicht anzulegen: " + path + " (" + osText(errno) + ")",
                       errno);
    ::fchmod(fd, 0644);
    try {
        TreeWriter tree(fd, path, K, M);
        if (runs && runs->runs() > 0) {
            // The keys still in the list are the last run; the runs merged give all keys in order,
            // and the first record of a key comes first.
            if (keys.size() > 0) runs->spill(keys, info.unique);
            runs->startMerge();
            uint32_t recno = 0;
            while (const char* k = runs->nextMerged(recno)) {
                if (info.unique) {
                    const char* last = tree.lastKey();
                    if (last && std::memcmp(last, k, size_t(K)) == 0) continue;
                }
                std::memcpy(tree.add(recno), k, size_t(K));
            }
        } else {
            NtxMemory items;
            const SortedKeys sorted(keys, info.unique, items);
            for (size_t i = 0; i < sorted.size(); ++i) {
                sorted.prefetch(i + 16);
                sorted.key(i, tree.add(sorted.recno(i)));
            }
        }
        const uint32_t root = tree.finish();
        const std::string h = makeHeader(info, M, root, 1);
        if (!writeAt(fd, h.data(), h.size(), 0))
            throw NtxError(NtxError::Kind::Io, path, "Indexdatei nicht schreibbar: " + path, errno);
        if (::fdatasync(fd) != 0)
            throw NtxError(NtxError::Kind::Io, path, "Indexdatei nicht schreibbar: " + path, errno);
        if (unnamed) tmp = nameUnnamed(fd, path);
        ::close(fd);
        fd = -1;
        // Its data is on the disk already (above); the folder is left to whoever relies on the name.
        if (!tmp.empty()) {
            const Status placed = replaceFile(tmp, path, {.flush = ReplaceRules::Flush::None, .keepMode = false});
            if (!placed) {
                const int err = placed.failure && placed.failure->osCode ? placed.failure->osCode : EIO;
                throw NtxError(NtxError::Kind::Io, path,
                               "Indexdatei nicht anzulegen: " + path + " (" + osText(err) + ")", err);
            }
        }
    } catch (...) {
        // Whatever the build threw (a write error, no memory, an error of the runs written aside)
        // goes on as it is; the temporary file goes first, so a failed build leaves nothing behind.
        if (fd >= 0) ::close(fd);
        if (!tmp.empty()) ::unlink(tmp.c_str());
        throw;
    }
    return open(path, mode);
}

// --- pages --------------------------------------------------------------------------------------

void NtxFile::checkChild(uint32_t child) const {
    if (child % kPageSize != 0 || uint64_t(child) + kPageSize > fileEnd_) {
        if (child % kPageSize == 0 && uint64_t(child) >= fileEnd_)
            throw NtxError(NtxError::Kind::Truncated, path_, "Indexdatei ist abgeschnitten: " + path_);
        damaged("Seitenverweis " + std::to_string(child));
    }
}

bool NtxFile::pageSound(const char* buf) const {
    const int n = pageCount(buf);
    if (n > maxItems_) return false;
    // The offsets of the keys and of the rightmost child each name a slot of the item area, and
    // each another one: two naming one slot show one entry twice where another is lost.
    const int lo = 2 * (maxItems_ + 2);
    uint64_t taken[2] = {0, 0};  // at most 92 slots (keys of one byte)
    for (int i = 0; i <= n; ++i) {
        const int o = getU16(buf + 2 + 2 * i);
        if (o < lo || (o - lo) % itemSize_ != 0) return false;
        const int slot = (o - lo) / itemSize_;
        if (slot > maxItems_ || (taken[slot / 64] >> (slot % 64) & 1) != 0) return false;
        taken[slot / 64] |= uint64_t(1) << (slot % 64);
    }
    return true;
}

std::string NtxFile::pageFault(const char* buf, uint32_t off) const {
    if (!pageSound(buf))
        return "Seite " + std::to_string(off) + " mit " + std::to_string(pageCount(buf)) + narrowUtf8(u8" Schlüsseln");
    const int n = pageCount(buf);
    // Equal keys may stand in any record order (other programs write them so): only the key bytes
    // must not fall.
    const size_t len = size_t(info_.keyLength);
    for (int i = 1; i < n; ++i)
        if (cmp(itemAt(buf, i - 1) + 8, itemAt(buf, i) + 8, len) > 0)
            return "Seite " + std::to_string(off) + narrowUtf8(u8": Schlüssel nicht in Reihenfolge");
    // A file out of step may name records the table lost; it is rebuilt at the next open.
    const uint32_t limit = recordLimit_ && n > 0 && !outOfStep_ ? recordLimit_() : UINT32_MAX;
    for (int i = 0; i < n; ++i) {
        const uint32_t recno = getU32(itemAt(buf, i) + 4);
        if (recno == 0 || recno > limit)
            return "Seite " + std::to_string(off) + ": Satznummer " + std::to_string(recno) +
                   (recno == 0 ? std::string() : " hinter dem Dateiende");
    }
    // A leaf has no child at all, a branch one beside every key.
    const bool leaf = getU32(itemAt(buf, 0)) == 0;
    for (int i = 0; i <= n; ++i) {
        const uint32_t c = getU32(itemAt(buf, i));
        if (c == off) return "Seite verweist auf sich selbst";
        if ((c == 0) != leaf)
            return "Seite " + std::to_string(off) + narrowUtf8(u8" mischt Blatt- und Verzweigungseinträge");
    }
    // A branch page holds at least one key between its children: one without keys (and so with
    // a single child) stands where keys were lost, and a seek or walk through it misses them.
    if (n == 0 && getU32(itemAt(buf, 0)) != 0)
        return "Verzweigungsseite " + std::to_string(off) + narrowUtf8(u8" ohne Schlüssel");
    return {};
}

NtxFile::Page& NtxFile::page(uint32_t off) {
    if (Page* hit = cache_.find(off)) return *hit;
    if (off == 0 || off % kPageSize != 0) damaged("Seitenverweis " + std::to_string(off));
    if (uint64_t(off) + kPageSize > fileEnd_)
        throw NtxError(NtxError::Kind::Truncated, path_, "Indexdatei ist abgeschnitten: " + path_);
    // Read the aligned block of pages around the one asked for: walks and seeks soon need the
    // neighbours, and one read is far cheaper than sixteen. Neighbours that do not look like pages
    // (free pages may hold anything) are simply not kept.
    // The pages are read straight into their places in the cache; a page already cached is read
    // into a spare buffer and left as the cache has it.
    constexpr uint32_t kBlock = 16 * kPageSize;
    const uint32_t from = std::max<uint32_t>(kPageSize, off - off % kBlock);
    const uint32_t to = uint32_t(std::min<uint64_t>(fileEnd_, uint64_t(from) + kBlock));
    const size_t n = (to - from) / kPageSize;
    std::unique_ptr<Page> fresh[kBlock / kPageSize];
    struct iovec iov[kBlock / kPageSize];
    readBuf_.resize(kPageSize);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t at = from + uint32_t(i) * kPageSize;
        if (at == off || !cache_.find(at)) fresh[i] = cache_.fresh();
        iov[i] = {fresh[i] ? fresh[i]->buf : readBuf_.data(), kPageSize};
    }
    ++pageReads_;
    ssize_t got = 0;
    do got = ::preadv(fd_, iov, int(n), off_t(from));
    while (got < 0 && errno == EINTR);
    // Pages appended since the last flush lie beyond the end the file has on the disk (they are in
    // the cache until then): the read may end before the block does. The page asked for must be
    // there whole; a neighbour read short is not kept.
    if (got < ssize_t(off - from + kPageSize))
        throw NtxError(NtxError::Kind::Truncated, path_, "Indexdatei ist abgeschnitten: " + path_);
    const size_t whole = std::min(n, size_t(got) / kPageSize);
    Page* wanted = nullptr;
    for (size_t i = 0; i < whole; ++i) {
        const uint32_t at = from + uint32_t(i) * kPageSize;
        if (!fresh[i]) continue;
        // The page asked for must hold what a tree page holds; a neighbour that does not (a free
        // page may hold anything) is left out and checked when it is asked for.
        if (at == off) {
            if (const std::string fault = pageFault(fresh[i]->buf, at); !fault.empty()) damaged(fault);
        } else if (!pageFault(fresh[i]->buf, at).empty()) {
            continue;
        }
        Page& put = cache_.put(at, std::move(fresh[i]));
        if (at == off) wanted = &put;
    }
    return *wanted;
}

int NtxFile::height() {
    if (height_ > 0) return height_;
    // Every leaf of a sound tree lies at the same depth: the levels down the leftmost edge.
    int levels = 0;
    for (uint32_t off = root_; off != 0;) {
        if (++levels > kMaxDepth) damaged("Seitenkette ohne Ende");
        off = childAt(page(off), 0, off);
    }
    height_ = levels;
    return height_;
}

void NtxFile::checkDepth(size_t depth) {
    if (depth >= size_t(height()))
        damaged("Seite unter der Tiefe des Baums (" + std::to_string(height()) + " Ebenen) erreicht");
}

bool NtxFile::enteredFrom(const Page& p, uint32_t off, uint32_t parent, int slot) const {
    if (p.shape != shape_) return false;
    if (p.parent == parent && p.slot == slot) return true;
    damaged("Seite " + std::to_string(off) + " an zwei Stellen des Baums erreicht");
}

void NtxFile::settle(Page& p, uint32_t off, size_t depth, uint32_t parent, int slot, const char* lower,
                     const char* upper) {
    // Every leaf lies at the tree's height: one above it stands where a child link skipped levels,
    // and a walk or seek through it misses the keys of the levels skipped.
    const bool leaf = getU32(itemAt(p.buf, 0)) == 0;
    if (leaf != (depth + 1 == size_t(height())))
        damaged((leaf ? "Blatt " : "Verzweigungsseite ") + std::to_string(off) + " auf Ebene " +
                std::to_string(depth + 1) + " des Baums mit " + std::to_string(height()) + " Ebenen");
    // The keys lie between the keys about the page's place: a page reached from a place that is
    // not its own holds keys of another part of the tree.
    const int n = pageCount(p.buf);
    const size_t K = size_t(info_.keyLength);
    if (n > 0 &&
        ((lower && cmp(itemAt(p.buf, 0) + 8, lower, K) < 0) || (upper && cmp(itemAt(p.buf, n - 1) + 8, upper, K) > 0)))
        damaged("Seite " + std::to_string(off) + narrowUtf8(u8": Schlüssel außerhalb der Schlüssel über ihr"));
    p.shape = shape_;
    p.parent = parent;
    p.slot = int16_t(slot);
}

NtxFile::Page& NtxFile::enter(uint32_t off, size_t depth, uint32_t parent, int slot, const char* lower,
                              const char* upper) {
    checkDepth(depth);
    Page& p = page(off);
    if (!enteredFrom(p, off, parent, slot)) settle(p, off, depth, parent, slot, lower, upper);
    return p;
}

void NtxFile::cursorBounds(size_t depth, const char*& lower, const char*& upper) {
    lower = upper = nullptr;
    for (size_t a = depth; a-- > 0 && !(lower && upper);) {
        const Page& q = page(cursor_[a].page);
        const int i = cursor_[a].idx;
        if (!lower && i > 0) lower = itemAt(q.buf, i - 1) + 8;
        if (!upper && i < pageCount(q.buf)) upper = itemAt(q.buf, i) + 8;
    }
}

NtxFile::Page& NtxFile::enterBelowCursor(uint32_t off) {
    const size_t depth = cursor_.size();
    checkDepth(depth);
    Page& p = page(off);
    const uint32_t parent = depth ? cursor_.back().page : 0;
    const int slot = depth ? cursor_.back().idx : 0;
    if (!enteredFrom(p, off, parent, slot)) {
        const char *lower, *upper;
        cursorBounds(depth, lower, upper);
        settle(p, off, depth, parent, slot, lower, upper);
    }
    return p;
}

void NtxFile::checkKeyTotal(uint64_t keys) const {
    // A file out of step may lack keys of records the table got back; one found damaged is still.
    if (!everyRecord_ || !recordLimit_ || (outOfStep_ && !condemned_)) return;
    const uint32_t records = recordLimit_();
    if (keys != records)
        damaged(std::to_string(keys) + narrowUtf8(u8" Schlüssel für ") + std::to_string(records) +
                narrowUtf8(u8" Sätze"));
}

void NtxFile::checkCountedKeys() {
    if (!everyRecord_ || !recordLimit_ || (outOfStep_ && !condemned_)) return;
    if (keyCount_ < 0) keyCount_ = subtreeCount(root_, 0, 0, 0, nullptr, nullptr);
    checkKeyTotal(uint64_t(keyCount_));
}

uint32_t NtxFile::childAt(const Page& p, int i, uint32_t self) const {
    const uint32_t c = getU32(itemAt(p.buf, i));
    if (c != 0) {
        checkChild(c);
        if (c == self) damaged("Seite verweist auf sich selbst");
    }
    return c;
}

void NtxFile::decode(uint32_t off, Node& node) {
    const Page& p = page(off);
    const int n = pageCount(p.buf);
    node.e.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        const char* it = itemAt(p.buf, i);
        node.e[size_t(i)].child = childAt(p, i, off);
        node.e[size_t(i)].recno = getU32(it + 4);
        node.e[size_t(i)].key.assign(it + 8, size_t(info_.keyLength));
    }
    node.right = childAt(p, n, off);
}

void NtxFile::encode(uint32_t off, const Node& node) {
    Page* found = cache_.find(off);
    Page& p = found ? *found : cache_.put(off, cache_.fresh());
    counts_.erase(off);
    ++shape_;  // the tree changes its shape: every page is checked again where it is entered next
    std::memset(p.buf, 0, kPageSize);
    writeCanonicalOffsets(p.buf, maxItems_, itemSize_);
    const int n = node.n();
    putU16(p.buf, uint16_t(n));
    char* base = p.buf + 2 * (maxItems_ + 2);
    for (int i = 0; i < n; ++i) {
        char* item = base + i * itemSize_;
        putU32(item, node.e[size_t(i)].child);
        putU32(item + 4, node.e[size_t(i)].recno);
        std::memcpy(item + 8, node.e[size_t(i)].key.data(), size_t(info_.keyLength));
    }
    putU32(base + n * itemSize_, node.right);
    p.canonical = 1;
    if (!p.dirty) cache_.dirty.push_back(off);
    p.dirty = true;
}

bool NtxFile::canonical(Page& p) const {
    if (p.canonical < 0) {
        const int n = pageCount(p.buf);
        const int base = 2 * (maxItems_ + 2);
        bool ok = n <= maxItems_;
        for (int i = 0; ok && i <= maxItems_; ++i) ok = getU16(p.buf + 2 + 2 * i) == base + i * itemSize_;
        for (size_t at = ok ? size_t(base + n * itemSize_ + 4) : kPageSize; at < kPageSize; ++at)
            ok = ok && p.buf[at] == 0;
        p.canonical = ok ? 1 : 0;
    }
    return p.canonical == 1;
}

uint32_t NtxFile::allocPage() {
    uint32_t off;
    if (freeHead_ != 0) {
        off = freeHead_;
        char raw[kPageSize];
        uint32_t link = 0;
        const Page* cached = cache_.find(off);
        if (cached) std::memcpy(raw, cached->buf, kPageSize);
        if (cached || readWhole(fd_, raw, kPageSize, off_t(off))) {
            const int o = getU16(raw + 2);
            const int slot = (o >= 2 * (maxItems_ + 2) && o + itemSize_ <= int(kPageSize)) ? o : 2 * (maxItems_ + 2);
            link = getU32(raw + slot);
        }
        // A broken chain ends here; the file only grows a little. A chain that leads back to a page
        // taken from it before would hand out a page in use.
        reused_.insert(off);
        if (link % kPageSize != 0 || uint64_t(link) + kPageSize > fileEnd_ || reused_.count(link) != 0) link = 0;
        freeHead_ = link;
    } else {
        off = uint32_t(fileEnd_);
        fileEnd_ += kPageSize;
    }
    headerDirty_ = true;
    Node empty;
    encode(off, empty);
    return off;
}

void NtxFile::freePage(uint32_t off) {
    Node empty;
    encode(off, empty);
    Page& p = *cache_.find(off);
    putU32(p.buf + 2 * (maxItems_ + 2), freeHead_);
    freeHead_ = off;
    reused_.erase(off);
    headerDirty_ = true;
}

void NtxFile::dropCache() {
    height_ = 0;
    ++shape_;
    walk_ = Walk::None;
    cache_.clear();
    reused_.clear();
    counts_.clear();
    keyCount_ = -1;
    cursor_.clear();
    cursorValid_ = false;
}

void NtxFile::changed() {
    // The mark goes first; taking the write lock alone (a table writing a record whose keys stay)
    // leaves the file unmarked.
    takeMark();
    // Subtree counts stay valid except for the pages rewritten (encode) and their ancestors, which
    // the changing operation forgets itself.
    modified_ = true;
    keyCount_ = -1;
    cursorValid_ = false;
    walk_ = Walk::None;
}

// --- locking ------------------------------------------------------------------------------------

void NtxFile::beginRead() {
    if (lockDepth_++ > 0) return;
    if (mode_ == Mode::Shared) {
        if (!indexLock(fd_, false)) {
            lockDepth_ = 0;
            throw NtxError(NtxError::Kind::Io, path_, "Indexdatei nicht zu sperren: " + path_, errno);
        }
        try {
            readHeader(false);
        } catch (...) {
            // Whatever the read threw (the file is damaged, no memory) goes on as it is; the lock
            // taken above goes back first.
            indexUnlock(fd_);
            lockDepth_ = 0;
            throw;
        }
    } else if (cache_.size() > kCacheLimit) {
        writeChanges();
        cache_.clear();
    }
}

void NtxFile::beginWrite() {
    if (readOnly_)
        throw NtxError(NtxError::Kind::Io, path_, narrowUtf8(u8"Indexdatei ist schreibgeschützt: ") + path_, EACCES);
    if (lockDepth_ > 0 && writeLocked_) {
        ++lockDepth_;
        return;
    }
    if (mode_ == Mode::Shared) {
        // A read lock is given up before the write lock is taken: two stations upgrading at once
        // would otherwise wait for each other for ever. The header is read again anyway.
        if (lockDepth_ > 0) indexUnlock(fd_);
        if (!indexLock(fd_, true))
            throw NtxError(NtxError::Kind::Io, path_, "Indexdatei nicht zu sperren: " + path_, errno);
        writeLocked_ = true;
        try {
            readHeader(false);
        } catch (...) {
            // Whatever the read threw goes on as it is; a write lock taken here (no lock held
            // before) goes back first.
            if (lockDepth_ == 0) {
                indexUnlock(fd_);
                writeLocked_ = false;
            }
            throw;
        }
    } else {
        writeLocked_ = true;
        if (lockDepth_ == 0 && cache_.size() > kCacheLimit) {
            writeChanges();
            cache_.clear();
        }
    }
    ++lockDepth_;
}

void NtxFile::end() {
    if (lockDepth_ == 0) return;
    if (--lockDepth_ > 0) {
        // Back at the batch's own level: one change is complete. It counts as the flush after it
        // would have counted it; its pages wait for the end of the batch.
        if (lockDepth_ == batchDepth_ && modified_) {
            version_ = uint16_t(version_ + 1);
            modified_ = false;
            headerDirty_ = true;
        }
        return;
    }
    if (mode_ == Mode::Shared) {
        try {
            if (writeLocked_) writeChanges();
        } catch (...) {
            // Whatever the flush threw (a write error, no memory) goes on as it is; the lock goes
            // first. The pages not written stay for the next write lock's flush, and the mark stays
            // set (also at the close), so the next open rebuilds a file they never reached.
            flushFailed_ = writeLocked_;
            writeLocked_ = false;
            indexUnlock(fd_);
            throw;
        }
        indexUnlock(fd_);
    }
    writeLocked_ = false;
}

void NtxFile::beginBatch() {
    KORVAN_ASSERT_STATE();
    if (mode_ != Mode::Shared || batchDepth_ > 0) return;
    beginWrite();
    batchDepth_ = lockDepth_;
    KORVAN_ASSERT_STATE();
}

void NtxFile::endBatch() {
    KORVAN_ASSERT_STATE();
    if (batchDepth_ == 0) return;
    batchDepth_ = 0;
    end();
    KORVAN_ASSERT_STATE();
}

void NtxFile::lockForRead() {
    KORVAN_ASSERT_STATE();
    beginRead();
}
void NtxFile::lockForWrite() {
    KORVAN_ASSERT_STATE();
    beginWrite();
}
void NtxFile::unlock() {
    KORVAN_ASSERT_STATE();
    end();
    KORVAN_ASSERT_STATE();
}

void NtxFile::flush() {
    KORVAN_ASSERT_STATE();
    writeChanges();
    KORVAN_ASSERT_STATE();
}

void NtxFile::writeChanges() {
    if (!cache_.dirty.empty() || modified_ || headerDirty_) writtenSinceCommit_ = true;
    std::sort(cache_.dirty.begin(), cache_.dirty.end());
    // Neighbouring pages go out in one write; a short gap of pages held unchanged in the cache is
    // written along (the same bytes again) rather than splitting the write. Pages count as written
    // only once their write succeeded.
    constexpr uint32_t kMaxGap = 3;
    constexpr size_t kMaxRun = 64;
    uint32_t runStart = 0;
    std::vector<Page*> staged;
    // A write that failed left its run here; its pages are still dirty and are staged again below.
    writeBuf_.clear();
    auto drain = [&] {
        if (staged.empty()) return;
        if (!writeAt(fd_, writeBuf_.data(), writeBuf_.size(), off_t(runStart)))
            throw NtxError(NtxError::Kind::Io, path_, "Indexdatei nicht schreibbar: " + path_, errno);
        for (Page* p : staged) p->dirty = false;
        staged.clear();
        writeBuf_.clear();
    };
    auto stage = [&](const Page& p) { writeBuf_.insert(writeBuf_.end(), p.buf, p.buf + kPageSize); };
    for (uint32_t off : cache_.dirty) {
        Page* p = cache_.find(off);
        if (!p || !p->dirty || (!staged.empty() && off < runStart + writeBuf_.size())) continue;
        if (!staged.empty()) {
            const uint32_t end = uint32_t(runStart + writeBuf_.size());
            bool bridge = off - end <= kMaxGap * kPageSize && writeBuf_.size() / kPageSize < kMaxRun;
            for (uint32_t at = end; bridge && at < off; at += kPageSize) bridge = cache_.find(at) != nullptr;
            if (bridge) {
                for (uint32_t at = end; at < off; at += kPageSize) stage(*cache_.find(at));
            } else {
                drain();
            }
        }
        if (staged.empty()) runStart = off;
        stage(*p);
        staged.push_back(p);
    }
    drain();
    cache_.dirty.clear();
    if (modified_) {
        version_ = uint16_t(version_ + 1);
        modified_ = false;
        headerDirty_ = true;
    }
    if (headerDirty_) writeHeaderCounters();
    flushFailed_ = false;
}

void NtxFile::committed() {
    KORVAN_ASSERT_STATE();
    if (cache_.dirty.empty() && !modified_ && !headerDirty_) writtenSinceCommit_ = false;
}

bool NtxFile::revertToCommit(bool recordsMoved) {
    KORVAN_ASSERT_STATE();
    if (readOnly_ || writerSlot_ < 0) return !outOfStep_;  // unchanged since the open
    dropCache();
    modified_ = false;
    headerDirty_ = false;
    if (writtenSinceCommit_ || recordsMoved) outOfStep_ = true;
    writtenSinceCommit_ = false;
    readHeader(false);
    KORVAN_ASSERT_STATE();
    return !outOfStep_;
}

void NtxFile::outOfStep() {
    KORVAN_ASSERT_STATE();
    if (writerSlot_ >= 0) outOfStep_ = true;
}

void NtxFile::condemn() {
    KORVAN_ASSERT_STATE();
    if (mode_ != Mode::Exclusive || readOnly_) return;
    takeMark();
    if (writerSlot_ >= 0) outOfStep_ = condemned_ = true;
}

void NtxFile::endAfterThrow() noexcept {
    try {
        end();
    } catch (const NtxError&) {
        // The operation's own error is on its way to the caller. The flush that failed here is
        // kept as end() leaves it: its pages wait for the next write lock, the mark stays set.
    } catch (const std::bad_alloc&) {
        // the same
    }
}

// An operation under a lock of its own. Ending the lock may flush the pages it changed (a shared
// file's write lock): after the operation that flush reports its failure to the caller; when the
// operation throws, the lock ends without a second error escaping (endAfterThrow).
template <class F>
auto NtxFile::underLock(Lock lock, F&& operation) {
    if (lock == Lock::Write) beginWrite();
    else beginRead();
    struct Unwind {
        NtxFile& file;
        bool armed = true;
        ~Unwind() {
            if (armed) file.endAfterThrow();
        }
    } unwind{*this};
    if constexpr (std::is_void_v<decltype(operation())>) {
        operation();
        unwind.armed = false;
        end();
    } else {
        auto result = operation();
        unwind.armed = false;
        end();
        return result;
    }
}

// --- searching ----------------------------------------------------------------------------------

int NtxFile::cmp(const char* a, const char* b, size_t len) const {
    const int c = std::memcmp(a, b, len);
    return info_.descending ? -c : c;
}

void NtxFile::descendLowerBound(const char* key, size_t len, uint32_t recno, bool useRecno) {
    // The cursor is valid again only where a walk ends on an entry (cursorRecno): a damaged page
    // met on the way leaves none.
    cursorValid_ = false;
    cursor_.clear();
    walk_ = Walk::None;
    uint32_t off = root_;
    // Keys lie in order, so every key between two keys shares the bytes those two share with the
    // key sought: a comparison starts behind the shorter of the two common starts. Keys of one
    // file often begin alike ("ARTIKEL ..."), and deep in the tree they share most of their bytes.
    // The outcome of each comparison is the one a comparison from the first byte gives.
    size_t sameBelow = 0;  // bytes the key shares with the nearest entry known to sort before it
    size_t sameAbove = 0;  // ... with the nearest entry known not to sort before it
    for (;;) {
        const Page& p = enterBelowCursor(off);
        // The binary search below jumps across the page, each step waiting for the one before:
        // asking for the whole page at once lets its cache lines arrive side by side.
        for (uint32_t line = 64; line < kPageSize; line += 64) __builtin_prefetch(p.buf + line);
        int lo = 0, hi = pageCount(p.buf);
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            const char* it = itemAt(p.buf, mid);
            size_t same = 0;
            int c = compareFrom(it + 8, key, std::min(sameBelow, sameAbove), len, same);
            if (info_.descending) c = -c;
            if (c == 0 && useRecno) {
                const uint32_t r = getU32(it + 4);
                c = r < recno ? -1 : (r > recno ? 1 : 0);
            }
            if (c < 0) {
                lo = mid + 1;
                sameBelow = same;
            } else {
                hi = mid;
                sameAbove = same;
            }
        }
        cursor_.push_back({off, lo});
        const uint32_t c = childAt(p, lo, off);
        if (c == 0) break;
        off = c;
    }
}

bool NtxFile::normalizeForward() {
    while (!cursor_.empty()) {
        const Step& top = cursor_.back();
        if (top.idx < pageCount(page(top.page).buf)) return true;
        cursor_.pop_back();
    }
    return false;
}

bool NtxFile::normalizeBackward() {
    while (!cursor_.empty()) {
        if (cursor_.back().idx >= 0) return true;
        cursor_.pop_back();
        if (!cursor_.empty()) cursor_.back().idx -= 1;
    }
    return false;
}

void NtxFile::descendLeftmost(uint32_t off) {
    cursorValid_ = false;
    for (;;) {
        const Page& p = enterBelowCursor(off);
        cursor_.push_back({off, 0});
        const uint32_t c = childAt(p, 0, off);
        if (c == 0) return;
        off = c;
    }
}

void NtxFile::descendRightmost(uint32_t off) {
    cursorValid_ = false;
    for (;;) {
        const Page& p = enterBelowCursor(off);
        const int n = pageCount(p.buf);
        const uint32_t c = childAt(p, n, off);
        if (c == 0) {
            cursor_.push_back({off, n - 1});
            return;
        }
        cursor_.push_back({off, n});
        off = c;
    }
}

bool NtxFile::stepForward() {
    if (cursor_.empty()) return false;
    Step& top = cursor_.back();
    const uint32_t c = childAt(page(top.page), top.idx + 1, top.page);
    top.idx += 1;
    if (c != 0) descendLeftmost(c);
    return normalizeForward();
}

bool NtxFile::stepBackward() {
    if (cursor_.empty()) return false;
    Step& top = cursor_.back();
    const uint32_t c = childAt(page(top.page), top.idx, top.page);
    if (c != 0) descendRightmost(c);
    else top.idx -= 1;
    return normalizeBackward();
}

uint32_t NtxFile::cursorRecno() {
    cursorValid_ = !cursor_.empty();
    if (!cursorValid_) return 0;
    return getU32(itemAt(page(cursor_.back().page).buf, cursor_.back().idx) + 4);
}

const char* NtxFile::currentKey() const {
    KORVAN_ASSERT_STATE();
    if (!cursorValid_) return nullptr;
    const Page* p = cache_.find(cursor_.back().page);
    if (!p) return nullptr;
    return itemAt(p->buf, cursor_.back().idx) + 8;
}

uint32_t NtxFile::currentRecno() const {
    KORVAN_ASSERT_STATE();
    if (!cursorValid_) return 0;
    const Page* p = cache_.find(cursor_.back().page);
    if (!p) return 0;
    return getU32(itemAt(p->buf, cursor_.back().idx) + 4);
}

bool NtxFile::locate(const char* key, uint32_t recno) {
    const size_t K = size_t(info_.keyLength);
    if (cursorValid_ && !cursor_.empty()) {
        const char* it = itemAt(page(cursor_.back().page).buf, cursor_.back().idx);
        if (getU32(it + 4) == recno && std::memcmp(it + 8, key, K) == 0) return true;
    }
    descendLowerBound(key, K, recno, true);
    if (normalizeForward()) {
        const char* it = itemAt(page(cursor_.back().page).buf, cursor_.back().idx);
        if (getU32(it + 4) == recno && std::memcmp(it + 8, key, K) == 0) return true;
    }
    // Files from other writers may keep equal keys in another record order: look through all of them.
    descendLowerBound(key, K, 0, false);
    bool ok = normalizeForward();
    for (uint64_t guard = 0; ok; ++guard) {
        const char* it = itemAt(page(cursor_.back().page).buf, cursor_.back().idx);
        if (std::memcmp(it + 8, key, K) != 0) break;
        if (getU32(it + 4) == recno) return true;
        if (guard > fileEnd_) damaged("Seitenkette ohne Ende");
        ok = stepForward();
    }
    cursor_.clear();
    return false;
}

uint32_t NtxFile::walked(Walk from, uint32_t recno) {
    if (walk_ != from) {
        walk_ = Walk::None;
    } else if (recno != 0) {
        ++walked_;
    } else {
        // The walk went from one end to the other: it met every key.
        walk_ = Walk::None;
        checkKeyTotal(walked_);
    }
    return recno;
}

uint32_t NtxFile::first() {
    KORVAN_ASSERT_STATE();
    return underLock(Lock::Read, [&]() -> uint32_t {
        cursor_.clear();
        walk_ = Walk::None;
        descendLeftmost(root_);
        const uint32_t r = normalizeForward() ? cursorRecno() : (cursorValid_ = false, 0u);
        walk_ = Walk::FromTop;
        walked_ = 0;
        return walked(Walk::FromTop, r);
    });
}

uint32_t NtxFile::last() {
    KORVAN_ASSERT_STATE();
    return underLock(Lock::Read, [&]() -> uint32_t {
        cursor_.clear();
        walk_ = Walk::None;
        descendRightmost(root_);
        const uint32_t r = normalizeBackward() ? cursorRecno() : (cursorValid_ = false, 0u);
        walk_ = Walk::FromBottom;
        walked_ = 0;
        return walked(Walk::FromBottom, r);
    });
}

uint32_t NtxFile::next(const char* key, uint32_t recno) {
    KORVAN_ASSERT_STATE();
    return underLock(Lock::Read, [&]() -> uint32_t {
        walk_ = Walk::None;
        if (!locate(key, recno)) {
            // The pair is gone (another station changed it): continue after where it would be.
            descendLowerBound(key, size_t(info_.keyLength), recno, true);
            return normalizeForward() ? cursorRecno() : (cursorValid_ = false, 0u);
        }
        return stepForward() ? cursorRecno() : (cursorValid_ = false, 0u);
    });
}

uint32_t NtxFile::prev(const char* key, uint32_t recno) {
    KORVAN_ASSERT_STATE();
    return underLock(Lock::Read, [&]() -> uint32_t {
        walk_ = Walk::None;
        if (!locate(key, recno)) {
            descendLowerBound(key, size_t(info_.keyLength), recno, true);
            if (!cursor_.empty()) cursor_.back().idx -= 1;
            return normalizeBackward() ? cursorRecno() : (cursorValid_ = false, 0u);
        }
        return stepBackward() ? cursorRecno() : (cursorValid_ = false, 0u);
    });
}

uint32_t NtxFile::nextFromCursor() {
    KORVAN_ASSERT_STATE();
    return underLock(Lock::Read, [&]() -> uint32_t {
        if (!cursorValid_) {
            walk_ = Walk::None;
            return 0;
        }
        return walked(Walk::FromTop, stepForward() ? cursorRecno() : (cursorValid_ = false, 0u));
    });
}

uint32_t NtxFile::prevFromCursor() {
    KORVAN_ASSERT_STATE();
    return underLock(Lock::Read, [&]() -> uint32_t {
        if (!cursorValid_) {
            walk_ = Walk::None;
            return 0;
        }
        return walked(Walk::FromBottom, stepBackward() ? cursorRecno() : (cursorValid_ = false, 0u));
    });
}

uint32_t NtxFile::seek(std::string_view prefix) {
    KORVAN_ASSERT_STATE();
    return underLock(Lock::Read, [&]() -> uint32_t {
        const size_t len = std::min(prefix.size(), size_t(info_.keyLength));
        descendLowerBound(prefix.data(), len, 0, false);
        const uint32_t r = normalizeForward() ? cursorRecno() : 0;
        if (r == 0 || std::memcmp(currentKey(), prefix.data(), len) != 0) {
            // Nothing found: a file that lost the key of a record in a way no page shows (a leaf
            // counting one key less) answers so too, which only its number of keys tells.
            cursorValid_ = false;
            checkCountedKeys();
            return 0;
        }
        return r;
    });
}

bool NtxFile::wildMatch(std::string_view pattern, std::string_view key) {
    auto match = [&](std::string_view s) {
        size_t p = 0, k = 0, starP = std::string_view::npos, starK = 0;
        while (k < s.size()) {
            if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == s[k])) {
                ++p;
                ++k;
            } else if (p < pattern.size() && pattern[p] == '*') {
                starP = p++;
                starK = k;
            } else if (starP != std::string_view::npos) {
                p = starP + 1;
                k = ++starK;
            } else {
                return false;
            }
        }
        while (p < pattern.size() && pattern[p] == '*') ++p;
        return p == pattern.size();
    };
    size_t t = key.size();
    while (t > 0 && key[t - 1] == ' ') --t;
    return match(key.substr(0, t)) || (t < key.size() && match(key));
}

uint32_t NtxFile::wildSeek(std::string_view pattern, bool fromTop) {
    KORVAN_ASSERT_STATE();
    return underLock(Lock::Read, [&]() -> uint32_t {
        walk_ = Walk::None;
        const size_t K = size_t(info_.keyLength);
        // Keys matching a pattern that starts with plain characters lie together from that prefix on.
        size_t lit = 0;
        while (lit < pattern.size() && lit < K && pattern[lit] != '*' && pattern[lit] != '?') ++lit;
        const std::string_view prefix = pattern.substr(0, lit);
        bool ok;
        if (fromTop) {
            cursor_.clear();
            descendLowerBound(prefix.data(), prefix.size(), 0, false);
            ok = normalizeForward();
        } else {
            ok = cursorValid_ && stepForward();
        }
        while (ok) {
            const char* key = itemAt(page(cursor_.back().page).buf, cursor_.back().idx) + 8;
            if (!info_.descending && lit > 0 && std::memcmp(key, prefix.data(), lit) != 0) break;
            if (wildMatch(pattern, std::string_view(key, K))) return cursorRecno();
            ok = stepForward();
        }
        cursor_.clear();
        cursorValid_ = false;
        return 0;
    });
}

// --- counting -----------------------------------------------------------------------------------

uint32_t NtxFile::subtreeCount(uint32_t off, int depth, uint32_t parent, int slot, const char* lower,
                               const char* upper) {
    checkDepth(size_t(depth));
    auto it = counts_.find(off);
    if (it != counts_.end()) {
        // Counted before. A page at hand is still looked at, so that a page reached from two
        // places is not counted twice.
        if (Page* q = cache_.find(off); q && !enteredFrom(*q, off, parent, slot))
            settle(*q, off, size_t(depth), parent, slot, lower, upper);
        return it->second;
    }
    const Page& p = enter(off, size_t(depth), parent, slot, lower, upper);
    const int n = pageCount(p.buf);
    uint32_t sum = uint32_t(n);
    for (int i = 0; i <= n; ++i) {
        const uint32_t c = childAt(p, i, off);
        if (c != 0)
            sum += subtreeCount(c, depth + 1, off, i, i > 0 ? itemAt(p.buf, i - 1) + 8 : lower,
                                i < n ? itemAt(p.buf, i) + 8 : upper);
    }
    counts_[off] = sum;
    return sum;
}

uint32_t NtxFile::keyCount() {
    KORVAN_ASSERT_STATE();
    return underLock(Lock::Read, [&]() -> uint32_t {
        if (keyCount_ < 0) keyCount_ = subtreeCount(root_, 0, 0, 0, nullptr, nullptr);
        checkKeyTotal(uint64_t(keyCount_));
        return uint32_t(keyCount_);
    });
}

uint32_t NtxFile::keyNo(const char* key, uint32_t recno) {
    KORVAN_ASSERT_STATE();
    return underLock(Lock::Read, [&]() -> uint32_t {
        if (!locate(key, recno)) return 0;
        cursorValid_ = true;
        uint32_t before = 0;
        for (size_t lv = 0; lv < cursor_.size(); ++lv) {
            const Step s = cursor_[lv];
            const bool final = lv + 1 == cursor_.size();
            const Page& p = page(s.page);
            before += uint32_t(s.idx);
            const int upto = final ? s.idx : s.idx - 1;
            const char *lower, *upper;
            cursorBounds(lv, lower, upper);
            for (int i = 0; i <= upto; ++i) {
                const uint32_t c = childAt(p, i, s.page);
                if (c != 0)
                    before += subtreeCount(c, int(lv) + 1, s.page, i, i > 0 ? itemAt(p.buf, i - 1) + 8 : lower,
                                           i < pageCount(p.buf) ? itemAt(p.buf, i) + 8 : upper);
            }
        }
        return before + 1;
    });
}

uint32_t NtxFile::gotoKeyNo(uint32_t n) {
    KORVAN_ASSERT_STATE();
    return underLock(Lock::Read, [&]() -> uint32_t {
        cursor_.clear();
        cursorValid_ = false;
        walk_ = Walk::None;
        if (n == 0) return 0;
        uint32_t off = root_;
        for (int depth = 0; depth <= kMaxDepth; ++depth) {
            const Page& p = enterBelowCursor(off);
            const int cnt = pageCount(p.buf);
            const char *lower, *upper;
            cursorBounds(size_t(depth), lower, upper);
            uint32_t down = 0;
            for (int i = 0; i <= cnt; ++i) {
                const uint32_t c = childAt(p, i, off);
                const uint32_t sub = c ? subtreeCount(c, depth + 1, off, i, i > 0 ? itemAt(p.buf, i - 1) + 8 : lower,
                                                      i < cnt ? itemAt(p.buf, i) + 8 : upper)
                                       : 0;
                if (n <= sub) {
                    cursor_.push_back({off, i});
                    down = c;
                    break;
                }
                n -= sub;
                if (i < cnt) {
                    if (n == 1) {
                        cursor_.push_back({off, i});
                        return cursorRecno();
                    }
                    n -= 1;
                }
            }
            if (down == 0) {
                cursor_.clear();
                return 0;
            }
            off = down;
        }
        damaged("Seitenkette ohne Ende");
    });
}

// --- changes ------------------------------------------------------------------------------------

uint32_t NtxFile::recnoOfKey(const char* key) {
    KORVAN_ASSERT_STATE();
    return underLock(Lock::Read, [&]() -> uint32_t {
        const size_t K = size_t(info_.keyLength);
        descendLowerBound(key, K, 0, false);
        if (!normalizeForward()) return 0;
        const char* it = itemAt(page(cursor_.back().page).buf, cursor_.back().idx);
        return std::memcmp(it + 8, key, K) == 0 ? getU32(it + 4) : 0;
    });
}

bool NtxFile::contains(const char* key, uint32_t recno) {
    KORVAN_ASSERT_STATE();
    return underLock(Lock::Read, [&]() -> bool {
        const bool found = locate(key, recno);
        cursorValid_ = found;
        return found;
    });
}

bool NtxFile::insert(const char* key, uint32_t recno) {
    KORVAN_ASSERT_STATE();
    return underLock(Lock::Write, [&]() -> bool {
        const size_t K = size_t(info_.keyLength);
        if (info_.unique) {
            descendLowerBound(key, K, 0, false);
            if (normalizeForward() &&
                std::memcmp(itemAt(page(cursor_.back().page).buf, cursor_.back().idx) + 8, key, K) == 0) {
                cursorValid_ = false;
                return false;
            }
        }
        descendLowerBound(key, K, recno, true);
        changed();
        for (const Step& st : cursor_) counts_.erase(st.page);
        {
            // A leaf with room, laid out as encode lays it out: the entry goes in place, with the bytes
            // a decode, insert and encode of the page would give.
            const uint32_t off = cursor_.back().page;
            Page& p = page(off);
            const int n = pageCount(p.buf);
            if (n < maxItems_ && canonical(p)) {
                const int idx = cursor_.back().idx;
                char* item = p.buf + 2 * (maxItems_ + 2) + idx * itemSize_;
                // Entries idx..n-1 and the right link behind them move up one slot.
                std::memmove(item + itemSize_, item, size_t(n - idx + 1) * size_t(itemSize_));
                putU32(item, 0);
                putU32(item + 4, recno);
                std::memcpy(item + 8, key, K);
                putU16(p.buf, uint16_t(n + 1));
                if (!p.dirty) cache_.dirty.push_back(off);
                p.dirty = true;
                cursor_.clear();
                return true;
            }
        }
        std::vector<Step> path = cursor_;

        Node::Entry carry{0, recno, std::string(key, K)};
        Node& node = scratch_[0];
        size_t level = path.size() - 1;
        for (;;) {
            const uint32_t off = path[level].page;
            decode(off, node);
            const int idx = path[level].idx;
            // The new entry takes position idx; its left child holds what sorts before it.
            node.e.insert(node.e.begin() + idx, carry);
            if (node.n() <= maxItems_) {
                encode(off, node);
                break;
            }
            const int k = node.n() / 2;
            Node& left = scratch_[1];
            left.e.assign(node.e.begin(), node.e.begin() + k);
            left.right = node.e[size_t(k)].child;
            Node::Entry sep = node.e[size_t(k)];
            node.e.erase(node.e.begin(), node.e.begin() + k + 1);
            const uint32_t leftOff = allocPage();
            encode(leftOff, left);
            encode(off, node);
            sep.child = leftOff;
            if (level == 0) {
                Node& top = scratch_[2];
                top.e.clear();
                top.e.push_back(sep);
                top.right = off;
                root_ = allocPage();
                height_ = 0;
                encode(root_, top);
                headerDirty_ = true;
                break;
            }
            carry = std::move(sep);
            --level;
        }
        cursor_.clear();
        return true;
    });
}

bool NtxFile::remove(const char* key, uint32_t recno) {
    KORVAN_ASSERT_STATE();
    return underLock(Lock::Write, [&]() -> bool {
        if (!locate(key, recno)) return false;
        std::vector<Step> path = cursor_;
        changed();
        Node& node = scratch_[0];
        const size_t level = path.size() - 1;
        const uint32_t off = path[level].page;
        const int idx = path[level].idx;
        decode(off, node);
        if (node.e[size_t(idx)].child == 0) {
            node.e.erase(node.e.begin() + idx);
            encode(off, node);
        } else {
            // A key in a branch page gives way to the greatest key of its left subtree.
            uint32_t down = node.e[size_t(idx)].child;
            Node& leaf = scratch_[1];
            for (;;) {
                checkDepth(path.size());
                decode(down, leaf);
                if (leaf.right == 0) {
                    if (leaf.e.empty()) damaged("leere Seite im Baum");
                    if (path.size() + 1 != size_t(height())) damaged(narrowUtf8(u8"Blatt über der Tiefe des Baums"));
                    path.push_back({down, leaf.n() - 1});
                    break;
                }
                path.push_back({down, leaf.n()});
                down = leaf.right;
            }
            Node::Entry pred = leaf.e.back();
            leaf.e.pop_back();
            encode(down, leaf);
            node.e[size_t(idx)].recno = pred.recno;
            node.e[size_t(idx)].key = std::move(pred.key);
            encode(off, node);
        }
        fixUnderflow(path);
        for (const Step& st : path) counts_.erase(st.page);
        cursor_.clear();
        return true;
    });
}

void NtxFile::fixUnderflow(std::vector<Step>& path) {
    // Scratch nodes keep their buffers from one change to the next.
    Node &node = scratch_[0], &parent = scratch_[1], &left = scratch_[2], &right = scratch_[3];
    for (size_t level = path.size() - 1; level > 0; --level) {
        const uint32_t off = path[level].page;
        decode(off, node);
        if (node.n() >= halfPage_) return;
        const uint32_t parentOff = path[level - 1].page;
        const int j = path[level - 1].idx;
        decode(parentOff, parent);
        if (parent.n() == 0) return;
        auto childOf = [&](int i) { return i < parent.n() ? parent.e[size_t(i)].child : parent.right; };
        const int sepIdx = j > 0 ? j - 1 : 0;
        const uint32_t leftOff = childOf(sepIdx);
        const uint32_t rightOff = childOf(sepIdx + 1);
        decode(leftOff, left);
        decode(rightOff, right);
        std::vector<Node::Entry> seq;
        seq.reserve(size_t(left.n() + right.n() + 1));
        for (auto& e : left.e) seq.push_back(std::move(e));
        Node::Entry sep = parent.e[size_t(sepIdx)];
        sep.child = left.right;
        seq.push_back(std::move(sep));
        for (auto& e : right.e) seq.push_back(std::move(e));
        if (int(seq.size()) <= maxItems_) {
            // Merge both pages and the separator into the right page; the left page is freed.
            Node merged;
            merged.e = std::move(seq);
            merged.right = right.right;
            encode(rightOff, merged);
            freePage(leftOff);
            parent.e.erase(parent.e.begin() + sepIdx);
            if (parent.e.empty() && level - 1 == 0) {
                root_ = rightOff;
                height_ = 0;
                freePage(parentOff);
                headerDirty_ = true;
                return;
            }
            encode(parentOff, parent);
            continue;
        }
        const size_t k = seq.size() / 2;
        Node &l = scratch_[4], &r = scratch_[5];
        l.e.assign(std::make_move_iterator(seq.begin()), std::make_move_iterator(seq.begin() + long(k)));
        l.right = seq[k].child;
        r.e.assign(std::make_move_iterator(seq.begin() + long(k) + 1), std::make_move_iterator(seq.end()));
        r.right = right.right;
        parent.e[size_t(sepIdx)].recno = seq[k].recno;
        parent.e[size_t(sepIdx)].key = seq[k].key;
        encode(leftOff, l);
        encode(rightOff, r);
        encode(parentOff, parent);
        return;
    }
}

// --- checking -----------------------------------------------------------------------------------

void NtxFile::assertState(const char* entry) const {
    KORVAN_STATE_RULE(fd_ >= 0, "open: the order file is open for the life of the object");
    KORVAN_STATE_RULE(lockDepth_ >= 0 && (!writeLocked_ || lockDepth_ > 0),
                      "locks: the write lock is held only inside a lock (depth above 0)");
    KORVAN_STATE_RULE(batchDepth_ >= 0 && batchDepth_ <= lockDepth_,
                      "batch: the index write lock taken at beginBatch is held until endBatch");
    KORVAN_STATE_RULE(batchDepth_ == 0 || (mode_ == Mode::Shared && writeLocked_),
                      "batch: only a shared file runs a batch, under its index write lock");
    const bool clean = cache_.dirty.empty() && !modified_ && !headerDirty_;
    KORVAN_STATE_RULE(mode_ == Mode::Exclusive || clean || writeLocked_ || flushFailed_,
                      "dirty: a shared file holds changed pages only under its index write lock");
    KORVAN_STATE_RULE(writerSlot_ >= -1 && writerSlot_ < kWriterSlots, "marked: the slot is -1 or one of the 32");
    KORVAN_STATE_RULE(clean || writerSlot_ >= 0 || markless_,
                      "marked: a change reaches the pages only after our mark is set");
    KORVAN_STATE_RULE(!readOnly_ || (writerSlot_ < 0 && !writeLocked_ && clean),
                      "read-only: a file opened for reading holds no mark, no write lock and no change");
    KORVAN_STATE_RULE(!cursorValid_ || !cursor_.empty(), "cursor: a cursor taken as valid stands on an entry");
    KORVAN_STATE_RULE(!outOfStep_ || writerSlot_ >= 0,
                      "out of step: only a file in use for writing is out of step (its mark stays)");
}

std::string NtxFile::check(int64_t expectedKeys) {
    KORVAN_ASSERT_STATE();
    return underLock(Lock::Read, [&]() -> std::string {
        std::string report;
        auto note = [&](const std::string& s) {
            if (report.size() < 4000) report += s + "\n";
        };
        std::unordered_set<uint32_t> seen;
        int leafDepth = -1;
        uint64_t keys = 0;
        std::string prevKey;
        uint32_t prevRec = 0;
        bool havePrev = false;
        const size_t K = size_t(info_.keyLength);
        std::function<void(uint32_t, int)> walk = [&](uint32_t off, int depth) {
            if (depth > kMaxDepth) throw NtxError(NtxError::Kind::Damaged, path_, "Baum zu tief verschachtelt");
            if (!seen.insert(off).second) {
                note("Seite " + std::to_string(off) + " zweimal erreicht");
                return;
            }
            Node node;
            decode(off, node);
            const bool leaf = node.right == 0;
            if (off != root_ && node.n() < halfPage_)
                note("Seite " + std::to_string(off) + narrowUtf8(u8" enthält nur ") + std::to_string(node.n()) +
                     narrowUtf8(u8" Schlüssel"));
            if (off != root_ && node.n() == 0) note("leere Seite " + std::to_string(off));
            for (int i = 0; i <= node.n(); ++i) {
                const uint32_t c = i < node.n() ? node.e[size_t(i)].child : node.right;
                if ((c == 0) != leaf)
                    note("Seite " + std::to_string(off) + narrowUtf8(u8" mischt Blatt- und Verzweigungseinträge"));
                if (c != 0) walk(c, depth + 1);
                if (i < node.n()) {
                    const auto& e = node.e[size_t(i)];
                    if (havePrev && cmp(prevKey.data(), e.key.data(), K) > 0)
                        note(narrowUtf8(u8"Schlüsselfolge gestört auf Seite ") + std::to_string(off));
                    if (info_.unique && havePrev && prevKey == e.key)
                        note(narrowUtf8(u8"eindeutiger Schlüssel doppelt"));
                    if (e.recno == 0) note("Satznummer 0 auf Seite " + std::to_string(off));
                    prevKey = e.key;
                    prevRec = e.recno;
                    havePrev = true;
                    ++keys;
                }
            }
            if (leaf) {
                if (leafDepth < 0) leafDepth = depth;
                if (leafDepth != depth) note(narrowUtf8(u8"Blätter in verschiedener Tiefe"));
            }
        };
        try {
            walk(root_, 0);
        } catch (const NtxError& e) {
            note(e.what());
        }
        (void)prevRec;
        if (expectedKeys >= 0 && int64_t(keys) != expectedKeys)
            note(narrowUtf8(u8"enthält ") + std::to_string(keys) + narrowUtf8(u8" Schlüssel, erwartet ") +
                 std::to_string(expectedKeys));
        return report;
    });
}

std::vector<std::pair<std::string, uint32_t>> NtxFile::dump() {
    KORVAN_ASSERT_STATE();
    return underLock(Lock::Read, [&]() -> std::vector<std::pair<std::string, uint32_t>> {
        std::vector<std::pair<std::string, uint32_t>> out;
        const size_t K = size_t(info_.keyLength);
        cursor_.clear();
        walk_ = Walk::None;
        descendLeftmost(root_);
        bool ok = normalizeForward();
        while (ok) {
            const char* it = itemAt(page(cursor_.back().page).buf, cursor_.back().idx);
            out.emplace_back(std::string(it + 8, K), getU32(it + 4));
            if (out.size() > fileEnd_) damaged("Seitenkette ohne Ende");
            ok = stepForward();
        }
        cursorValid_ = false;
        return out;
    });
}

}  // namespace korvan::db
