#include "platform/core/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/core/number.h"

namespace korvan {

namespace {

__extension__ using Wide = __int128;
__extension__ using UWide = unsigned __int128;

// 10^38 is about 1.0e38 and the largest 128-bit signed value about 1.7e38, so every table entry is
// exact.
constexpr int kMaxScale = 38;  // 10^38 still fits in 127 bits

constexpr Wide pow10(int n) {
    Wide p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

constexpr auto kPow10 = [] {
    struct Table {
        Wide p[kMaxScale + 1];
    } t{};
    for (int i = 0; i <= kMaxScale; ++i) t.p[i] = pow10(i);
    return t;
}();

Wide magnitude(Wide v) { return v < 0 ? -v : v; }

// units * 10^n; false when it does not fit.
bool scaleUp(Wide units, int n, Wide& out) {
    // A shift beyond the table can only succeed for zero, which stays zero at any scale.
    if (n > kMaxScale) return units == 0 ? (out = 0, true) : false;
    return !__builtin_mul_overflow(units, kPow10.p[n], &out);
}

// n / d rounded half away from zero (d != 0).
Wide divideRounded(Wide n, Wide d) {
    Wide q = n / d;
    const Wide r = magnitude(n % d);
    // The test compares 2r with |d| without computing 2r, which could overflow; 25/10 gives q=2,
    // r=5 and 5 >= 5, so 3, while -25/10 gives -3.
    if (r >= magnitude(d) - r) q += (n < 0) == (d < 0) ? 1 : -1;
    return q;
}

// The digits of a magnitude, most significant first; answers the end.
char* writeDigits(UWide v, char* out) {
    // A 128-bit magnitude has at most 39 decimal digits; the do-while writes "0" for zero.
    char tmp[40];
    int n = 0;
    do {
        tmp[n++] = char('0' + int(v % 10));
        v /= 10;
    } while (v);
    while (n) *out++ = tmp[--n];
    return out;
}

}  // namespace

Decimal Decimal::overflow(int sign) {
    Decimal d(sign, 0);
    d.tooLarge_ = true;
    return d;
}

Decimal Decimal::ofField(std::string_view s, int decimals) {
    decimals = std::clamp(decimals, 0, kMaxFieldDecimals);
    size_t i = 0;
    const size_t n = s.size();
    while (i < n && s[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    Wide units = 0;
    int scale = 0;
    bool point = false, roundUp = false, over = false;
    for (; i < n; ++i) {
        const char c = s[i];
        // A second point fails this test and then ends the number as a non-digit.
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        if (point && scale == kMaxFieldDecimals) {
            // The first digit beyond what is kept decides the rounding; the rest are cut.
            roundUp = c >= '5';
            // Digits beyond the first cut one are skipped unread, so they cannot change the
            // rounding.
            for (++i; i < n && s[i] >= '0' && s[i] <= '9';) ++i;
            break;
        }
        // After the first overflow, digits are still scanned (so the point and scale are followed)
        // but no longer added.
        if (!over &&
            (__builtin_mul_overflow(units, Wide(10), &units) || __builtin_add_overflow(units, Wide(c - '0'), &units)))
            over = true;
        if (point) ++scale;
    }
    // Rounding adds one unit to the magnitude before the sign is applied, so it rounds away from
    // zero; a 16th decimal 6 in "0.1234567890123456" makes the kept 15 decimals end in 6.
    if (over || (roundUp && __builtin_add_overflow(units, Wide(1), &units))) return overflow(negative ? -1 : 1);
    Decimal d(negative ? -units : units, scale);
    // Written with fewer decimals than the field has: the field's decimals all the same.
    if (scale < decimals) {
        Wide scaled;
        if (!scaleUp(d.units_, decimals - scale, scaled)) return overflow(negative ? -1 : 1);
        d = Decimal(scaled, decimals);
    }
    return d;
}

Decimal Decimal::ofDouble(double n, int decimals) {
    if (std::isnan(n)) return {};
    if (std::isinf(n)) return overflow(n < 0 ? -1 : 1);
    decimals = std::clamp(decimals, 0, kMaxFieldDecimals);
    // The shortest text of the double, at the decimals it has where they are no more than asked for,
    // else rounded once at `decimals` from all of its digits.
    char buf[kNumberTextSize];
    std::string_view text = shortestText(n, buf);
    const size_t point = text.find('.');
    // 0.1 asked at 2 decimals keeps its shortest text "0.1" at scale 1; a text with more decimals
    // than asked is replaced by numberText's text at `decimals`, and ofField then reads it as
    // written.
    if (point != std::string_view::npos && int(text.size() - point - 1) > decimals) text = numberText(n, decimals, buf);
    return ofField(text, 0);
}

Decimal Decimal::operator-() const {
    Decimal d(-units_, scale_);
    d.tooLarge_ = tooLarge_;
    return d;
}

Decimal Decimal::operator+(const Decimal& o) const {
    // A too-large operand wins over any finite one and keeps its own sign.
    if (tooLarge_) return *this;
    if (o.tooLarge_) return o;
    // 1.5 + 2.25 becomes 150 + 225 = 375 at scale 2, 3.75.
    const int scale = std::max(scale_, o.scale_);
    Wide a, b, sum;
    if (!scaleUp(units_, scale - scale_, a)) return overflow(sign());
    if (!scaleUp(o.units_, scale - o.scale_, b)) return overflow(o.sign());
    // An addition overflows only when both terms share a sign, so a's sign is the result's.
    if (__builtin_add_overflow(a, b, &sum)) return overflow(a < 0 ? -1 : 1);
    return Decimal(sum, scale);
}

Decimal Decimal::operator-(const Decimal& o) const { return *this + -o; }

Decimal Decimal::operator*(const Decimal& o) const {
    if (tooLarge_ || o.tooLarge_) return overflow(sign() * o.sign());
    Wide product;
    if (__builtin_mul_overflow(units_, o.units_, &product)) return overflow(sign() * o.sign());
    const Decimal d(product, scale_ + o.scale_);
    // Scales add, so only a product beyond 38 decimals is rounded, to 38.
    return d.scale_ > kMaxScale ? d.rounded(kMaxScale) : d;
}

Decimal Decimal::dividedBy(const Decimal& d, int decimals) const {
    if (tooLarge_) return *this;
    if (d.units_ == 0 || d.tooLarge_) return {};
    decimals = std::clamp(decimals, 0, kMaxScale);
    // (u / 10^s) / (v / 10^t) at 10^-decimals: u * 10^(decimals + t - s) / v.
    const int shift = decimals + d.scale_ - scale_;
    Wide n = units_, m = d.units_;
    if (shift >= 0 ? !scaleUp(n, shift, n) : !scaleUp(m, -shift, m)) {
        if (shift >= 0) return overflow(sign() * d.sign());
        // Scaling the divisor overflowed, so the quotient is below half a unit at `decimals` and
        // rounds to 0.
        return Decimal(0, decimals);  // the divisor is larger than any quotient shows
    }
    return Decimal(divideRounded(n, m), decimals);
}

Decimal Decimal::rounded(int decimals) const {
    decimals = std::max(decimals, 0);
    if (tooLarge_ || decimals >= scale_) return *this;
    // 2.345 at 2 decimals: divideRounded(2345, 10) is 235 (the remainder 5 rounds up), 2.35.
    return Decimal(divideRounded(units_, kPow10.p[scale_ - decimals]), decimals);
}

double Decimal::toDouble() const {
    if (tooLarge_) return units_ < 0 ? -HUGE_VAL : HUGE_VAL;
    constexpr Wide kExact = Wide(1) << 53;  // whole numbers a double holds exactly
    // 10^22 is the largest power of ten a double holds exactly.
    if (magnitude(units_) < kExact && scale_ <= 22) {
        // Both exact in a double, so the one division rounds correctly.
        const double v = double(units_);
        return scale_ == 0 ? v : v / double(kPow10.p[scale_]);
    }
    // Otherwise the exact digits are written as "<digits>e-<scale>" and std::from_chars gives the
    // nearest double.
    char buf[48];
    char* p = buf;
    if (units_ < 0) *p++ = '-';
    p = writeDigits(UWide(magnitude(units_)), p);
    *p++ = 'e';
    *p++ = '-';
    p = writeDigits(UWide(scale_), p);
    double v = 0;
    std::from_chars(buf, p, v);
    return v;
}

std::string_view Decimal::text(char (&buf)[kTextSize]) const {
    if (tooLarge_) {
        buf[0] = '0';
        return {buf, 1};
    }
    char digits[40];
    const char* end = writeDigits(UWide(magnitude(units_)), digits);
    const int count = int(end - digits);
    char* p = buf;
    if (units_ < 0) *p++ = '-';
    const int whole = count - scale_;
    // -5 at scale 3 has one digit and whole = -2: "-0." then two zeros, then "5", "-0.005"; 12345
    // at scale 2 gives "123.45".
    if (whole <= 0) {
        *p++ = '0';
    } else {
        std::memcpy(p, digits, size_t(whole));
        p += whole;
    }
    if (scale_ > 0) {
        *p++ = '.';
        for (int k = whole; k < 0; ++k) *p++ = '0';
        const int from = std::max(whole, 0);
        std::memcpy(p, digits + from, size_t(count - from));
        p += count - from;
    }
    return {buf, size_t(p - buf)};
}

int Decimal::compare(const Decimal& o) const {
    if (tooLarge_ || o.tooLarge_) {
        // A too-large value ranks beyond every finite value of its sign (2 * sign); two too-large
        // values of one sign compare equal.
        const int a = tooLarge_ ? 2 * sign() : sign(), b = o.tooLarge_ ? 2 * o.sign() : o.sign();
        return a < b ? -1 : a > b ? 1 : 0;
    }
    Wide a = units_, b = o.units_;
    // When scaling a up overflows, its magnitude exceeds b's, so its sign decides.
    if (scale_ < o.scale_ && !scaleUp(a, o.scale_ - scale_, a)) return sign();
    if (o.scale_ < scale_ && !scaleUp(b, scale_ - o.scale_, b)) return -o.sign();
    return a < b ? -1 : a > b ? 1 : 0;
}

Bytes str(const Decimal& n, int len, int dec) {
    // A width of 0 or less fills 10 asterisks.
    if (n.tooLarge()) return Bytes(size_t(len > 0 ? len : 10), '*');
    char text[Decimal::kTextSize];
    return strOfText(n.text(text), len, dec);
}
Bytes str(const Decimal& n, int len) { return str(n, len, 0); }

}  // namespace korvan
