#pragma once
// Record writes that a kill cannot leave half done, and reads that never show a record half written.
//
// The kernel writes a pwrite into the file page by page and stops between two pages when the
// process is killed: a record that straddles a page boundary of the file can be left with its new
// bytes before the boundary and its old bytes behind it, a record that neither the old nor the new
// state had. Such a write is made in three steps here:
//   1. arm:    the journal beside the table (table file name + ".JRN") gets, in one write into the
//              slot this open holds, the number, the old and the new image of every record of the
//              write that straddles a boundary and changes on both sides of it (nothing else can
//              come out torn), with the page size and a checksum;
//   2. write:  the records, in one write, as before;
//   3. disarm: the slot's first four bytes become zero.
// A write within one page, or one whose straddling records change on one side only, goes straight
// to the file. Appends need none of it: a new record that a kill cuts short ends the file inside
// the record, and a part of a record is no record.
//
// A slot is held by a write lock on byte 10^9 + slot number of the journal (open-file-description
// locks, as the table's own): an armed slot nobody holds was left by a writer that is gone. Such an
// entry is settled (recordjournal.cpp says how and under which locks): a record that is neither its
// old nor its new image but, page by page, made of the two is put back to its old image; a record
// that holds its old or its new image, or that someone has changed since, is left as it is; then
// the slot is disarmed. It is settled
//   - by every writable open of the table (repair), for the records nobody holds locked,
//   - before a record is read under its lock: settle(n) right after record n's lock is taken,
//     settleAll() after the file lock, so that nobody builds a change on a torn record, and a
//     record written after its entry was settled is never taken for a torn one later,
//   - by a writable open whose read (without a lock) found a record a gone writer left torn,
//   - at the close, by the last open that has the journal open, which then removes the journal
//     when nothing is left armed in it.
//
// Reading. Until it is settled, a record a gone writer left torn is torn in the file, and while a
// writer writes a straddling record, it is torn there for a moment. Every read of records from the
// file goes through read(), which shows each record old or new, never made of both:
//   - a private table has nothing to look at;
//   - an exclusive table (nobody else writes it) looks at the journal once: a record an armed entry
//     names that is neither its old nor its new image but made of the two is shown with its old
//     image (a failed write of its own that leaves an entry armed makes it look again);
//   - a shared table (other stations write it meanwhile) looks for the journal now and then, with
//     no system call per read while there is none (recordjournal.cpp says why that is safe). Once
//     it finds one it keeps it open and reads a straddling record under the record's writing byte
//     in the journal, which every writer of the record holds from the arm to the disarm; then it
//     reads the journal, and a record a gone writer left torn is shown with its old image. A
//     reader never makes a journal, never locks its use byte and never keeps it from going.
//
// The journal protects against a killed process, not against a power cut: nothing is synced.
// When the journal cannot be made (a folder without write rights) records are written as before.
// A private table (a temporary its maker alone opens, renamed into place when done) has no journal:
// its records are written straight, and nothing is settled or looked for.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace korvan::db {

class RecordJournal {
public:
    // Whether this open holds record n's lock (always on an exclusive table).
    using HoldsRecord = std::function<bool(uint32_t n)>;
    // How the table is open: shared with other stations, exclusive, or private (no journal).
    enum class Use { Shared, Exclusive, Private };

    RecordJournal() = default;
    RecordJournal(const RecordJournal&) = delete;
    RecordJournal& operator=(const RecordJournal&) = delete;
    ~RecordJournal();

    // The table's file and descriptor (the descriptor stays the caller's), its layout, how it is
    // open and the record locks this open holds.
    void attach(int tableFd, const std::filesystem::path& table, uint16_t headerLen, uint16_t recLen, Use use,
                bool readOnly, HoldsRecord holds);

    static std::filesystem::path pathFor(const std::filesystem::path& table);

    // Writes n bytes of whole records, the first one at off (a record's start), into the table
    // file; false with errno kept when the records could not be written. held, when the caller
    // has them, are the n bytes the file holds there now (they are then not read again).
    bool write(const char* src, size_t n, off_t off, const char* held = nullptr);

    // Reads records [first, first + n) of the table file into dst through readFile(first, n, dst),
    // which reads such records from the file (or its mapping) and answers the whole records read,
    // -1 when the read failed (errno set); answers the same, each record old or new (the head of
    // this file). settle: a writable open settles what it found torn (false on a thread of a pass).
    // Safe beside such reads on other threads while nobody writes the table.
    template <class ReadFile>
    long read(uint32_t first, uint32_t n, char* dst, ReadFile&& readFile, bool settle = true) {
        if (!mayBeTorn(first, n)) return readFile(first, n, dst);
        using F = std::remove_reference_t<ReadFile>;
        return readWatched(
            first, n, dst,
            Reader{const_cast<void*>(static_cast<const void*>(&readFile)),
                   [](void* f, uint32_t a, uint32_t k, char* d) -> long { return (*static_cast<F*>(f))(a, k, d); }},
            settle);
    }
    // For an exclusive table before reads on other threads: looks at the journal now, so that
    // those reads need not.
    void prepareReads();

    // After a writable open: settles what gone writers left armed for records nobody holds locked.
    // A slot that cannot be settled (its record locked by another station, a failed write) stays
    // armed for later.
    void repair();

    // Right after this open took record n's lock (settle) or the file lock (settleAll), before the
    // record is read under it: settles what gone writers left armed for those records. False when
    // an entry for them could not be settled (another of its records is locked elsewhere, a write
    // failed): the lock is then to be given back, as if it had been refused.
    bool settle(uint32_t n) { return settleEntries(n, true); }
    bool settleAll() { return settleEntries(0, true); }

    // At the close, after the last write: the last open that has the journal open settles what it
    // can and removes the journal when nothing is left armed in it.
    void close();

    // Whether this open has the journal open to arm or settle entries in it.
    bool inUse() const { return fd_ >= 0; }
    // Whether this open writes without the journal (a private table).
    bool unjournaled() const { return use_ == Use::Private; }
    // Whether this open keeps a journal it found open for its reads (shared tables only).
    // Read at every state check, so without the mutex: the flag follows the descriptor.
    bool watching() const { return watchOpen_.load(std::memory_order_acquire); }

private:
    struct Reader {
        void* f;
        long (*call)(void*, uint32_t, uint32_t, char*);
        long operator()(uint32_t first, uint32_t n, char* dst) const { return call(f, first, n, dst); }
    };
    bool mayBeTorn(uint32_t first, uint32_t n) const {
        if (plainReads_ || n == 0) return false;
        return !shared_ || crossesPage(first, n);
    }
    // Where a write can be cut: at the boundaries of the smallest page of any writer (a power of two).
    static constexpr off_t kTearPage = 4096;
    bool crossesPage(uint32_t first, uint32_t n) const {
        const off_t from = recordOffset(first), to = from + off_t(n) * off_t(recLen_);
        return (from & ~(kTearPage - 1)) != ((to - 1) & ~(kTearPage - 1));
    }
    long readWatched(uint32_t first, uint32_t n, char* dst, Reader readFile, bool settle);
    long readShared(uint32_t first, uint32_t n, char* dst, Reader readFile, bool settle);
    // Looks for the journal again (under watchMutex_): keeps it open when it is there.
    void look();
    // The journal a look found into watched_ (under watchMutex_); false when it cannot be read.
    bool readJournalWatched();
    // An exclusive table's look at what is armed in the journal (gone_).
    void lookOnce();
    // Puts the records [first, first + n) in dst that the armed entry e names and that are torn
    // (neither its old nor its new image, but made of the two) back to their old images; answers
    // how many.
    uint32_t mend(const char* e, uint32_t first, uint32_t n, char* dst) const;

    bool acquire(bool create);
    bool named(int fd) const;
    bool snapshot();
    bool claimSlot();
    bool arm(uint32_t count);
    bool disarmAt(off_t off);
    // An entry of this open's stays armed (a failed write into the journal or the table): the slot
    // goes, so that the entry looks like a gone writer's, and the next write settles it first.
    void giveUpSlot();
    long readEntry(off_t off);
    off_t recordOffset(uint32_t recno) const { return off_t(headerLen_) + off_t(recno - 1) * off_t(recLen_); }
    size_t stride() const;
    // Settles the armed entries of gone writers that hold record n (0: every entry). underLock:
    // this open holds the records in question locked, so a slot another open holds is being
    // settled by it right now and is waited for; otherwise such a slot is a writer at work and
    // passed over. True when no such entry is left armed.
    bool settleEntries(uint32_t n, bool underLock);
    bool settleSlot(off_t off, uint32_t n, bool underLock);
    // Puts back the torn records of an entry; false when a write failed.
    bool putBack(const char* entry);

    int tableFd_ = -1;
    std::filesystem::path path_;
    uint16_t headerLen_ = 0;
    uint16_t recLen_ = 0;
    Use use_ = Use::Shared;
    bool shared_ = true;
    bool readOnly_ = false;
    HoldsRecord holds_;

    int fd_ = -1;                  // the journal, once this open needed it (held open to the close)
    long acquiredAt_ = 0;          // when this open found the journal under its name (ns, monotonic)
    bool unusable_ = false;        // the journal could not be made: records are written unprotected
    long slot_ = -1;               // the slot this open holds
    bool leftArmed_ = false;       // an entry of this open's was left armed (giveUpSlot)
    std::string entry_;            // scratch: the entry being armed
    std::string old_;              // scratch: records as the file holds them
    std::string journal_;          // scratch: the journal as a settle or a claim read it
    std::string seen_;             // scratch: one entry read again under its slot's lock
    std::vector<off_t> armed_;     // scratch: armed entries to settle
    std::vector<uint32_t> taken_;  // scratch: record locks taken for a settle

    // Reads that need no look at the journal: a private table's, or an exclusive table's whose look
    // found nothing armed.
    bool plainReads_ = false;
    // Reading an exclusive table: the armed entries the journal held when it was looked at.
    bool looked_ = false;
    std::shared_ptr<const std::string> gone_;  // the entries, back to back; null when none
    // Reading a shared table (recordjournal.cpp: looking for the journal).
    mutable std::mutex watchMutex_;
    std::atomic<long> absentSince_{-1};   // when a look last found no journal (coarse ns), -1: one held or none yet
    long lookedAt_ = -1;                  // when the last look was made (coarse ns)
    int watchFd_ = -1;                    // the journal a look found, open for reading (no lock on its use byte)
    std::atomic<bool> watchOpen_{false};  // watchFd_ >= 0, set with it under watchMutex_
    std::string watched_;                 // the journal as a read read it
    size_t watchedLen_ = 0;
};

}  // namespace korvan::db
