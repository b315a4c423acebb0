#include "platform/table/keyexpr.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/expr/program.h"
#include "platform/table/dbfio.h"

namespace korvan::db {

namespace {

ErrorRecord keyError(int genCode, std::string description, std::string_view text) {
    ErrorRecord r;
    r.genCode = genCode;
    r.subCode = 1026;
    r.subSystem = "DBFNTX";
    r.operation = std::string(text);
    r.description = std::move(description);
    r.canDefault = true;
    return r;
}

}  // namespace

LayoutSource::LayoutSource(std::string alias, std::vector<FieldInfo> fields, int recordLength)
    : alias_(std::move(alias)), fields_(std::move(fields)), blank_(size_t(recordLength > 0 ? recordLength : 1), ' ') {}

bool LayoutSource::findField(std::string_view name, expr::FieldRef& out) const {
    for (const auto& f : fields_) {
        if (!sameName(f.name, name)) continue;
        out.type = f.type;
        out.decimals = f.decimals;
        out.length = f.length;
        out.offset = f.offset;
        return true;
    }
    return false;
}

KeyExpr::KeyExpr() = default;
KeyExpr::~KeyExpr() = default;
KeyExpr::KeyExpr(KeyExpr&&) noexcept = default;
KeyExpr& KeyExpr::operator=(KeyExpr&&) noexcept = default;

bool KeyExpr::compile(std::string_view keyText, std::string_view forText, const std::string& alias,
                      const std::vector<FieldInfo>& fields, int recordLength, bool direct) {
    plan_.clear();
    source_ = std::make_unique<LayoutSource>(alias, fields, recordLength);
    if (!key_.setText(keyText) || !key_.bind(nullptr, source_.get())) {
        error_ = key_.error();
        return false;
    }
    expr::KeyInfo info;
    if (!key_.keyInfo(info)) {
        error_ = key_.error();
        return false;
    }
    switch (info.type) {
    case expr::ResultType::Text: type_ = 'C'; break;
    case expr::ResultType::Number: type_ = 'N'; break;
    case expr::ResultType::Date: type_ = 'D'; break;
    case expr::ResultType::Logical: type_ = 'L'; break;
    default:
        error_ = keyError(gen::DataType, narrowUtf8(u8"Der Schlüsselausdruck ergibt keinen Schlüssel"), keyText);
        return false;
    }
    length_ = type_ == 'D' ? 8 : (type_ == 'L' ? 1 : info.length);
    decimals_ = type_ == 'N' ? info.decimals : 0;
    if (length_ < 1 || length_ > 256) {
        error_ = keyError(gen::Limit, narrowUtf8(u8"Ungültige Schlüssellänge ") + std::to_string(length_), keyText);
        return false;
    }
    // The direct path must give what the evaluator gives: same type and length, or it is not used.
    if (direct && planDirect(keyText, alias, fields)) {
        int total = 0;
        for (const auto& p : plan_) total += p.width;
        const char kind = plan_.size() == 1 && plan_[0].kind != 'C' ? plan_[0].kind : 'C';
        if (total != length_ || kind != type_ || (type_ == 'N' && plan_[0].decimals != decimals_)) plan_.clear();
    }
    hasFor_ = false;
    if (!forText.empty()) {
        if (!for_.setText(forText) || !for_.bind(nullptr, source_.get())) {
            error_ = for_.error();
            return false;
        }
        if (for_.resultType() != expr::ResultType::Logical) {
            error_ = keyError(gen::DataType, "Die FOR-Bedingung ergibt keinen logischen Wert", forText);
            return false;
        }
        hasFor_ = true;
    }
    return true;
}

bool KeyExpr::key(const char* record, uint32_t recno, char* out) {
    if (!plan_.empty()) {
        directKey(record, out);
        if (type_ == 'N') ntxNumericKey(out, length_);
        return true;
    }
    if (!key_.evaluateKey(expr::RecordView{record, recno}, out, length_)) {
        error_ = key_.error();
        std::memset(out, ' ', size_t(length_));
        return false;
    }
    if (type_ == 'N') ntxNumericKey(out, length_);
    return true;
}

bool KeyExpr::sameFields(const char* a, const char* b) const {
    if (plan_.empty() || hasFor_) return false;
    for (const Piece& p : plan_)
        if (std::memcmp(a + p.offset, b + p.offset, size_t(p.fieldLength)) != 0) return false;
    return true;
}

bool KeyExpr::accepts(const char* record, uint32_t recno) {
    if (!hasFor_) return true;
    bool ok = false;
    if (!for_.test(expr::RecordView{record, recno}, ok)) {
        error_ = for_.error();
        return false;
    }
    return ok;
}

// ---- The direct path: a small reader for the key shapes index files use.

namespace {

class KeyParser {
public:
    KeyParser(std::string_view text, const std::string& alias, const std::vector<FieldInfo>& fields)
        : t_(text), alias_(alias), fields_(fields) {}

    bool parse(std::vector<KeyExpr::Piece>& out) {
        if (!expr(out)) return false;
        skip();
        return pos_ == t_.size();
    }

private:
    void skip() {
        while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t')) ++pos_;
    }
    bool eat(char c) {
        skip();
        if (pos_ < t_.size() && t_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool eatArrow() {
        skip();
        if (t_.substr(pos_, 2) == "->") {
            pos_ += 2;
            return true;
        }
        return false;
    }
    std::string ident() {
        skip();
        size_t b = pos_;
        while (pos_ < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[pos_])) || t_[pos_] == '_')) ++pos_;
        std::string s(t_.substr(b, pos_ - b));
        for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }
    bool integer(int& v) {
        skip();
        size_t b = pos_;
        v = 0;
        while (pos_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[pos_])) && pos_ - b < 4)
            v = v * 10 + (t_[pos_++] - '0');
        return pos_ > b;
    }
    const FieldInfo* field(const std::string& name) {
        for (const auto& f : fields_)
            if (sameName(f.name, name)) return &f;
        return nullptr;
    }
    // [alias->]field
    const FieldInfo* ref(std::string first) {
        if (eatArrow()) {
            if (!sameName(first, alias_)) return nullptr;
            first = ident();
        }
        return field(first);
    }
    bool expr(std::vector<KeyExpr::Piece>& out) {
        if (!term(out)) return false;
        while (eat('+'))
            if (!term(out)) return false;
        return true;
    }
    bool term(std::vector<KeyExpr::Piece>& out) {
        if (++depth_ > 16) return false;
        const std::string name = ident();
        if (name.empty()) return false;
        skip();
        if (!eat('(')) {
            const FieldInfo* f = ref(name);
            if (!f || f->type == 'M') return false;
            KeyExpr::Piece p;
            p.kind = f->type;
            p.offset = f->offset;
            p.fieldLength = f->length;
            p.width = f->type == 'D' ? 8 : (f->type == 'L' ? 1 : f->length);
            p.decimals = f->decimals;
            out.push_back(p);
            return true;
        }
        if (name == "UPPER") {
            const size_t from = out.size();
            if (!expr(out) || !eat(')')) return false;
            for (size_t i = from; i < out.size(); ++i) out[i].upper = true;
            return true;
        }
        if (name == "LEFT") {
            const size_t from = out.size();
            int n = 0;
            if (!expr(out) || !eat(',') || !integer(n) || !eat(')')) return false;
            int used = 0;
            size_t i = from;
            for (; i < out.size() && used < n; ++i) {
                if (out[i].kind != 'C') return false;
                out[i].width = std::min(out[i].width, n - used);
                used += out[i].width;
            }
            out.resize(i);
            return true;
        }
        if (name == "DTOS") {
            const FieldInfo* f = ref(ident());
            if (!f || f->type != 'D' || !eat(')')) return false;
            KeyExpr::Piece p;
            p.kind = 'D';
            p.offset = f->offset;
            p.fieldLength = f->length;
            p.width = 8;
            p.upper = false;
            out.push_back(p);
            out.back().kind = 'd';  // a date as text
            return true;
        }
        if (name == "STR") {
            const FieldInfo* f = ref(ident());
            if (!f || f->type != 'N') return false;
            int width = 10, dec = 0;
            if (eat(',')) {
                if (!integer(width)) return false;
                if (eat(',') && !integer(dec)) return false;
            } else {
                return false;  // STR without a width follows the runtime's default width: leave it to the evaluator
            }
            if (!eat(')') || width < 1 || width > 64 || dec < 0 || dec >= width) return false;
            KeyExpr::Piece p;
            p.kind = 's';  // a number as text
            p.offset = f->offset;
            p.fieldLength = f->length;
            p.width = width;
            p.decimals = dec;
            out.push_back(p);
            return true;
        }
        return false;
    }

    std::string_view t_;
    size_t pos_ = 0;
    int depth_ = 0;
    const std::string& alias_;
    const std::vector<FieldInfo>& fields_;
};

}  // namespace

bool KeyExpr::planDirect(std::string_view keyText, const std::string& alias, const std::vector<FieldInfo>& fields) {
    std::vector<Piece> pieces;
    KeyParser parser(keyText, alias, fields);
    if (!parser.parse(pieces) || pieces.empty()) return false;
    // Numbers, dates and logicals stand alone; text pieces may be joined.
    if (pieces.size() > 1)
        for (const auto& p : pieces)
            if (p.kind == 'N' || p.kind == 'D' || p.kind == 'L') return false;
    for (auto& p : pieces) {
        if (p.kind == 'd') p.kind = 'D';
        if (p.kind == 's') p.kind = 'N';
    }
    // A lone STR(...) is text: mark it so that the key type stays 'C'.
    if (pieces.size() == 1 && pieces[0].kind == 'N' &&
        (pieces[0].width != pieces[0].fieldLength || std::string_view(keyText).find('(') != std::string_view::npos))
        return false;
    if (pieces.size() == 1 && pieces[0].kind == 'D' && std::string_view(keyText).find('(') != std::string_view::npos)
        return false;
    plan_ = std::move(pieces);
    return true;
}

namespace {

// True when the code page's upper-casing changes no byte below 0x80 but the letters a to z, which
// become A to Z: then eight such bytes at a time are upper-cased by arithmetic.
bool asciiUpperIsPlain() {
    static const bool plain = [] {
        for (int c = 0; c < 0x80; ++c) {
            const int want = c >= 'a' && c <= 'z' ? c - 0x20 : c;
            if (expr::kCase850.upper[c] != want) return false;
        }
        return true;
    }();
    return plain;
}

// Upper-cases n bytes from src into out as the code page's table does.
void upperBytes(const char* src, char* out, int n) {
    int i = 0;
    if (asciiUpperIsPlain()) {
        constexpr uint64_t kHigh = 0x8080808080808080ull;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, src + i, 8);
            if (w & kHigh) {
                for (int k = 0; k < 8; ++k)
                    out[i + k] = char(expr::kCase850.upper[static_cast<unsigned char>(src[i + k])]);
                continue;
            }
            // Every byte below 0x80: the high bit of a byte says "at least 'a'" in the first sum
            // and "beyond 'z'" in the second (no byte carries into the next).
            const uint64_t atLeastA = w + 0x1F1F1F1F1F1F1F1Full;
            const uint64_t beyondZ = w + 0x0505050505050505ull;
            w ^= ((atLeastA & ~beyondZ) & kHigh) >> 2;
            std::memcpy(out + i, &w, 8);
        }
    }
    for (; i < n; ++i) out[i] = char(expr::kCase850.upper[static_cast<unsigned char>(src[i])]);
}

// STR() of a field holding a whole number as blanks and digits alone, without decimals, when its
// digits fit: the digits right-aligned in width, leading zeros dropped (as the number's text has
// them). Anything else (a sign, a point, a gap, too many digits) answers false for the general way.
bool plainWhole(const char* src, int length, int width, char* out) {
    int i = 0;
    while (i < length && src[i] == ' ') ++i;
    if (i == length) return false;
    for (int k = i; k < length; ++k)
        if (src[k] < '0' || src[k] > '9') return false;
    while (i < length - 1 && src[i] == '0') ++i;
    const int digits = length - i;
    if (digits > width) return false;
    std::memset(out, ' ', size_t(width - digits));
    std::memcpy(out + (width - digits), src + i, size_t(digits));
    return true;
}

}  // namespace

void KeyExpr::directKey(const char* record, char* out) const {
    for (const Piece& p : plan_) {
        const char* src = record + p.offset;
        switch (p.kind) {
        case 'C':
            if (p.upper) {
                upperBytes(src, out, p.width);
            } else {
                std::memcpy(out, src, size_t(p.width));
            }
            break;
        case 'D': {
            // Eight digits of a real date, else the empty date's blanks.
            bool ok = p.fieldLength == 8;
            int y = 0, m = 0, d = 0;
            for (int i = 0; ok && i < 8; ++i) ok = src[i] >= '0' && src[i] <= '9';
            if (ok) {
                y = (src[0] - '0') * 1000 + (src[1] - '0') * 100 + (src[2] - '0') * 10 + (src[3] - '0');
                m = (src[4] - '0') * 10 + (src[5] - '0');
                d = (src[6] - '0') * 10 + (src[7] - '0');
                ok = expr::julianFromYmd(y, m, d) != 0;
            }
            if (ok) std::memcpy(out, src, 8);
            else std::memset(out, ' ', 8);
            break;
        }
        case 'N': {
            if (p.decimals == 0 && plainWhole(src, p.fieldLength, p.width, out)) break;
            // The number the field's text says, from all of its digits: a field written by the
            // engine gives its own text, whatever its width.
            expr::formatNumber(std::string_view(src, size_t(p.fieldLength)), p.width, p.decimals, out);
            break;
        }
        case 'L': out[0] = (src[0] == 'T' || src[0] == 't' || src[0] == 'Y' || src[0] == 'y') ? 'T' : 'F'; break;
        }
        out += p.width;
    }
}

void ntxNumericKey(char* text, int len) {
    bool negative = false;
    for (int i = 0; i < len; ++i) {
        if (text[i] == ' ') {
            text[i] = '0';
        } else if (text[i] == '-') {
            text[i] = '0';
            negative = true;
        }
    }
    if (!negative) return;
    for (int i = 0; i < len; ++i)
        if (text[i] >= '0' && text[i] <= '9') text[i] = char(92 - text[i]);
}

std::string ntxSeekKey(const Value& v, char keyType, int keyLength, int keyDecimals) {
    switch (v.type()) {
    case ValueType::Number: {
        if (keyLength < 1 || keyLength > 64) return {};
        std::string s(size_t(keyLength), ' ');
        // As the field of the number holds it (the keys are made from the fields' texts): a number
        // read from a field from that field's digits, the rule its key was written by.
        if (const std::string_view text = v.fieldText(); !text.empty())
            expr::formatNumber(text, keyLength, keyDecimals, s.data());
        else expr::formatNumber(v.num(), keyLength, keyDecimals, s.data());
        ntxNumericKey(s.data(), keyLength);
        return s;
    }
    case ValueType::Date: return dtos(v.date());
    case ValueType::Logical: return v.logical() ? "T" : "F";
    case ValueType::Text: return v.text();
    default: (void)keyType; return {};
    }
}

}  // namespace korvan::db
