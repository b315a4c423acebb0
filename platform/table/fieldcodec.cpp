/*
 * Converts between a field's raw bytes in a record image and values. decode dispatches on the
 * field's type letter: numbers go through parseNumber and fieldNumber, dates through decodeDate,
 * logicals come from the first byte, and any other type returns the bytes unchanged. encodeQuietly
 * writes a value into f.length bytes and reports WrongType or TooWide. encode turns those two
 * outcomes into raised errors and returns false after raising.
 */
#include "platform/table/fieldcodec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/table/dbfio.h"

namespace korvan::db::codec {

using namespace io;

Value decodeDate(std::string_view raw) {
    int v[8];
    for (int i = 0; i < 8; ++i) {
        char c = i < int(raw.size()) ? raw[i] : ' ';
        // Any byte that is not a digit gives the empty date, including the blanks that pad a raw
        // shorter than eight bytes.
        if (c < '0' || c > '9') return Value(Date{});
        v[i] = c - '0';
    }
    int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    int m = v[4] * 10 + v[5];
    int d = v[6] * 10 + v[7];
    // An all-zero field is also empty; any other digits go to makeDate unchecked here.
    if (y == 0 && m == 0 && d == 0) return Value(Date{});
    return Value(makeDate(y, m, d));
}

Value decode(const FieldInfo& f, std::string_view raw) {
    switch (f.type) {
    case 'N':
    // fieldNumber is given both the raw text and its parsed double, along with the field's
    // decimals.
    case 'F': return fieldNumber(raw, parseNumber(raw), f.decimals);
    case 'D': return decodeDate(raw);
    case 'L': {
        char c = raw.empty() ? ' ' : raw[0];
        // Only T, t, Y and y read as true; a blank, F or any other byte reads as false.
        return Value(c == 'T' || c == 't' || c == 'Y' || c == 'y');
    }
    // The C type and any other letter give the raw bytes, trailing blanks kept.
    default: return Value(Bytes(raw));
    }
}

bool typeError(const FieldInfo& f, const Value& v, const std::string& fileName) {
    raise(gen::DataType, 1020, "PUT",
          std::string("Falscher Datentyp: das Feld ") + f.name + " (" + f.type + ") nimmt keinen Wert vom Typ " +
              v.typeLetter() + " auf",
          fileName);
    return false;
}

Encoded encodeQuietly(const FieldInfo& f, const Value& v, char* out) {
    switch (f.type) {
    case 'N':
    case 'F':
        if (!v.isNumber()) return Encoded::WrongType;
        // A number read from a field goes in with every digit of that field's text.
        if (const std::string_view text = v.fieldText(); !text.empty())
            return formatDecimalText(text, f.length, f.decimals, out) ? Encoded::Done : Encoded::TooWide;
        return formatNumber(v.num(), f.length, f.decimals, out) ? Encoded::Done : Encoded::TooWide;
    case 'D': {
        // Eight digits, blanks after them in a longer field; a field shorter than eight bytes (some
        // programs write such) takes only the empty date.
        if (!v.isDate()) return Encoded::WrongType;
        std::memset(out, ' ', f.length);
        if (v.date().empty()) return Encoded::Done;
        // An empty date fits a field of any length as blanks; a real date needs eight bytes.
        if (f.length < 8) return Encoded::TooWide;
        int y, m, d;
        splitDate(v.date(), y, m, d);
        char buf[16];
        // y % 10000 keeps the year to four digits, so the eight bytes copied below are always
        // digits.
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", y % 10000, m, d);
        std::memcpy(out, buf, 8);
        return Encoded::Done;
    }
    case 'L':
        if (!v.isLogical()) return Encoded::WrongType;
        // A zero-length logical field takes nothing, but the value is still accepted.
        if (f.length == 0) return Encoded::Done;
        std::memset(out, ' ', f.length);
        out[0] = v.logical() ? 'T' : 'F';
        return Encoded::Done;
    default: {
        if (!v.isText()) return Encoded::WrongType;
        const Bytes& t = v.text();
        // Longer text is cut to the field length and shorter text is padded with blanks, so "ABC"
        // in a 5-byte field becomes "ABC  ".
        size_t n = std::min<size_t>(t.size(), f.length);
        std::memcpy(out, t.data(), n);
        std::memset(out + n, ' ', f.length - n);
        return Encoded::Done;
    }
    }
}

bool encode(const FieldInfo& f, const Value& v, char* out, const std::string& fileName) {
    switch (encodeQuietly(f, v, out)) {
    case Encoded::Done: return true;
    case Encoded::WrongType: return typeError(f, v, fileName);
    case Encoded::TooWide:
        raise(gen::DataWidth, 1021, "PUT",
              narrowUtf8(f.type == 'D' ? u8"Wert zu groß: ein Datum passt nicht in das Feld "
                                       : u8"Wert zu groß: die Zahl passt nicht in das Feld ") +
                  f.name,
              fileName);
        return false;
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

}  // namespace korvan::db::codec
