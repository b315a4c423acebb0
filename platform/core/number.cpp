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

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The quick way for the numbers a shop writes most (prices, quantities, counts): where n * 10^dec is
// below 2^49 and the whole number u nearest to it, divided by 10^dec, reads back as n, the rule
// writes u units of the last decimal. (Both lie within half a unit of n's last binary place, which is
// below a quarter of the last decimal's, so the shortest text of n lies less than a quarter of a unit
// from u and rounds to it.)
bool quickUnits(double n, int dec, long long& units) {
    if (dec > 22) return false;
    const double scaled = n * kPow10[dec];
    if (!(std::fabs(scaled) < 562949953421312.0)) return false;  // 2^49; NaN and infinities too
    const double whole = std::nearbyint(scaled);
    if (whole / kPow10[dec] != n) return false;
    units = static_cast<long long>(whole);
    return true;
}

// units / 10^dec right-aligned in len bytes; false when it does not fit.
bool placeUnits(long long units, int len, int dec, char* out) {
    unsigned long long a =
        units < 0 ? 0ull - static_cast<unsigned long long>(units) : static_cast<unsigned long long>(units);
    int at = len;
    for (int k = 0; k < dec; ++k) {
        if (at == 0) return false;
        out[--at] = char('0' + a % 10);
        a /= 10;
    }
    if (dec > 0) {
        if (at == 0) return false;
        out[--at] = '.';
    }
    do {
        if (at == 0) return false;
        out[--at] = char('0' + a % 10);
        a /= 10;
    } while (a);
    if (units < 0) {
        if (at == 0) return false;
        out[--at] = '-';
    }
    std::memset(out, ' ', size_t(at));
    return true;
}

Bytes stars(int len) { return Bytes(static_cast<size_t>(std::max(len, 0)), '*'); }

// The text in the last bytes of a place the rule filled, without the blanks before it.
std::string_view unpadded(const char* place, int len) {
    int at = 0;
    while (at < len && place[at] == ' ') ++at;
    return {place + at, size_t(len - at)};
}

// The places before the point of a number's text (its sign among them).
int intPlaces(std::string_view text) {
    const size_t point = text.find('.');
    return int(point == std::string_view::npos ? text.size() : point);
}

// A number's text split for a picture: its sign, its whole digits ("0" for none) and its decimals.
struct NumberParts {
    bool negative = false;
    std::string_view whole, decimals;
};

NumberParts partsOf(std::string_view text) {
    NumberParts p;
    p.negative = !text.empty() && text[0] == '-';
    if (p.negative) text.remove_prefix(1);
    const size_t point = text.find('.');
    p.whole = text.substr(0, point);
    if (point != std::string_view::npos) p.decimals = text.substr(point + 1);
    return p;
}

}  // namespace

void setNumberSeparators(char decimal, char thousand) {
    gDecimalSep = decimal;
    gThousandSep = thousand;
}
char decimalSeparator() { return gDecimalSep; }
char thousandSeparator() { return gThousandSep; }

std::string_view numberText(double n, int dec, char (&buf)[kNumberTextSize]) {
    dec = std::clamp(dec, 0, kMaxDecimals);
    if (!formatShortest(n, kNumberTextSize, dec, buf)) return {};
    return unpadded(buf, kNumberTextSize);
}

std::string_view shortestText(double n, char (&buf)[kNumberTextSize]) {
    if (!std::isfinite(n)) return {};
    // The significant digits and the power of ten of the first: "d.ddde+XX".
    char sci[40];
    const auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(n), std::chars_format::scientific);
    char digits[24];
    int count = 0;
    const char* p = sci;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.') digits[count++] = *p;
    int exponent = 0;
    if (p < r.ptr) {
        ++p;
        if (*p == '+') ++p;
        std::from_chars(p, r.ptr, exponent);
    }
    const int point = exponent + 1;  // digits before the point; zeros after it when not above 0
    char* o = buf;
    if (n < 0) *o++ = '-';
    if (point <= 0) {
        *o++ = '0';
        *o++ = '.';
        std::memset(o, '0', size_t(-point));
        o += -point;
        std::memcpy(o, digits, size_t(count));
        o += count;
    } else if (point >= count) {
        std::memcpy(o, digits, size_t(count));
        o += count;
        std::memset(o, '0', size_t(point - count));
        o += point - count;
    } else {
        std::memcpy(o, digits, size_t(point));
        o += point;
        *o++ = '.';
        std::memcpy(o, digits + point, size_t(count - point));
        o += count - point;
    }
    return {buf, size_t(o - buf)};
}

double roundHalfAway(double n, int decimals) {
    if (!std::isfinite(n)) return n;
    if (decimals < 0) {
        const double scale = std::pow(10.0, -decimals);
        return roundHalfAway(n / scale, 0) * scale;
    }
    decimals = std::min(decimals, kMaxDecimals);
    long long units = 0;
    if (quickUnits(n, decimals, units)) return units == 0 ? 0.0 : double(units) / kPow10[decimals];
    char buf[kNumberTextSize];
    const std::string_view text = numberText(n, decimals, buf);
    double result = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result;
}

int strDefaultWidth(int intPlaces, int dec) {
    const int intWidth = intPlaces <= 10 ? 10 : intPlaces <= 20 ? 20 : intPlaces;
    return intWidth + (dec > 0 ? dec + 1 : 0);
}

int strDefaultWidth(double n, int dec) {
    dec = std::clamp(dec, 0, kMaxDecimals);
    char buf[kNumberTextSize];
    const std::string_view text = numberText(n, dec, buf);
    return text.empty() ? 10 : strDefaultWidth(intPlaces(text), dec);
}

Bytes str(double n, int len, int dec) {
    dec = std::clamp(dec, 0, kMaxDecimals);
    if (len <= 0) {
        if (!std::isfinite(n)) return stars(10);
        len = strDefaultWidth(n, dec);
    }
    Bytes out(size_t(len), ' ');
    if (!formatShortest(n, len, dec, out.data())) return stars(len);
    return out;
}

Bytes str(double n, int len) { return str(n, len, 0); }

Bytes str(const Value& n, int len, int dec) {
    if (!n.isNumber()) return {};
    if (const std::string_view text = n.fieldText(); !text.empty())
        return strOfText(text, len, std::clamp(dec, 0, kMaxDecimals));
    return str(n.num(), len, dec);
}

Bytes str(const Value& n) { return str(n, 0, n.decimals()); }

Value fieldNumber(std::string_view fieldText, double n, int decimals) {
    // The number the text holds (blanks, a sign, digits, one point; what follows ends it) and its
    // significant digits, from the first digit that is not zero to the last digit.
    size_t i = 0;
    while (i < fieldText.size() && fieldText[i] == ' ') ++i;
    const size_t from = i;
    if (i < fieldText.size() && (fieldText[i] == '-' || fieldText[i] == '+')) ++i;
    int significant = 0;
    bool point = false;
    for (; i < fieldText.size(); ++i) {
        const char c = fieldText[i];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            if (significant > 0 || c != '0') ++significant;
        } else {
            break;
        }
    }
    // Up to 15 significant digits a double gives back exactly: its shortest text is the text's number.
    // (A number too long to be held in place, from a field wider than any this program makes, is
    // read through its double.)
    const size_t length = i - from;
    if (significant <= 15 || length > size_t(Number::kFieldTextSize)) return Value(n, decimals);
    Number number{n, decimals};
    number.fieldTextLength = uint8_t(length);
    std::memcpy(number.fieldText, fieldText.data() + from, length);
    return Value(number);
}

int strDefaultWidthOfText(std::string_view text, int dec) {
    dec = std::clamp(dec, 0, kMaxDecimals);
    char buf[kNumberTextSize];
    if (!formatDecimalText(text, kNumberTextSize, dec, buf)) return 10;
    return strDefaultWidth(intPlaces(unpadded(buf, kNumberTextSize)), dec);
}

Bytes strOfText(std::string_view text, int len, int dec) {
    dec = std::max(dec, 0);
    if (len <= 0) {
        char buf[kNumberTextSize];
        if (!formatDecimalText(text, kNumberTextSize, std::min(dec, kMaxDecimals), buf)) return stars(10);
        len = strDefaultWidth(intPlaces(unpadded(buf, kNumberTextSize)), dec);
    }
    Bytes out(size_t(len), ' ');
    if (!formatDecimalText(text, len, dec, out.data())) return stars(len);
    return out;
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

    char buf[kNumberTextSize];
    const std::string_view text = numberText(n, decimals, buf);
    if (text.empty()) return stars(width);
    const NumberParts d = partsOf(text);
    Bytes out(t.size(), ' ');
    // Integer part, right to left. A value below one shows its "0" only when there is a place.
    const bool integerIsZero = d.whole == "0";
    int digitsLeft = int(d.whole.size());
    bool signLeft = d.negative;
    bool zeroIsOptional = integerIsZero;
    for (size_t k = intEnd; k-- > 0;) {
        const char c = t[k];
        if (isDigitPlace(c)) {
            if (digitsLeft > 0) {
                out[k] = d.whole[size_t(--digitsLeft)];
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
    size_t fracIndex = 0;
    for (size_t k = intEnd; k < t.size(); ++k) {
        const char c = t[k];
        if (k == pointPos) out[k] = decSep;
        else if (isDigitPlace(c)) out[k] = fracIndex < d.decimals.size() ? d.decimals[fracIndex++] : '0';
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
    if (len <= 0 || dec < 0) return false;
    long long units = 0;
    if (quickUnits(n, dec, units)) return placeUnits(units, len, dec, out);
    char buf[kNumberTextSize];
    const std::string_view text = shortestText(n, buf);
    return !text.empty() && formatDecimalText(text, len, dec, out);
}

}  // namespace korvan
