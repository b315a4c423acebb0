#pragma once
// The records of a table as the file holds them. A shared table reads and writes each record at
// once, so that other stations see every change as it is made. An exclusive table keeps a window
// of consecutive records in memory, read ahead and behind in large pieces and written back in one
// piece (flush), and maps the file for reads that jump about (key order). Records outside the
// window are always written out, so the mapping and the file show them as they are. Every write of
// records over records the file holds goes through the journal (recordjournal.h), so that a kill
// inside it leaves each record old or new, never part of each; and every read of records from the
// file (or the mapping) goes through it too, so that no reader takes a record torn by a writer at
// work or gone.

#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/table/dbfio.h"
#include "platform/table/recordjournal.h"

namespace korvan::db {

class RecordWindow {
public:
    RecordWindow() = default;
    RecordWindow(const RecordWindow&) = delete;
    RecordWindow& operator=(const RecordWindow&) = delete;
    ~RecordWindow() { unmap(); }

    // fd stays the caller's. An exclusive (or private) table gets its window here; errors name
    // fileName; holds tells which record locks the table holds (for the journal).
    void attach(int fd, uint16_t headerLen, uint16_t recLen, RecordJournal::Use use, bool readOnly,
                std::string fileName, RecordJournal::HoldsRecord holds);

    off_t offsetOf(uint32_t n) const { return off_t(headerLen_) + off_t(n - 1) * off_t(recLen_); }
    // The whole records in the file (fallback when the size cannot be taken).
    uint32_t countFromFile(uint32_t fallback) const;

    // Record n of count records into dst; false after raising a read error.
    bool read(uint32_t n, char* dst, uint32_t count) {
        if (!shared_ && n >= first_ && n < first_ + count_) {  // the common case: inside the window
            jumped_ = 0;
            std::memcpy(dst, window_.data() + size_t(n - first_) * recLen_, recLen_);
            return true;
        }
        return readPast(n, dst, count);
    }
    // Exactly record n from the file, past the window.
    bool readExact(uint32_t n, char* dst);
    // Record n by itself, as a jump past the window reads it (the mapping, else the file), for the
    // open's first record: the error a read raises comes back instead (none when it was read).
    std::optional<ErrorRecord> readAlone(uint32_t n, char* dst);
    // Records [first, first + n) from the file in one read, after the window's changed records
    // are written: for passes over every record. Answers the whole records read (fewer at the end
    // of the file), -1 after raising a read error.
    long readRun(uint32_t first, uint32_t n, char* dst);
    // Reads of runs of records as the file holds them (past the window), usable on any thread while
    // the table lives and nobody writes it: the whole records read, -1 with errno set when the read
    // failed; nothing is raised.
    std::function<long(uint32_t first, uint32_t n, char* dst)> fileReader();
    // Record n from src: into the window (exclusive) or the file (shared); false after an error.
    bool write(uint32_t n, const char* src);
    // Records [first, first + n) from src, over records the file holds, in one write (exclusive
    // tables: the window is written first and forgotten); false after raising a write error.
    // held, when the caller has them, are those records as the file holds them now.
    bool writeRun(uint32_t first, uint32_t n, const char* src, const char* held = nullptr);
    // Writes the changed records of the window; false after raising a write error.
    bool flush();
    // Forgets the mapping (the file was cut or rewritten underneath it).
    void unmap();
    // Forgets window and mapping without writing (the records are gone: zap).
    void discard();
    // After a writable open: records a killed writer left torn go back to their old images.
    void repairTorn() { journal_.repair(); }
    // Right after record n's lock (0: the file lock) was taken, before the record is read under it:
    // what a killed writer left of it is settled; false when that cannot be done now.
    bool settleLocked(uint32_t n) { return n ? journal_.settle(n) : journal_.settleAll(); }
    // At the close, after the last write.
    void closeJournal() { journal_.close(); }
    // Whether the table has the journal open to arm or settle entries, whether it keeps one open
    // for its reads, and whether it writes without one (a private table).
    bool journalInUse() const { return journal_.inUse(); }
    bool journalWatched() const { return journal_.watching(); }
    bool unjournaled() const { return journal_.unjournaled(); }
    // Whether records of the window are newer than the file (exclusive tables only).
    bool windowed() const { return dirtyFrom_ != dirtyTo_; }
    // The lowest record a write has put into the file (or tried to) since committed(); 0 when
    // none. A table going back to its last commit cannot take back what such a write changed.
    uint32_t writtenFrom() const { return writtenFrom_; }
    // The table's changes so far are on the disk (its commit): writes start to count anew.
    void committed() { writtenFrom_ = 0; }

private:
    // Records [first, first + n) from the file into dst: the whole records read, -1 (errno set)
    // when the read failed. Only through readFile.
    long fileRecords(uint32_t first, uint32_t n, char* dst) const {
        const size_t want = size_t(n) * recLen_;
        const long got = io::readAt(fd_, dst, want, offsetOf(first));
        if (size_t(got) == want) return long(n);
        return got < 0 ? -1 : got / long(recLen_);
    }
    // The same through the journal: each record old or new (RecordJournal::read).
    long readFile(uint32_t first, uint32_t n, char* dst, bool settle = true) {
        return journal_.read(
            first, n, dst, [this](uint32_t a, uint32_t k, char* d) { return fileRecords(a, k, d); }, settle);
    }
    bool readPast(uint32_t n, char* dst, uint32_t count);
    bool load(uint32_t first, uint32_t n);
    bool readMapped(uint32_t n, char* dst);
    ErrorRecord readFailure(uint32_t n, long got, int e) const;
    void noteWrite(uint32_t first) {
        if (writtenFrom_ == 0 || first < writtenFrom_) writtenFrom_ = first;
    }

    int fd_ = -1;
    uint16_t headerLen_ = 0;
    uint16_t recLen_ = 0;
    bool shared_ = true;
    std::string name_;

    std::vector<char> window_;
    uint32_t first_ = 0, count_ = 0, cap_ = 0;
    uint32_t dirtyFrom_ = 0, dirtyTo_ = 0;  // dirty records [from, to), empty when equal
    // The record the last read read alone past the window (0 when the last read was inside it),
    // the last of how many records in a row read so.
    uint32_t jumped_ = 0;
    uint32_t inRow_ = 0;
    uint32_t writtenFrom_ = 0;  // writtenFrom()
    const char* mapped_ = nullptr;
    size_t mappedLen_ = 0;
    bool mapRefused_ = false;  // not mapped (network file, mmap failed): such reads read one record
    RecordJournal journal_;
};

}  // namespace korvan::db
