#include "platform/table/dbfio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/core/codepage.h"
#include "platform/core/fileholders.h"
#include "platform/core/number.h"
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

// The significant digits the quick reading of a number takes in a whole number.
constexpr int kKeptDigits = 19;
constexpr double kPow10Double[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

bool formatNumber(double n, int len, int dec, char* out) { return formatShortest(n, len, dec, out); }

bool formatNumber(const Decimal& n, int len, int dec, char* out) {
    if (n.tooLarge()) return false;
    char text[Decimal::kTextSize];
    return formatDecimalText(n.text(text), len, dec, out);
}

double parseNumber(std::string_view s) {
    size_t i = 0, n = s.size();
    while (i < n && s[i] == ' ') ++i;
    bool neg = false;
    if (i < n && (s[i] == '-' || s[i] == '+')) {
        neg = s[i] == '-';
        ++i;
    }
    // The digits and the point, up to what ends the number. Most numbers have few significant
    // digits: they are mant * 10^exponent, mant taking up to 19 of them.
    const size_t from = i;
    uint64_t mant = 0;
    int kept = 0, exponent = 0;
    bool point = false, more = false;  // more: significant digits beyond the 19
    bool whole = false;                // a significant digit before the point
    for (; i < n; ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            if (kept < kKeptDigits) {
                if (mant != 0 || c != '0') {
                    mant = mant * 10 + uint64_t(c - '0');
                    ++kept;
                    whole = whole || !point;
                }
                if (point) --exponent;
            } else {
                more = true;
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    double v = 0;
    if (mant == 0) {
        v = 0;
    } else if (!more && mant <= (uint64_t(1) << 53) && exponent >= -22 && exponent <= 22) {
        // mant and the power of ten are both exact doubles: one rounding.
        v = exponent < 0 ? double(mant) / kPow10Double[-exponent] : double(mant) * kPow10Double[exponent];
    } else {
        // Long or wide numbers: the library's correctly rounded reading of every digit, in the
        // plain notation only (a letter after the digits ends the number, as above).
        const auto read = std::from_chars(s.data() + from, s.data() + i, v, std::chars_format::fixed);
        if (read.ec == std::errc::result_out_of_range) v = whole ? HUGE_VAL : 0.0;
    }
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
