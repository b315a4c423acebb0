#pragma once
// What the targets hold figures and files against, worked out in the target itself: a table's
// record images read straight from its file's bytes (by the field layout the table reports, checked
// against the record length), and exact decimal numbers made of a field's text, added, multiplied,
// rounded half away from zero and written as a numeric field holds them. The arithmetic shares no
// code with the program's: a figure the program gives that differs from it is a finding.
//
// A number is known while it stays within 36 digits; beyond them (a field wider than any the
// program writes, times another) it is unknown, and a target checks nothing that depends on it.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.h"
#include "platform/table/table.h"

namespace korvan::fuzz::model {

// ---- Exact decimals

class Exact {
public:
    Exact() = default;
    static Exact unknown() {
        Exact e;
        e.known_ = false;
        return e;
    }

    // A numeric field's text: blanks, a sign, digits with one point; what follows ends the number,
    // a blank text is 0. Read at the field's decimals at least; of the decimals written beyond 15
    // the first rounds half away from zero and the rest go (the program's figures keep 15).
    static Exact ofText(std::string_view s, int fieldDecimals) {
        constexpr int kKept = 15;
        size_t i = 0;
        while (i < s.size() && s[i] == ' ') ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
        Exact e;
        bool point = false;
        for (; i < s.size() && e.known_; ++i) {
            const char c = s[i];
            if (c == '.' && !point) {
                point = true;
                continue;
            }
            if (c < '0' || c > '9') break;
            if (point && e.scale_ == kKept) {
                if (c >= '5') e = e + Exact(1, kKept);
                break;
            }
            e = e.timesTen() + Exact(c - '0', e.scale_);
            if (point) ++e.scale_;
        }
        return (negative ? -e : e).atScale(std::min(std::max(fieldDecimals, 0), kKept));
    }
    static Exact whole(long long n) { return Exact(n, 0); }

    bool known() const { return known_; }
    int sign() const { return units_ > 0 ? 1 : units_ < 0 ? -1 : 0; }

    Exact operator+(const Exact& o) const {
        const int s = std::max(scale_, o.scale_);
        const Exact a = atScale(s), b = o.atScale(s);
        Exact r(0, s);
        r.known_ = a.known_ && b.known_ && !__builtin_add_overflow(a.units_, b.units_, &r.units_) && r.bounded();
        return r;
    }
    Exact operator-() const {
        Exact r = *this;
        r.units_ = -r.units_;
        return r;
    }
    Exact operator-(const Exact& o) const { return *this + -o; }
    Exact operator*(const Exact& o) const {
        Exact r(0, scale_ + o.scale_);
        r.known_ = known_ && o.known_ && !__builtin_mul_overflow(units_, o.units_, &r.units_) && r.bounded();
        return r;
    }

    // Half away from zero at `decimals` (fewer decimals than that stay as they are).
    Exact rounded(int decimals) const {
        if (!known_ || scale_ <= decimals) return *this;
        Wide unit = 1;
        for (int i = decimals; i < scale_; ++i) unit *= 10;
        const Wide magnitude = units_ < 0 ? -units_ : units_;
        Wide q = magnitude / unit;
        if (magnitude % unit * 2 >= unit) ++q;
        return Exact(units_ < 0 ? -q : q, decimals);
    }

    // Compared by value, whatever the scales; unknown numbers are equal to nothing.
    bool operator==(const Exact& o) const {
        const int s = std::max(scale_, o.scale_);
        const Exact a = atScale(s), b = o.atScale(s);
        return a.known_ && b.known_ && a.units_ == b.units_;
    }

    // The digits at the number's scale: "-" before a negative number, a "0" before the point.
    std::string text() const {
        if (!known_) return "?";
        Wide m = units_ < 0 ? -units_ : units_;
        std::string digits;
        do {
            digits.insert(digits.begin(), char('0' + int(m % 10)));
            m /= 10;
        } while (m != 0);
        if (digits.size() <= size_t(scale_)) digits.insert(0, size_t(scale_) + 1 - digits.size(), '0');
        if (scale_ > 0) digits.insert(digits.size() - size_t(scale_), ".");
        return (units_ < 0 ? "-" : "") + digits;
    }

    // As a numeric field of `length` characters and `decimals` decimals holds it: rounded once,
    // right-aligned, every decimal written, no sign before a zero; nothing when it does not fit.
    std::optional<std::string> field(int length, int decimals) const {
        const Exact r = rounded(decimals).atScale(decimals);
        if (!r.known_) return std::nullopt;
        const std::string t = r.text();
        if (t.size() > size_t(length)) return std::nullopt;
        return std::string(size_t(length) - t.size(), ' ') + t;
    }

private:
    __extension__ using Wide = __int128;
    Exact(Wide units, int scale) : units_(units), scale_(scale) {}

    bool bounded() const {
        Wide limit = 1;
        for (int i = 0; i < 36; ++i) limit *= 10;
        return units_ < limit && units_ > -limit;
    }
    Exact timesTen() const {
        Exact r(0, scale_);
        r.known_ = known_ && !__builtin_mul_overflow(units_, Wide(10), &r.units_) && r.bounded();
        return r;
    }
    Exact atScale(int s) const {
        Exact r = *this;
        while (r.known_ && r.scale_ < s) {
            r = r.timesTen();
            ++r.scale_;
        }
        return r;
    }

    Wide units_ = 0;
    int scale_ = 0;
    bool known_ = true;
};

// A field's bytes as a finding's message shows them: a byte outside printable ASCII as \xNN.
inline std::string printable(std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    for (const char c : bytes) {
        const auto b = uint8_t(c);
        if (b >= 32 && b < 127) s += c;
        else s += std::string("\\x") + hex[b >> 4] + hex[b & 15];
    }
    return s;
}

// ---- A table's records as its file holds them

struct Records {
    std::vector<db::FieldInfo> fields;  // as the open table reports them
    std::vector<std::string> images;    // each record's bytes, its deletion mark first

    // The field of that name (letter case not counting); nullptr when the table lacks it.
    const db::FieldInfo* field(std::string_view name) const {
        for (const db::FieldInfo& f : fields) {
            if (f.name.size() != name.size()) continue;
            bool same = true;
            for (size_t i = 0; i < name.size() && same; ++i) same = toUpper(f.name[i]) == toUpper(name[i]);
            if (same) return &f;
        }
        return nullptr;
    }
    std::string_view text(size_t record, const db::FieldInfo& f) const {
        return std::string_view(images[record]).substr(f.offset, f.length);
    }
    // A numeric field's figure (0 where the table lacks the field).
    Exact number(size_t record, const db::FieldInfo* f) const {
        return f ? Exact::ofText(text(record, *f), f->decimals) : Exact();
    }

private:
    static char toUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
};

// Whether two tables hold the same records: the same bytes, each deleted or not alike (a record is
// deleted where its first byte is "*"; any other byte there is a record in use).
inline bool sameRecords(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].size() != b[i].size() || (a[i][0] == '*') != (b[i][0] == '*') ||
            a[i].compare(1, std::string::npos, b[i], 1, std::string::npos) != 0)
            return false;
    return true;
}

// The records of the open table read from its file's bytes: the header's and record's lengths
// from the file, the records the table counts. Nothing when the file does not hold them (its
// fields do not add up to the record length, or fewer whole records than the table counts).
inline std::optional<Records> recordsOf(db::Table& t, const std::string& file) {
    if (file.size() < 12) return std::nullopt;
    const auto byte = [&file](size_t at) { return size_t(uint8_t(file[at])); };
    const size_t headerLength = byte(8) | byte(9) << 8, recordLength = byte(10) | byte(11) << 8;
    if (recordLength != size_t(t.recordLength())) return std::nullopt;
    Records r;
    size_t end = 1;
    for (int i = 1; i <= t.fieldCount(); ++i) {
        r.fields.push_back(t.field(i));
        if (t.field(i).offset != end) return std::nullopt;
        end += t.field(i).length;
    }
    if (end != recordLength) return std::nullopt;
    const uint32_t count = t.recCount();
    if (headerLength + size_t(count) * recordLength > file.size()) return std::nullopt;
    for (uint32_t i = 0; i < count; ++i) r.images.push_back(file.substr(headerLength + i * recordLength, recordLength));
    return r;
}

}  // namespace korvan::fuzz::model
