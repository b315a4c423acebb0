/*
 * Builds, compares and writes out the identities a step records of a file, and reads them back.
 * identify() checks the name, opens the regular file without waiting for a lease holder and hashes
 * its first 4096-byte block. Depending on WholeHash, it also hashes all the bytes through
 * WholeHasher. matches() compares a recorded identity with one seen now, while holds() reads the
 * file itself and, for records of the previous version, hashes the block at `at`. identityFields()
 * and identityFrom() write an identity as record fields and parse it back, the legacy readers
 * parse the older layouts, and sameBytes() compares two files run by run.
 */
#include "platform/core/fileidentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace korvan {

namespace fs = std::filesystem;

namespace {

// kBlock is the size of the first block that is hashed. kSmall is the largest size
// WholeHash::Small still hashes whole. kRun (16 blocks) is the size of each read for whole hashing
// and for comparing.
constexpr size_t kBlock = 4096;
constexpr uint64_t kSmall = 64 * 1024;
constexpr size_t kRun = 16 * kBlock;

// FNV-1a, 64 bits: the hash of a block (the records of the previous version hold it too).
uint64_t fnv1a(const char* data, size_t n) {
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < n; ++i) {
        // The byte is taken as unsigned, so a byte above 0x7F folds in as its value 128..255 on
        // every platform.
        h ^= static_cast<unsigned char>(data[i]);
        h *= 1099511628211ull;
    }
    return h;
}

uint64_t rotl(uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

uint64_t finish(uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    return h ^ (h >> 31);
}

// The hash of all the bytes of a file, fed in runs of any length: four lanes of eight bytes each,
// so that a file of tens of MB hashes at the speed of memory.
class WholeHasher {
public:
    // Full 32-byte chunks go straight to lanes() while nothing is pending; other bytes fill
    // pending_ first. For example, 40 bytes with held_ 0 mix 32 and keep 8; then 30 more complete
    // the chunk with 24 and keep 6. So the hash depends only on the bytes, not on how they are
    // split into runs.
    void add(const char* data, size_t n) {
        total_ += n;
        while (n > 0) {
            if (held_ == 0 && n >= sizeof pending_) {
                lanes(data);
                data += sizeof pending_;
                n -= sizeof pending_;
                continue;
            }
            const size_t take = std::min(n, sizeof pending_ - held_);
            std::memcpy(pending_ + held_, data, take);
            held_ += take;
            data += take;
            n -= take;
            if (held_ == sizeof pending_) {
                lanes(pending_);
                held_ = 0;
            }
        }
    }
    uint64_t value() const {
        // The total length is folded in first, then the four lanes, then the 0..31 pending tail
        // bytes one by one. const, so it can be read without disturbing further add() calls.
        uint64_t h = total_ * 0x9e3779b97f4a7c15ull;
        for (const uint64_t l : lane_) h = finish(h ^ l) + 0x9e3779b97f4a7c15ull;
        for (size_t i = 0; i < held_; ++i) h = (h ^ static_cast<unsigned char>(pending_[i])) * 1099511628211ull;
        return finish(h);
    }

private:
    void lanes(const char* p) {
        for (int i = 0; i < 4; ++i) {
            uint64_t v = 0;
            // Each lane takes one 8-byte word of the chunk, read in the machine's byte order.
            std::memcpy(&v, p + 8 * i, 8);
            lane_[i] = rotl(lane_[i] + v * 0xc2b2ae3d27d4eb4full, 31) * 0x9e3779b97f4a7c15ull;
        }
    }
    uint64_t lane_[4] = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull, 0x082efa98ec4e6c89ull};
    char pending_[32] = {};
    size_t held_ = 0;
    uint64_t total_ = 0;
};

// Reads up to n bytes at offset (fewer only at the end of the file); false on an error.
bool readAt(int fd, char* buf, size_t n, off_t offset, size_t& got) {
    // pread may return fewer bytes than asked, so it is called until n bytes arrive. EINTR is
    // retried, and 0 means end of file, so got < n only at the end.
    got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, buf + got, n - got, offset + off_t(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) break;
        got += size_t(r);
    }
    return true;
}

bool blockHash(int fd, uint64_t at, uint64_t& hash) {
    char block[kBlock];
    size_t got = 0;
    if (!readAt(fd, block, sizeof block, off_t(at), got)) return false;
    // A file shorter than a block hashes just the bytes it has; an empty file hashes none.
    hash = fnv1a(block, got);
    return true;
}

bool wholeHash(int fd, uint64_t& hash) {
    std::vector<char> run(kRun);
    WholeHasher h;
    for (off_t offset = 0;; offset += off_t(kRun)) {
        size_t got = 0;
        if (!readAt(fd, run.data(), kRun, offset, got)) return false;
        h.add(run.data(), got);
        // A file whose size is a multiple of kRun ends with a read of 0 bytes, which add() takes
        // as nothing.
        if (got < kRun) break;
    }
    hash = h.value();
    return true;
}

// O_NONBLOCK makes the open fail with EWOULDBLOCK instead of waiting for a program holding a
// lease. O_NOFOLLOW refuses a symbolic link as the last name.
int openQuietly(const fs::path& path) { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }

int64_t nanoseconds(const struct stat& st) { return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }

std::string hex(uint64_t n) {
    char buf[17];
    // 16 zero-padded hex digits, plus the terminating NUL in buf.
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(n));
    return buf;
}

template <typename N>
bool number(std::string_view text, N& n, int base = 10) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n, base);
    // The whole text must parse, and empty text is refused. from_chars takes no blank or '+', and
    // a '-' only for signed types such as `changed`.
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

}  // namespace

FileIdentity identify(const fs::path& path, WholeHash whole) {
    FileIdentity id;
    struct stat st {};
    // Only ENOENT, or ENOTDIR where a folder on the path is a file, means no file; any other
    // failure leaves the identity Unreadable.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) id.state = FileIdentity::State::None;
        return id;
    }
    if (!S_ISREG(st.st_mode)) return id;
    const int fd = openQuietly(path);
    if (fd < 0) return id;
    // The opened descriptor is checked again because the name may have changed after lstat. Size,
    // inode and time are taken from this fstat, not from the lstat.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !blockHash(fd, 0, id.first)) {
        ::close(fd);
        return id;
    }
    id.hasFirst = true;
    id.inode = uint64_t(st.st_ino);
    id.size = uint64_t(st.st_size);
    id.changed = nanoseconds(st);
    // With Small, a file of 65536 bytes is hashed whole, but one of 65537 is not.
    if (whole == WholeHash::Always || (whole == WholeHash::Small && id.size <= kSmall)) {
        if (!wholeHash(fd, id.whole)) {
            ::close(fd);
            return id;
        }
        id.hasWhole = true;
    }
    ::close(fd);
    id.state = FileIdentity::State::File;
    return id;
}

bool matches(const FileIdentity& recorded, const FileIdentity& seen) {
    // A different state never matches, and an Unreadable record is not matched even by an
    // Unreadable look. Two None identities match.
    if (recorded.state != seen.state || recorded.state == FileIdentity::State::Unreadable) return false;
    if (recorded.none()) return true;
    if (recorded.size != seen.size) return false;
    if (recorded.hasFirst && (!seen.hasFirst || recorded.first != seen.first)) return false;
    if (recorded.hasWhole) return seen.hasWhole && recorded.whole == seen.whole;
    if (recorded.hasBlock) return false;  // only holds() reads the block at `at`
    // Without a whole hash, a recorded time of 0 (unknown) passes, and size and first block alone
    // decide.
    return recorded.changed == 0 || recorded.changed == seen.changed;
}

bool holds(const fs::path& path, const FileIdentity& recorded) {
    if (!recorded.hasBlock) {
        // The whole hash is computed only when the record has one to compare, whatever the file's
        // size.
        const bool needWhole = recorded.hasWhole;
        return matches(recorded, identify(path, needWhole ? WholeHash::Always : WholeHash::Never));
    }
    // A record of the previous version: size, the block at `at` and maybe the first block.
    if (!recorded.file()) return false;
    const int fd = openQuietly(path);
    if (fd < 0) return false;
    struct stat st {};
    uint64_t block = 0, first = 0;
    const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) == recorded.size &&
                      blockHash(fd, recorded.at, block) && block == recorded.block &&
                      (!recorded.hasFirst || (blockHash(fd, 0, first) && first == recorded.first));
    ::close(fd);
    return same;
}

bool sameBytes(const fs::path& a, const fs::path& b) {
    const int fa = openQuietly(a);
    if (fa < 0) return false;
    const int fb = openQuietly(b);
    if (fb < 0) {
        ::close(fa);
        return false;
    }
    struct stat sa {
    }, sb{};
    bool same = ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode);
    // One inode on one device is the same file without a read. Otherwise the sizes must match, and
    // the bytes are compared run by run.
    if (same && !(sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino)) {
        same = sa.st_size == sb.st_size;
        std::vector<char> x(kRun), y(kRun);
        for (off_t offset = 0; same && offset < sa.st_size; offset += off_t(kRun)) {
            size_t gotX = 0, gotY = 0;
            // The loop runs only below the size, so every read must bring bytes. A file that
            // shrank meanwhile reads 0 and is not the same. Two empty files never enter the loop
            // and count as the same.
            same = readAt(fa, x.data(), kRun, offset, gotX) && readAt(fb, y.data(), kRun, offset, gotY) &&
                   gotX == gotY && gotX > 0 && std::equal(x.begin(), x.begin() + long(gotX), y.begin());
        }
    }
    ::close(fa);
    ::close(fb);
    return same;
}

std::vector<std::string> identityFields(const FileIdentity& id) {
    if (id.none()) return {"-"};
    if (!id.file()) return {"?"};
    // "t=" is written even when the time is 0 (unknown).
    std::vector<std::string> fields = {"i=" + std::to_string(id.inode), "s=" + std::to_string(id.size),
                                       "t=" + std::to_string(id.changed)};
    if (id.hasFirst) fields.push_back("h=" + hex(id.first));
    if (id.hasWhole) fields.push_back("w=" + hex(id.whole));
    return fields;
}

std::optional<FileIdentity> identityFrom(const std::vector<std::string>& fields, size_t from) {
    FileIdentity id;
    if (from >= fields.size()) return std::nullopt;
    // "-" or "?" counts only as the sole field; among others it is shorter than 3 characters and
    // refused.
    if (fields.size() == from + 1 && (fields[from] == "-" || fields[from] == "?")) {
        id.state = fields[from] == "-" ? FileIdentity::State::None : FileIdentity::State::Unreadable;
        return id;
    }
    bool inode = false, size = false, changed = false;
    for (size_t i = from; i < fields.size(); ++i) {
        const std::string_view f = fields[i];
        if (f.size() < 3 || f[1] != '=') return std::nullopt;
        const std::string_view v = f.substr(2);
        bool ok = false;
        switch (f[0]) {
        // Each key is accepted once; a duplicate, an unknown letter or a value that does not parse
        // refuses the whole identity. For example, {"i=12","s=5","t=0","h=ff"} reads as a File
        // without a whole hash.
        case 'i': ok = !inode && (inode = number(v, id.inode)); break;
        case 's': ok = !size && (size = number(v, id.size)); break;
        case 't': ok = !changed && (changed = number(v, id.changed)); break;
        case 'h': ok = !id.hasFirst && (id.hasFirst = number(v, id.first, 16)); break;
        case 'w': ok = !id.hasWhole && (id.hasWhole = number(v, id.whole, 16)); break;
        default: break;
        }
        if (!ok) return std::nullopt;
    }
    // i, s, t and h are required, and w is optional.
    if (!inode || !size || !changed || !id.hasFirst) return std::nullopt;
    id.state = FileIdentity::State::File;
    return id;
}

FileIdentity legacyStagedIdentity(std::string_view field) {
    FileIdentity id;
    std::string_view parts[3];
    size_t n = 0;
    // Splits on runs of blanks into at most three parts; anything after the third is ignored. For
    // example, "12  300 ab" gives inode 12, size 300 and first hash 0xab. Fewer than three parts
    // leave the identity Unreadable.
    for (size_t at = 0; at <= field.size() && n < 3;) {
        while (at < field.size() && field[at] == ' ') ++at;
        const size_t end = std::min(field.find(' ', at), field.size());
        if (end == at) break;
        parts[n++] = field.substr(at, end - at);
        at = end;
    }
    if (n == 3 && number(parts[0], id.inode) && number(parts[1], id.size) && number(parts[2], id.first, 16)) {
        id.hasFirst = true;
        id.state = FileIdentity::State::File;
    }
    return id;
}

LegacyMain legacyMainIdentity(const std::vector<std::string>& f) {
    LegacyMain m;
    // Field 0, the device, is not read.
    m.inodeRead = f.size() >= 2 && number(f[1], m.staged.inode);
    if (!m.inodeRead) return m;
    m.staged.state = FileIdentity::State::File;
    uint64_t at = 0, hash = 0;
    m.described = f.size() >= 5 && number(f[2], m.staged.size) && number(f[3], at) && number(f[4], hash, 16);
    if (!m.described) return m;
    m.staged.hasBlock = true;
    m.staged.at = at;
    m.staged.block = hash;
    // Exactly six fields with "-" last means no old file. Nine or more give the old file's inode,
    // size, block at the same `at` and first block. Seven or eight fields leave it Unreadable.
    if (f.size() == 6 && f[5] == "-") {
        m.old.state = FileIdentity::State::None;
    } else if (f.size() >= 9 && number(f[5], m.old.inode) && number(f[6], m.old.size) &&
               number(f[7], m.old.block, 16) && number(f[8], m.old.first, 16)) {
        m.old.state = FileIdentity::State::File;
        m.old.hasBlock = true;
        m.old.at = at;
        m.old.hasFirst = true;
    }
    return m;
}

}  // namespace korvan
