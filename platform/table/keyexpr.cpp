#include "platform/table/keyexpr.h"

#include <cstring>

#include "platform/core/date.h"
#include "platform/expr/program.h"

namespace korvan::db {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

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
                      const std::vector<FieldInfo>& fields, int recordLength) {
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
            error_ = keyError(gen::DataType, "Der Schlüsselausdruck ergibt keinen Schlüssel", keyText);
            return false;
    }
    length_ = type_ == 'D' ? 8 : (type_ == 'L' ? 1 : info.length);
    decimals_ = type_ == 'N' ? info.decimals : 0;
    if (length_ < 1 || length_ > 256) {
        error_ = keyError(gen::Limit, "Ungültige Schlüssellänge " + std::to_string(length_), keyText);
        return false;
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
    if (!key_.evaluateKey(expr::RecordView{record, recno}, out, length_)) {
        error_ = key_.error();
        std::memset(out, ' ', size_t(length_));
        return false;
    }
    if (type_ == 'N') ntxNumericKey(out, length_);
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
            expr::formatNumber(v.num(), keyLength, keyDecimals, s.data());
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
