// Byte-level helpers of the evaluator: case tables of code page 850, calendar arithmetic and number
// text, all without allocating, because keys and filters run them millions of times.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/core/number.h"
#include "platform/expr/program.h"

namespace korvan::expr {

namespace {

// Lower/upper pairs of code page 850 beyond ASCII (umlauts and accented letters).
constexpr unsigned char kPairs[][2] = {
    {0x84, 0x8E}, {0x94, 0x99}, {0x81, 0x9A}, {0x82, 0x90}, {0x91, 0x92}, {0x86, 0x8F}, {0x87, 0x80}, {0xA4, 0xA5},
    {0xA0, 0xB5}, {0x83, 0xB6}, {0x85, 0xB7}, {0xC6, 0xC7}, {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0xA1, 0xD6},
    {0x8C, 0xD7}, {0x8B, 0xD8}, {0x8D, 0xDE}, {0xA2, 0xE0}, {0x93, 0xE2}, {0x95, 0xE3}, {0xE4, 0xE5}, {0xA3, 0xE9},
    {0x96, 0xEA}, {0x97, 0xEB}, {0xEC, 0xED}, {0x9B, 0x9D}, {0xE7, 0xE8}, {0xD0, 0xD1},
};

// Builds both tables at compile time: every byte first maps to itself, then ASCII letters are
// paired by their distance of 32, then the code page pairs overwrite their entries, so a byte
// without a partner keeps its own value in both tables.
constexpr CaseTables makeTables() {
    CaseTables t{};
    for (int i = 0; i < 256; ++i) {
        t.upper[i] = static_cast<unsigned char>(i);
        t.lower[i] = static_cast<unsigned char>(i);
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        t.upper[c] = static_cast<unsigned char>(c - 32);
        t.lower[c - 32] = static_cast<unsigned char>(c);
    }
    for (const auto& p : kPairs) {
        t.upper[p[0]] = p[1];
        t.lower[p[1]] = p[0];
    }
    return t;
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                             1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

extern const CaseTables kCase850 = makeTables();

// Gives 0 for years outside 1 to 9999, months outside 1 to 12 and days beyond the month's length
// (29 February counts only in leap years), so 0 means an invalid date.
int32_t julianFromYmd(int y, int m, int d) {
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return 0;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int last = kDays[m - 1] + (m == 2 && leapYear(y) ? 1 : 0);
    if (d > last) return 0;
    // January and February count as months 11 and 12 of the previous year, so leap days fall at
    // the end of a counted year. For 2000-01-01: a=1, y2=6799, m2=10, which gives
    // 1+306+2481635+1699-67+16-32045 = 2451545.
    int a = (14 - m) / 12;
    int y2 = y + 4800 - a;
    int m2 = m + 12 * a - 3;
    return d + (153 * m2 + 2) / 5 + 365 * y2 + y2 / 4 - y2 / 100 + y2 / 400 - 32045;
}

// The inverse of julianFromYmd; 0 and negative days give 0,0,0, which matches the 0 that
// julianFromYmd returns for invalid dates.
void ymdFromJulian(int32_t j, int& y, int& m, int& d) {
    if (j <= 0) {
        y = m = d = 0;
        return;
    }
    // 64-bit steps keep products such as 4*a and 146097*b from overflowing for large day numbers.
    int64_t a = int64_t(j) + 32044;
    int64_t b = (4 * a + 3) / 146097;
    int64_t c = a - 146097 * b / 4;
    int64_t dd = (4 * c + 3) / 1461;
    int64_t e = c - 1461 * dd / 4;
    int64_t mm = (5 * e + 2) / 153;
    d = int(e - (153 * mm + 2) / 5 + 1);
    m = int(mm + 3 - 12 * (mm / 10));
    y = int(100 * b + dd - 4800 + mm / 10);
}

int32_t todayJulian() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets below.
    localtime_r(&now, &tm);
    return julianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

double roundHalf(double n, int dec) { return roundHalfAway(n, dec); }

void formatNumber(double n, int len, int dec, char* out) {
    if (len <= 0) return;
    // Decimals are clamped to 0..30; when the formatter cannot fit the number in len bytes, all
    // len bytes become asterisks. A len of 0 or less writes nothing.
    if (!formatShortest(n, len, std::clamp(dec, 0, 30), out)) std::memset(out, '*', size_t(len));
}

void formatNumber(std::string_view fieldText, int len, int dec, char* out) {
    if (len <= 0) return;
    if (!formatDecimalText(fieldText, len, std::clamp(dec, 0, 30), out)) std::memset(out, '*', size_t(len));
}

int defaultNumberWidth(double n, int dec) { return strDefaultWidth(n, dec); }

double parseNumber(const char* s, std::size_t len, int& decimals) {
    decimals = 0;
    std::size_t i = 0;
    while (i < len && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool neg = false;
    if (i < len && (s[i] == '-' || s[i] == '+')) {
        neg = s[i] == '-';
        ++i;
    }
    uint64_t mant = 0;
    int digits = 0;   // significant digits taken into mant
    int dropped = 0;  // integer digits beyond what mant holds
    bool point = false;
    std::size_t start = i;
    for (; i < len; ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            // digits grows only from the first nonzero digit on, so leading zeros do not use up
            // the 18-digit budget, while decimals counts every fraction digit: "0.05" gives mant
            // 5, decimals 2, value 0.05.
            if (digits < 18) {
                mant = mant * 10 + uint64_t(c - '0');
                if (mant != 0) ++digits;
                if (point) ++decimals;
            } else if (!point) {
                ++dropped;
            } else {
                ++decimals;
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // Past 18 significant digits strtod reads the digits from after the sign, at most 127 bytes,
    // and the sign is applied afterwards.
    if (digits >= 18 || dropped > 0) {
        // Very long digit runs: let the C library read them (bounded copy).
        char buf[128];
        std::size_t n = std::min<std::size_t>(i - start, sizeof buf - 1);
        std::memcpy(buf, s + start, n);
        buf[n] = 0;
        double v = std::strtod(buf, nullptr);
        return neg ? -v : v;
    }
    int scale = 0;
    if (point) {
        // count fraction digits that went into mant
        scale = decimals;
    }
    double v = double(mant);
    // Leading fraction zeros can push decimals beyond the table's 18 powers, as in
    // "0.0000000000000000000001", so pow takes over there.
    if (scale > 0) v = scale <= 18 ? v / kPow10[scale] : v / std::pow(10.0, scale);
    // The check on zero keeps "-0" from giving negative zero.
    return neg && v != 0 ? -v : v;
}

}  // namespace korvan::expr
