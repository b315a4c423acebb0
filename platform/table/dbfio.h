#pragma once
// Low-level helpers of the table engine, for tables and their order files alike: whole reads and
// writes at an offset, byte-range locks, little-endian fields, number encodings and the errors the
// engine raises. Internal to platform/table.

#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/core/decimal.h"
#include "platform/core/error.h"
#include "platform/core/value.h"

namespace korvan::db::io {

// Lock bytes of the Clipper scheme, placed beyond the data so that readers are never blocked.
constexpr off_t kLockBase = 1000000000;        // header / append lock
constexpr off_t kFileLockLength = 1000000000;  // file lock: kLockBase + 1 .. + 10^9
constexpr off_t kOpenLockByte = 0x7FFFFFFF;    // shared (read) or exclusive (write) use of a file

// Reads up to n bytes at off; returns the count read (short at the end of the file), -1 on error.
long readAt(int fd, void* buf, size_t n, off_t off);
// Writes all n bytes at off; false on error (errno kept).
bool writeAt(int fd, const void* buf, size_t n, off_t off);

// For the kill tests: a hook called at the start of every writeAt with its arguments, so that a test
// can end the process inside a write the way a kill does (after some whole pages of it). The
// program never sets one.
using WriteHook = void (*)(int fd, const void* buf, size_t n, off_t off);
void setWriteHook(WriteHook hook);

// Open-file-description byte-range locks: owned by the open file, so two tables open on the same
// file in one process exclude each other like two processes, and closing one keeps the other's.
bool lockRange(int fd, off_t start, off_t length, bool write, bool wait);
void unlockRange(int fd, off_t start, off_t length);
// Takes the open byte of a file (a write lock for exclusive use, a read lock for shared use); while
// another open holds it in a conflicting mode, it is tried again for a while (patiently,
// platform/core/fileholders.h). False when it was not taken (errno kept).
bool lockOpenByte(int fd, bool write);
// Whether another open file holds a lock on any byte of the range; true when it cannot be told
// (so that nothing is repaired on a guess).
bool lockedElsewhere(int fd, off_t start, off_t length);

// Why a system call failed, in German words for an error's description (the system's own text is
// English and would reach the error box).
std::string errnoText(int e);

// The record of an error of the table engine (subsystem "DBFNTX"), for a status; raise() hands the
// same record to the error handler.
ErrorRecord errorRecord(int genCode, int subCode, std::string_view operation, std::string description,
                        const std::string& fileName = {}, int osCode = 0, bool canDefault = true,
                        bool canRetry = false);
// Raises an error of the table engine (subsystem "DBFNTX").
ErrorAnswer raise(int genCode, int subCode, std::string_view operation, std::string description,
                  const std::string& fileName = {}, int osCode = 0, bool canDefault = true, bool canRetry = false);

// STR(n, len, dec) into out (len bytes) as a numeric field holds it, exactly at any width: the
// decimal the double stands for (its shortest text) rounded half away from zero; false when it
// does not fit.
bool formatNumber(double n, int len, int dec, char* out);
// The same for an exact decimal (a sum the program worked out), from all of its digits.
bool formatNumber(const Decimal& n, int len, int dec, char* out);
// The value of a numeric field's bytes (blanks and anything unreadable give 0), correctly rounded
// from all its digits, whatever the width.
double parseNumber(std::string_view bytes);

namespace detail {
// Whether the bytes are what formatNumber writes for their value (see carryWrittenNumber).
inline bool asWritten(const char* p, int length, int decimals) {
    int i = 0;
    while (i < length && p[i] == ' ') ++i;
    const bool negative = i < length && p[i] == '-';
    if (negative) ++i;
    const int first = i;
    bool nonzero = false;
    while (i < length && p[i] >= '0' && p[i] <= '9') nonzero |= p[i++] != '0';
    const int whole = i - first;
    if (whole == 0 || (whole > 1 && p[first] == '0')) return false;
    if (decimals > 0) {
        if (i >= length || p[i] != '.') return false;
        ++i;
        for (int k = 0; k < decimals; ++k, ++i) {
            if (i >= length || p[i] < '0' || p[i] > '9') return false;
            nonzero |= p[i] != '0';
        }
    }
    return i == length && whole + decimals <= 14 && (nonzero || !negative);
}
}  // namespace detail

// A number field's bytes carried into a number field of the same decimals, length characters wide,
// without going through their value: where the bytes are exactly what formatNumber writes for their
// value (blanks, a sign only before a digit other than zero, the whole digits without leading
// zeros, the point and every decimal, few enough digits to read back exactly), the same characters
// right-aligned in out, which is what formatNumber writes there. False, with out untouched, where
// the bytes are not so or do not fit: the value must go the long way.
// (Inline: the record copy calls it for every number field of every record.)
inline bool carryWrittenNumber(std::string_view bytes, int decimals, int length, char* out) {
    if (!detail::asWritten(bytes.data(), int(bytes.size()), decimals)) return false;
    size_t blanks = 0;
    while (bytes[blanks] == ' ') ++blanks;
    const size_t used = bytes.size() - blanks;
    if (length < 0 || used > size_t(length)) return false;
    std::memset(out, ' ', size_t(length) - used);
    std::memcpy(out + (size_t(length) - used), bytes.data() + blanks, used);
    return true;
}

// Little-endian fields of the headers.
inline uint16_t getU16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t getU32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void putU16(unsigned char* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void putU32(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The same on the bytes of a page held as char.
inline uint16_t getU16(const char* p) { return getU16(reinterpret_cast<const unsigned char*>(p)); }
inline uint32_t getU32(const char* p) { return getU32(reinterpret_cast<const unsigned char*>(p)); }
inline void putU16(char* p, uint16_t v) { putU16(reinterpret_cast<unsigned char*>(p), v); }
inline void putU32(char* p, uint32_t v) { putU32(reinterpret_cast<unsigned char*>(p), v); }

// Today's local date as year, month, day.
void localToday(int& year, int& month, int& day);

}  // namespace korvan::db::io
