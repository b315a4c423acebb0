#include "platform/table/recordcopy.h"

#include <algorithm>
#include <cstring>

#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/table/dbfio.h"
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

// A date field's bytes into a date field of length bytes, as decoding their value and encoding it
// there gives: the eight digits of a valid date followed by blanks, blanks for anything else (the
// empty date). False where a date does not fit (a field shorter than eight bytes).
bool carryDate(std::string_view in, int length, char* out) {
    int v[8];
    bool digits = in.size() >= 8;
    for (int i = 0; digits && i < 8; ++i) {
        v[i] = in[size_t(i)] - '0';
        digits = v[i] >= 0 && v[i] <= 9;
    }
    bool valid = false;
    if (digits) {
        const int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], m = v[4] * 10 + v[5], d = v[6] * 10 + v[7];
        valid = !makeDate(y, m, d).empty();
    }
    if (valid && length < 8) return false;
    std::memset(out, ' ', size_t(length));
    if (valid) std::memcpy(out, in.data(), 8);
    return true;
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
        m.steps_.push_back({f, t, kind == Kind::Text, kind == Kind::Number && f.decimals == t.decimals,
                            kind == Kind::Number, kind == Kind::Date});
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
        if (s.number && io::carryWrittenNumber(std::string_view(source + s.from.offset, s.from.length), s.from.decimals,
                                               s.to.length, out))
            continue;
        // Any other number from all the digits of its text, however wide (a value would keep 17).
        if (s.numeric &&
            formatDecimalText(std::string_view(source + s.from.offset, s.from.length), s.to.length, s.to.decimals, out))
            continue;
        if (s.date) {
            if (!carryDate(std::string_view(source + s.from.offset, s.from.length), s.to.length, out)) return false;
            continue;
        }
        const Value v = codec::decode(s.from, std::string_view(source + s.from.offset, s.from.length));
        if (codec::encodeQuietly(s.to, v, out) != codec::Encoded::Done) return false;
    }
    return true;
}

}  // namespace korvan::db
