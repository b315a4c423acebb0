#pragma once
// The dynamic value of the runtime: nil, text (code page 850 bytes), number with its display
// decimals, date, logical, array (shared by reference) and callable.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvan {

// Text in the runtime is a byte string in code page 850.
using Bytes = std::string;

// A calendar date as a Julian day number; 0 is the empty date.
struct Date {
    int32_t julian = 0;
    bool empty() const { return julian == 0; }
    friend bool operator==(Date, Date) = default;
    friend auto operator<=>(Date, Date) = default;
};

// A number with the count of decimals it is shown with (the runtime keeps both).
struct Number {
    double value = 0.0;
    int decimals = 0;
    // The text of the numeric field the number was read from (without its blanks), where the double
    // does not hold every digit of it (more than 15 significant ones, as another program's wide fields
    // have): STR of it, the key a seek for it looks for and a field it is written into take its
    // digits from here, as the keys of an order on that field do. Length 0 for every other number.
    // Held in place, so that a number stays a plain value that copies as its bytes.
    static constexpr int kFieldTextSize = 26;
    uint8_t fieldTextLength = 0;
    char fieldText[kFieldTextSize] = {};
};

class Value;
using Array = std::vector<Value>;
using ArrayRef = std::shared_ptr<Array>;
using Callable = std::function<Value(std::span<const Value>)>;
using CallableRef = std::shared_ptr<const Callable>;

enum class ValueType : uint8_t { Nil, Text, Number, Date, Logical, Array, Callable };

class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(const char* text) : v_(Bytes(text)) {}
    Value(std::string_view text) : v_(Bytes(text)) {}
    Value(Bytes text) : v_(std::move(text)) {}
    Value(double n, int decimals) : v_(Number{n, decimals}) {}
    Value(Number n) : v_(n) {}
    Value(int n) : v_(Number{double(n), 0}) {}
    Value(long n) : v_(Number{double(n), 0}) {}
    Value(long long n) : v_(Number{double(n), 0}) {}
    Value(Date d) : v_(d) {}
    Value(bool b) : v_(b) {}
    // UTF-8 text is no value of the runtime (its text is code page 850): write cp(u8"..."). Without
    // this a u8 literal would silently become the logical .T. through the pointer's truth.
    Value(const char8_t*) = delete;
    Value(ArrayRef a) : v_(std::move(a)) {}
    Value(CallableRef c) : v_(std::move(c)) {}

    // A number whose decimals follow from the value the way the runtime shows a literal:
    // whole numbers show none, others two (the program's SET DECIMALS TO 2).
    static Value number(double n);
    static Value array(Array items = {}) { return Value(std::make_shared<Array>(std::move(items))); }

    ValueType type() const { return static_cast<ValueType>(v_.index()); }
    bool isNil() const { return type() == ValueType::Nil; }
    bool isText() const { return type() == ValueType::Text; }
    bool isNumber() const { return type() == ValueType::Number; }
    bool isDate() const { return type() == ValueType::Date; }
    bool isLogical() const { return type() == ValueType::Logical; }
    bool isArray() const { return type() == ValueType::Array; }
    bool isCallable() const { return type() == ValueType::Callable; }

    // Accessors return a neutral value for another type (empty text, 0, empty date, false, no array).
    const Bytes& text() const;
    double num() const;
    int decimals() const;
    Number numberValue() const;
    // The field text a number read from a field keeps (Number::fieldText); empty for anything else.
    std::string_view fieldText() const;
    Date date() const;
    bool logical() const;
    const ArrayRef& arrayRef() const;
    Array& items() const;  // precondition: isArray()
    const CallableRef& callable() const;

    // One-letter type as the runtime's VALTYPE: U C N D L A B.
    char typeLetter() const;

    // Identity for arrays and callables, equality of contents for the rest (text exact).
    bool same(const Value& other) const;

private:
    std::variant<std::monostate, Bytes, Number, Date, bool, ArrayRef, CallableRef> v_;
};

}  // namespace korvan
