#include "controls/fieldeditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/core/number.h"

namespace korvan::controls {

namespace {

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool isAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Letters of code page 850 above 127 (accented letters, umlauts, sharp s).
bool isCp850Letter(unsigned char c) {
    return (c >= 0x80 && c <= 0xA5 && c != 0x9B && c != 0x9C && c != 0x9D && c != 0x9E && c != 0x9F) || c == 0xB5 ||
           c == 0xB6 || c == 0xB7 || c == 0xC6 || c == 0xC7 || (c >= 0xD0 && c <= 0xD8 && c != 0xD5) || c == 0xDE ||
           (c >= 0xE0 && c <= 0xED);
}

bool isLetter(unsigned char c) { return isAsciiLetter(c) || isCp850Letter(c); }

bool isTemplateChar(char t) {
    switch (t) {
    case '9':
    case '#':
    case '!':
    case 'A':
    case 'N':
    case 'X':
    case 'L':
    case 'Y':
    case 'a':
    case 'n':
    case 'x':
    case 'l':
    case 'y': return true;
    default: return false;
    }
}

// Calendar conversion for the date buffer (Julian day numbers, proleptic Gregorian calendar).
void fromJulian(int32_t jd, int& y, int& m, int& d) {
    long l = jd + 68569;
    long n = 4 * l / 146097;
    l = l - (146097 * n + 3) / 4;
    long i = 4000 * (l + 1) / 1461001;
    l = l - 1461 * i / 4 + 31;
    long j = 80 * l / 2447;
    d = int(l - 2447 * j / 80);
    l = j / 11;
    m = int(j + 2 - 12 * l);
    y = int(100 * (n - 49) + i + l);
}

int32_t toJulian(int y, int m, int d) {
    if (y < 1 || m < 1 || m > 12 || d < 1) return 0;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    int maxDay = days[m - 1] + (m == 2 && leap ? 1 : 0);
    if (d > maxDay) return 0;
    long a = (14 - m) / 12;
    long yy = y + 4800 - a;
    long mm = m + 12 * a - 3;
    return int32_t(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045);
}

// Digits of |n| at dec decimals as the program writes the number (a field holds the same):
// integer part and fraction part. False for an infinity or a NaN.
bool numberDigits(double n, int dec, std::string& intPart, std::string& fracPart) {
    char buf[kNumberTextSize];
    std::string_view text = numberText(n, dec, buf);
    if (text.empty()) return false;
    if (text[0] == '-') text.remove_prefix(1);
    const std::size_t point = text.find('.');
    intPart = std::string(text.substr(0, point));
    fracPart = point == std::string_view::npos ? std::string() : std::string(text.substr(point + 1));
    return true;
}

bool allZeros(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == '0'; });
}

// The picture's two parts: the function letters behind a leading "@" (up to the first blank, made
// upper case) and the template (the rest, or the whole picture without "@").
struct PictureParts {
    Bytes functions;
    Bytes templ;
};

PictureParts splitPicture(const Bytes& picture) {
    PictureParts parts;
    if (!picture.empty() && picture[0] == '@') {
        std::size_t blank = picture.find(' ');
        if (blank == std::string::npos) {
            parts.functions = picture.substr(1);
        } else {
            parts.functions = picture.substr(1, blank - 1);
            parts.templ = picture.substr(blank + 1);
        }
        for (char& f : parts.functions) f = char(upperCp850(static_cast<unsigned char>(f)));
    } else {
        parts.templ = picture;
    }
    return parts;
}

// --- numbers ---------------------------------------------------------------------------------

// The places for decimals behind the template's point at place dp (0: no point).
int templateDecimals(const Bytes& t, int dp) {
    int dec = 0;
    if (dp > 0) {
        for (std::size_t i = std::size_t(dp); i < t.size(); ++i)
            if (isTemplateChar(t[i])) ++dec;
    }
    return dec;
}

struct WholeDigits {
    int firstPlace = 0;     // the leftmost place that took a digit, 0 when none did
    bool leftOver = false;  // digits found no place: the number does not fit
};

// The whole part's digits into the template places 1..intEnd, filled from the right; fixed
// characters between them are copied. Places left of the first digit stay blank.
WholeDigits placeWholeDigits(const Bytes& t, int intEnd, const std::string& digits, Bytes& out) {
    WholeDigits whole;
    std::size_t di = digits.size();
    for (int p = intEnd; p >= 1 && di > 0; --p) {
        if (isTemplateChar(t[std::size_t(p - 1)])) {
            out[std::size_t(p - 1)] = digits[--di];
            whole.firstPlace = p;
        } else {
            out[std::size_t(p - 1)] = t[std::size_t(p - 1)];
        }
    }
    // A whole part of 0 needs no place of its own (".50" under ".99").
    whole.leftOver = di > 0 && digits != "0";
    return whole;
}

// The minus sign on the template place before the first digit. Without such a place the sign
// takes the place of a whole part of 0 ("-.5"). False when there is no room for it.
bool placeMinus(const Bytes& t, int firstDigitPlace, bool wholeIsZero, Bytes& out) {
    int q = firstDigitPlace - 1;
    while (q >= 1 && !isTemplateChar(t[std::size_t(q - 1)])) --q;
    if (q < 1 && wholeIsZero) q = firstDigitPlace;
    if (q < 1) return false;
    out[std::size_t(q - 1)] = '-';
    return true;
}

// A number that does not fit: stars on every place, the point kept.
Bytes overflowMark(const Bytes& t, int dp) {
    Bytes out(t.size(), '*');
    if (dp > 0) out[std::size_t(dp - 1)] = '.';
    return out;
}

// The point and the decimals behind it; fixed characters among them are copied.
void placeDecimals(const Bytes& t, int dp, const std::string& fracDigits, Bytes& out) {
    out[std::size_t(dp - 1)] = '.';
    std::size_t fi = 0;
    for (std::size_t i = std::size_t(dp); i < t.size(); ++i) {
        if (isTemplateChar(t[i])) out[i] = fi < fracDigits.size() ? fracDigits[fi++] : '0';
        else out[i] = t[i];
    }
}

// A number laid out by the template with its point at place dp (0: none); blankZero (the "Z"
// function) shows a zero as blanks.
Bytes formatNumber(const Bytes& t, int dp, bool blankZero, double n) {
    Bytes out(t.size(), ' ');
    std::string ip, fp;
    if (!numberDigits(n, templateDecimals(t, dp), ip, fp)) return overflowMark(t, dp);
    const bool zero = allZeros(ip) && allZeros(fp);
    if (zero && blankZero) return out;
    const int intEnd = dp > 0 ? dp - 1 : int(t.size());
    const WholeDigits whole = placeWholeDigits(t, intEnd, ip, out);
    bool overflow = whole.leftOver;
    if (n < 0 && !zero && !overflow) overflow = !placeMinus(t, whole.firstPlace, ip == "0", out);
    if (overflow) return overflowMark(t, dp);
    if (dp > 0) placeDecimals(t, dp, fp, out);
    return out;
}

// The digits of the template places, a minus anywhere among them, and the point at place dp; the
// number keeps the template's decimals.
Value numberFromBuffer(const Bytes& buffer, const Bytes& t, int dp) {
    int dec = 0;
    std::string s;
    bool negative = false;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        char c = buffer[i];
        if (dp > 0 && int(i) == dp - 1) {
            s += '.';
            continue;
        }
        if (!isTemplateChar(t[i])) continue;
        if (dp > 0 && int(i) >= dp) ++dec;
        if (c == '-') negative = true;
        else if (isDigit(static_cast<unsigned char>(c))) s += c;
    }
    double n = s.empty() || s == "." ? 0.0 : std::strtod(s.c_str(), nullptr);
    return Value(negative ? -n : n, dec);
}

// --- dates -----------------------------------------------------------------------------------

// "dd.mm.yyyy" (blank for an empty date) on the template's places.
Bytes formatDate(const Bytes& t, const Value& v) {
    Bytes text = "  .  .    ";
    if (!v.date().empty()) {
        int y, m, d;
        fromJulian(v.date().julian, y, m, d);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d % 100, m % 100, y % 10000);
        text = buf;
    }
    Bytes out(t.size(), ' ');
    for (std::size_t i = 0; i < t.size(); ++i) out[i] = i < text.size() ? text[i] : ' ';
    return out;
}

// Day, month and year from the buffer's digits (two-digit years: below 50 this century); fewer
// than six digits or no calendar date give an empty date.
Value dateFromBuffer(const Bytes& buffer) {
    std::string digits;
    for (char c : buffer)
        if (isDigit(static_cast<unsigned char>(c))) digits += c;
    if (digits.size() < 6) return Value(Date{});
    int d = std::atoi(digits.substr(0, 2).c_str());
    int m = std::atoi(digits.substr(2, 2).c_str());
    int y = std::atoi(digits.substr(4).c_str());
    if (digits.size() == 6) y += y < 50 ? 2000 : 1900;  // two-digit years
    return Value(Date{toJulian(y, m, d)});
}

// --- logicals --------------------------------------------------------------------------------

// "Y"/"N" on a "Y" place, "T"/"F" on the other template places.
Bytes formatLogical(const Bytes& t, bool on) {
    Bytes out(t.size(), ' ');
    for (std::size_t i = 0; i < t.size(); ++i) {
        char tc = char(upperCp850(static_cast<unsigned char>(t[i])));
        if (tc == 'Y') out[i] = on ? 'Y' : 'N';
        else if (isTemplateChar(t[i])) out[i] = on ? 'T' : 'F';
        else out[i] = t[i];
    }
    return out;
}

// The first of T, Y, J (true) or F, N (false) in the buffer; false without one.
Value logicalFromBuffer(const Bytes& buffer) {
    for (char c : buffer) {
        unsigned char u = upperCp850(static_cast<unsigned char>(c));
        if (u == 'T' || u == 'Y' || u == 'J') return Value(true);
        if (u == 'F' || u == 'N') return Value(false);
    }
    return Value(false);
}

// --- texts -----------------------------------------------------------------------------------

// The text's characters on the template places ("!" or upperAll makes them upper case), the
// template's fixed characters between them.
Bytes formatText(const Bytes& t, const Bytes& text, bool upperAll) {
    Bytes out(t.size(), ' ');
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (isTemplateChar(t[i])) {
            unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
            if (upperAll || t[i] == '!') c = upperCp850(c);
            out[i] = char(c);
        } else {
            out[i] = t[i];
        }
    }
    return out;
}

}  // namespace

unsigned char upperCp850(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    switch (c) {
    case 0x81: return 0x9A;  // u umlaut
    case 0x84: return 0x8E;  // a umlaut
    case 0x94: return 0x99;  // o umlaut
    case 0x82: return 0x90;  // e acute
    case 0x86: return 0x8F;  // a ring
    case 0x87: return 0x80;  // c cedilla
    case 0x91: return 0x92;  // ae
    case 0xA4: return 0xA5;  // n tilde
    case 0xA0: return 0xB5;  // a acute
    case 0x83: return 0xB6;  // a circumflex
    case 0x85: return 0xB7;  // a grave
    case 0x88: return 0xD2;  // e circumflex
    case 0x89: return 0xD3;  // e diaeresis
    case 0x8A: return 0xD4;  // e grave
    case 0xA1: return 0xD6;  // i acute
    case 0x8C: return 0xD7;  // i circumflex
    case 0x8B: return 0xD8;  // i diaeresis
    case 0x8D: return 0xDE;  // i grave
    case 0xA2: return 0xE0;  // o acute
    case 0x93: return 0xE2;  // o circumflex
    case 0x95: return 0xE3;  // o grave
    case 0xE4: return 0xE5;  // o tilde
    case 0x9B: return 0x9D;  // o slash
    case 0xA3: return 0xE9;  // u acute
    case 0x96: return 0xEA;  // u circumflex
    case 0x97: return 0xEB;  // u grave
    case 0xEC: return 0xED;  // y acute
    case 0xC6: return 0xC7;  // a tilde
    default: return c;
    }
}

FieldEditor::FieldEditor(CallableRef link, Bytes picture) : link_(std::move(link)), picture_(std::move(picture)) {
    PictureParts parts = splitPicture(picture_);
    functions_ = std::move(parts.functions);
    template_ = std::move(parts.templ);
}

bool FieldEditor::hasFunction(char letter) const { return functions_.find(letter) != std::string::npos; }

Value FieldEditor::varGet() const {
    if (!link_ || !*link_) return {};
    return (*link_)({});
}

void FieldEditor::varPut(const Value& v) const {
    if (!link_ || !*link_) return;
    Value arg[1] = {v};
    (*link_)(std::span<const Value>(arg, 1));
}

Bytes FieldEditor::templateFor(const Value& v) const {
    if (!template_.empty()) return template_;
    switch (type_) {
    case 'N': {
        int dec = std::max(0, v.decimals());
        std::string ip, fp;
        if (!numberDigits(v.num(), dec, ip, fp)) ip = "0";
        int width = std::max(10, int(ip.size()) + (v.num() < 0 ? 1 : 0));
        Bytes t(std::size_t(width), '9');
        if (dec > 0) t += "." + Bytes(std::size_t(dec), '9');
        return t;
    }
    case 'D': return "99.99.9999";
    case 'L': return "L";
    default: {
        std::size_t n = v.isText() ? v.text().size() : 0;
        return Bytes(n, 'X');
    }
    }
}

Bytes FieldEditor::format(const Value& v) const {
    switch (type_) {
    case 'N': return formatNumber(effTemplate_, decimalPos(), hasFunction('Z'), v.num());
    case 'D': return formatDate(effTemplate_, v);
    case 'L': return formatLogical(effTemplate_, v.logical());
    default: return formatText(effTemplate_, v.text(), hasFunction('!'));
    }
}

void FieldEditor::begin() {
    original_ = varGet();
    if (original_.isNumber()) type_ = 'N';
    else if (original_.isDate()) type_ = 'D';
    else if (original_.isLogical()) type_ = 'L';
    else type_ = 'C';
    effTemplate_ = templateFor(original_);
    buffer_ = format(original_);
    pos_ = firstEditable();
}

void FieldEditor::setBuffer(Bytes b) {
    b.resize(effTemplate_.size(), ' ');
    buffer_ = std::move(b);
    setPos(pos_);
}

void FieldEditor::setPos(int p) { pos_ = std::clamp(p, 1, int(buffer_.size()) + 1); }

int FieldEditor::decimalPos() const {
    if (type_ != 'N') return 0;
    std::size_t dp = effTemplate_.find('.');
    return dp == std::string::npos ? 0 : int(dp) + 1;
}

Value FieldEditor::unTransform() const {
    switch (type_) {
    case 'N': return numberFromBuffer(buffer_, effTemplate_, decimalPos());
    case 'D': return dateFromBuffer(buffer_);
    case 'L': return logicalFromBuffer(buffer_);
    default: return Value(buffer_);
    }
}

void FieldEditor::reset() {
    buffer_ = format(varGet());
    setPos(pos_);
}

void FieldEditor::undo() {
    varPut(original_);
    buffer_ = format(original_);
    setPos(pos_);
}

bool FieldEditor::editable(int p) const {
    if (p < 1 || p > int(effTemplate_.size())) return false;
    return isTemplateChar(effTemplate_[std::size_t(p - 1)]);
}

int FieldEditor::firstEditable() const {
    for (int p = 1; p <= int(buffer_.size()); ++p)
        if (editable(p)) return p;
    return 1;
}

int FieldEditor::lastEditable() const {
    for (int p = int(buffer_.size()); p >= 1; --p)
        if (editable(p)) return p;
    return 1;
}

int FieldEditor::runEnd(int p) const {
    int e = p;
    while (editable(e + 1)) ++e;
    return e;
}

void FieldEditor::home() { pos_ = firstEditable(); }

void FieldEditor::end() {
    int last = 0;
    for (int p = 1; p <= int(buffer_.size()); ++p)
        if (editable(p) && buffer_[std::size_t(p - 1)] != ' ') last = p;
    if (last == 0) {
        pos_ = firstEditable();
        return;
    }
    int p = last + 1;
    while (p <= int(buffer_.size()) && !editable(p)) ++p;
    pos_ = p <= int(buffer_.size()) ? p : lastEditable();
}

void FieldEditor::right() {
    typeOut_ = true;
    for (int p = pos_ + 1; p <= int(buffer_.size()); ++p)
        if (editable(p)) {
            pos_ = p;
            typeOut_ = false;
            return;
        }
}

void FieldEditor::left() {
    for (int p = std::min(pos_ - 1, int(buffer_.size())); p >= 1; --p)
        if (editable(p)) {
            pos_ = p;
            return;
        }
}

void FieldEditor::wordRight() {
    const int n = int(buffer_.size());
    int p = pos_;
    while (p <= n && buffer_[std::size_t(p - 1)] != ' ') ++p;
    while (p <= n && buffer_[std::size_t(p - 1)] == ' ') ++p;
    if (p <= n && editable(p)) pos_ = p;
    else if (p <= n) {
        pos_ = p;
        right();
    } else {
        pos_ = std::min(pos_, n);
        end();
    }
}

void FieldEditor::wordLeft() {
    int p = std::min(pos_, int(buffer_.size()) + 1) - 1;
    while (p >= 1 && buffer_[std::size_t(p - 1)] == ' ') --p;
    while (p >= 2 && buffer_[std::size_t(p - 2)] != ' ') --p;
    if (p < 1) p = 1;
    while (p < int(buffer_.size()) && !editable(p)) ++p;
    pos_ = p;
}

void FieldEditor::del() {
    if (!editable(pos_)) return;
    int e = runEnd(pos_);
    for (int p = pos_; p < e; ++p) buffer_[std::size_t(p - 1)] = buffer_[std::size_t(p)];
    buffer_[std::size_t(e - 1)] = ' ';
}

void FieldEditor::backSpace() {
    int before = pos_;
    left();
    if (pos_ != before) del();
}

void FieldEditor::delWordRight() {
    if (!editable(pos_)) return;
    int e = runEnd(pos_);
    int p = pos_;
    while (p <= e && buffer_[std::size_t(p - 1)] != ' ') ++p;
    while (p <= e && buffer_[std::size_t(p - 1)] == ' ') ++p;
    for (int k = pos_; k < p; ++k) del();
}

void FieldEditor::delWordLeft() {
    int before = pos_;
    wordLeft();
    int count = before - pos_;
    for (int k = 0; k < count; ++k) del();
}

void FieldEditor::delEnd() {
    for (int p = pos_; p <= int(buffer_.size()); ++p)
        if (editable(p)) buffer_[std::size_t(p - 1)] = ' ';
}

void FieldEditor::toDecPos() {
    if (type_ != 'N') return;
    bool minus = false;
    for (int p = 1; p <= int(buffer_.size()); ++p)
        if (editable(p) && buffer_[std::size_t(p - 1)] == '-') minus = true;
    const Value typed = unTransform();
    buffer_ = format(typed);
    int dp = decimalPos();
    // A minus typed before the point of a number whose whole part is 0 ("-.5", "-0.10") stays: the
    // value so far is 0, which the mask shows without a sign, and the decimals come next.
    if (minus && typed.num() == 0 && dp > 1) {
        int digit = 0;
        for (int p = 1; p < dp && !digit; ++p)
            if (isDigit(static_cast<unsigned char>(buffer_[std::size_t(p - 1)]))) digit = p;
        int q = (digit ? digit : dp) - 1;
        while (q >= 1 && !editable(q)) --q;
        if (q < 1) q = digit;
        if (q >= 1) buffer_[std::size_t(q - 1)] = '-';
    }
    if (dp > 0 && dp < int(buffer_.size())) pos_ = dp + 1;
    else pos_ = int(buffer_.size()) + 1;
}

bool FieldEditor::accept(int p, unsigned char& c) const {
    if (!editable(p)) return false;
    char t = effTemplate_[std::size_t(p - 1)];
    const bool upperAll = hasFunction('!');
    switch (t) {
    case '9':
        if (isDigit(c)) break;
        if (type_ == 'N' && (c == '-' || c == '+')) {
            if (c == '+') c = ' ';
            break;
        }
        return false;
    case '#':
        if (isDigit(c) || c == ' ' || c == '-' || c == '+') break;
        return false;
    case 'A':
    case 'a':
        if (!isLetter(c)) return false;
        break;
    case 'N':
    case 'n':
        if (!isLetter(c) && !isDigit(c)) return false;
        break;
    case 'L':
    case 'l': {
        unsigned char u = upperCp850(c);
        if (u != 'T' && u != 'F' && u != 'Y' && u != 'N' && u != 'J') return false;
        c = u;
        break;
    }
    case 'Y':
    case 'y': {
        unsigned char u = upperCp850(c);
        if (u != 'Y' && u != 'N') return false;
        c = u;
        break;
    }
    case '!': c = upperCp850(c); break;
    default: break;
    }
    if (type_ == 'D' && !isDigit(c)) return false;
    if (upperAll) c = upperCp850(c);
    return true;
}

void FieldEditor::advance() {
    int p = pos_ + 1;
    while (p <= int(buffer_.size()) && !editable(p)) ++p;
    pos_ = std::min(p, int(buffer_.size()) + 1);
    typeOut_ = pos_ > int(buffer_.size());
}

void FieldEditor::setFocus() {
    begin();
    hasFocus_ = true;
    clear_ = hasFunction('K');
    typeOut_ = false;
}

void FieldEditor::killFocus() {
    hasFocus_ = false;
    clear_ = false;
}

void FieldEditor::condClear() {
    if (!clear_) return;
    clear_ = false;
    Value empty;
    switch (type_) {
    case 'N': empty = Value(0.0, std::max(0, varGet().decimals())); break;
    case 'D': empty = Value(Date{}); break;
    case 'L': empty = Value(false); break;
    default: empty = Value(Bytes()); break;
    }
    buffer_ = format(empty);
    pos_ = firstEditable();
}

bool FieldEditor::badDate() const {
    if (type_ != 'D') return false;
    bool digits = false;
    for (char c : buffer_)
        if (isDigit(static_cast<unsigned char>(c)) && c != '0') digits = true;
    bool anyDigit =
        std::any_of(buffer_.begin(), buffer_.end(), [](char c) { return isDigit(static_cast<unsigned char>(c)); });
    if (!anyDigit) return false;
    // Digits that are all zeros are no date either (00.00.0000).
    if (!digits) return true;
    return unTransform().date().empty();
}

void FieldEditor::updateBuffer() {
    buffer_ = format(varGet());
    setPos(pos_);
}

void FieldEditor::assign() { varPut(unTransform()); }

void FieldEditor::setPicture(Bytes picture) {
    picture_ = std::move(picture);
    PictureParts parts = splitPicture(picture_);
    functions_ = std::move(parts.functions);
    template_ = std::move(parts.templ);
    const Value v = varGet();
    effTemplate_ = templateFor(v);
    buffer_ = format(v);
    setPos(pos_);
}

bool FieldEditor::insert(unsigned char c) {
    if (!accept(pos_, c)) return false;
    int e = runEnd(pos_);
    for (int p = e; p > pos_; --p) buffer_[std::size_t(p - 1)] = buffer_[std::size_t(p - 2)];
    buffer_[std::size_t(pos_ - 1)] = char(c);
    advance();
    return true;
}

bool FieldEditor::overStrike(unsigned char c) {
    if (!accept(pos_, c)) return false;
    buffer_[std::size_t(pos_ - 1)] = char(c);
    advance();
    return true;
}

}  // namespace korvan::controls
