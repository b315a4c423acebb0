#include "platform/core/number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/core/date.h"
#include "platform/core/text.h"

namespace korvan {

namespace {

char gDecimalSep = '.';
char gThousandSep = ',';

constexpr int kMaxDecimals = 30;
constexpr int kSignificant = 15;  // what a double carries reliably

// The magnitude of a number as decimal digits, rounded half away from zero at a count of decimals.
// The rounding is decided on the number's 15 significant digits, so that 2.675 (stored as
// 2.67499999...) rounds to 2.68 as a person reading the number expects.
struct Decimal {
    char digits[360];  // intLen integer digits (no leading zeros, at least one) then fracLen digits
    int intLen = 1;
    int fracLen = 0;
    bool negative = false;  // false when the rounded value is zero

    bool integerIsZero() const { return intLen == 1 && digits[0] == '0'; }
};

bool toDecimal(double n, int dec, Decimal& d) {
    dec = std::clamp(dec, 0, kMaxDecimals);
    d.fracLen = dec;
    if (!std::isfinite(n)) return false;
    const double a = std::fabs(n);
    if (a < 1e15 && a == std::floor(a)) {
        // Whole numbers: exact, no rounding needed.
        auto r = std::to_chars(d.digits, d.digits + 20, static_cast<long long>(a));
        d.intLen = static_cast<int>(r.ptr - d.digits);
        std::memset(d.digits + d.intLen, '0', static_cast<size_t>(dec));
        d.negative = n < 0;
        return true;
    }
    char sig[kSignificant];
    int exponent = 0;
    {
        char sci[40];
        auto r = std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific, kSignificant - 1);
        // "d.dddddddddddddde+XX"
        sig[0] = sci[0];
        std::memcpy(sig + 1, sci + 2, kSignificant - 1);
        const char* e = std::find(sci, r.ptr, 'e');
        const char* ep = e + 1;
        if (*ep == '+') ++ep;
        std::from_chars(ep, r.ptr, exponent);
    }
    const int point = exponent + 1;  // digits of sig before the decimal point (may be <= 0)
    d.intLen = std::max(point, 1);
    const int total = d.intLen + dec;
    auto sigAt = [&](int j) {  // output position j -> digit
        const int i = j - d.intLen + point;
        return (i >= 0 && i < kSignificant) ? sig[i] : '0';
    };
    for (int j = 0; j < total; ++j) d.digits[j] = sigAt(j);
    if (sigAt(total) >= '5') {
        int j = total - 1;
        while (j >= 0 && d.digits[j] == '9') d.digits[j--] = '0';
        if (j >= 0) {
            ++d.digits[j];
        } else {
            std::memmove(d.digits + 1, d.digits, static_cast<size_t>(total));
            d.digits[0] = '1';
            ++d.intLen;
        }
    }
    // Drop leading zeros of the integer part (a point <= 0 gives exactly one "0").
    int lead = 0;
    while (lead < d.intLen - 1 && d.digits[lead] == '0') ++lead;
    if (lead > 0) {
        std::memmove(d.digits, d.digits + lead, static_cast<size_t>(d.intLen + dec - lead));
        d.intLen -= lead;
    }
    bool nonZero = false;
    for (int j = 0; j < d.intLen + dec; ++j) nonZero |= d.digits[j] != '0';
    d.negative = n < 0 && nonZero;
    return true;
}

Bytes stars(int len) { return Bytes(static_cast<size_t>(std::max(len, 0)), '*'); }

// The default width of STR without a length: ten places for the integer part (twenty when that is
// not enough), plus the point and the decimals.
int defaultWidth(const Decimal& d, int dec) {
    const int intPlaces = d.intLen + (d.negative ? 1 : 0);
    const int intWidth = intPlaces <= 10 ? 10 : intPlaces <= 20 ? 20 : intPlaces;
    return intWidth + (dec > 0 ? dec + 1 : 0);
}

Bytes formatStr(const Decimal& d, int len, int dec) {
    const int size = (d.negative ? 1 : 0) + d.intLen + (dec > 0 ? dec + 1 : 0);
    if (size > len) return stars(len);
    Bytes out(static_cast<size_t>(len), ' ');
    char* p = out.data() + (len - size);
    if (d.negative) *p++ = '-';
    std::memcpy(p, d.digits, static_cast<size_t>(d.intLen));
    p += d.intLen;
    if (dec > 0) {
        *p++ = '.';
        std::memcpy(p, d.digits + d.intLen, static_cast<size_t>(dec));
    }
    return out;
}

}  // namespace

void setNumberSeparators(char decimal, char thousand) {
    gDecimalSep = decimal;
    gThousandSep = thousand;
}
char decimalSeparator() { return gDecimalSep; }
char thousandSeparator() { return gThousandSep; }

double roundHalfAway(double n, int decimals) {
    if (!std::isfinite(n)) return n;
    if (decimals < 0) {
        const double scale = std::pow(10.0, -decimals);
        return roundHalfAway(n / scale, 0) * scale;
    }
    Decimal d;
    if (!toDecimal(n, decimals, d)) return n;
    d.fracLen = std::clamp(decimals, 0, kMaxDecimals);
    char buf[400];
    char* p = buf;
    if (d.negative) *p++ = '-';
    std::memcpy(p, d.digits, static_cast<size_t>(d.intLen));
    p += d.intLen;
    if (d.fracLen > 0) {
        *p++ = '.';
        std::memcpy(p, d.digits + d.intLen, static_cast<size_t>(d.fracLen));
        p += d.fracLen;
    }
    double result = 0.0;
    std::from_chars(buf, p, result);
    return result;
}

Bytes str(double n, int len, int dec) {
    dec = std::clamp(dec, 0, kMaxDecimals);
    Decimal d;
    if (!toDecimal(n, dec, d)) return stars(len > 0 ? len : 10);
    if (len <= 0) len = defaultWidth(d, dec);
    return formatStr(d, len, dec);
}

Bytes str(double n, int len) { return str(n, len, 0); }

Bytes str(const Value& n) {
    if (!n.isNumber()) return {};
    const int dec = std::clamp(n.decimals(), 0, kMaxDecimals);
    Decimal d;
    if (!toDecimal(n.num(), dec, d)) return stars(10);
    return formatStr(d, defaultWidth(d, dec), dec);
}

Bytes strzero(double n, int len, int dec) {
    Bytes s = str(n, len, dec);
    if (s.empty() || s[0] == '*') return s;
    const size_t firstNonBlank = s.find_first_not_of(' ');
    const bool negative = s[firstNonBlank] == '-';
    for (size_t i = 0; i < firstNonBlank; ++i) s[i] = '0';
    if (negative) {
        s[firstNonBlank] = '0';
        s[0] = '-';
    }
    return s;
}

Value val(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    char buf[64] = {};
    size_t n = 0;
    buf[n++] = '0';
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (n < sizeof buf - 2) buf[n++] = s[i];
        else ++digits;  // beyond what a double keeps: count the magnitude only
        ++i;
    }
    int decimals = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (digits == 0) buf[n++] = '.';
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            if (digits == 0 && n < sizeof buf - 1) buf[n++] = s[i];
            ++decimals;
            ++i;
        }
    }
    double result = 0.0;
    std::from_chars(buf, buf + n, result);
    if (digits > 0) result *= std::pow(10.0, static_cast<double>(digits));
    if (negative && result != 0.0) result = -result;
    return Value(result, decimals);
}

namespace {

struct Picture {
    std::string_view functions;  // letters after "@", upper case compared
    std::string_view tmpl;
    bool has(char f) const {
        for (char c : functions)
            if (c == f || c == f + ('a' - 'A')) return true;
        return false;
    }
};

Picture parsePicture(std::string_view picture) {
    Picture p;
    if (!picture.empty() && picture[0] == '@') {
        const size_t space = picture.find(' ');
        if (space == std::string_view::npos) {
            p.functions = picture.substr(1);
        } else {
            p.functions = picture.substr(1, space - 1);
            p.tmpl = picture.substr(space + 1);
        }
    } else {
        p.tmpl = picture;
    }
    return p;
}

bool isDigitPlace(char c) { return c == '9' || c == '#'; }

Bytes transformNumber(double n, int valueDecimals, const Picture& pic) {
    char decSep = gDecimalSep;
    char thouSep = gThousandSep;
    if (pic.has('E')) std::swap(decSep, thouSep);
    if (pic.tmpl.empty()) {
        Bytes s = str(Value(n, valueDecimals));
        if (pic.has('Z') && n == 0) return Bytes(s.size(), ' ');
        if (decSep != '.') std::replace(s.begin(), s.end(), '.', decSep);
        if (pic.has('B')) s = padr(ltrim(s), static_cast<int>(s.size()));
        return s;
    }
    const std::string_view t = pic.tmpl;
    const int width = static_cast<int>(t.size());
    const size_t pointPos = t.find('.');
    const size_t intEnd = pointPos == std::string_view::npos ? t.size() : pointPos;
    int decimals = 0;
    for (size_t i = intEnd; i < t.size(); ++i) decimals += isDigitPlace(t[i]) ? 1 : 0;
    if (pic.has('Z') && n == 0) return Bytes(t.size(), ' ');

    Decimal d;
    if (!toDecimal(n, decimals, d)) return stars(width);
    Bytes out(t.size(), ' ');
    // Integer part, right to left. A value below one shows its "0" only when there is a place.
    int digitsLeft = d.integerIsZero() ? 1 : d.intLen;
    bool signLeft = d.negative;
    bool zeroIsOptional = d.integerIsZero();
    for (size_t k = intEnd; k-- > 0;) {
        const char c = t[k];
        if (isDigitPlace(c)) {
            if (digitsLeft > 0) {
                out[k] = d.digits[--digitsLeft];
                zeroIsOptional = false;
            } else if (signLeft) {
                out[k] = '-';
                signLeft = false;
            }
        } else if (c == ',') {
            bool digitBefore = false;
            for (size_t j = k; j-- > 0;) {
                if (isDigitPlace(t[j])) {
                    digitBefore = true;
                    break;
                }
            }
            if (digitsLeft > 0 && digitBefore) out[k] = thouSep;
            else if (digitsLeft == 0 && signLeft) {
                out[k] = '-';
                signLeft = false;
            }
        } else {
            out[k] = c;
        }
    }
    if (zeroIsOptional) digitsLeft = 0;  // ".99" shows 0.5 as ".50"
    if (digitsLeft > 0 || signLeft) return stars(width);
    // Decimal part, left to right.
    int fracIndex = 0;
    for (size_t k = intEnd; k < t.size(); ++k) {
        const char c = t[k];
        if (k == pointPos) out[k] = decSep;
        else if (isDigitPlace(c)) out[k] = d.digits[d.intLen + fracIndex++];
        else if (c == ',') out[k] = thouSep;
        else out[k] = c;
    }
    if (pic.has('B')) out = padr(ltrim(out), width);
    return out;
}

Bytes transformText(std::string_view s, const Picture& pic) {
    Bytes out;
    if (pic.tmpl.empty()) {
        out = Bytes(s);
    } else {
        out.reserve(pic.tmpl.size());
        size_t i = 0;
        for (char c : pic.tmpl) {
            switch (c) {
            case '!':
                out += i < s.size() ? upper(s.substr(i, 1))[0] : ' ';
                ++i;
                break;
            case '9':
            case '#':
            case 'A':
            case 'N':
            case 'X':
            case 'L':
            case 'Y':
                out += i < s.size() ? s[i] : ' ';
                ++i;
                break;
            default: out += c; break;
            }
        }
    }
    if (pic.has('!')) out = upper(out);
    return out;
}

}  // namespace

Bytes transform(const Value& v, std::string_view picture) {
    const Picture pic = parsePicture(picture);
    switch (v.type()) {
    case ValueType::Number: return transformNumber(v.num(), v.decimals(), pic);
    case ValueType::Text: return transformText(v.text(), pic);
    case ValueType::Date: return dtoc(v.date());
    case ValueType::Logical:
        if (!pic.tmpl.empty() && (pic.tmpl[0] == 'Y' || pic.tmpl[0] == 'y')) return v.logical() ? "Y" : "N";
        return v.logical() ? "T" : "F";
    default: return {};
    }
}

double safeDiv(double x, double y) { return y == 0.0 ? 0.0 : x / y; }

bool formatDecimalText(std::string_view s, int len, int dec, char* out) {
    if (len <= 0 || dec < 0) return false;
    const size_t n = s.size();
    size_t i = 0;
    while (i < n && s[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    // The whole digits without the zeros in front, then the decimals as written.
    while (i < n && s[i] == '0') ++i;
    const size_t wholeFrom = i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    const int whole = int(i - wholeFrom);
    size_t fracFrom = i, fracTo = i;
    if (i < n && s[i] == '.') {
        fracFrom = fracTo = i + 1;
        while (fracTo < n && s[fracTo] >= '0' && s[fracTo] <= '9') ++fracTo;
    }
    const int written = int(fracTo - fracFrom);
    // The k-th digit of the number from its first whole digit on; zeros beyond what is written.
    auto digit = [&](int k) {
        if (k < whole) return s[wholeFrom + size_t(k)];
        k -= whole;
        return k < written ? s[fracFrom + size_t(k)] : '0';
    };
    const int wholeShown = std::max(whole, 1);
    // (The sign is counted once it is known whether the rounded number is zero.)
    if (wholeShown + (dec > 0 ? dec + 1 : 0) > len) return false;
    // From the last decimal leftwards, the rounding carried along.
    bool carry = digit(whole + dec) >= '5';
    bool nonZero = false;
    int at = len;
    auto put = [&](char c) {
        if (carry) {
            carry = c == '9';
            c = carry ? '0' : char(c + 1);
        }
        nonZero |= c != '0';
        out[--at] = c;
    };
    for (int k = dec - 1; k >= 0; --k) put(digit(whole + k));
    if (dec > 0) out[--at] = '.';
    for (int k = whole - 1; k >= 0; --k) put(digit(k));
    if (whole == 0) put('0');
    negative = negative && (nonZero || carry);
    if (at < (carry ? 1 : 0) + (negative ? 1 : 0)) return false;
    if (carry) out[--at] = '1';
    if (negative) out[--at] = '-';
    std::memset(out, ' ', size_t(at));
    return true;
}

bool formatShortest(double n, int len, int dec, char* out) {
    if (!std::isfinite(n)) return false;
    // Enough for the widest double in plain notation (309 digits) and the smallest (some 330
    // places after the point).
    char buf[400];
    std::to_chars_result r;
    if (std::fabs(n) < 9e15 && n == std::trunc(n)) r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(n));
    else r = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::fixed);
    if (r.ec != std::errc()) return false;
    return formatDecimalText(std::string_view(buf, size_t(r.ptr - buf)), len, dec, out);
}

}  // namespace korvan
