/*
 * Accessors and comparisons over the Value variant. Each accessor returns the held alternative, or
 * a neutral value when another type is held, so callers can read a value without checking its type
 * first.
 */
#include "platform/core/value.h"

#include <cmath>

namespace korvan {

namespace {
// Shared empty objects give the reference-returning accessors something to return for a wrong
// type, and they live as long as the program.
const Bytes kEmptyText;
const ArrayRef kNoArray;
const CallableRef kNoCallable;
}  // namespace

// Whole finite numbers get 0 decimals and all others 2: 3.0 gives 0 and 2.5 gives 2, while NaN and
// infinity fail isfinite and get 2.
Value Value::number(double n) { return Value(n, (std::isfinite(n) && n == std::floor(n)) ? 0 : 2); }

const Bytes& Value::text() const {
    if (auto p = std::get_if<Bytes>(&v_)) return *p;
    return kEmptyText;
}
double Value::num() const {
    if (auto p = std::get_if<Number>(&v_)) return p->value;
    return 0.0;
}
int Value::decimals() const {
    if (auto p = std::get_if<Number>(&v_)) return p->decimals;
    return 0;
}
Number Value::numberValue() const {
    if (auto p = std::get_if<Number>(&v_)) return *p;
    return {};
}
std::string_view Value::fieldText() const {
    if (auto p = std::get_if<Number>(&v_)) return {p->fieldText, p->fieldTextLength};
    return {};
}
Date Value::date() const {
    if (auto p = std::get_if<Date>(&v_)) return *p;
    return {};
}
bool Value::logical() const {
    if (auto p = std::get_if<bool>(&v_)) return *p;
    return false;
}
const ArrayRef& Value::arrayRef() const {
    if (auto p = std::get_if<ArrayRef>(&v_)) return *p;
    return kNoArray;
}
Array& Value::items() const { return *std::get<ArrayRef>(v_); }
const CallableRef& Value::callable() const {
    if (auto p = std::get_if<CallableRef>(&v_)) return *p;
    return kNoCallable;
}

char Value::typeLetter() const {
    static constexpr char letters[] = {'U', 'C', 'N', 'D', 'L', 'A', 'B'};
    // The table is indexed by the variant's alternative, so the letters must follow the order of
    // the alternatives, with the monostate first as U.
    return letters[v_.index()];
}

bool Value::same(const Value& other) const {
    if (type() != other.type()) return false;
    switch (type()) {
    case ValueType::Nil: return true;
    case ValueType::Text: return text() == other.text();
    // Numbers compare only their double and ignore decimals and field text, and NaN is never the
    // same as itself.
    case ValueType::Number: return num() == other.num();
    case ValueType::Date: return date() == other.date();
    case ValueType::Logical: return logical() == other.logical();
    // Shared pointers compare by address, so two separate arrays with equal items are not the
    // same.
    case ValueType::Array: return arrayRef() == other.arrayRef();
    case ValueType::Callable: return callable() == other.callable();
    }
    return false;
}

}  // namespace korvan
