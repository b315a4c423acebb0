#include "platform/table/recordcopy.h"

#include <algorithm>
#include <cstring>

#include "platform/table/fieldcodec.h"

namespace korvan::db {

namespace {

// What a field's value is, as the codec decodes it: a number, a date, a logical or a text.
enum class Kind { Number, Date, Logical, Text, Memo };

Kind kindOf(char type) {
    switch (type) {
    case 'N':
    case 'F': return Kind::Number;
    case 'D': return Kind::Date;
    case 'L': return Kind::Logical;
    case 'M': return Kind::Memo;
    default: return Kind::Text;
    }
}

// Whether a number field's bytes are exactly what writing their value into a field of the same
// width and decimals gives: blanks, a sign only before a digit other than zero, the whole digits
// without leading zeros, the point and all decimals, and few enough digits that the value reads
// back exactly. Such characters are carried as they are, right-aligned in the target field.
bool asWritten(const char* p, int length, int decimals) {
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

}  // namespace

std::optional<RecordMapping> RecordMapping::make(const Table& from, const Table& to, std::span<const Link> links) {
    RecordMapping m;
    for (const Link& l : links) {
        if (l.from < 1 || l.from > from.fieldCount() || l.to < 1 || l.to > to.fieldCount()) return std::nullopt;
        const FieldInfo& f = from.field(l.from);
        const FieldInfo& t = to.field(l.to);
        const Kind kind = kindOf(f.type);
        if (kind == Kind::Memo || kind != kindOf(t.type)) return std::nullopt;
        m.steps_.push_back({f, t, kind == Kind::Text, kind == Kind::Number && f.decimals == t.decimals});
    }
    return m;
}

bool RecordMapping::carry(const char* source, char* target) const {
    for (const Step& s : steps_) {
        char* out = target + s.to.offset;
        if (s.bytes) {
            const size_t n = std::min<size_t>(s.from.length, s.to.length);
            std::memcpy(out, source + s.from.offset, n);
            std::memset(out + n, ' ', s.to.length - n);
            continue;
        }
        if (s.number && asWritten(source + s.from.offset, s.from.length, s.from.decimals)) {
            // The same characters, right-aligned in the target's width, where they fit.
            const char* in = source + s.from.offset;
            size_t blanks = 0;
            while (in[blanks] == ' ') ++blanks;
            const size_t used = size_t(s.from.length) - blanks;
            if (used <= size_t(s.to.length)) {
                std::memset(out, ' ', s.to.length - used);
                std::memcpy(out + (s.to.length - used), in + blanks, used);
                continue;
            }
        }
        const Value v = codec::decode(s.from, std::string_view(source + s.from.offset, s.from.length));
        if (codec::encodeQuietly(s.to, v, out) != codec::Encoded::Done) return false;
    }
    return true;
}

}  // namespace korvan::db
