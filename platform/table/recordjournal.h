#pragma once
// Record writes that a kill cannot leave half done.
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
// locks, as the table's own): a slot nobody holds belongs to a writer that is gone, and a writer
// looking for a slot passes over such a slot while it is still armed. The next writable open of
// the table (repair) looks at every such slot: a record that is neither its old nor its new image
// but, page by page, made of the two is put back to its old image, under the record's lock on a
// shared table (whose orders were not told of the change yet; an exclusive writer's orders carry
// its mark and are rebuilt); a record someone has changed since is left alone. Then the slot is
// disarmed. An exclusive open and close remove the journal when nothing is left armed.
//
// The journal protects against a killed process, not against a power cut: nothing is synced.
// When the journal cannot be made (a folder without write rights) records are written as before.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace korvan::db {

class RecordJournal {
public:
    RecordJournal() = default;
    RecordJournal(const RecordJournal&) = delete;
    RecordJournal& operator=(const RecordJournal&) = delete;
    ~RecordJournal();

    // The table's file and descriptor (the descriptor stays the caller's) and its layout.
    void attach(int tableFd, const std::filesystem::path& table, uint16_t headerLen, uint16_t recLen, bool shared);

    static std::filesystem::path pathFor(const std::filesystem::path& table);

    // Writes n bytes of whole records, the first one at off (a record's start), into the table
    // file; false with errno kept when the records could not be written.
    bool write(const char* src, size_t n, off_t off);

    // After a writable open: puts back the records a killed writer left torn (see above). A slot
    // that cannot be finished (its record locked by another station, a failed write) stays armed
    // for a later open.
    void repair();

    // At the close: an exclusive table removes the journal when nothing is left armed in it.
    void close();

private:
    bool claimSlot();
    bool arm(uint32_t count);
    void disarm();
    off_t recordOffset(uint32_t recno) const { return off_t(headerLen_) + off_t(recno - 1) * off_t(recLen_); }
    size_t stride() const;
    // Puts back the torn records of an armed entry (under their locks when lockRecords); true when
    // the entry is done with.
    bool repairEntry(const std::string& entry, bool lockRecords);

    int tableFd_ = -1;
    std::filesystem::path path_;
    uint16_t headerLen_ = 0;
    uint16_t recLen_ = 0;
    bool shared_ = true;

    int fd_ = -1;             // the journal, once a write needed it
    bool unusable_ = false;   // the journal could not be made: records are written unprotected
    long slot_ = -1;          // the slot this open holds
    bool leftArmed_ = false;  // a write failed after its slot was armed: the entry stays for a repair
    std::string entry_;       // scratch: the entry being armed
    std::string old_;         // scratch: a record as the file holds it
};

}  // namespace korvan::db
