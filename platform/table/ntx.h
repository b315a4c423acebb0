#pragma once
// Clipper NTX index files: one B-tree of fixed-length keys and record numbers in 1024-byte pages.
// NtxFile works on raw key bytes; NtxOrder (ntxorder.h) binds it to a table through a key expression.
//
// Keys compare as unsigned bytes. Equal keys are kept in record-number order by our own writers; files
// written by other programs may order equal keys differently and are still read and maintained
// correctly. A damaged or foreign file raises NtxError, never a crash or an endless walk.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace korvan::db {

class NtxError : public std::runtime_error {
public:
    enum class Kind {
        Io,         // open, read or write failed (osCode tells why)
        InUse,      // another process holds the file in a conflicting mode
        BadHeader,  // not an NTX header, or one we cannot use
        KeyLength,  // the key length does not fit the key expression
        Truncated,  // a page lies beyond the end of the file
        Damaged,    // a page or the tree shape is inconsistent
    };
    NtxError(Kind kind, std::string fileName, const std::string& what, int osCode = 0);
    Kind kind() const { return kind_; }
    const std::string& fileName() const { return fileName_; }
    int osCode() const { return osCode_; }

private:
    Kind kind_;
    std::string fileName_;
    int osCode_;
};

// What an NTX header says about its order.
struct NtxInfo {
    std::string keyText;
    std::string forText;
    std::string tagName;
    int keyLength = 0;
    int keyDecimals = 0;
    bool unique = false;
    bool descending = false;
    bool custom = false;  // hand-filled
};

// Memory for the large lists of a build, taken from the system and handed back when freed: where
// the system offers large pages, a list of a few dozen MB is filled with a few dozen page faults
// instead of thousands. The bytes are not cleared.
class NtxMemory {
public:
    NtxMemory() = default;
    explicit NtxMemory(size_t bytes);
    ~NtxMemory();
    NtxMemory(NtxMemory&& o) noexcept
        : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)), mapped_(o.mapped_) {}
    NtxMemory& operator=(NtxMemory&& o) noexcept {
        if (this != &o) {
            NtxMemory old(std::move(*this));
            p_ = std::exchange(o.p_, nullptr);
            n_ = std::exchange(o.n_, 0);
            mapped_ = o.mapped_;
        }
        return *this;
    }
    char* data() const { return static_cast<char*>(p_); }
    size_t size() const { return n_; }

private:
    void* p_ = nullptr;
    size_t n_ = 0;
    bool mapped_ = false;
};

// Sorted-build input: keys of one length collected in record order, in one block of memory that
// is not cleared first (the caller writes every byte of a key) and is kept when emptied.
class NtxKeyList {
public:
    explicit NtxKeyList(int keyLength) : keyLength_(keyLength) {}
    NtxKeyList(const NtxKeyList&) = delete;
    NtxKeyList& operator=(const NtxKeyList&) = delete;
    void reserve(size_t n) {
        if (n > capacity_) grow(n);
    }
    // Appends the next key; key points at keyLength bytes.
    void add(const char* key, uint32_t recno) { std::memcpy(addSlot(recno), key, size_t(keyLength_)); }
    // Appends a key slot for the caller to fill with keyLength bytes.
    char* addSlot(uint32_t recno) {
        if (size_ == capacity_) grow(std::max<size_t>(64, 2 * capacity_));
        recnos_[size_] = recno;
        return keys_ + size_++ * size_t(keyLength_);
    }
    // Makes the list n slots long, to be filled by slotAt or left out by skipSlot in any order (by
    // several threads, each with slots of its own); dropSkipped then closes the gaps.
    void resizeForFill(size_t n) {
        reserve(n);
        size_ = n;
    }
    char* slotAt(size_t i, uint32_t recno) {
        recnos_[i] = recno;
        return keys_ + i * size_t(keyLength_);
    }
    void skipSlot(size_t i) { recnos_[i] = 0; }
    // Removes the slots left out (record number 0), keeping the others in their order.
    void dropSkipped() {
        size_t w = 0;
        while (w < size_ && recnos_[w] != 0) ++w;
        for (size_t i = w; i < size_; ++i) {
            if (recnos_[i] == 0) continue;
            recnos_[w] = recnos_[i];
            std::memcpy(keys_ + w * size_t(keyLength_), keys_ + i * size_t(keyLength_), size_t(keyLength_));
            ++w;
        }
        size_ = w;
    }
    size_t size() const { return size_; }
    // Empties the list and keeps its memory for the next keys.
    void clear() { size_ = 0; }
    int keyLength() const { return keyLength_; }
    const char* key(size_t i) const { return keys_ + i * size_t(keyLength_); }
    uint32_t recno(size_t i) const { return recnos_[i]; }

private:
    void grow(size_t n) {
        // Keys and record numbers in one block: the record numbers first, four bytes each.
        NtxMemory m(n * (size_t(keyLength_) + 4));
        auto* recnos = reinterpret_cast<uint32_t*>(m.data());
        char* keys = m.data() + n * 4;
        if (size_) {
            std::memcpy(keys, keys_, size_ * size_t(keyLength_));
            std::memcpy(recnos, recnos_, size_ * sizeof(uint32_t));
        }
        memory_ = std::move(m);
        keys_ = keys;
        recnos_ = recnos;
        capacity_ = n;
    }

    int keyLength_;
    NtxMemory memory_;
    char* keys_ = nullptr;
    uint32_t* recnos_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The keys of a build too large to sort in memory at once: the collected keys are sorted in runs of
// bounded size, each written aside into a temporary file (in the system's folder for temporary files,
// else in the given folder; gone when closed); the build merges the runs into the file. Used by one
// thread at a time.
class NtxRuns {
public:
    explicit NtxRuns(int keyLength, std::string otherFolder = {});
    ~NtxRuns();
    NtxRuns(const NtxRuns&) = delete;
    NtxRuns& operator=(const NtxRuns&) = delete;
    // Sorts the keys of the list into a new run (unique: the first record of each key in it) and
    // empties the list.
    void spill(NtxKeyList& keys, bool unique);
    size_t runs() const { return runs_.size(); }

private:
    friend class NtxFile;
    struct Run {
        uint64_t offset;  // entries of (record number, key) in key order
        uint64_t count;
    };
    struct Source;
    // The merge: startMerge, then nextMerged answers the key bytes of each entry in key order (and
    // its record number) until nullptr; the bytes stay valid until the next call.
    void startMerge();
    const char* nextMerged(uint32_t& recno);
    bool refill(Source& s);
    bool before(uint32_t a, uint32_t b) const;
    void siftDown(size_t i);

    int keyLength_;
    std::string otherFolder_;
    int fd_ = -1;
    uint64_t end_ = 0;
    std::vector<Run> runs_;
    std::vector<char> buf_;
    NtxMemory items_;  // the sort's items, kept from run to run
    std::vector<Source> sources_;
    std::vector<uint32_t> heap_;  // runs with entries left, the one with the least entry on top
    bool advance_ = false;
};

// Largest number of keys in a page for a key length, as every Clipper-compatible engine computes it.
int ntxMaxItems(int keyLength);

class NtxFile {
public:
    enum class Mode { Exclusive, Shared };

    // Builds a new file from a key list (sorted here; unique keeps the first record of each key),
    // written through a temporary file and renamed over path. The list is consumed.
    // With runs holding keys written aside, the list's keys are one run more and the runs are merged:
    // the file is the same as one built from all keys in one list.
    static std::unique_ptr<NtxFile> build(const std::string& path, const NtxInfo& info, NtxKeyList& keys,
                                          Mode mode = Mode::Exclusive, NtxRuns* runs = nullptr);
    // Opens an existing file; throws NtxError when it cannot be used. recordLimit, when given,
    // answers the table's number of records: a page naming a record beyond it is damage.
    using RecordLimit = std::function<uint32_t()>;
    static std::unique_ptr<NtxFile> open(const std::string& path, Mode mode = Mode::Exclusive,
                                         RecordLimit recordLimit = {});

    ~NtxFile();
    NtxFile(const NtxFile&) = delete;
    NtxFile& operator=(const NtxFile&) = delete;

    const NtxInfo& info() const { return info_; }
    const std::string& path() const { return path_; }
    int keyLength() const { return info_.keyLength; }
    int maxItems() const { return maxItems_; }
    uint16_t changeCounter() const { return version_; }
    // Whether the file was left by a writer that ended without closing it (a crash, a kill, a lost
    // station): its "in use for writing" mark is set while no open holds that writer's lock. The
    // pages may then disagree with the table or with each other; the owner rebuilds the file.
    bool leftByCrash() const { return leftByCrash_; }
    // Marks the file "in use for writing" by this opener before its first change reaches the disk;
    // the mark is taken away by a clean close. Called before the table writes a record whose key in
    // this file moves (NtxOrder::beforeChange), and by every change of the file itself. Nothing
    // happens for a file open read-only or already marked.
    void markWriting();
    bool markedWriting() const { return writerSlot_ >= 0; }
    // Clears the marks of writers that are gone (after the file was found sound or rebuilt, with
    // no other station using it).
    void clearLeftMarks();
    // The order file of a private table (a temporary its maker renames into place once it has put it
    // on the disk, and discards after a kill or a crash): its mark is written without waiting for
    // the disk, which it need not tell anything.
    void markWithoutWaiting() { markWithoutWaiting_ = true; }
    bool shared() const { return mode_ == Mode::Shared; }
    bool readOnly() const { return readOnly_; }  // the file could only be opened for reading

    // Changes. insert answers false when a unique file already holds the key; remove answers false
    // when the pair is not in the file. Keys are exactly keyLength bytes.
    bool insert(const char* key, uint32_t recno);
    bool remove(const char* key, uint32_t recno);
    bool contains(const char* key, uint32_t recno);
    // The record holding key in a unique file (0 when none).
    uint32_t recnoOfKey(const char* key);

    // Positions. Each answers the record number of the entry reached (0 at either end) and leaves the
    // file's cursor there; currentKey() gives the key bytes at the cursor.
    uint32_t first();
    uint32_t last();
    uint32_t next(const char* key, uint32_t recno);  // neighbour of the pair (key, recno)
    uint32_t prev(const char* key, uint32_t recno);
    uint32_t nextFromCursor();  // continue from the cursor
    uint32_t prevFromCursor();
    // First entry whose key starts with prefix (prefix up to keyLength bytes); 0 when none.
    uint32_t seek(std::string_view prefix);
    // Wildcard search: "*" any run, "?" one byte; a trailing "*" also matches the key's padding.
    // fromTop starts at the first key, otherwise after the cursor's entry.
    uint32_t wildSeek(std::string_view pattern, bool fromTop);
    static bool wildMatch(std::string_view pattern, std::string_view key);
    const char* currentKey() const;
    uint32_t currentRecno() const;
    // Whether the cursor stands on an entry of recno and nothing changed since it was placed there.
    bool cursorOn(uint32_t recno) const { return cursorValid_ && currentRecno() == recno; }

    // 1-based position of (key, recno), 0 when absent, and the number of keys. The numbers of keys
    // below the pages counted are kept when the file is closed and taken back by its next open in
    // this process when the file has not changed since.
    uint32_t keyNo(const char* key, uint32_t recno);
    uint32_t keyCount();
    // Record at 1-based key position n (0 when out of range), cursor set there.
    uint32_t gotoKeyNo(uint32_t n);

    // Walks the whole file and reports what is wrong (empty when the file is sound): page bounds,
    // key order, leaf depth, page fill, cycles, key count against expected when given.
    std::string check(int64_t expectedKeys = -1);
    // All (key, recno) pairs in key order.
    std::vector<std::pair<std::string, uint32_t>> dump();

    // Sharing with other processes: the index lock (byte 1,000,000,000). Nested calls count.
    void lockForRead();
    void lockForWrite();
    void unlock();
    // A run of changes under one index write lock (shared files): the lock is taken and the header
    // read once at beginBatch, and the changed pages and the header are written once at endBatch
    // instead of after every change; other stations wait for the lock meanwhile. The change counter
    // still rises once per change, so the file ends as the changes one by one would have left it.
    // Calls inside a batch nest as usual. An exclusive file is written at flush anyway: nothing
    // happens there.
    void beginBatch();
    void endBatch();
    bool inBatch() const { return batchDepth_ > 0; }
    // Writes changed pages and the header.
    void flush();

    // Going back with the table after a failed write (Table::revert). committed(): the table's
    // changes are on the disk, so are ours when no page waits to be written. revertToCommit():
    // the changes not written are dropped and the header read again; answers whether the file is
    // as at the table's last commit. It is not when pages were written since, or when
    // recordsMoved (records written into the table since, whose keys may have moved) and the file
    // is in use for writing; it is then out of step. outOfStep(): the table lost records whose
    // keys the file may hold. A file out of step keeps its mark when it closes, so that the next
    // open rebuilds it; a file not in use for writing has not changed since it was opened.
    void committed();
    bool revertToCommit(bool recordsMoved);
    void outOfStep();
    // Damage was found in the tree while it was in use: the file keeps its mark at the close, so
    // that the next open rebuilds it. Only a writable file open exclusively is marked; nothing
    // happens to a shared one (other stations and programs use it as it is).
    void condemn();

    // The file holds one key for each record the record limit counts (an order of every record of
    // a table open exclusively): a number of keys met by a count, by a walk from one end to the
    // other or before a seek answers "not found" that is another is damage. Nothing is checked
    // without a record limit or for a file out of step.
    void expectKeyPerRecord() { everyRecord_ = true; }

    // Forgets the counts closed files kept for their next open (NtxOrder::forgetKeptCounts).
    static void forgetKeptCounts();

    // Reads of pages from the disk since the open (each a block of neighbouring pages).
    uint64_t pageReads() const { return pageReads_; }

    // Checks the state rules written at the head of ntx.cpp (statecheck.h): a broken one is a fault
    // of the program and aborts, naming the rule and entry. A few flag tests, no file access. Run at
    // every public entry in builds with state checks.
    void assertState(const char* entry) const;

private:
    struct Page;
    struct Node;
    struct Step {
        uint32_t page;
        int idx;
    };

    NtxFile() = default;
    void readHeader(bool initial);
    bool anyWriterGone(const char* header) const;
    void takeMark();  // markWriting without the entry's checks, for the changes inside
    void unmarkWriting();
    void keepCounts();
    void takeKeptCounts();
    void writeHeaderCounters();
    Page& page(uint32_t off);
    bool pageSound(const char* buf) const;
    // pageSound and what a page holds: keys in order, record numbers of records there are, no
    // child that is the page itself. Answers what is wrong (empty when nothing is).
    std::string pageFault(const char* buf, uint32_t off) const;
    bool canonical(Page& p) const;
    uint32_t childAt(const Page& p, int i, uint32_t self) const;
    // The levels of the tree (1: the root is a leaf), found down its leftmost edge and kept until
    // the root changes; a walk or seek that would read a page at a depth of that many levels or
    // more has met a child pointer leading back up the tree: damage.
    int height();
    void checkDepth(size_t depth);
    // A page entered by a walk, seek or count at depth (0: the root) as child slot of parent (the
    // root: 0 and 0), between the keys lower and upper about that place (nullptr: no bound): a leaf
    // must lie at the tree's height and a branch above it, its keys between the bounds, and no
    // page is reached from two places. What was found is kept with the page until the tree's shape
    // changes, so a page entered again from its place costs two comparisons of numbers.
    Page& enter(uint32_t off, size_t depth, uint32_t parent, int slot, const char* lower, const char* upper);
    // enter() for the page below the cursor, whose steps are the path down to it (each at the child
    // slot taken); the bounds are found along the path only when the page is looked at.
    Page& enterBelowCursor(uint32_t off);
    bool enteredFrom(const Page& p, uint32_t off, uint32_t parent, int slot) const;
    void settle(Page& p, uint32_t off, size_t depth, uint32_t parent, int slot, const char* lower, const char* upper);
    // The keys about the place of the page below the first depth steps of the cursor.
    void cursorBounds(size_t depth, const char*& lower, const char*& upper);
    // expectKeyPerRecord(): keys against the records (checkCountedKeys counts them when not known).
    void checkKeyTotal(uint64_t keys) const;
    void checkCountedKeys();
    enum class Walk : uint8_t { None, FromTop, FromBottom };
    // Notes an answer of a walk from one end (first() or last(), then steps the same way only):
    // its end compares the keys met with the records.
    uint32_t walked(Walk from, uint32_t recno);
    void decode(uint32_t off, Node& n);
    void encode(uint32_t off, const Node& n);
    uint32_t allocPage();
    void freePage(uint32_t off);
    void dropCache();
    void changed();
    void writeChanges();  // flush without the entry's checks, for the lock changes inside
    void beginRead();
    void beginWrite();
    void end();
    // end() for an operation that threw: nothing escapes it; a failed flush is kept as end() keeps it.
    void endAfterThrow() noexcept;
    enum class Lock { Read, Write };
    template <class F>
    auto underLock(Lock lock, F&& operation);
    int cmp(const char* a, const char* b, size_t len) const;
    void descendLowerBound(const char* key, size_t len, uint32_t recno, bool useRecno);
    bool normalizeForward();
    bool normalizeBackward();
    void descendLeftmost(uint32_t off);
    void descendRightmost(uint32_t off);
    bool stepForward();
    bool stepBackward();
    bool locate(const char* key, uint32_t recno);
    uint32_t cursorRecno();
    uint32_t subtreeCount(uint32_t off, int depth, uint32_t parent, int slot, const char* lower, const char* upper);
    void fixUnderflow(std::vector<Step>& path);
    [[noreturn]] void damaged(const std::string& what) const;
    void checkChild(uint32_t child) const;

    std::string path_;
    Mode mode_ = Mode::Exclusive;
    int fd_ = -1;
    NtxInfo info_;
    uint16_t signature_ = 6;
    uint16_t version_ = 1;
    uint32_t root_ = 0;
    int height_ = 0;            // 0: not known since the root last changed (height())
    uint64_t shape_ = 1;        // raised whenever a page is rewritten (Page::shape)
    bool everyRecord_ = false;  // expectKeyPerRecord()
    Walk walk_ = Walk::None;    // the walk the cursor is on (walked())
    uint32_t walked_ = 0;       // the keys it met
    uint32_t freeHead_ = 0;
    int itemSize_ = 0;
    int maxItems_ = 0;
    int halfPage_ = 0;
    uint64_t fileEnd_ = 0;  // offset where the next appended page goes
    bool readOnly_ = false;
    bool leftByCrash_ = false;
    RecordLimit recordLimit_;          // the table's record count, for the pages read (none: not checked)
    int writerSlot_ = -1;              // the slot of our "in use for writing" mark, -1 when not marked
    bool markless_ = false;            // every writer slot was held by a living writer: changes go without a mark
    bool markWithoutWaiting_ = false;  // markWithoutWaiting(): the mark is not flushed to the disk
    bool flushFailed_ = false;         // a shared file's flush failed: its pages wait for the next write lock
    bool writtenSinceCommit_ = false;  // pages or the header were written since committed()
    bool outOfStep_ = false;           // the tree may disagree with the table: the mark stays (outOfStep())
    bool condemned_ = false;           // ... because it was found damaged (condemn())
    bool headerDirty_ = false;
    bool modified_ = false;  // changes since the change counter was last raised
    int lockDepth_ = 0;
    bool writeLocked_ = false;
    int batchDepth_ = 0;  // lockDepth_ held by a batch (0: none); a change ends when it comes back there
    // Pages in memory, indexed by page number (offset / 1024); dirty_ lists the changed ones.
    class PageCache {
    public:
        Page* find(uint32_t off) const {
            const size_t i = off / 1024;
            return i < slots_.size() ? slots_[i].get() : nullptr;
        }
        Page& put(uint32_t off, std::unique_ptr<Page> p);
        // A page to fill: one the cache let go of before (no new memory), or a new one.
        std::unique_ptr<Page> fresh();
        void clear();
        size_t size() const { return count_; }
        std::vector<uint32_t> dirty;

    private:
        std::vector<std::unique_ptr<Page>> slots_;
        size_t count_ = 0;
        std::vector<std::unique_ptr<Page>> spare_;
    };
    PageCache cache_;
    std::vector<char> readBuf_;
    std::vector<char> writeBuf_;  // neighbouring pages written together by flush
    std::unique_ptr<Node[]> scratchStore_;
    Node* scratch_ = nullptr;                        // six nodes reused by the changes
    std::unordered_set<uint32_t> reused_;            // pages taken from the free chain since the last refresh
    std::unordered_map<uint32_t, uint32_t> counts_;  // subtree key counts, cleared on change
    int64_t keyCount_ = -1;
    uint64_t pageReads_ = 0;
    std::vector<Step> cursor_;  // path to the current entry; empty = none
    bool cursorValid_ = false;
};

}  // namespace korvan::db
