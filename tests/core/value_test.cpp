/*
 * Checks the dynamic Value type. Each kind reports its ValueType and a one-letter code, and the
 * accessors of other kinds return neutral defaults. Numbers carry a count of decimals. Arrays are
 * shared by reference and compared by identity in same(), while plain values compare by content. A
 * Callable runs on a span of arguments.
 */
#include <gtest/gtest.h>

#include "platform/core/date.h"
#include "platform/core/value.h"

using namespace korvan;

namespace {

// For every kind, each accessor of another kind returns a neutral value instead of failing: empty
// text, 0, an empty date, false or a null array reference. Callers can therefore read a Value
// without testing its type first.
TEST(Value, TypesLettersAndNeutralAccessors) {
    const struct {
        Value v;
        ValueType type;
        char letter;
    } cases[] = {
        {Value(), ValueType::Nil, 'U'},
        {Value("abc"), ValueType::Text, 'C'},
        {Value(12), ValueType::Number, 'N'},
        {Value(1.5, 2), ValueType::Number, 'N'},
        {Value(makeDate(2024, 3, 5)), ValueType::Date, 'D'},
        {Value(true), ValueType::Logical, 'L'},
        {Value::array(), ValueType::Array, 'A'},
        {Value(std::make_shared<const Callable>([](std::span<const Value>) { return Value(); })), ValueType::Callable,
         'B'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.v.type(), c.type);
        EXPECT_EQ(c.v.typeLetter(), c.letter);
        if (c.type != ValueType::Text) {
            EXPECT_EQ(c.v.text(), "");
        }
        if (c.type != ValueType::Number) {
            EXPECT_EQ(c.v.num(), 0.0);
        }
        if (c.type != ValueType::Date) {
            EXPECT_TRUE(c.v.date().empty());
        }
        if (c.type != ValueType::Logical) {
            EXPECT_FALSE(c.v.logical());
        }
        if (c.type != ValueType::Array) {
            EXPECT_EQ(c.v.arrayRef(), nullptr);
        }
    }
}

// Value(int) has 0 decimals and Value(x, d) keeps d. Value::number derives the count from the
// value: 4.0 gets 0 and 2.5 gets 2.
TEST(Value, NumbersKeepTheirDecimals) {
    EXPECT_EQ(Value(12).decimals(), 0);
    EXPECT_EQ(Value(1.5, 3).decimals(), 3);
    EXPECT_EQ(Value::number(4.0).decimals(), 0);
    EXPECT_EQ(Value::number(2.5).decimals(), 2);
    // A 13-digit long long converts to a double without loss.
    EXPECT_EQ(Value(1234567890123LL).num(), 1234567890123.0);
}

// Copying a Value that holds an array copies the reference, so a change through either copy, at
// any depth, is seen through the other.
TEST(Value, ArraysNestAndAreSharedByReference) {
    // A list of lists as the settings hold it.
    Value rows = Value::array({Value::array({"ZAVIFS.DLL", "C:\\", makeDate(2000, 1, 1), "*.*"})});
    Value alias = rows;  // the same array, not a copy
    alias.items().push_back(Value::array({"X", "Y"}));
    ASSERT_EQ(rows.items().size(), 2u);
    rows.items()[0].items()[1] = Value("D:\\POOL");
    EXPECT_EQ(alias.items()[0].items()[1].text(), "D:\\POOL");
    EXPECT_TRUE(rows.same(alias));
    // For arrays, same() tests identity: a new array built from the same items is not the same.
    EXPECT_FALSE(rows.same(Value::array(rows.items())));  // equal contents, another array

    Value inner = rows.items()[1];
    // Resetting rows drops only its reference, and the nested array stays alive through inner.
    rows = Value();  // the inner array lives on while referenced
    EXPECT_EQ(inner.items()[0].text(), "X");
}

TEST(Value, SameComparesContentsForPlainValues) {
    EXPECT_TRUE(Value("ab").same(Value("ab")));
    EXPECT_FALSE(Value("ab").same(Value("ab ")));
    // Numbers compare by value and ignore decimals (2 with 0 or 2 decimals is the same). A number
    // never equals text, even "2". Value(nullptr) is Nil, like Value().
    EXPECT_TRUE(Value(2.0, 0).same(Value(2.0, 2)));
    EXPECT_FALSE(Value(2).same(Value("2")));
    EXPECT_TRUE(Value().same(Value(nullptr)));
    EXPECT_TRUE(Value(makeDate(2024, 1, 1)).same(Value(makeDate(2024, 1, 1))));
    EXPECT_FALSE(Value(true).same(Value(false)));
}

// The lambda doubles its first argument and returns 0 when it gets none, so 21 must come back as
// 42.
TEST(Value, CallablesRun) {
    const Value twice(std::make_shared<const Callable>(
        [](std::span<const Value> args) { return Value::number(args.empty() ? 0.0 : args[0].num() * 2); }));
    const Value arg(21);
    EXPECT_EQ((*twice.callable())(std::span<const Value>(&arg, 1)).num(), 42.0);
}

}  // namespace
