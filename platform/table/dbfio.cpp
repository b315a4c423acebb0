#include "platform/table/dbfio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/core/codepage.h"
#include "platform/core/fileholders.h"
#include "platform/core/oserror.h"

namespace korvan::db::io {

long readAt(int fd, void* buf, size_t n, off_t off) {
    size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
        ssize_t r = ::pread(fd, p + done, n - done, off + off_t(done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += size_t(r);
    }
    return long(done);
}

namespace {
WriteHook writeHook = nullptr;
}  // namespace

void setWriteHook(WriteHook hook) { writeHook = hook; }

bool writeAt(int fd, const void* buf, size_t n, off_t off) {
    if (writeHook) writeHook(fd, buf, n, off);
    size_t done = 0;
    auto* p = static_cast<const char*>(buf);
    while (done < n) {
        ssize_t r = ::pwrite(fd, p + done, n - done, off + off_t(done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) {
            errno = EIO;
            return false;
        }
        done += size_t(r);
    }
    return true;
}

namespace {
// A byte range of an open-file-description lock (l_pid must be 0 for those).
struct flock rangeOf(short type, off_t start, off_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    fl.l_pid = 0;
    return fl;
}
}  // namespace

bool lockRange(int fd, off_t start, off_t length, bool write, bool wait) {
    struct flock fl = rangeOf(write ? F_WRLCK : F_RDLCK, start, length);
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool lockOpenByte(int fd, bool write) {
    int failure = 0;  // a failure that is not a hold by another open ends the tries at once
    const bool taken = patiently([&] {
        if (lockRange(fd, kOpenLockByte, 1, write, false)) return true;
        if (errno != EAGAIN && errno != EACCES) failure = errno;
        return failure != 0;
    });
    if (failure) errno = failure;
    return taken && !failure;
}

void unlockRange(int fd, off_t start, off_t length) {
    struct flock fl = rangeOf(F_UNLCK, start, length);
    while (::fcntl(fd, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
    }
}

bool lockedElsewhere(int fd, off_t start, off_t length) {
    struct flock fl = rangeOf(F_WRLCK, start, length);
    while (::fcntl(fd, F_OFD_GETLK, &fl) != 0) {
        if (errno != EINTR) return true;
    }
    return fl.l_type != F_UNLCK;
}

std::string errnoText(int e) { return narrowUtf8(germanReason(e)); }

ErrorRecord errorRecord(int genCode, int subCode, std::string_view operation, std::string description,
                        const std::string& fileName, int osCode, bool canDefault, bool canRetry) {
    ErrorRecord rec;
    rec.genCode = genCode;
    rec.subCode = subCode;
    rec.subSystem = "DBFNTX";
    rec.severity = Severity::Error;
    rec.osCode = osCode;
    rec.operation = std::string(operation);
    rec.description = std::move(description);
    rec.fileName = fileName;
    rec.canDefault = canDefault;
    rec.canRetry = canRetry;
    return rec;
}

ErrorAnswer raise(int genCode, int subCode, std::string_view operation, std::string description,
                  const std::string& fileName, int osCode, bool canDefault, bool canRetry) {
    return raiseError(
        errorRecord(genCode, subCode, operation, std::move(description), fileName, osCode, canDefault, canRetry));
}

namespace {

constexpr uint64_t kPow10[] = {1ull,
                               10ull,
                               100ull,
                               1000ull,
                               10000ull,
                               100000ull,
                               1000000ull,
                               10000000ull,
                               100000000ull,
                               1000000000ull,
                               10000000000ull,
                               100000000000ull,
                               1000000000000ull,
                               10000000000000ull,
                               100000000000000ull,
                               1000000000000000ull,
                               10000000000000000ull,
                               100000000000000000ull,
                               1000000000000000000ull};

// Slow path for numbers beyond 18 digits: decimal text through printf, then rounded by hand.
bool formatWide(double n, int len, int dec, char* out) {
    char buf[400];
    int w = std::snprintf(buf, sizeof buf, "%.*f", dec, std::fabs(n));
    if (w <= 0 || w >= int(sizeof buf)) return false;
    bool neg = n < 0;
    int total = w + (neg ? 1 : 0);
    if (total > len) return false;
    std::memset(out, ' ', size_t(len));
    char* p = out + (len - total);
    if (neg) *p++ = '-';
    std::memcpy(p, buf, size_t(w));
    return true;
}

}  // namespace

bool formatNumber(double n, int len, int dec, char* out) {
    if (len <= 0 || dec < 0 || !std::isfinite(n)) return false;
    if (dec > 15) return formatWide(n, len, dec, out);
    bool neg = n < 0;
    double x = std::fabs(n) * double(kPow10[dec]);
    if (x >= 9.0e17) return formatWide(n, len, dec, out);
    double whole = std::floor(x);
    double frac = x - whole;
    // Halves away from zero on the decimal value: a fraction a few units of the last place below one
    // half is the binary image of a decimal half (1.005 is stored as 1.00499999...).
    double eps = std::max(x, 1.0) * 8 * DBL_EPSILON;
    if (frac >= 0.5 - eps) whole += 1;
    auto u = uint64_t(whole);
    if (u == 0) neg = false;
    uint64_t intPart = u / kPow10[dec];
    uint64_t fracPart = u % kPow10[dec];

    char digits[24];
    int nd = 0;
    do {
        digits[nd++] = char('0' + intPart % 10);
        intPart /= 10;
    } while (intPart);
    int total = nd + (dec > 0 ? dec + 1 : 0) + (neg ? 1 : 0);
    if (total > len) return false;
    char* p = out;
    for (int i = 0; i < len - total; ++i) *p++ = ' ';
    if (neg) *p++ = '-';
    while (nd) *p++ = digits[--nd];
    if (dec > 0) {
        *p++ = '.';
        for (int i = dec - 1; i >= 0; --i) {
            p[i] = char('0' + fracPart % 10);
            fracPart /= 10;
        }
    }
    return true;
}

double parseNumber(std::string_view s) {
    size_t i = 0, n = s.size();
    while (i < n && s[i] == ' ') ++i;
    bool neg = false;
    if (i < n && (s[i] == '-' || s[i] == '+')) {
        neg = s[i] == '-';
        ++i;
    }
    uint64_t mant = 0;
    int digits = 0, scale = 0;
    bool point = false;
    for (; i < n; ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            if (digits < 18) {
                mant = mant * 10 + uint64_t(c - '0');
                if (mant) ++digits;
                if (point) ++scale;
            } else if (!point) {
                // Beyond 18 significant digits: let the library read the text.
                return std::strtod(std::string(s).c_str(), nullptr);
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    double v = scale ? double(mant) / double(kPow10[scale]) : double(mant);
    return neg ? -v : v;
}

void localToday(int& year, int& month, int& day) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    year = tm.tm_year + 1900;
    month = tm.tm_mon + 1;
    day = tm.tm_mday;
}

}  // namespace korvan::db::io
