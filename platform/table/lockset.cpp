#include "platform/table/lockset.h"

#include "platform/table/dbfio.h"

namespace korvan::db {

using namespace io;

bool LockSet::lockHeader() {
    if (headerDepth_ > 0) {
        ++headerDepth_;
        return true;
    }
    if (!lockRange(fd_, kLockBase, 1, true, true)) return false;
    headerDepth_ = 1;
    return true;
}

void LockSet::unlockHeader() {
    if (headerDepth_ == 0 || --headerDepth_ > 0) return;
    unlockRange(fd_, kLockBase, 1);
}

bool LockSet::lockRecord(uint32_t n) {
    if (!shared_ || fileLock_) return true;
    if (records_.count(n)) return true;
    if (!lockRange(fd_, kLockBase + off_t(n), 1, !readOnly_, false)) return false;
    records_.insert(n);
    return true;
}

bool LockSet::lockFile() {
    if (!shared_ || fileLock_) return true;
    if (!lockRange(fd_, kLockBase + 1, kFileLockLength, !readOnly_, false)) return false;
    // The file lock covers every record byte, so single record locks are no longer needed. The
    // bytes they held have merged into the file lock's range: unlocking them now would open
    // holes in it through which another station could lock those records.
    beforeFile_ = std::move(records_);
    records_.clear();
    fileLock_ = true;
    return true;
}

void LockSet::giveBackFile() {
    if (!shared_ || !fileLock_) return;
    // Only the bytes between the record locks held before go, so those records stay locked.
    off_t from = kLockBase + 1;
    for (uint32_t r : beforeFile_) {
        const off_t at = kLockBase + off_t(r);
        if (at > from) unlockRange(fd_, from, at - from);
        from = at + 1;
    }
    const off_t end = kLockBase + 1 + kFileLockLength;
    if (end > from) unlockRange(fd_, from, end - from);
    records_ = std::move(beforeFile_);
    beforeFile_.clear();
    fileLock_ = false;
}

void LockSet::unlockRecord(uint32_t n) {
    beforeFile_.erase(n);
    if (records_.erase(n)) unlockRange(fd_, kLockBase + off_t(n), 1);
}

void LockSet::unlockAll() {
    if (!shared_) return;
    for (uint32_t r : records_) unlockRange(fd_, kLockBase + r, 1);
    records_.clear();
    beforeFile_.clear();
    if (fileLock_) unlockRange(fd_, kLockBase + 1, kFileLockLength);
    fileLock_ = false;
}

void LockSet::keepOnly(uint32_t n) {
    if (fileLock_) return;
    for (uint32_t r : records_) unlockRange(fd_, kLockBase + r, 1);
    records_.clear();
    if (lockRange(fd_, kLockBase + n, 1, true, false)) records_.insert(n);
}

}  // namespace korvan::db
