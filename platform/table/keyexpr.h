#pragma once
// Index keys of a table: a key text (and an optional FOR condition) compiled with the expression
// evaluator and bound to the table's field layout, evaluated over record images. Key bytes follow
// the NTX rules: text as is, numbers as their STR text with zeros for leading blanks (negative
// numbers complemented so that byte order is numeric order), dates as yyyymmdd, logicals T or F.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/expr/expression.h"
#include "platform/table/table.h"

namespace korvan::db {

// A table's layout as a record source: the alias and fields, and a blank current record.
class LayoutSource : public expr::RecordSource {
public:
    LayoutSource(std::string alias, std::vector<FieldInfo> fields, int recordLength);
    std::string_view alias() const override { return alias_; }
    bool findField(std::string_view name, expr::FieldRef& out) const override;
    uint32_t recordLength() const override { return uint32_t(blank_.size()); }
    expr::RecordView current() const override { return {blank_.data(), 0}; }

private:
    std::string alias_;
    std::vector<FieldInfo> fields_;
    std::string blank_;
};

class KeyExpr {
public:
    KeyExpr();
    ~KeyExpr();
    KeyExpr(KeyExpr&&) noexcept;
    KeyExpr& operator=(KeyExpr&&) noexcept;

    // Compiles and binds the key (and the FOR condition when not empty) for a layout; the key's
    // type and length come from its value on a blank record. False with error() when a text does
    // not compile, names an unknown field or alias, or gives no usable key.
    // Keys made only of fields, UPPER, LEFT, STR, DTOS and "+" are computed straight from the
    // record bytes; direct = false always uses the evaluator (for comparing both).
    bool compile(std::string_view keyText, std::string_view forText, const std::string& alias,
                 const std::vector<FieldInfo>& fields, int recordLength, bool direct = true);
    bool compile(std::string_view keyText, std::string_view forText, const Table& table) {
        return compile(keyText, forText, table.alias(), table.fields(), table.recordLength());
    }

    char type() const { return type_; }  // 'C', 'N', 'D' or 'L'
    int length() const { return length_; }
    int decimals() const { return decimals_; }
    bool hasCondition() const { return hasFor_; }
    bool direct() const { return !plan_.empty(); }

    // The key of a record image: exactly length() bytes into out. False with error() on failure
    // (out then holds blanks).
    bool key(const char* record, uint32_t recno, char* out);
    // Whether the record belongs to the order (true without a FOR condition).
    bool accepts(const char* record, uint32_t recno);
    // Whether two images of a record certainly give the same key without computing it: a key made
    // straight from the record bytes, without a FOR condition, whose fields hold the same bytes in
    // both. False means "not known".
    bool sameFields(const char* a, const char* b) const;

    const ErrorRecord& error() const { return error_; }

    // One part of a key computed straight from the record: a field's bytes (text or date), a
    // number formatted as STR, or a logical; optionally upper-cased and cut.
    struct Piece {
        char kind = 'C';      // 'C' text bytes, 'D' date, 'N' number, 'L' logical
        uint32_t offset = 0;  // in the record image
        int fieldLength = 0;
        int width = 0;     // bytes this piece puts into the key
        int decimals = 0;  // 'N': decimals of the STR text
        bool upper = false;
    };

private:
    bool planDirect(std::string_view keyText, const std::string& alias, const std::vector<FieldInfo>& fields);
    void directKey(const char* record, char* out) const;

    std::vector<Piece> plan_;
    std::unique_ptr<LayoutSource> source_;
    expr::Evaluator key_;
    expr::Evaluator for_;
    bool hasFor_ = false;
    char type_ = 'C';
    int length_ = 0;
    int decimals_ = 0;
    ErrorRecord error_;
};

// Turns the STR text of a number (len bytes) into its NTX key form, in place.
void ntxNumericKey(char* text, int len);

// The key bytes a seek looks for: text as given (a shorter text is a prefix), numbers in the
// order's numeric form (a number read from a field from the field's digits, as its key holds them),
// dates as yyyymmdd, logicals T or F.
std::string ntxSeekKey(const Value& v, char keyType, int keyLength, int keyDecimals);

}  // namespace korvan::db
