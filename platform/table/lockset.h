#pragma once
// The byte-range locks one open table holds on its file (the scheme other stations use as well):
// the header lock (appends, header and memo-header writes), single record locks and the file lock.
// All lie beyond the data (io::kLockBase), so readers are never blocked. An exclusive table needs
// none of them: it holds every record, and the calls succeed without touching the file.

#include <sys/types.h>

#include <cstdint>
#include <set>

namespace korvan::db {

class LockSet {
public:
    void attach(int fd, bool shared, bool readOnly) {
        fd_ = fd;
        shared_ = shared;
        readOnly_ = readOnly;
    }

    // The header lock, waited for; callers take it on shared tables only. Calls nest: the lock
    // goes with the last unlockHeader.
    bool lockHeader();
    void unlockHeader();

    // Locks record n (a read lock on a read-only table); true when held already.
    bool lockRecord(uint32_t n);
    // Locks every record byte. The caller has written its current record first.
    bool lockFile();
    // Gives back the file lock just taken; the record locks held before it stay held throughout.
    void giveBackFile();
    void unlockRecord(uint32_t n);
    void unlockAll();
    // After a shared append: the single record locks go, the new record n is locked instead
    // (nothing changes under the file lock).
    void keepOnly(uint32_t n);

    // Whether record n may be changed: always on an exclusive table.
    bool holds(uint32_t n) const { return !shared_ || fileLock_ || records_.count(n) > 0; }
    bool fileLocked() const { return !shared_ || fileLock_; }

private:
    int fd_ = -1;
    bool shared_ = true;
    bool readOnly_ = false;
    std::set<uint32_t> records_;
    std::set<uint32_t> beforeFile_;  // the record locks held when the file lock was taken
    bool fileLock_ = false;
    int headerDepth_ = 0;
};

}  // namespace korvan::db
