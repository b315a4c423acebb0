#include "platform/table/recordwindow.h"

#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/codepage.h"
#include "platform/table/dbfio.h"

namespace korvan::db {

using namespace io;

namespace {

constexpr size_t kWindowBytes = 256 * 1024;  // sequential read / write window of an exclusive table

// Whether a file lies on a local disk file system. Only such files are mapped: a read error in a
// mapped file (a network share gone away) would end the program instead of being reported.
bool onLocalDisk(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case 0x2FC12FC1UL:  // ZFS
        return true;
    default: return false;
    }
}

}  // namespace

void RecordWindow::attach(int fd, uint16_t headerLen, uint16_t recLen, RecordJournal::Use use, bool readOnly,
                          std::string fileName, RecordJournal::HoldsRecord holds) {
    fd_ = fd;
    headerLen_ = headerLen;
    recLen_ = recLen;
    shared_ = use == RecordJournal::Use::Shared;
    name_ = std::move(fileName);
    journal_.attach(fd, std::filesystem::path(name_), headerLen, recLen, use, readOnly, std::move(holds));
    if (!shared_) {
        cap_ = uint32_t(std::max<size_t>(1, kWindowBytes / recLen_));
        window_.resize(size_t(cap_) * recLen_);
        mapRefused_ = !onLocalDisk(fd_);
    }
}

uint32_t RecordWindow::countFromFile(uint32_t fallback) const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fallback;
    if (st.st_size <= off_t(headerLen_)) return 0;
    return uint32_t((st.st_size - off_t(headerLen_)) / off_t(recLen_));
}

bool RecordWindow::flush() {
    if (dirtyFrom_ == dirtyTo_) return true;
    size_t off = size_t(dirtyFrom_ - first_) * recLen_;
    size_t len = size_t(dirtyTo_ - dirtyFrom_) * recLen_;
    noteWrite(dirtyFrom_);
    bool ok = journal_.write(window_.data() + off, len, offsetOf(dirtyFrom_));
    int e = errno;
    dirtyFrom_ = dirtyTo_ = 0;
    if (!ok) {
        raise(gen::Write, 1011, "WRITE", "Schreibfehler: " + errnoText(e), name_, e);
        return false;
    }
    return true;
}

bool RecordWindow::load(uint32_t first, uint32_t n) {
    if (!flush()) return false;
    first_ = first;
    count_ = 0;
    const long got = readFile(first, n, window_.data());
    if (got != long(n)) {
        int e = got < 0 ? errno : 0;
        raise(gen::Read, 1010, "READ",
              got < 0 ? "Lesefehler: " + errnoText(e)
                      : narrowUtf8(u8"Datei beschädigt: die Datei endet mitten im Satz ") +
                            std::to_string(first + uint32_t(got)),
              name_, e);
        return false;
    }
    count_ = n;
    return true;
}

void RecordWindow::unmap() {
    if (mapped_) ::munmap(const_cast<char*>(mapped_), mappedLen_);
    mapped_ = nullptr;
    mappedLen_ = 0;
}

void RecordWindow::discard() {
    dirtyFrom_ = dirtyTo_ = 0;
    count_ = 0;
    jumped_ = inRow_ = 0;
    unmap();
}

// Record n of an exclusive table from the mapping, mapping the file anew when it has grown
// beyond the mapped part. False when the mapping cannot serve it (the caller reads instead).
bool RecordWindow::readMapped(uint32_t n, char* dst) {
    size_t end = size_t(offsetOf(n)) + recLen_;
    if (end > mappedLen_) {
        if (mapRefused_) return false;
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || size_t(st.st_size) < end) return false;
        unmap();
        void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd_, 0);
        if (p == MAP_FAILED) {
            mapRefused_ = true;
            return false;
        }
        mapped_ = static_cast<const char*>(p);
        mappedLen_ = size_t(st.st_size);
    }
    journal_.read(n, 1, dst, [this](uint32_t a, uint32_t, char* d) {
        std::memcpy(d, mapped_ + offsetOf(a), recLen_);
        return 1L;
    });
    return true;
}

bool RecordWindow::readPast(uint32_t n, char* dst, uint32_t count) {
    if (!shared_) {
        uint32_t first, len;
        if (count_ && n == first_ + count_) {  // reading on: a large window ahead
            first = n;
            len = std::min(cap_, count - n + 1);
        } else if (count_ && n + 1 == first_) {  // reading back: a large window behind
            first = n >= cap_ ? n - cap_ + 1 : 1;
            len = n - first + 1;
        } else if (jumped_ && n == jumped_ + 1 && inRow_ >= 2) {
            // The third record in a row read past the window (the first records after the open, a
            // walk that stays elsewhere): the window moves here and reads ahead. A pair of records
            // a key order visits on the way leaves the window where it is.
            first = n;
            len = std::min(cap_, count - n + 1);
        } else {
            // A jump (key order, a seek, goTo): the one record, the window stays where it is.
            if (n != jumped_) {  // the same record again (a step back to it) keeps the row
                inRow_ = jumped_ && n == jumped_ + 1 ? inRow_ + 1 : 1;
                jumped_ = n;
            }
            if (readMapped(n, dst)) return true;
            return readExact(n, dst);
        }
        jumped_ = inRow_ = 0;
        if (!load(first, len)) return false;
        std::memcpy(dst, window_.data() + size_t(n - first_) * recLen_, recLen_);
        return true;
    }
    return readExact(n, dst);
}

// The error a read of record n ends in that gave got bytes (errno e when it failed).
ErrorRecord RecordWindow::readFailure(uint32_t n, long got, int e) const {
    return errorRecord(gen::Read, 1010, "READ",
                       got < 0 ? "Lesefehler: " + errnoText(e)
                               : narrowUtf8(u8"Datei beschädigt: die Datei endet mitten im Satz ") + std::to_string(n),
                       name_, e);
}

bool RecordWindow::readExact(uint32_t n, char* dst) {
    const long got = readFile(n, 1, dst);
    if (got == 1) return true;
    raiseError(readFailure(n, got, got < 0 ? errno : 0));
    return false;
}

std::optional<ErrorRecord> RecordWindow::readAlone(uint32_t n, char* dst) {
    if (!shared_ && readMapped(n, dst)) return std::nullopt;
    const long got = readFile(n, 1, dst);
    if (got == 1) return std::nullopt;
    return readFailure(n, got, got < 0 ? errno : 0);
}

std::function<long(uint32_t, uint32_t, char*)> RecordWindow::fileReader() {
    journal_.prepareReads();
    return [this](uint32_t first, uint32_t n, char* dst) {
        if (first == 0 || n == 0) return 0L;
        return readFile(first, n, dst, false);
    };
}

long RecordWindow::readRun(uint32_t first, uint32_t n, char* dst) {
    if (!flush()) return -1;
    const long got = readFile(first, n, dst);
    if (got < 0) {
        const int e = errno;
        raise(gen::Read, 1010, "READ", "Lesefehler: " + errnoText(e), name_, e);
        return -1;
    }
    return got;
}

bool RecordWindow::writeRun(uint32_t first, uint32_t n, const char* src, const char* held) {
    if (!flush()) return false;
    count_ = 0;
    jumped_ = inRow_ = 0;
    noteWrite(first);
    if (!journal_.write(src, size_t(n) * recLen_, offsetOf(first), held)) {
        int e = errno;
        raise(gen::Write, 1011, "WRITE", "Schreibfehler: " + errnoText(e), name_, e);
        return false;
    }
    return true;
}

bool RecordWindow::write(uint32_t n, const char* src) {
    if (!shared_) {
        if (!(n >= first_ && n < first_ + count_)) {
            if (count_ && n == first_ + count_ && count_ < cap_) {
                ++count_;  // the record right after the window joins it (appends)
            } else {
                if (!flush()) return false;
                first_ = n;
                count_ = 1;
            }
        }
        std::memcpy(window_.data() + size_t(n - first_) * recLen_, src, recLen_);
        if (dirtyFrom_ == dirtyTo_) {
            dirtyFrom_ = n;
            dirtyTo_ = n + 1;
        } else {
            dirtyFrom_ = std::min(dirtyFrom_, n);
            dirtyTo_ = std::max(dirtyTo_, n + 1);
        }
        return true;
    }
    noteWrite(n);
    if (!journal_.write(src, recLen_, offsetOf(n))) {
        int e = errno;
        raise(gen::Write, 1011, "WRITE", "Schreibfehler: " + errnoText(e), name_, e);
        return false;
    }
    return true;
}

}  // namespace korvan::db
