// One open table (.DBF) with its memo file (.DBT) and the orders attached to it. The work is split
// by concern:
//   RecordWindow (recordwindow.h)  the records as the file holds them: reads, writes, the window of
//                                  an exclusive table and its mapping
//   MemoFile     (memofile.h)      memo texts: bounded reads, new texts at the end of the file
//   LockSet      (lockset.h)       the header, record and file locks of a shared table
//   codec        (fieldcodec.h)    a field's bytes to a value and back
//   Table::Impl  (here)            header and count, current record and position, filter, orders,
//                                  repairs after a crash
//
// ---------------------------------------------------------------------------------- invariants
//
// Open modes. Exclusive: a write lock on the open byte (io::kOpenLockByte, 0x7FFFFFFF) of the .DBF
// and of the .DBT, so nobody else has them open. Shared: a read lock on it, any number of shared
// opens and no exclusive one. The open byte lies beyond any real file size and is held for the life
// of the Table. Read-only refuses our own changes; its record and file locks are read locks.
// Private: exclusive, on a temporary its maker alone opens until it is renamed into place; its
// records are written without the record journal, and it never makes one (a kill discards it).
//
// States of an open table (each a flag of Impl):
//   clean      rec is record recno as the file (or the window) holds it, or the blank record at the
//              end of the file; a record torn by a writer at work or gone is read as its old image
//              (the record journal, recordjournal.h), never as it stands torn in the file.
//   dirty      rec was changed, oldRec is what the orders still know. flushRecord writes rec (into
//              the window when exclusive, into the file at once when shared) and then tells every
//              order (recordChanged, or recordAppended for a new record), in that order. Every
//              movement, seek, lock change, order change, copy and close flushes the record first.
//   windowed   exclusive only: records [dirtyFrom, dirtyTo) of the window are newer than the file.
//              Every record outside the window is in the file, so the mapping shows it as it is.
//              The orders may run ahead of the file here; commit, close and clearOrders write the
//              window before the orders flush, so a closed order never holds keys of records the
//              file lacks.
//   changed    records were written or appended since the header was written; writeHeader puts
//              the count and the date into it (an exclusive table also the end marker 1A).
//   writing    the orders were told (Order::beginWriting) before the first append of the session
//              reached any file, so each holds its "in use for writing" mark (ntx.cpp); orders
//              attached later are told at once. Before that, a changed record is shown to every
//              order before it is written (Order::beforeChange): an order marks itself only when
//              the change moves its key, so changes of fields outside every key (counts, prices)
//              leave the order files alone and their marks unwritten.
//   sole       a shared table made its only user (acquireSole) while an order repairs itself.
//   bulk       a shared table's run of writes (beginBulkWrite): every order holds its index write
//              lock (Order::beginBatch) and writes its pages when the run ends; records are still
//              written at once. The table holds its header lock through the run (bulkHeader), so
//              nobody else appends and the table's own count holds: an append writes nothing
//              until its record is written back with its fields (appendUnwritten; record and end
//              marker in one write), the header follows at the end of the run (until then other
//              stations count by the file size, as after an interrupted append). Orders attached
//              during the run join it, orders detached leave it first, and the close ends it
//              before anything else.
//
// Locks of a shared table, in the .DBF (the scheme other stations use; LockSet):
//   10^9              header lock: held while the header's count and date are written, during an
//                     append (count from the file size, record and end marker, then the header),
//                     and while the memo file grows (its next-free number).
//   10^9 + n          record lock of record n: needed to change record n (beginChange refuses
//                     otherwise). An append ends with the new record locked and the others freed
//                     (under the file lock nothing changes).
//   10^9+1 .. +10^9   file lock: every record at once. Record locks held before it merge into it
//                     and are never unlocked one by one (that would open holes in it).
//   0x7FFFFFFF        the open byte (above). acquireSole turns our read lock into a write lock only
//                     while no other open holds the table and its memo file; releaseSole gives it
//                     back.
// An exclusive table takes no record locks: it holds the whole file.
//
// Header count and file size. The table goes by the number of whole records in the file
// ((size - header length) / record length), in both modes; a shared table takes the size again
// before it goes past the last record it knows. The header's count may be smaller than that:
//   - while a shared station appends (record and end marker first, then the header, all under the
//     header lock): a reader in between sees one record more than the header counts;
//   - while an exclusive table appends: its header is written at commit and close only;
//   - after a writer died between the record and the header (an interrupted append).
// It is never larger in a sound file: the open takes the size again (a station may have appended
// between our size and our header read) and then calls a larger count damage. An exclusive
// writable open that finds records beyond the header's count writes the count and the end marker
// (repairCount) and marks the table's orders suspect, so each is rebuilt (a hand-filled one
// checked) when attached; a shared open leaves that to the order's recovery, under sole use. Such a
// record is kept and counted, never cut off: it may be another station's append.
//
// Checked rules (Table::Impl::assertState, at every public entry in builds with state checks; a
// broken one is a fault of this program and aborts):
//   open         the .DBF is open and the record images have the table's record length.
//   dirty        only a writable table's current record is changed, never at the end of the file,
//                and a shared table holds its record lock (or the file lock) while it is changed:
//                the lock is held while writing.
//   windowed     only an exclusive table keeps changed records in its window.
//   bulk         only a writable shared table runs a bulk write; it holds its header lock only
//                inside one; an order runs a batch only inside the table's run.
//   sole         only a shared table is made its only user.
//   orders       the controlling order is one of those attached (0: none).
//   private      a private table is exclusive and writes without the journal: it never has one open.
//   journal      a read-only table never has the journal open to arm or settle entries, so it never
//                makes one; only a shared table keeps one open for its reads (recordjournal.h).
//   count        an exclusive table's current record lies within its count, and the header it
//                holds never counts more records than it does. (A shared table goes by the file
//                size, which other programs change: nothing about it is a rule of ours.)
//
// What a crash leaves on disk:
//   - an exclusive change still in the window: the file holds the old records; orders that wrote
//     pages of theirs carry a writer mark, so the next open rebuilds them from the records.
//   - the window written, the header not: records beyond the header's count; the next open counts
//     them, repairs the header and rebuilds the orders.
//   - a record write (shared: the record; exclusive: the window's changed records): one write. A
//     kill inside it stops between two pages of the file; a record straddling that boundary and
//     changed on both sides of it was first put into the journal (recordjournal.h), and the next
//     writable open, or a station taking its lock before that (lockRecord, lockFile), or a writable
//     station whose read finds it, puts it back to its old image. Until then every read shows it
//     old: a record read (RecordWindow: a record, the window, the mapping, a run of records, a
//     pass's reader) goes through the journal, which shows a record torn by a gone writer with its
//     old image and never takes one from the file while a writer is writing it. Every record is
//     old or new, never part of each, to every reader of ours, locked or not, read-only or not.
//     An append cut short ends the file inside the new record: a part of a record is no record.
//   - a shared append: record and end marker, not yet the header: as above, the record is counted.
//   - a memo: the text goes to the end of the .DBT first, then its next-free number, and only then
//     the pointer into the record. A crash before the pointer leaves a text nobody points to (space
//     only). A next-free number that was not written is harmless (new texts go to the end of the
//     file) and one beyond the end is repaired by the next exclusive open. A pointer beyond the end
//     or a text without its end is reported as damage and read as empty, never returned.
//   - commit: record, window, header, the orders' pages and headers, then an fsync of the .DBF and
//     the .DBT (none when no change was begun since the last one). An order file is synced when its writer mark is cleared at a clean close.
//
// What a failed write leaves (a full disk): a write of the window that failed loses the records it
// did not write; the header never counts them (writeHeader counts what the file holds) and the
// orders, which may hold their keys, are out of step and rebuilt at the next open. A shared
// append that failed cuts the file back to where it ended before. revert() takes an exclusive
// table back to its last commit: the file cut after the records the commit counted, the window
// and the orders' unwritten pages dropped; an order that wrote pages since (or whose records were
// written since) stays out of step.

#include "platform/table/table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <set>
#include <stdexcept>

#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/core/filenaming.h"
#include "platform/core/number.h"
#include "platform/core/temporaries.h"
#include "platform/core/text.h"
#include "platform/table/dbfio.h"
#include "platform/table/fieldcodec.h"
#include "platform/table/lockset.h"
#include "platform/table/memofile.h"
#include "platform/table/ntxorder.h"
#include "platform/table/recordwindow.h"
#include "platform/table/statecheck.h"

namespace korvan::db {

using namespace io;

namespace {

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string upperName(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = upperAscii(c);
    return r;
}

fs::path withDefaultExtension(const fs::path& file) {
    if (file.has_extension()) return file;
    fs::path p = file;
    p += ".DBF";
    return p;
}

bool syncFile(int fd) { return ::fsync(fd) == 0; }

// Descriptions that several errors share (German, UTF-8).
std::string readOnlyText() { return narrowUtf8(u8"Schreiben nicht erlaubt: die Datei ist nur zum Lesen geöffnet"); }
std::string inUseText() {
    return narrowUtf8(
        u8"Fehler beim Öffnen: die Datei wird von einer anderen Station oder einem anderen "
        u8"Programm benutzt");
}

// Header date bytes: year - 1900 as the engines that share our files write it.
void stampDate(unsigned char* header) {
    int y, m, d;
    localToday(y, m, d);
    header[1] = uint8_t(y - 1900);
    header[2] = uint8_t(m);
    header[3] = uint8_t(d);
}

}  // namespace

struct Table::Impl {
    fs::path path;
    std::string alias;
    bool isShared = true;
    bool isReadOnly = false;
    bool isPrivate = false;  // Share::Private: exclusive, written without the record journal
    int fd = -1;

    unsigned char header[32]{};
    std::vector<FieldInfo> fieldList;
    uint16_t headerLen = 0;
    uint16_t recLen = 0;
    uint32_t count = 0;
    bool memo = false;

    // Current record.
    std::string rec, oldRec, blank;
    std::string appendBuf;  // a new record and the end marker (shared appends)
    uint32_t recno = 0;
    bool atBof = false, atEof = true, wasFound = false;
    bool dirty = false;            // rec differs from the file
    bool appended = false;         // rec is a new record the orders have not seen
    bool changed = false;          // something was written since the header was last updated
    bool appendUnwritten = false;  // a run's new record: it reaches the file with its fields (flushRecord)
    bool unsynced = false;         // changes were begun since the .DBF and .DBT were last synced
    uint32_t committedCount = 0;   // records at the last commit (or the open): where revert goes back to

    RecordWindow records;

    std::function<bool()> filter;
    std::string filterText;

    std::vector<OrderPtr> orders;
    std::vector<NtxFile*> orderFiles;  // each order's file when it is an NtxOrder (state checks)
    int controlling = 0;

    LockSet locks;
    MemoFile memoFile;

    bool writing = false;        // the orders were told that changes are coming
    bool bulk = false;           // a run of writes: the orders hold their write locks (beginBulkWrite)
    bool bulkHeader = false;     // ... and the table its header lock
    bool countRepaired = false;  // the open counted records the header did not (an interrupted append)
    std::set<std::string> rebuiltOrders;
    bool sole = false;  // a shared table made its only user for a repair

    ~Impl() {
        if (fd >= 0) ::close(fd);
    }

    // The rules at the head of this file (statecheck.h).
    void assertState(const char* entry) const {
        KORVAN_STATE_RULE(fd >= 0, "open: the table's file is open for the life of the table");
        KORVAN_STATE_RULE(rec.size() == recLen && oldRec.size() == recLen,
                          "open: the record images have the table's record length");
        if (dirty) {
            KORVAN_STATE_RULE(!isReadOnly && !atEof,
                              "dirty: only a writable table's current record is changed, never at the end");
            KORVAN_STATE_RULE(locks.holds(recno),
                              "dirty: the lock is held while writing (a changed record stays locked until written)");
        }
        KORVAN_STATE_RULE(!isShared || !records.windowed(),
                          "windowed: only an exclusive table keeps changed records in its window");
        KORVAN_STATE_RULE(!bulk || (isShared && !isReadOnly), "bulk: only a writable shared table runs a bulk write");
        KORVAN_STATE_RULE(!bulkHeader || bulk, "bulk: the header lock of a run is held only inside the run");
        KORVAN_STATE_RULE(!sole || isShared, "sole: only a shared table is made its only user");
        KORVAN_STATE_RULE(
            controlling >= 0 && size_t(controlling) <= orders.size() && orderFiles.size() == orders.size(),
            "orders: the controlling order is one of those attached (0: none)");
        KORVAN_STATE_RULE(
            !isPrivate || (!isShared && records.unjournaled() && !records.journalInUse()),
            "private: a private table is exclusive and writes without the journal (it never has one open)");
        KORVAN_STATE_RULE(
            !isReadOnly || !records.journalInUse(),
            "journal: a read-only table never has the journal open to arm or settle entries (it makes none)");
        KORVAN_STATE_RULE(
            isShared || !records.journalWatched(),
            "journal: only a shared table keeps a journal open for its reads (an exclusive one looks once)");
        if (!bulk)
            for (const NtxFile* f : orderFiles)
                KORVAN_STATE_RULE(!f || !f->inBatch(),
                                  "bulk: an order runs a batch only inside the table's run of writes");
        if (!isShared) {
            KORVAN_STATE_RULE(atEof || (recno >= 1 && recno <= count),
                              "count: the current record lies within the table's count");
            KORVAN_STATE_RULE(getU32(header + 4) <= count,
                              "count: the header never counts more records than the table");
        }
    }

    std::string name() const { return path.string(); }

    // ---------------------------------------------------------------- record count

    uint32_t countFromFile() { return records.countFromFile(count); }

    // Shared tables see the appends of other processes through the file size. In a run holding
    // the header lock nobody else appends: the count is ours (and counts an append whose record
    // waits for its fields, see appendImage).
    void refreshCount() {
        if (isShared && !bulkHeader) count = countFromFile();
    }

    // ---------------------------------------------------------------- header

    // Writes the record count and the date; an exclusive table also gets its end marker.
    bool writeHeader() {
        if (isReadOnly) return true;
        if (!isShared) {
            // The window is written before the header: records the file lacks now were lost by a
            // write that failed, and the header never counts them.
            const uint32_t held = countFromFile();
            if (count > held) loseUnwritten(held);
        }
        if (isShared) {
            if (!locks.lockHeader()) {
                int e = errno;
                raise(gen::AppendLock, 1024, "HEADER", "Sperrfehler: " + errnoText(e), name(), e);
                return false;
            }
            count = countFromFile();
        }
        putU32(header + 4, count);
        stampDate(header);
        bool ok = writeAt(fd, header, 12, 0);
        int e = errno;
        if (ok && !isShared) {
            // The end marker follows the last record. Whole records beyond the count (left by a
            // writer that never updated the header) are kept as they are, never cut off.
            char eof = 0x1A;
            off_t end = records.offsetOf(count + 1);
            struct stat st {};
            ok = ::fstat(fd, &st) == 0;
            if (ok && st.st_size < end + off_t(recLen)) {
                ok = writeAt(fd, &eof, 1, end) && (st.st_size <= end + 1 || ::ftruncate(fd, end + 1) == 0);
            }
            e = errno;
        }
        if (isShared) locks.unlockHeader();
        if (!ok) {
            raise(gen::Write, 1011, "WRITE", "Schreibfehler: " + errnoText(e), name(), e);
            return false;
        }
        changed = false;
        return true;
    }

    // An exclusive table whose window could not be written has lost the records the file lacks:
    // it counts what the file holds, and its orders, which may hold keys of the lost records, are
    // rebuilt at the next open.
    void loseUnwritten(uint32_t held) {
        count = held;
        records.discard();
        if (!atEof && recno > count) setEof();
        for (auto& o : orders) o->outOfStep();
    }

    // A shared append that failed: a record written part of the way is no record. The file ends
    // where it ended before, with its end marker (under the header lock: nobody else appends).
    void cutAppend(uint32_t n) {
        const int e = errno;  // the failed write's, which the caller raises
        const off_t at = records.offsetOf(n);
        const char eof = 0x1A;
        struct stat st {};
        bool cut = ::fstat(fd, &st) == 0 && st.st_size > at && writeAt(fd, &eof, 1, at);
        if (cut && st.st_size > at + 1) cut = ::ftruncate(fd, at + 1) == 0;
        (void)cut;  // best effort: the write that failed is what the caller reports
        errno = e;
    }

    // After a commit: what was written so far is what a revert goes back to.
    void committedNow() {
        committedCount = count;
        records.committed();
        for (auto& o : orders) o->committed();
    }

    bool revert();

    // ---------------------------------------------------------------- orders

    void orderLockWrite(Order* o) {
        if (isShared) o->lockForWrite();
    }
    void orderUnlock(Order* o) {
        if (isShared) o->unlock();
    }

    // Tells the orders, once, before the first change reaches the disk.
    void ensureWriting() {
        unsynced = true;
        if (writing) return;
        for (auto& o : orders) o->beginWriting();
        writing = true;
    }

    // Writes a changed current record and tells the orders. The record stays changed until the
    // orders have seen the change coming: an error an order breaks out with there reaches the
    // caller with the change still in the record, and the next flush writes it.
    bool flushRecord() {
        if (!dirty) return true;
        if (!writing)
            for (auto& o : orders) o->beforeChange(recno, appended ? nullptr : oldRec.data(), rec.data());
        dirty = false;
        if (appendUnwritten) {
            // The new record and the end marker behind it, in one write.
            appendUnwritten = false;
            appendBuf.assign(rec);
            appendBuf.push_back(char(0x1A));
            if (!writeAt(fd, appendBuf.data(), appendBuf.size(), records.offsetOf(recno))) {
                const int e = errno;
                cutAppend(recno);
                count = recno - 1;
                appended = false;
                setEof();
                raise(gen::Write, 1011, "APPEND", "Schreibfehler: " + errnoText(e), name(), e);
                return false;
            }
        } else if (!records.write(recno, rec.data())) {
            return false;
        }
        changed = true;
        for (auto& o : orders) {
            orderLockWrite(o.get());
            if (appended) o->recordAppended(recno, rec.data());
            else o->recordChanged(recno, oldRec.data(), rec.data());
            orderUnlock(o.get());
        }
        appended = false;
        return true;
    }

    // A run of writes (shared tables): the orders keep their write locks until endBulk.
    // The header lock is held too, so appends write their record only (with its fields, when it
    // is written back); the header is written once, when the run ends.
    void beginBulk() {
        if (bulk || !isShared || isReadOnly) return;
        flushRecord();
        if (locks.lockHeader()) {
            bulkHeader = true;
            count = countFromFile();
        }
        for (auto& o : orders) o->beginBatch();
        bulk = true;
    }
    void endBulk() {
        if (!bulk) return;
        flushRecord();
        bulk = false;
        // Every order ends its batch and the header gets written, also when an order's pages cannot
        // be written (a full disk): the first failure goes on to the caller afterwards.
        std::exception_ptr failed;
        for (auto& o : orders) {
            try {
                o->endBatch();
            } catch (...) {
                if (!failed) failed = std::current_exception();
            }
        }
        if (bulkHeader) {
            bulkHeader = false;
            struct Release {
                LockSet& locks;
                ~Release() { locks.unlockHeader(); }
            } release{locks};
            if (changed) writeHeader();
        }
        if (failed) std::rethrow_exception(failed);
    }

    Order* ctl() const { return controlling > 0 ? orders[size_t(controlling - 1)].get() : nullptr; }

    // ---------------------------------------------------------------- positioning

    void setEof() {
        rec = blank;
        recno = count + 1;
        atEof = true;
    }

    // Makes record n current (0 or beyond the end: end of file). The record must be flushed.
    bool load(uint32_t n) {
        if (n == 0 || n > count) refreshCount();
        if (n == 0 || n > count) {
            setEof();
            return true;
        }
        if (!records.read(n, rec.data(), count)) {
            setEof();
            return false;
        }
        recno = n;
        atEof = false;
        return true;
    }

    uint32_t nextOf(uint32_t n) {
        if (Order* o = ctl()) {
            if (isShared) o->lockForRead();
            uint32_t r = o->next(n, rec.data());
            if (isShared) o->unlock();
            return r;
        }
        if (n >= count) refreshCount();
        return n < count ? n + 1 : 0;
    }
    uint32_t prevOf(uint32_t n) {
        if (Order* o = ctl()) {
            if (isShared) o->lockForRead();
            uint32_t r = o->prev(n, rec.data());
            if (isShared) o->unlock();
            return r;
        }
        return n > 1 ? n - 1 : 0;
    }
    uint32_t firstRec() {
        if (Order* o = ctl()) {
            if (isShared) o->lockForRead();
            uint32_t r = o->first();
            if (isShared) o->unlock();
            return r;
        }
        refreshCount();
        return count ? 1 : 0;
    }
    uint32_t lastRec() {
        if (Order* o = ctl()) {
            if (isShared) o->lockForRead();
            uint32_t r = o->last();
            if (isShared) o->unlock();
            return r;
        }
        refreshCount();
        return count;
    }

    bool passes() { return !filter || filter(); }

    // Walks the controlling order (or record order) from its first record, counting the records
    // the filter lets through, up to and including record stopAt (0: to the end). reached tells
    // whether stopAt was met. The caller restores the position.
    uint32_t countVisible(uint32_t stopAt, bool& reached) {
        uint32_t n = 0;
        reached = false;
        for (uint32_t r = firstRec(); r != 0; r = nextOf(recno)) {
            load(r);
            if (atEof) break;
            if (passes()) ++n;
            if (recno == stopAt) {
                reached = true;
                break;
            }
        }
        return n;
    }

    // Puts the current record back after a walk, also when the walk broke off with an error.
    struct PositionGuard {
        Impl& d;
        uint32_t recno;
        bool atBof;
        explicit PositionGuard(Impl& impl) : d(impl), recno(impl.recno), atBof(impl.atBof) {}
        ~PositionGuard() {
            try {
                d.load(recno);
            } catch (const BreakException&) {
                d.setEof();  // a handler broke out of the read: the error was reported
            }
            d.atBof = atBof;
        }
        PositionGuard(const PositionGuard&) = delete;
        PositionGuard& operator=(const PositionGuard&) = delete;
    };

    // From the current record forward to the first that passes the filter (EOF when none).
    void settleForward() {
        while (!atEof && !passes()) load(nextOf(recno));
    }
    // From the current record backward; false when the top was passed (the record is then undefined).
    bool settleBackward() {
        while (!atEof && !passes()) {
            uint32_t p = prevOf(recno);
            if (p == 0) return false;
            load(p);
        }
        return !atEof;
    }

    void goTop() {
        flushRecord();
        load(firstRec());
        settleForward();
        atBof = atEof;
    }

    void goBottom() {
        flushRecord();
        load(lastRec());
        if (!settleBackward()) setEof();
        atBof = atEof;
    }

    long skip(long n) {
        flushRecord();
        if (n == 0) {
            if (!atEof) load(recno);
            atBof = false;
            return 0;
        }
        atBof = false;
        long moved = 0;
        if (n > 0) {
            while (moved < n && !atEof) {
                uint32_t r = nextOf(recno);
                for (;;) {
                    load(r);
                    if (atEof || passes()) break;
                    r = nextOf(recno);
                }
                if (atEof) break;
                ++moved;
            }
            return moved;
        }
        if (atEof) {
            goBottom();
            if (atEof) {
                atBof = true;
                return 0;
            }
            --moved;
        }
        while (moved > n) {
            uint32_t here = recno;
            uint32_t r = prevOf(recno);
            bool reached = false;
            while (r != 0) {
                load(r);
                if (passes()) {
                    reached = true;
                    break;
                }
                r = prevOf(recno);
            }
            if (!reached) {
                load(here);
                atBof = true;
                break;
            }
            --moved;
        }
        return moved;
    }

    // ---------------------------------------------------------------- changes

    bool beginChange(const char* op) {
        if (isReadOnly) {
            raise(gen::ReadOnly, 1025, op, readOnlyText(), name());
            return false;
        }
        if (atEof) {
            raise(gen::Write, 1011, op, "Schreibfehler: es gibt keinen aktuellen Satz (Dateiende)", name());
            return false;
        }
        if (!locks.holds(recno)) {
            raise(gen::Unlocked, 1022, op, "Sperre fehlt: der Satz " + std::to_string(recno) + " ist nicht gesperrt",
                  name());
            return false;
        }
        // The orders are told when the record is written (flushRecord): only those whose key moves.
        unsynced = true;
        if (!dirty) {
            oldRec = rec;
            dirty = true;
        }
        return true;
    }

    // image is a record of this table's layout (recLen bytes); anything else is a fault of the caller.
    bool appendImage(std::string_view image) {
        if (image.size() != recLen)
            throw std::logic_error("appendImage: the record image does not fit the table's layout");
        if (!flushRecord()) return false;
        if (isReadOnly) {
            raise(gen::ReadOnly, 1025, "APPEND", readOnlyText(), name());
            return false;
        }
        ensureWriting();
        if (isShared) {
            if (!locks.lockHeader()) {
                int e = errno;
                raise(gen::AppendLock, 1024, "APPEND", "Sperrfehler: " + errnoText(e), name(), e);
                return false;
            }
            // In a run of writes the header lock is ours throughout: nobody else appended, and
            // the header waits for the end of the run (the others count by the file size).
            uint32_t n = (bulkHeader ? count : countFromFile()) + 1;
            // The new record is written at once so that other stations count it; then the header.
            // In a run nobody else appends meanwhile: the record is written once, with its fields,
            // when it is written back (flushRecord), so no station sees it blank.
            bool ok = true;
            if (!bulkHeader) {
                appendBuf.assign(image);
                appendBuf.push_back(char(0x1A));
                ok = writeAt(fd, appendBuf.data(), appendBuf.size(), records.offsetOf(n));
            }
            int e = errno;
            if (ok && bulkHeader) {
                changed = true;
                appendUnwritten = true;
            } else if (ok) {
                putU32(header + 4, n);
                stampDate(header);
                ok = writeAt(fd, header, 12, 0);
                e = errno;
            }
            if (ok) locks.keepOnly(n);
            if (!ok && !bulkHeader) cutAppend(n);
            locks.unlockHeader();
            if (!ok) {
                raise(gen::Write, 1011, "APPEND", "Schreibfehler: " + errnoText(e), name(), e);
                return false;
            }
            count = n;
        } else {
            ++count;
            changed = true;
        }
        recno = count;
        std::memcpy(rec.data(), image.data(), recLen);
        oldRec = rec;
        atEof = atBof = false;
        dirty = true;
        appended = true;
        return true;
    }

    // ---------------------------------------------------------------- memo

    std::string readMemo(std::string_view pointer) { return memoFile.read(pointer); }
    // Stores a memo text; returns the pointer bytes (width), or "" on failure.
    std::string writeMemo(std::string_view text, size_t width = 10) { return memoFile.write(text, locks, width); }

    // With sole use: the header counts every whole record, and the end marker follows the last.
    // A failed write answers false with its error in failure; a failed sync answers false alone.
    bool repairCount(std::optional<ErrorRecord>& failure) {
        if (isReadOnly || !records.flush()) return false;
        const uint32_t n = countFromFile();
        // The header we hold takes the count once it is written (it never counts more than we do).
        unsigned char h[12];
        std::memcpy(h, header, sizeof h);
        putU32(h + 4, n);
        stampDate(h);
        bool ok = writeAt(fd, h, sizeof h, 0);
        if (ok) {
            std::memcpy(header, h, sizeof h);
            count = n;
        }
        const off_t end = records.offsetOf(n + 1);
        struct stat st {};
        ok = ok && ::fstat(fd, &st) == 0;
        if (ok && st.st_size < end + off_t(recLen)) {
            char eof = 0x1A;
            ok = writeAt(fd, &eof, 1, end) && (st.st_size <= end + 1 || ::ftruncate(fd, end + 1) == 0);
        }
        if (!ok) {
            int e = errno;
            failure = errorRecord(gen::Write, 1011, "WRITE", "Schreibfehler: " + errnoText(e), name(), e);
            return false;
        }
        count = n;
        records.unmap();
        return syncFile(fd);
    }

    // ---------------------------------------------------------------- values

    int posOf(std::string_view fieldName) const {
        for (size_t i = 0; i < fieldList.size(); ++i)
            if (sameName(fieldList[i].name, fieldName)) return int(i) + 1;
        return 0;
    }

    std::string_view rawOf(const FieldInfo& f) const { return {rec.data() + f.offset, f.length}; }

    Value decode(const FieldInfo& f) {
        if (f.type == 'M') return Value(readMemo(rawOf(f)));
        return codec::decode(f, rawOf(f));
    }

    // Encodes v into the field's bytes (out holds f.length bytes); false after raising an error.
    // A memo text is stored in the memo file, and its pointer goes into the field.
    bool encode(const FieldInfo& f, const Value& v, char* out) {
        if (f.type != 'M') return codec::encode(f, v, out, name());
        if (!v.isText()) return codec::typeError(f, v, name());
        std::string ptr = writeMemo(v.text(), f.length);
        if (ptr.size() != f.length) return false;
        std::memcpy(out, ptr.data(), f.length);
        return true;
    }

    bool checkPos(int pos, const char* op) {
        if (pos >= 1 && pos <= int(fieldList.size())) return true;
        raise(gen::Arg, 1009, op, "Argumentfehler: es gibt kein Feld Nummer " + std::to_string(pos), name());
        return false;
    }

    int needPos(std::string_view fieldName, const char* op) {
        int p = posOf(fieldName);
        if (p == 0)
            raise(gen::Arg, 1009, op, "Argumentfehler: das Feld " + std::string(fieldName) + " gibt es nicht", name());
        return p;
    }

    void put(int pos, const Value& v) {
        if (!checkPos(pos, "PUT")) return;
        const FieldInfo& f = fieldList[size_t(pos - 1)];
        char buf[256];
        std::string big;
        char* out = buf;
        if (f.length > sizeof buf) {
            big.resize(f.length);
            out = big.data();
        }
        // The value is encoded first, so a failure leaves the record as it was.
        if (f.type == 'M') {
            if (!v.isText()) {
                encode(f, v, out);
                return;
            }
        } else if (!encode(f, v, out)) {
            return;
        }
        if (!beginChange("PUT")) return;
        if (f.type == 'M' && !encode(f, v, out)) return;
        std::memcpy(rec.data() + f.offset, out, f.length);
    }

    // ---------------------------------------------------------------- locks

    // Record n's lock. What a killed writer left of the record in the journal is settled before
    // anyone reads it under the lock; a lock under which that cannot be done now is given back, as
    // if another station held it (the caller tries again).
    bool lockRecord(uint32_t n) {
        const bool held = locks.holds(n);
        if (!locks.lockRecord(n)) return false;
        if (held || isReadOnly || records.settleLocked(n)) return true;
        locks.unlockRecord(n);
        return false;
    }

    bool lockFile() {
        if (locks.fileLocked()) return true;
        flushRecord();
        if (!locks.lockFile()) return false;
        if (!isReadOnly && !records.settleLocked(0)) {
            locks.giveBackFile();
            return false;
        }
        rereadLocked();
        return true;
    }

    // Another station may have changed the current record between this station's read and its
    // lock: a shared table reads it again under the lock, so that the whole record written back
    // later carries their change too instead of the old image.
    void rereadLocked() {
        if (isShared && !dirty && !atEof && !appendUnwritten) load(recno);
    }

    void unlockAll() {
        flushRecord();
        locks.unlockAll();
    }

    // ---------------------------------------------------------------- closing

    // Syncs the .DBF and the .DBT when changes were begun since the last sync: a commit that
    // follows another without a change in between costs nothing.
    bool sync() {
        if (isReadOnly || !unsynced) return true;
        if (!syncFile(fd) || (memoFile.fd() >= 0 && !syncFile(memoFile.fd()))) return false;
        unsynced = false;
        return true;
    }

    bool flushAll() {
        bool ok = flushRecord();
        ok = records.flush() && ok;
        if (changed) ok = writeHeader() && ok;
        for (auto& o : orders) o->flush();
        return ok;
    }

    // ---------------------------------------------------------------- opening (Table::open's steps)
    bool openLocked(const fs::path& p, int& fdOut, OpenFailures& failures);
    bool corrupt(const std::string& why, OpenFailures& failures);
    bool readHeader(off_t& size, uint32_t& headerCount, std::string& head, OpenFailures& failures);
    bool readFields(const std::string& head, OpenFailures& failures);
    bool countRecords(off_t size, uint32_t headerCount, bool& uncounted, OpenFailures& failures);
    bool openMemo(OpenFailures& failures);
    void attachRecords();
    bool repairAfterCrash(bool uncounted, OpenFailures& failures);
    bool openAtTop(OpenFailures& failures);
};

// ==================================================================== creation

namespace {

bool validName(const std::string& n) {
    if (n.empty() || n.size() > 10) return false;
    if (!((n[0] >= 'A' && n[0] <= 'Z') || n[0] == '_')) return false;
    for (char c : n)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// One field descriptor: name (at most 11 bytes), type, length (a C field keeps the high byte of a
// length beyond 255 in the decimals byte) and decimals.
void appendDescriptor(std::string& desc, std::string_view name, char type, int len, int dec) {
    unsigned char d[32]{};
    std::memcpy(d, name.data(), std::min<size_t>(name.size(), 11));
    d[11] = uint8_t(type);
    d[16] = uint8_t(len & 0xFF);
    d[17] = uint8_t(type == 'C' ? (len >> 8) : dec);
    desc.append(reinterpret_cast<const char*>(d), 32);
}

// The header of a new, empty table with these descriptors, up to the descriptors' terminator.
std::string headerOf(const std::string& desc, size_t recLen, bool memo) {
    unsigned char h[32]{};
    h[0] = memo ? 0x83 : 0x03;
    stampDate(h);
    putU32(h + 4, 0);
    putU16(h + 8, uint16_t(32 + desc.size() + 2));
    putU16(h + 10, uint16_t(recLen));
    std::string out(reinterpret_cast<const char*>(h), 32);
    out += desc;
    out.push_back(0x0D);
    out.push_back(0x00);
    return out;
}

// The header and field descriptors of a new table; false (after an error) for a bad field list.
bool buildHeader(const fs::path& file, const std::vector<FieldSpec>& fields, std::string& out, bool& memo) {
    auto bad = [&](const std::string& why) {
        raise(gen::Create, 1004, "DBCREATE", "Fehler beim Anlegen: " + why, file.string(), 0, true);
        return false;
    };
    if (fields.empty()) return bad("keine Felder");
    if (fields.size() > 2046) return bad("zu viele Felder");
    memo = false;
    size_t recLen = 1;
    std::vector<std::string> names;
    std::string desc;
    for (const FieldSpec& f : fields) {
        std::string n = upperName(f.name);
        if (!validName(n)) return bad(narrowUtf8(u8"ungültiger Feldname \"") + f.name + "\"");
        for (const auto& other : names)
            if (other == n) return bad("das Feld " + n + " kommt zweimal vor");
        names.push_back(n);
        char type = upperAscii(f.type);
        int len = f.length, dec = 0;
        switch (type) {
        case 'C':
            if (len < 1 || len > 65535) return bad(narrowUtf8(u8"ungültige Länge des Feldes ") + n);
            break;
        case 'N':
            dec = f.decimals;
            if (len < 1 || len > 20 || dec < 0 || dec > 15 || (dec > 0 && dec > len - 2))
                return bad(narrowUtf8(u8"ungültige Länge oder Dezimalstellen des Feldes ") + n);
            break;
        case 'D': len = 8; break;
        case 'L': len = 1; break;
        case 'M':
            len = 10;
            memo = true;
            break;
        default: return bad(narrowUtf8(u8"ungültiger Typ des Feldes ") + n);
        }
        appendDescriptor(desc, n, type, len, dec);
        recLen += size_t(len);
    }
    if (recLen > 65535) return bad(narrowUtf8(u8"Satz länger als 65535 Bytes"));
    out = headerOf(desc, recLen, memo);
    return true;
}

// Writes a file completely under a temporary name (temporaries.h) and renames it over the target:
// its data flushed first, the folder not (what the file is made for flushes that).
bool writeReplacing(const fs::path& target, std::string_view content, const char* op) {
    const Status s = replaceFileWhole(target,
                                      [&](int fd) {
                                          return writeAt(fd, content.data(), content.size(), 0)
                                                     ? Status::okay()
                                                     : fileFailure(target, errno ? errno : EIO);
                                      },
                                      {.flush = ReplaceRules::Flush::Data, .keepMode = false, .mode = 0644});
    if (s) return true;
    const int e = s.failure && s.failure->osCode ? s.failure->osCode : EIO;
    raise(gen::Create, 1004, op, "Fehler beim Anlegen: " + errnoText(e), target.string(), e);
    return false;
}

}  // namespace

Table::CountMend Table::mendCount(const fs::path& file, const std::function<bool()>& beforeMend) {
    CountMend m;
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        m.outcome = CountMend::Outcome::Failed;
        m.osCode = errno;
        return m;
    }
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closer{fd};
    // Nobody else may have the table open while its header changes.
    if (!io::lockOpenByte(fd, true)) return m;
    unsigned char h[32];
    struct stat st {};
    if (readAt(fd, h, sizeof h, 0) != long(sizeof h) || ::fstat(fd, &st) != 0) return m;
    const uint32_t headerLen = getU16(h + 8);
    const uint32_t recLen = getU16(h + 10);
    // A table's header: the version in the low bits, room for one field and the terminator, and
    // a record length with room for the deletion mark.
    if ((h[0] & 0x07) != 3 || headerLen < 32 + 32 + 1 || recLen < 2 || off_t(headerLen) > st.st_size) return m;
    m.counted = getU32(h + 4);
    const uint64_t whole = uint64_t(st.st_size - off_t(headerLen)) / recLen;
    m.whole = uint32_t(std::min<uint64_t>(whole, UINT32_MAX));
    if (m.counted <= whole) {
        m.outcome = CountMend::Outcome::Sound;
        return m;
    }
    if (beforeMend && !beforeMend()) return m;
    putU32(h + 4, m.whole);
    const off_t end = off_t(headerLen) + off_t(whole) * off_t(recLen);
    const char eof = 0x1A;
    if (!writeAt(fd, h + 4, 4, 4) || !writeAt(fd, &eof, 1, end) || ::ftruncate(fd, end + 1) != 0 || ::fsync(fd) != 0) {
        m.outcome = CountMend::Outcome::Failed;
        m.osCode = errno;
        return m;
    }
    m.outcome = CountMend::Outcome::Mended;
    return m;
}

bool Table::create(const fs::path& fileIn, const std::vector<FieldSpec>& fields) {
    fs::path file = withDefaultExtension(fileIn);
    std::string head;
    bool memo = false;
    if (!buildHeader(file, fields, head, memo)) return false;
    head.push_back(0x1A);
    if (memo && !writeReplacing(MemoFile::pathFor(file), MemoFile::emptyFile(), "DBCREATE")) return false;
    return writeReplacing(file, head, "DBCREATE");
}

// ==================================================================== opening

namespace {

// One field descriptor of the header as it stands, before the record layout is worked out.
struct FieldDescriptor {
    std::string name;
    char type;
    uint8_t lo, hi;
};

// The field descriptors from offset 32 up to the terminator or the end of the header.
std::vector<FieldDescriptor> fieldDescriptors(const std::string& head) {
    auto* hb = reinterpret_cast<const unsigned char*>(head.data());
    std::vector<FieldDescriptor> raws;
    for (size_t off = 32; off + 32 <= head.size(); off += 32) {
        if (hb[off] == 0x0D) break;
        FieldDescriptor r;
        size_t n = 0;
        while (n < 11 && hb[off + n] != 0) ++n;
        r.name.assign(head.data() + off, n);
        while (!r.name.empty() && r.name.back() == ' ') r.name.pop_back();
        r.name = upperName(r.name);
        r.type = upperAscii(char(hb[off + 11]));
        r.lo = hb[off + 16];
        r.hi = hb[off + 17];
        raws.push_back(std::move(r));
    }
    return raws;
}

}  // namespace

// How the steps of an open report a failure. A raising open (Table::open) gives it to the error
// handler at once, where the step fails: a refusal may be tried again; any other failure takes its
// default answer, after which the step goes on as far as it can, or breaks. A status open
// (Table::tryOpen) keeps the first failure in its status and stops there. Both run the same steps.
struct Table::OpenFailures {
    OpenStatus& status;
    bool raising;

    // A failure: true when the open may go on past it (the handler took the default answer).
    bool goOn(ErrorRecord rec) {
        if (raising) {
            raiseError(std::move(rec));
            return true;
        }
        if (!status.error) status.error = std::move(rec);
        return false;
    }
    // Another process holds the file in a conflicting mode: true to try its lock again. A raising
    // open asks an installed handler; without one, and in a status open, the open is refused.
    bool tryAgain(ErrorRecord rec) {
        if (raising && errorHandler() && raiseError(rec).kind == ErrorAnswer::Retry) return true;
        status.refused = true;
        if (!status.error) status.error = std::move(rec);
        return false;
    }
};

// The steps of Table::open, in the order it takes them. Each reports its own failure and answers
// false; the open then gives up, and the Impl closes what was opened.

// Opens a file of the table (.DBF or .DBT) for its share mode and takes its open byte: a write lock
// when exclusive, a read lock when shared. fdOut keeps the descriptor even when the lock is refused.
bool Table::Impl::openLocked(const fs::path& p, int& fdOut, OpenFailures& failures) {
    // An exclusive use locks the file for writing, which needs a descriptor open for writing.
    int flags = (isReadOnly && isShared ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    fdOut = ::open(p.c_str(), flags);
    if (fdOut < 0 && isReadOnly && (errno == EACCES || errno == EROFS)) fdOut = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fdOut < 0) {
        int e = errno;
        failures.goOn(errorRecord(gen::Open, 1001, "DBUSEAREA", narrowUtf8(u8"Fehler beim Öffnen: ") + errnoText(e),
                                  p.string(), e));
        return false;
    }
    int mode = ::fcntl(fdOut, F_GETFL) & O_ACCMODE;
    bool write = !isShared && mode != O_RDONLY;
    // Another process holds the file in a conflicting mode (OpenFailures::tryAgain).
    while (!io::lockOpenByte(fdOut, write)) {
        if (!failures.tryAgain(errorRecord(gen::Open, 1001, "DBUSEAREA", inUseText(), p.string(), 32, true, true)))
            return false;
    }
    return true;
}

bool Table::Impl::corrupt(const std::string& why, OpenFailures& failures) {
    failures.goOn(
        errorRecord(gen::Corruption, 1012, "DBUSEAREA", narrowUtf8(u8"Datei beschädigt: ") + why, path.string()));
    return false;
}

// Reads the fixed part of the header (count, header and record length), checks the lengths
// against the file's size, then reads the whole header with its field descriptors into head.
bool Table::Impl::readHeader(off_t& size, uint32_t& headerCount, std::string& head, OpenFailures& failures) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return corrupt(errnoText(errno), failures);
    size = st.st_size;
    if (size < 32 || readAt(fd, header, 32, 0) != 32) return corrupt("die Datei ist zu kurz", failures);
    headerLen = getU16(header + 8);
    recLen = getU16(header + 10);
    headerCount = getU32(header + 4);
    if (headerLen < 65 || headerLen > size)
        return corrupt(narrowUtf8(u8"die Kopflänge ") + std::to_string(headerLen) + " passt nicht zur Datei", failures);
    if (recLen < 2) return corrupt(narrowUtf8(u8"ungültige Satzlänge"), failures);

    head.assign(headerLen, '\0');
    if (readAt(fd, head.data(), head.size(), 0) != long(head.size()))
        return corrupt("der Dateikopf ist nicht lesbar", failures);
    return true;
}

// The field list from the header's descriptors: each field's length, decimals and offset in the
// record, which must add up to the record length. Notes whether the table has memo fields.
bool Table::Impl::readFields(const std::string& head, OpenFailures& failures) {
    const std::vector<FieldDescriptor> raws = fieldDescriptors(head);
    if (raws.empty()) return corrupt("die Datei hat keine Felder", failures);
    // C fields longer than 255 keep the high byte of their length in the decimals byte; a file
    // whose record length only adds up without that reading is taken the plain way.
    for (int pass = 0; pass < 2; ++pass) {
        fieldList.clear();
        uint32_t off = 1;
        for (const FieldDescriptor& r : raws) {
            FieldInfo f;
            f.name = r.name;
            f.type = r.type;
            f.length = r.lo;
            if (r.type == 'C') {
                if (pass == 0) f.length = uint16_t(r.lo | (r.hi << 8));
            } else if (r.type == 'N' || r.type == 'F') {
                f.decimals = r.hi;
            }
            f.offset = off;
            off += f.length;
            if (f.type == 'M') memo = true;
            fieldList.push_back(std::move(f));
        }
        if (off == recLen) break;
        if (pass == 1)
            return corrupt(narrowUtf8(u8"die Satzlänge ") + std::to_string(recLen) + " passt nicht zu den Feldern (" +
                               std::to_string(off) + ")",
                           failures);
    }
    return true;
}

// The count: the whole records in the file, which the header's count must not exceed. uncounted
// tells whether this open is to put records the header did not count into it (repairAfterCrash).
bool Table::Impl::countRecords(off_t size, uint32_t headerCount, bool& uncounted, OpenFailures& failures) {
    // Records: the header's count must lie within the file. Another station may have appended
    // between our size check and our header read (it writes the record before the header), so
    // the size is taken again before a larger count is called damage.
    struct stat st {};
    uint64_t bySize = uint64_t(size - headerLen) / recLen;
    if (headerCount > bySize && ::fstat(fd, &st) == 0 && st.st_size > size) {
        size = st.st_size;
        bySize = uint64_t(size - headerLen) / recLen;
    }
    if (headerCount > bySize)
        return corrupt(narrowUtf8(u8"der Dateikopf zählt ") + std::to_string(headerCount) +
                           narrowUtf8(u8" Sätze, die Datei enthält ") + std::to_string(bySize),
                       failures);
    // Whole records beyond the header's count were left by an append cut short (the record is
    // written before the header). They are kept and counted, as a shared reader going by the file
    // size sees them; an exclusive writer puts the count into the header, and orders opened on
    // the table are rebuilt, since they may lack those records.
    count = uint32_t(bySize);
    uncounted = !isShared && headerCount < bySize && !isReadOnly;
    return true;
}

// The memo file's name when the table has memo fields or its header says so; the file itself,
// opened and locked like the .DBF, only when there are memo fields. An exclusive open repairs a
// next-free number beyond the end of the file.
bool Table::Impl::openMemo(OpenFailures& failures) {
    if (memo || (header[0] & 0x80)) {
        memoFile.path = MemoFile::pathFor(path);
        if (memo) {
            int memoFd = -1;
            const bool opened = openLocked(memoFile.path, memoFd, failures);
            if (memoFd >= 0) memoFile.attach(memoFd, isShared, isReadOnly, name());
            if (!opened) return false;
            if (!isShared && !isReadOnly && memoFile.headerBeyondEnd()) {
                unsynced = true;
                Status repaired = memoFile.repairHeader();
                if (repaired.failure && !failures.goOn(std::move(*repaired.failure))) return false;
            }
        }
    }
    return true;
}

// The blank record, the record images and the record window over the file's records.
void Table::Impl::attachRecords() {
    blank.assign(recLen, ' ');
    rec = blank;
    oldRec = blank;
    const RecordJournal::Use use = isPrivate  ? RecordJournal::Use::Private
                                   : isShared ? RecordJournal::Use::Shared
                                              : RecordJournal::Use::Exclusive;
    records.attach(fd, headerLen, recLen, use, isReadOnly, name(), [this](uint32_t n) { return locks.holds(n); });
}

// What a killed writer left: a torn record goes back to its old image from the journal (any
// writable open), then an exclusive writable open puts uncounted records into the header.
bool Table::Impl::repairAfterCrash(bool uncounted, OpenFailures& failures) {
    // A writer killed inside a record write may have left the record torn: it goes back first.
    if (!isReadOnly) records.repairTorn();
    if (uncounted) {
        std::optional<ErrorRecord> failure;
        const bool repaired = repairCount(failure);
        if (failure) failures.goOn(std::move(*failure));
        if (!repaired) return false;
        countRepaired = true;
    }
    return true;
}

// The first record becomes current, as goTop makes it on a table without orders, filter or
// changes; a read that fails leaves the table at its end.
bool Table::Impl::openAtTop(OpenFailures& failures) {
    const uint32_t n = firstRec();
    if (n == 0 || n > count) {
        load(n);
    } else if (std::optional<ErrorRecord> failure = records.readAlone(n, rec.data())) {
        setEof();
        if (!failures.goOn(std::move(*failure))) return false;
    } else {
        recno = n;
        atEof = false;
    }
    atBof = atEof;
    return true;
}

std::unique_ptr<Table> Table::open(const fs::path& file, Share share, bool readOnly, std::string_view alias,
                                   bool& refused) {
    refused = false;
    OpenStatus status;
    OpenFailures failures{status, true};
    std::unique_ptr<Table> t = openWith(file, share, readOnly, alias, failures);
    refused = status.refused;
    return t;
}

std::unique_ptr<Table> Table::tryOpen(const fs::path& file, Share share, bool readOnly, std::string_view alias,
                                      OpenStatus& status) {
    status = {};
    OpenFailures failures{status, false};
    return openWith(file, share, readOnly, alias, failures);
}

std::unique_ptr<Table> Table::openWith(const fs::path& fileIn, Share share, bool readOnly, std::string_view alias,
                                       OpenFailures& failures) {
    fs::path file = withDefaultExtension(fileIn);
    auto d = std::make_unique<Impl>();
    d->path = file;
    d->isShared = share == Share::Shared;
    d->isPrivate = share == Share::Private;
    d->isReadOnly = readOnly;
    d->alias = alias.empty() ? upperName(file.stem().string()) : upperName(alias);

    if (!d->openLocked(file, d->fd, failures)) return nullptr;
    d->locks.attach(d->fd, d->isShared, readOnly);

    off_t size = 0;
    uint32_t headerCount = 0;
    std::string head;
    if (!d->readHeader(size, headerCount, head, failures)) return nullptr;
    if (!d->readFields(head, failures)) return nullptr;
    bool uncounted = false;
    if (!d->countRecords(size, headerCount, uncounted, failures)) return nullptr;
    if (!d->openMemo(failures)) return nullptr;
    d->attachRecords();
    if (!d->repairAfterCrash(uncounted, failures)) return nullptr;

    d->committedCount = d->count;
    std::unique_ptr<Table> t(new Table(std::move(d)));
    if (!t->d->openAtTop(failures)) return nullptr;
    KORVAN_ASSERT_STATE_OF(*t->d);
    return t;
}

Table::Table(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

Table::~Table() {
    if (!d) return;
    // A handler that breaks out of a write error while closing (BreakException) has reported
    // it; a destructor cannot pass it on. The run's end and the writes are tried one after the
    // other, so a failed end of the run does not keep the records from their file.
    try {
        d->endBulk();
    } catch (const BreakException&) {
    }
    try {
        d->flushAll();
        d->sync();
    } catch (const BreakException&) {
    }
    d->records.closeJournal();
    d->orders.clear();
    d->orderFiles.clear();
}

// ==================================================================== layout

const fs::path& Table::path() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->path;
}
const std::string& Table::alias() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->alias;
}
void Table::setAlias(std::string_view alias) {
    KORVAN_ASSERT_STATE_OF(*d);
    d->alias = upperName(alias);
}
bool Table::shared() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->isShared;
}
bool Table::privateTable() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->isPrivate;
}
bool Table::readOnly() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->isReadOnly;
}
int Table::fieldCount() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return int(d->fieldList.size());
}
const std::vector<FieldInfo>& Table::fields() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->fieldList;
}
const FieldInfo& Table::field(int pos) const {
    KORVAN_ASSERT_STATE_OF(*d);
    // The caller's duty: a position of fieldPos() that found its field (0 means none).
    if (pos < 1 || size_t(pos) > d->fieldList.size())
        stateRuleBroken(__FILE__, __LINE__, __func__, "field(pos) takes a field's position 1..fieldCount()");
    return d->fieldList[size_t(pos - 1)];
}
int Table::fieldPos(std::string_view name) const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->posOf(name);
}
std::string Table::fieldName(int pos) const {
    KORVAN_ASSERT_STATE_OF(*d);
    return pos >= 1 && pos <= fieldCount() ? d->fieldList[size_t(pos - 1)].name : std::string();
}
int Table::recordLength() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->recLen;
}
int Table::headerLength() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->headerLen;
}
bool Table::hasMemo() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->memo;
}
Date Table::lastUpdate() const {
    KORVAN_ASSERT_STATE_OF(*d);
    int v = d->header[1];
    int y = v >= 100 ? 1900 + v : (v < 80 ? 2000 + v : 1900 + v);
    return makeDate(y, d->header[2], d->header[3]);
}

// ==================================================================== navigation

uint32_t Table::recCount() {
    KORVAN_ASSERT_STATE_OF(*d);
    d->refreshCount();
    return d->count;
}
uint32_t Table::heldCount() const noexcept { return d->count; }
uint32_t Table::recNo() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->recno;
}
bool Table::bof() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->atBof;
}
bool Table::eof() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->atEof;
}
bool Table::found() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->wasFound;
}
void Table::goTop() {
    KORVAN_ASSERT_STATE_OF(*d);
    d->goTop();
}
void Table::goBottom() {
    KORVAN_ASSERT_STATE_OF(*d);
    d->goBottom();
}
void Table::goTo(uint32_t recno) {
    KORVAN_ASSERT_STATE_OF(*d);
    d->flushRecord();
    d->load(recno);
    d->atBof = false;
}
long Table::skip(long n) {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->skip(n);
}
uint32_t Table::readRecords(uint32_t first, uint32_t n, char* out) {
    KORVAN_ASSERT_STATE_OF(*d);
    if (first == 0 || n == 0) return 0;
    d->flushRecord();  // a failed write was raised; the file's record is read, as goTo would
    const long got = d->records.readRun(first, n, out);
    return got > 0 ? uint32_t(got) : 0;
}
std::function<long(uint32_t, uint32_t, char*)> Table::recordFileReader() {
    KORVAN_ASSERT_STATE_OF(*d);
    d->flushRecord();
    d->records.flush();
    return d->records.fileReader();
}

// ==================================================================== record

const char* Table::record() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->rec.data();
}
bool Table::deleted() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->rec[0] == '*';
}
void Table::deleteRecord() {
    KORVAN_ASSERT_STATE_OF(*d);
    if (d->rec[0] == '*' || !d->beginChange("DELETE")) return;
    d->rec[0] = '*';
}
void Table::recall() {
    KORVAN_ASSERT_STATE_OF(*d);
    if (d->rec[0] != '*' || !d->beginChange("RECALL")) return;
    d->rec[0] = ' ';
}
void Table::appendBlank() {
    KORVAN_ASSERT_STATE_OF(*d);
    d->appendImage(d->blank);
    KORVAN_ASSERT_STATE_OF(*d);
}

void Table::commit() {
    KORVAN_ASSERT_STATE_OF(*d);
    const bool flushed = d->flushAll();
    if (!d->sync()) {
        int e = errno;
        raise(gen::Write, 1011, "COMMIT", "Schreibfehler: " + errnoText(e), d->name(), e);
    } else if (flushed) {
        d->committedNow();
    }
    // What could not be written is written by a later commit, and synced then.
    if (!flushed) d->unsynced = true;
    KORVAN_ASSERT_STATE_OF(*d);
}

bool Table::revert() {
    KORVAN_ASSERT_STATE_OF(*d);
    const bool ok = d->revert();
    KORVAN_ASSERT_STATE_OF(*d);
    return ok;
}

bool Table::Impl::revert() {
    if (isShared || isReadOnly) return false;
    // Records at or below the commit's count that a write of the window reached (a long run of
    // changes) stay as written: the orders may hold other keys for them.
    const uint32_t written = records.writtenFrom();
    const bool recordsMoved = written != 0 && written <= committedCount;
    dirty = appended = appendUnwritten = false;
    records.discard();
    count = std::min(committedCount, countFromFile());
    setEof();
    atBof = false;
    // The file ends after the records of the commit: what a failed write put behind them (whole
    // records the header does not count, part of a record) goes. Nothing here needs new space.
    putU32(header + 4, count);
    bool ok = writeAt(fd, header, 12, 0);
    const off_t end = records.offsetOf(count + 1);
    struct stat st {};
    ok = ok && ::fstat(fd, &st) == 0;
    if (ok) {
        const char eof = 0x1A;
        ok = writeAt(fd, &eof, 1, end) && (st.st_size <= end + 1 || ::ftruncate(fd, end + 1) == 0);
    }
    ok = ok && syncFile(fd);
    const int e = errno;
    changed = false;
    unsynced = !ok;
    bool inStep = true;
    for (auto& o : orders) inStep = o->revert(recordsMoved) && inStep;
    committedNow();
    if (!ok) {
        raise(gen::Write, 1011, "REVERT", "Schreibfehler: " + errnoText(e), name(), e);
        return false;
    }
    return inStep;
}

void Table::zap() {
    KORVAN_ASSERT_STATE_OF(*d);
    if (d->isShared) {
        raise(gen::Shared, 1023, "ZAP",
              narrowUtf8(u8"Exklusiver Zugriff verlangt: zum Leeren muss die Datei exklusiv geöffnet sein"), d->name());
        return;
    }
    if (d->isReadOnly) {
        raise(gen::ReadOnly, 1025, "ZAP", readOnlyText(), d->name());
        return;
    }
    d->dirty = d->appended = false;
    d->records.discard();  // the window and the mapped pages go away with the records
    // The orders name records that are gone now: they are out of step until they are built again.
    for (auto& o : d->orders) {
        o->beginWriting();
        o->outOfStep();
    }
    d->count = 0;
    putU32(d->header + 4, 0);  // what writeHeader below writes; the header we hold never counts more
    d->setEof();               // the records are gone, also when an error below breaks off
    bool ok = ::ftruncate(d->fd, d->headerLen) == 0;
    int e = errno;
    if (ok && d->memoFile.fd() >= 0) {
        ok = d->memoFile.clear();
        e = errno;
    }
    d->changed = true;
    d->unsynced = true;
    d->committedCount = 0;  // the records are gone: a revert cannot bring them back
    if (!ok) raise(gen::Write, 1011, "ZAP", "Schreibfehler: " + errnoText(e), d->name(), e);
    d->writeHeader();
    d->goTop();
    KORVAN_ASSERT_STATE_OF(*d);
}

Value Table::get(int pos) {
    KORVAN_ASSERT_STATE_OF(*d);
    if (!d->checkPos(pos, "GET")) return {};
    return d->decode(d->fieldList[size_t(pos - 1)]);
}
Value Table::get(std::string_view name) {
    KORVAN_ASSERT_STATE_OF(*d);
    int p = d->needPos(name, "GET");
    return p ? d->decode(d->fieldList[size_t(p - 1)]) : Value();
}
void Table::put(int pos, const Value& v) {
    KORVAN_ASSERT_STATE_OF(*d);
    d->put(pos, v);
}
void Table::put(std::string_view name, const Value& v) {
    KORVAN_ASSERT_STATE_OF(*d);
    if (int p = d->needPos(name, "PUT")) d->put(p, v);
}

std::string_view Table::raw(int pos) const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->rawOf(d->fieldList[size_t(pos - 1)]);
}
double Table::num(int pos) const {
    KORVAN_ASSERT_STATE_OF(*d);
    return parseNumber(raw(pos));
}

namespace {

// A number into field pos: formatted as a numeric field holds it, or as a value into a field of
// another type. A number the field cannot hold is raised.
template <class Number>
void putNumber(Table::Impl& d, int pos, const Number& n, double asValue) {
    if (!d.checkPos(pos, "PUT")) return;
    const FieldInfo& f = d.fieldList[size_t(pos - 1)];
    if (f.type != 'N' && f.type != 'F') {
        d.put(pos, Value(asValue, 0));
        return;
    }
    char buf[256];  // a numeric field is at most 255 bytes long (one length byte)
    if (!formatNumber(n, f.length, f.decimals, buf)) {
        raise(gen::DataWidth, 1021, "PUT", narrowUtf8(u8"Wert zu groß: die Zahl passt nicht in das Feld ") + f.name,
              d.name());
        return;
    }
    if (!d.beginChange("PUT")) return;
    std::memcpy(d.rec.data() + f.offset, buf, f.length);
}

}  // namespace

void Table::putNum(int pos, double n) {
    KORVAN_ASSERT_STATE_OF(*d);
    putNumber(*d, pos, n, n);
}

void Table::putDecimal(int pos, const Decimal& n) {
    KORVAN_ASSERT_STATE_OF(*d);
    putNumber(*d, pos, n, n.toDouble());
}

void Table::putText(int pos, std::string_view text) {
    KORVAN_ASSERT_STATE_OF(*d);
    if (!d->checkPos(pos, "PUT")) return;
    const FieldInfo& f = d->fieldList[size_t(pos - 1)];
    if (f.type != 'C') {
        d->put(pos, Value(text));
        return;
    }
    putRaw(pos, text);
}

void Table::putRaw(int pos, std::string_view bytes) {
    KORVAN_ASSERT_STATE_OF(*d);
    if (!d->checkPos(pos, "PUT")) return;
    const FieldInfo& f = d->fieldList[size_t(pos - 1)];
    if (!d->beginChange("PUT")) return;
    size_t n = std::min<size_t>(bytes.size(), f.length);
    char* out = d->rec.data() + f.offset;
    std::memcpy(out, bytes.data(), n);
    std::memset(out + n, ' ', f.length - n);
}

// ==================================================================== filter

void Table::setFilter(std::function<bool()> predicate, std::string text) {
    KORVAN_ASSERT_STATE_OF(*d);
    d->filter = std::move(predicate);
    d->filterText = d->filter ? std::move(text) : std::string();
}
void Table::clearFilter() {
    KORVAN_ASSERT_STATE_OF(*d);
    d->filter = nullptr;
    d->filterText.clear();
}
const std::string& Table::filterText() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->filterText;
}
bool Table::hasFilter() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return bool(d->filter);
}

uint32_t Table::count() {
    KORVAN_ASSERT_STATE_OF(*d);
    d->flushRecord();
    uint32_t saved = d->recno;
    bool savedBof = d->atBof;
    uint32_t n = 0;
    Order* o = d->ctl();
    if (!o || o->holdsEveryRecord()) {
        // The controlling order shows every record once: the records the filter lets through are
        // the same in record order, which reads the file front to back instead of jumping about,
        // and without a filter they are all of them.
        d->refreshCount();
        if (!d->filter) {
            n = d->count;
        } else {
            for (uint32_t r = 1; r <= d->count; ++r) {
                if (!d->load(r) || d->atEof) break;
                if (d->passes()) ++n;
            }
        }
    } else {
        for (d->goTop(); !d->atEof; d->skip(1)) ++n;
    }
    d->load(saved);
    d->atBof = savedBof;
    return n;
}

// ==================================================================== orders

void Table::clearOrders() {
    KORVAN_ASSERT_STATE_OF(*d);
    d->flushRecord();
    // The records reach the file before the orders go: a closed order file agrees with them.
    d->records.flush();
    for (auto& o : d->orders) {
        if (d->bulk) o->endBatch();
        o->flush();
    }
    d->orders.clear();
    d->orderFiles.clear();
    d->controlling = 0;
    KORVAN_ASSERT_STATE_OF(*d);
}
int Table::addOrder(OrderPtr order) {
    KORVAN_ASSERT_STATE_OF(*d);
    d->flushRecord();
    if (d->writing) order->beginWriting();
    if (d->bulk) order->beginBatch();
    auto* ntx = dynamic_cast<NtxOrder*>(order.get());
    d->orderFiles.push_back(ntx ? &ntx->file() : nullptr);
    d->orders.push_back(std::move(order));
    // As with the runtime's order lists: the first order attached to an empty list controls.
    if (d->orders.size() == 1) d->controlling = 1;
    KORVAN_ASSERT_STATE_OF(*d);
    return int(d->orders.size());
}
int Table::orderCount() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return int(d->orders.size());
}
Order* Table::order(int n) const {
    KORVAN_ASSERT_STATE_OF(*d);
    return n >= 1 && n <= orderCount() ? d->orders[size_t(n - 1)].get() : nullptr;
}
int Table::orderNumber(std::string_view fileName) const {
    KORVAN_ASSERT_STATE_OF(*d);
    for (size_t i = 0; i < d->orders.size(); ++i)
        if (sameName(d->orders[i]->fileName(), fileName)) return int(i) + 1;
    return 0;
}
int Table::setOrder(int n) {
    KORVAN_ASSERT_STATE_OF(*d);
    int prev = d->controlling;
    d->flushRecord();
    if (n >= 0 && n <= orderCount()) {
        d->controlling = n;
    } else {
        raise(gen::NoOrder, 1201, "ORDLISTFOCUS", "Index nicht gefunden: " + std::to_string(n), d->name());
    }
    return prev;
}
int Table::setOrder(std::string_view fileName) {
    KORVAN_ASSERT_STATE_OF(*d);
    int n = orderNumber(fileName);
    if (n == 0) {
        raise(gen::NoOrder, 1201, "ORDLISTFOCUS", "Index nicht gefunden: " + std::string(fileName), d->name());
        return d->controlling;
    }
    return setOrder(n);
}
int Table::currentOrder() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->controlling;
}

bool Table::seek(std::string_view key) {
    KORVAN_ASSERT_STATE_OF(*d);
    d->flushRecord();
    d->atBof = false;
    Order* o = d->ctl();
    if (!o) {
        raise(gen::NoOrder, 1201, "DBSEEK", "Suche ohne Index: die Datei steht in der Folge der Satznummern",
              d->name());
        d->wasFound = false;
        return false;
    }
    if (d->isShared) o->lockForRead();
    uint32_t r = o->seek(key);
    if (d->isShared) o->unlock();
    d->load(r);
    d->wasFound = r != 0 && !d->atEof;
    // A record the filter hides is not a hit: the next visible record is, when its key still starts
    // with the key sought; otherwise the seek misses and goes to the end.
    if (d->wasFound && !d->passes()) {
        d->settleForward();
        if (!d->atEof) {
            std::string k = o->keyOf(d->recno, d->rec.data());
            size_t n = std::min(k.size(), key.size());
            d->wasFound = !k.empty() && k.compare(0, n, key.substr(0, n)) == 0;
            if (!d->wasFound) d->setEof();
        } else {
            d->wasFound = false;
        }
    }
    return d->wasFound;
}

uint32_t Table::keyNo() {
    KORVAN_ASSERT_STATE_OF(*d);
    d->flushRecord();
    if (d->atEof) return 0;
    Order* o = d->ctl();
    if (!o) return d->recno;
    if (d->isShared) o->lockForRead();
    uint32_t r = o->keyNo(d->recno, d->rec.data());
    if (d->isShared) o->unlock();
    return r;
}

uint32_t Table::keyCount() {
    KORVAN_ASSERT_STATE_OF(*d);
    d->flushRecord();
    Order* o = d->ctl();
    if (!o) return recCount();
    if (d->isShared) o->lockForRead();
    uint32_t r = o->keyCount();
    if (d->isShared) o->unlock();
    return r;
}

uint32_t Table::filteredKeyNo() {
    KORVAN_ASSERT_STATE_OF(*d);
    d->flushRecord();
    if (!d->filter) return keyNo();
    if (d->atEof || !d->passes()) return 0;
    Impl::PositionGuard back(*d);
    bool reached = false;
    uint32_t n = d->countVisible(d->recno, reached);
    return reached ? n : 0;
}

uint32_t Table::filteredKeyCount() {
    KORVAN_ASSERT_STATE_OF(*d);
    d->flushRecord();
    if (!d->filter) return keyCount();
    Impl::PositionGuard back(*d);
    bool reached = false;
    return d->countVisible(0, reached);
}

bool Table::wildSeek(std::string_view pattern, bool continuing) {
    KORVAN_ASSERT_STATE_OF(*d);
    d->flushRecord();
    d->atBof = false;
    auto* o = dynamic_cast<NtxOrder*>(d->ctl());
    if (!o) {
        raise(gen::NoOrder, 1201, "ORDWILDSEEK",
              "Suche mit Platzhaltern ohne Index: es ist keine Indexdatei eingestellt", d->name());
        d->wasFound = false;
        return false;
    }
    uint32_t r = continuing && !d->atEof ? o->wildSeek(pattern, d->recno, d->rec.data()) : o->wildSeek(pattern);
    // Matches the filter hides are passed over: the search goes on after each of them.
    while (r != 0) {
        d->load(r);
        if (d->atEof) break;
        if (d->passes()) {
            d->wasFound = true;
            return true;
        }
        r = o->wildSeek(pattern, d->recno, d->rec.data());
    }
    d->setEof();
    d->wasFound = false;
    return false;
}

void Table::orderKeyAdd() {
    KORVAN_ASSERT_STATE_OF(*d);
    d->flushRecord();
    Order* o = d->ctl();
    if (!o || d->atEof) {
        raise(gen::NoOrder, 1201, "ORDKEYADD", "Index nicht gefunden: kein Index eingestellt oder kein aktueller Satz",
              d->name());
        return;
    }
    d->orderLockWrite(o);
    o->addKey(d->recno, d->rec.data());
    d->orderUnlock(o);
}

void Table::orderKeyRemove() {
    KORVAN_ASSERT_STATE_OF(*d);
    d->flushRecord();
    Order* o = d->ctl();
    if (!o || d->atEof) {
        raise(gen::NoOrder, 1201, "ORDKEYDEL", "Index nicht gefunden: kein Index eingestellt oder kein aktueller Satz",
              d->name());
        return;
    }
    d->orderLockWrite(o);
    o->removeKey(d->recno, d->rec.data());
    d->orderUnlock(o);
}

// ==================================================================== passes

uint32_t Table::changeRecords(const std::function<bool(uint32_t, char*)>& change, bool toDiskAlong) {
    KORVAN_ASSERT_STATE_OF(*d);
    Impl& t = *d;
    if (t.isShared || t.filter) {
        raise(gen::Shared, 1023, "CHANGE",
              narrowUtf8(u8"Exklusiver Zugriff verlangt: die Datei muss exklusiv und ohne Filter geöffnet sein"),
              t.name());
        return 0;
    }
    if (t.isReadOnly) {
        raise(gen::ReadOnly, 1025, "CHANGE", readOnlyText(), t.name());
        return 0;
    }
    if (!t.flushRecord()) return 0;
    const uint32_t total = t.count;
    const uint32_t block = uint32_t(std::max<size_t>(1, (size_t(1) << 20) / t.recLen));
    std::vector<char> now(size_t(block) * t.recLen), before;
    std::vector<uint32_t> changed;
    uint32_t passed = 0;
    for (uint32_t first = 1; first <= total;) {
        const uint32_t want = std::min(block, total - first + 1);
        const long got = t.records.readRun(first, want, now.data());
        if (got < 0) break;
        if (uint32_t(got) < want) {
            t.load(first + uint32_t(got));  // raises why the file ends before its count
            break;
        }
        // The records as the file holds them: for the orders, and for the journal of the write.
        before.assign(now.begin(), now.begin() + ptrdiff_t(size_t(want) * t.recLen));
        changed.clear();
        for (uint32_t i = 0; i < want; ++i)
            if (change(first + i, now.data() + size_t(i) * t.recLen)) changed.push_back(i);
        passed += want;
        if (!changed.empty()) {
            t.unsynced = true;
            auto imageOf = [&](const std::vector<char>& v, uint32_t i) { return v.data() + size_t(i) * t.recLen; };
            if (!t.writing)
                for (uint32_t i : changed)
                    for (auto& o : t.orders) o->beforeChange(first + i, imageOf(before, i), imageOf(now, i));
            if (!t.records.writeRun(first, want, now.data(), before.data())) break;
            // A hint: the block goes to the disk while the next ones are changed; the commit's
            // sync still waits for all of them.
            if (toDiskAlong)
                ::sync_file_range(t.fd, t.records.offsetOf(first), off_t(size_t(want) * t.recLen),
                                  SYNC_FILE_RANGE_WRITE);
            t.changed = true;
            for (uint32_t i : changed)
                for (auto& o : t.orders) o->recordChanged(first + i, imageOf(before, i), imageOf(now, i));
        }
        first += want;
    }
    t.setEof();
    t.atBof = false;
    KORVAN_ASSERT_STATE_OF(*d);
    return passed;
}

// ==================================================================== locks

bool Table::lockRecord() {
    KORVAN_ASSERT_STATE_OF(*d);
    if (d->atEof || !d->lockRecord(d->recno)) return false;
    d->rereadLocked();
    return true;
}
bool Table::lockRecord(uint32_t recno) {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->lockRecord(recno);
}
bool Table::lockFile() {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->lockFile();
}
void Table::unlockRecord(uint32_t recno) {
    KORVAN_ASSERT_STATE_OF(*d);
    if (recno == d->recno) d->flushRecord();
    d->locks.unlockRecord(recno);
}
void Table::unlockAll() {
    KORVAN_ASSERT_STATE_OF(*d);
    d->unlockAll();
    KORVAN_ASSERT_STATE_OF(*d);
}
bool Table::recordLocked(uint32_t recno) const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->locks.holds(recno);
}
bool Table::fileLocked() const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->locks.fileLocked();
}

// ==================================================================== runs of writes

void Table::beginBulkWrite() {
    KORVAN_ASSERT_STATE_OF(*d);
    d->beginBulk();
    KORVAN_ASSERT_STATE_OF(*d);
}
void Table::endBulkWrite() {
    KORVAN_ASSERT_STATE_OF(*d);
    d->endBulk();
    KORVAN_ASSERT_STATE_OF(*d);
}

BulkWrite::~BulkWrite() {
    try {
        table_.endBulkWrite();
    } catch (const BreakException&) {
        // A handler broke out of a write error: it was reported; the table ends the run at close.
    }
}

void BulkWrite::renew() {
    table_.endBulkWrite();
    table_.beginBulkWrite();
}

// ==================================================================== recovery

namespace {
std::string orderKey(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return upperName((ec ? p : a).lexically_normal().string());
}
}  // namespace

bool Table::ordersSuspect(const fs::path& orderFile) const {
    KORVAN_ASSERT_STATE_OF(*d);
    return d->countRepaired && d->rebuiltOrders.count(orderKey(orderFile)) == 0;
}
void Table::noteOrderRebuilt(const fs::path& orderFile) {
    KORVAN_ASSERT_STATE_OF(*d);
    d->rebuiltOrders.insert(orderKey(orderFile));
}

bool Table::acquireSole() {
    KORVAN_ASSERT_STATE_OF(*d);
    if (!d->isShared || d->sole) return true;
    if (d->isReadOnly) return false;
    d->flushRecord();
    // Our own read lock on the open byte becomes a write lock only when no other open holds it.
    if (!lockRange(d->fd, kOpenLockByte, 1, true, false)) return false;
    if (d->memoFile.fd() >= 0 && !lockRange(d->memoFile.fd(), kOpenLockByte, 1, true, false)) {
        lockRange(d->fd, kOpenLockByte, 1, false, false);
        return false;
    }
    d->sole = true;
    KORVAN_ASSERT_STATE_OF(*d);
    return true;
}

void Table::releaseSole() {
    KORVAN_ASSERT_STATE_OF(*d);
    if (!d->isShared || !d->sole) return;
    lockRange(d->fd, kOpenLockByte, 1, false, false);
    if (d->memoFile.fd() >= 0) lockRange(d->memoFile.fd(), kOpenLockByte, 1, false, false);
    d->sole = false;
    KORVAN_ASSERT_STATE_OF(*d);
}

void Table::repairCount() {
    KORVAN_ASSERT_STATE_OF(*d);
    if (d->isShared && !d->sole) return;
    d->flushRecord();
    std::optional<ErrorRecord> failure;
    const bool repaired = d->repairCount(failure);
    if (failure) raiseError(std::move(*failure));
    if (repaired) d->load(d->recno <= d->count ? d->recno : 0);
}

// ==================================================================== copying

namespace {

// The header of a copy: the source's own field layout, field for field (type, length, decimals), so
// that every field lands where it stood and a backup can take the original's place. A table written
// by another program may have fields of unusual lengths (a date of 6 bytes, a memo of 6): they are
// kept as they are. Refused (false, after a German message naming the file and the field, before
// anything is written): fields whose contents live outside the record in a form the program cannot
// carry over (binary, general and picture fields of the memo file) and memo fields too short to hold
// a block number.
bool copyHeader(const fs::path& source, const std::vector<FieldInfo>& fields, size_t recLen, bool memo,
                std::string& out) {
    auto refuse = [&](const FieldInfo& f, const std::string& why) {
        raise(gen::Create, 1004, "COPYTO",
              "Die Tabelle " + source.filename().string() + " wird nicht kopiert: das Feld " + f.name + " (Typ " +
                  std::string(1, f.type) + ", " + std::to_string(f.length) + " Bytes) " + why,
              source.string());
        return false;
    };
    std::string desc;
    for (const FieldInfo& f : fields) {
        if (f.type == 'B' || f.type == 'G' || f.type == 'P')
            return refuse(f,
                          "hat seinen Inhalt in der Memodatei in einer Form, die das Programm nicht "
                          "mitkopieren kann.");
        if (f.type == 'M' && f.length == 0) return refuse(f, "kann keine Blocknummer der Memodatei aufnehmen.");
        appendDescriptor(desc, f.name, f.type, f.length, f.decimals);
    }
    out = headerOf(desc, recLen, memo);
    out.push_back(0x1A);
    return true;
}

// The copy's files under a temporary name beside the target; removed again unless they take the
// target's place.
struct CopyFiles {
    fs::path table;
    fs::path memo;

    explicit CopyFiles(const fs::path& target) : table(tableCopyName(target)), memo(MemoFile::pathFor(table)) {}

    void remove() const {
        std::error_code ec;
        fs::remove(table, ec);
        fs::remove(memo, ec);
    }

    // The empty copy's files (header, and an empty memo file when there are memo fields); false
    // (the files removed, the failure raised) when they cannot be written.
    bool create(const std::string& head, bool withMemo) const {
        if ((!withMemo || writeReplacing(memo, MemoFile::emptyFile(), "COPYTO")) &&
            writeReplacing(table, head, "COPYTO"))
            return true;
        remove();
        return false;
    }

    // The finished copy takes the target's place, the memo file first. False (the files removed,
    // the failure raised) when a rename fails.
    bool replace(const fs::path& target, bool withMemo) const {
        // The copy's data is on the disk already (finishCopy); its folder is the caller's to flush.
        constexpr ReplaceRules asMade{.flush = ReplaceRules::Flush::None, .keepMode = false};
        Status s = Status::okay();
        if (withMemo) s = replaceFile(memo, MemoFile::pathFor(target), asMade);
        if (s) s = replaceFile(table, target, asMade);
        if (s) return true;
        const int e = s.failure && s.failure->osCode ? s.failure->osCode : EIO;
        remove();
        raise(gen::Create, 1004, "COPYTO", "Fehler beim Anlegen: " + errnoText(e), target.string(), e);
        return false;
    }
};

// The copy has the source's layout: as many fields and the same record length.
bool sameLayout(const Table::Impl& from, const Table::Impl& to) {
    return to.fieldList.size() == from.fieldList.size() && to.recLen == from.recLen;
}

// The current record of `from` appended to `to`, field by field, each from its place in the
// source to its place in the copy; memo texts are written anew into the copy's memo file. `image`
// is the copy's record buffer, kept from one record to the next.
bool copyRecord(Table::Impl& from, Table::Impl& to, std::string& image) {
    image[0] = from.rec[0];
    for (size_t i = 0; i < to.fieldList.size(); ++i) {
        const FieldInfo& src = from.fieldList[i];
        const FieldInfo& f = to.fieldList[i];
        char* dst = image.data() + f.offset;
        if (f.type != 'M') {
            std::memcpy(dst, from.rec.data() + src.offset, std::min(f.length, src.length));
            continue;
        }
        std::string ptr = to.writeMemo(from.readMemo(from.rawOf(src)), f.length);
        if (ptr.size() != f.length) return false;
        std::memcpy(dst, ptr.data(), f.length);
    }
    return to.appendImage(image);
}

// The records within the scope of the options, from `from` into `to`; `copied` counts them.
// False when a record could not be written.
bool copyRecords(Table::Impl& from, Table::Impl& to, const CopyOptions& options, uint32_t& copied) {
    std::string image(to.recLen, ' ');
    if (!options.fromCurrent) from.goTop();
    for (; !from.atEof; from.skip(1)) {
        if (options.whileCondition && !options.whileCondition()) break;
        if (options.forCondition && !options.forCondition()) continue;
        if (!copyRecord(from, to, image)) return false;
        ++copied;
        if (options.advance) options.advance(from.recno);
    }
    return true;
}

// Whether every record goes into the copy as the file holds it: all of them, in record order, no
// memo texts to write anew, and fields that fill the record (the copy of a record with bytes no
// field covers has blanks there).
bool copiesAsBlocks(const Table::Impl& from, const CopyOptions& options) {
    if (options.fromCurrent || options.whileCondition || options.forCondition || from.filter || from.memo) return false;
    size_t covered = 1;
    for (const FieldInfo& f : from.fieldList) {
        if (f.type == 'M') return false;
        covered += f.length;
    }
    return covered == from.recLen;
}

// The records of `from` appended to the new copy `to` in large blocks, as the file holds them;
// the source stands at its end afterwards, as after the copy record by record. Writeback of the
// copy begins block by block, so that its final sync has little left to wait for. False when a
// record could not be read (the error was raised) or written.
bool copyBlocks(Table::Impl& from, Table::Impl& to, const CopyOptions& options, uint32_t& copied) {
    from.refreshCount();
    const uint32_t total = from.count;
    const uint32_t block = uint32_t(std::max<size_t>(1, (size_t(1) << 20) / from.recLen));
    std::vector<char> buf(size_t(block) * from.recLen);
    for (uint32_t first = 1; first <= total;) {
        const uint32_t want = std::min(block, total - first + 1);
        const long got = from.records.readRun(first, want, buf.data());
        if (got < 0) return false;
        if (uint32_t(got) < want) {
            // The file ends before the count: the read of that record raises what is wrong.
            from.load(first + uint32_t(got));
            return false;
        }
        const off_t at = to.records.offsetOf(to.count + 1);
        const size_t bytes = size_t(want) * to.recLen;
        to.ensureWriting();
        if (!writeAt(to.fd, buf.data(), bytes, at)) {
            const int e = errno;
            raise(gen::Write, 1011, "COPYTO", "Schreibfehler: " + errnoText(e), to.name(), e);
            return false;
        }
        ::sync_file_range(to.fd, at, off_t(bytes), SYNC_FILE_RANGE_WRITE);  // a hint: the final sync still waits
        to.count += want;
        to.changed = true;
        copied += want;
        if (options.advance)
            for (uint32_t i = 0; i < want; ++i) options.advance(first + i);
        first += want;
    }
    from.load(from.count + 1);
    from.atBof = false;
    return true;
}

// Everything the copy holds written and on the disk.
bool finishCopy(Table::Impl& to) {
    return to.flushAll() && syncFile(to.fd) && (to.memoFile.fd() < 0 || syncFile(to.memoFile.fd()));
}

}  // namespace

uint32_t Table::copyTo(const fs::path& targetIn, const CopyOptions& options) {
    KORVAN_ASSERT_STATE_OF(*d);
    const fs::path target = withDefaultExtension(targetIn);
    d->flushRecord();
    std::string head;
    if (!copyHeader(d->path, d->fieldList, d->recLen, d->memo, head)) return 0;
    // The copy is made under a temporary name and replaces the target only when it is complete.
    const CopyFiles files(target);
    // The copy opened as a private table (a kill leaves a temporary nobody uses: no journal); null
    // (the files removed, the failure raised) when it cannot be made.
    std::unique_ptr<Table> out;
    if (files.create(head, d->memo)) {
        bool refused = false;
        out = Table::open(files.table, Share::Private, false, "", refused);
        if (!out) files.remove();
    }
    if (!out) return 0;
    auto abandon = [&] {
        out.reset();
        files.remove();
    };
    if (!sameLayout(*d, *out->d)) {
        abandon();
        raise(gen::Create, 1004, "COPYTO", "Fehler beim Anlegen: die Kopie hat einen anderen Aufbau als die Datei",
              target.string());
        return 0;
    }
    uint32_t copied = 0;
    try {
        const bool written = copiesAsBlocks(*d, options) ? copyBlocks(*d, *out->d, options, copied)
                                                         : copyRecords(*d, *out->d, options, copied);
        if (!written || !finishCopy(*out->d)) {
            abandon();
            raise(gen::Write, 1011, "COPYTO", "Schreibfehler: die Kopie konnte nicht fertiggestellt werden",
                  target.string());
            return 0;
        }
    } catch (...) {
        // Whatever broke off the copy (a handler breaking out of an error, a condition of the
        // caller's throwing) goes on as it is; the half-made copy goes first.
        abandon();
        throw;
    }
    out.reset();
    return files.replace(target, d->memo) ? copied : 0;
}

namespace {
std::string_view rawOf(const FieldInfo& f, const char* image) { return {image + f.offset, f.length}; }
}  // namespace

uint32_t Table::appendFrom(Table& source) {
    KORVAN_ASSERT_STATE_OF(*d);
    d->flushRecord();
    source.d->flushRecord();
    Impl& s = *source.d;
    // Field pairs matched by name: same type and size copy bytes, others go through their values.
    struct Pair {
        int to, from;
        bool bytes;
    };
    std::vector<Pair> pairs;
    for (size_t i = 0; i < d->fieldList.size(); ++i) {
        const FieldInfo& f = d->fieldList[i];
        int p = s.posOf(f.name);
        if (!p) continue;
        const FieldInfo& g = s.fieldList[size_t(p - 1)];
        bool sameKind = (f.type == g.type) || ((f.type == 'N' || f.type == 'F') && (g.type == 'N' || g.type == 'F'));
        if (!sameKind) continue;
        bool bytes = f.type != 'M' && f.type == g.type && f.length == g.length && f.decimals == g.decimals;
        pairs.push_back({int(i) + 1, p, bytes});
    }
    s.refreshCount();
    uint32_t total = s.count;
    uint32_t appended = 0;
    std::string src(s.recLen, ' ');
    std::string image(d->recLen, ' ');
    for (uint32_t n = 1; n <= total; ++n) {
        if (!s.records.read(n, src.data(), s.count)) break;
        image.assign(d->recLen, ' ');
        image[0] = src[0] == '*' ? '*' : ' ';
        for (const Pair& p : pairs) {
            const FieldInfo& f = d->fieldList[size_t(p.to - 1)];
            const FieldInfo& g = s.fieldList[size_t(p.from - 1)];
            if (p.bytes) {
                std::memcpy(image.data() + f.offset, src.data() + g.offset, f.length);
                continue;
            }
            if (f.type == 'M') {
                std::string text = s.readMemo(rawOf(g, src.data()));
                std::string ptr = d->writeMemo(text, f.length);
                if (ptr.size() == f.length) std::memcpy(image.data() + f.offset, ptr.data(), f.length);
                continue;
            }
            // A number into a number field of another size: from all the digits of its text.
            if ((f.type == 'N' || f.type == 'F') &&
                formatDecimalText(rawOf(g, src.data()), f.length, f.decimals, image.data() + f.offset))
                continue;
            // Else through the value, so numbers are formatted for the new field.
            std::swap(s.rec, src);
            Value v = s.decode(g);
            std::swap(s.rec, src);
            if (!d->encode(f, v, image.data() + f.offset)) std::memset(image.data() + f.offset, ' ', f.length);
        }
        if (!d->appendImage(image)) break;
        ++appended;
    }
    d->flushRecord();
    return appended;
}

uint32_t Table::appendRecords(const char* images, uint32_t n) {
    KORVAN_ASSERT_STATE_OF(*d);
    uint32_t appended = 0;
    for (; appended < n; ++appended)
        if (!d->appendImage(std::string_view(images + size_t(appended) * d->recLen, d->recLen))) break;
    // The last record is written as well, so that a failed write is raised here.
    if (!d->flushRecord() && appended > 0) --appended;
    KORVAN_ASSERT_STATE_OF(*d);
    return appended;
}

uint32_t Table::appendFrom(const fs::path& source) {
    KORVAN_ASSERT_STATE_OF(*d);
    bool refused = false;
    auto src = open(source, Share::Shared, true, "", refused);
    if (!src) {
        if (refused) raise(gen::Open, 1001, "APPENDFROM", inUseText(), withDefaultExtension(source).string(), 32);
        return 0;
    }
    return appendFrom(*src);
}

// ==================================================================== files

Date fileDate(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return Date{};
    std::tm tm{};
    std::time_t t = st.st_mtime;
    ::localtime_r(&t, &tm);
    return makeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace korvan::db
