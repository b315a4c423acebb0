// Numbers written into numeric fields of any width: the decimal a value stands for, rounded half
// away from zero at the field's decimals from every one of its digits, or refused when it does not
// fit. The expected texts are worked out here in whole numbers, not by the engine.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/core/decimal.h"
#include "platform/table/dbfio.h"
#include "platform/table/fieldcodec.h"
#include "platform/table/keyexpr.h"
#include "platform/table/recordcopy.h"
#include "support/table_support.h"
#include "tests/support/opentable.h"

using namespace korvan;
using namespace tabletest;

namespace {

__extension__ using Wide = unsigned __int128;

Wide pow10w(int n) {
    Wide p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

std::string digitsOf(Wide v) {
    std::string s;
    do {
        s.insert(s.begin(), char('0' + int(v % 10)));
        v /= 10;
    } while (v);
    return s;
}

// The number sign * units / 10^scale as a field of len bytes with dec decimals holds it: rounded
// half away from zero, right-aligned; "" when it does not fit.
std::string fieldText(bool negative, Wide units, int scale, int len, int dec) {
    Wide at = units;
    if (dec >= scale) {
        at = units * pow10w(dec - scale);
    } else {
        const Wide unit = pow10w(scale - dec);
        at = units / unit;
        if ((units % unit) * 2 >= unit) ++at;
    }
    std::string whole = digitsOf(at / pow10w(dec));
    std::string frac = dec > 0 ? digitsOf(at % pow10w(dec)) : "";
    frac.insert(frac.begin(), size_t(dec) - frac.size(), '0');
    std::string text = (negative && at != 0 ? "-" : "") + whole + (dec > 0 ? "." + frac : "");
    if (int(text.size()) > len) return "";
    return std::string(size_t(len) - text.size(), ' ') + text;
}

// The same number as a plain decimal text ("-12.345"), which the C library reads into a double.
std::string plainText(bool negative, Wide units, int scale) {
    std::string d = digitsOf(units);
    if (scale > 0) {
        if (int(d.size()) <= scale) d.insert(d.begin(), size_t(scale) - d.size() + 1, '0');
        d.insert(d.end() - scale, '.');
    }
    return (negative ? "-" : "") + d;
}

// What formatNumber writes for a double, "" when it refuses the value.
std::string written(double v, int len, int dec) {
    std::string out(size_t(len), '?');
    return db::io::formatNumber(v, len, dec, out.data()) ? out : "";
}
std::string written(const Decimal& v, int len, int dec) {
    std::string out(size_t(len), '?');
    return db::io::formatNumber(v, len, dec, out.data()) ? out : "";
}

struct Case {
    double value;
    int len, dec;
    const char* bytes;  // nullptr: does not fit
};

}  // namespace

// Values of 2^48 units and more, where an allowance added before rounding shifts the last digit.
TEST(NumberWriting, WideFieldsTakeTheValueExactly) {
    const Case cases[] = {
        {300000000000000, 20, 0, "     300000000000000"},
        {999999999999999, 20, 0, "     999999999999999"},
        {3000000000000.00, 20, 2, "    3000000000000.00"},
        {40.00000000006, 17, 13, " 40.0000000000600"},
        {3000000000.5, 20, 5, "    3000000000.50000"},
        {99999999999999.9, 16, 1, "99999999999999.9"},
        {-99999999999999.9, 17, 1, "-99999999999999.9"},
        {999999999999999, 15, 0, "999999999999999"},
        {1e19, 20, 0, "10000000000000000000"},
        {123456789012345678.0, 20, 0, "  123456789012345680"},  // the double's shortest digits
        {0.1, 20, 15, "   0.100000000000000"},
        {0.3 + 0.6, 20, 15, "   0.900000000000000"},  // 0.8999999999999999 at 15 decimals
        {2.5e-15, 17, 15, "0.000000000000003"},
        {-2.5e-15, 18, 15, "-0.000000000000003"},
        {-4e-16, 17, 15, "0.000000000000000"},
        {1e20, 20, 0, nullptr},
        {99999999999999.95, 16, 1, nullptr},
        {-99999999999999.9, 16, 1, nullptr},
        {123.456, 20, 17, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " in N(" + std::to_string(c.len) + "," + std::to_string(c.dec) + ")");
        EXPECT_EQ(written(c.value, c.len, c.dec), c.bytes ? c.bytes : "");
    }
}

// Every width from 1 to 20 and every count of decimals up to 15, with numbers of up to 15
// significant digits (the ones a double holds as their decimal) from far below the last decimal to
// the widest that fits, halves among them: each one is written as its exact decimal rounds, or
// refused exactly where that does not fit.
TEST(NumberWriting, EveryWidthAndDecimalsAgainstTheExactDecimal) {
    std::mt19937_64 rng(90);
    int checked = 0, refused = 0;
    for (int len = 1; len <= 20; ++len) {
        for (int dec = 0; dec <= 15 && dec < len; ++dec) {
            for (int k = 0; k < 60; ++k) {
                const int digits = 1 + int(rng() % 15);
                Wide units = rng() % uint64_t(pow10w(digits));
                // Numbers that end on a 5 one place beyond the field's decimals: the halves.
                const bool half = k % 3 == 0;
                int scale = 0;
                if (half) {
                    units = units / 10 * 10 + 5;
                    scale = dec + 1;
                } else {
                    scale = int(rng() % 21) - 4;  // from 10^4 units to 10^-16
                }
                if (scale < 0) {
                    if (digits - scale > 15) continue;  // more than a double's 15 digits
                    units *= pow10w(-scale);
                    scale = 0;
                }
                const bool negative = rng() % 2;
                const std::string text = plainText(negative, units, scale);
                const double v = std::strtod(text.c_str(), nullptr);
                const std::string want = fieldText(negative, units, scale, len, dec);
                ASSERT_EQ(written(v, len, dec), want) << text << " in N(" << len << "," << dec << ")";
                ++checked;
                refused += want.empty();
            }
        }
    }
    EXPECT_GT(checked, 8000);
    EXPECT_GT(refused, 1000);
    EXPECT_GT(checked - refused, 4000);
}

// An exact decimal (a sum the program worked out) is written from all of its digits, beyond what a
// double holds, and refused where it does not fit.
TEST(NumberWriting, ExactDecimalsOfAnyWidth) {
    std::mt19937_64 rng(4107);
    for (int len = 1; len <= 20; ++len) {
        for (int dec = 0; dec <= 15 && dec < len; ++dec) {
            for (int k = 0; k < 40; ++k) {
                const int digits = 1 + int(rng() % 20);
                Wide units = (Wide(rng()) << 64 | rng()) % pow10w(digits);
                // Halves one place beyond the field's decimals, where the field keeps fewer than 15.
                const bool half = k % 4 == 0 && dec < 15;
                const int scale = half ? dec + 1 : int(rng() % 16);
                if (half) units = units / 10 * 10 + 5;
                const bool negative = rng() % 2;
                const std::string text = plainText(negative, units, scale);
                const Decimal n = Decimal::ofField(text, scale);
                ASSERT_EQ(written(n, len, dec), fieldText(negative, units, scale, len, dec))
                    << text << " in N(" << len << "," << dec << ")";
                // STR of the exact number is the same text, asterisks where it does not fit.
                const std::string want = fieldText(negative, units, scale, len, dec);
                ASSERT_EQ(str(n, len, dec), want.empty() ? std::string(size_t(len), '*') : want) << text;
            }
        }
    }
}

// Through the table: a value that fits is stored (no "Wert zu groß", the field not left as it
// was), as put and putNum write it.
TEST(NumberWriting, TableStoresWhatFits) {
    ScratchDir dir;
    const std::vector<db::FieldSpec> fields = {
        {"A", 'N', 20, 0}, {"B", 'N', 20, 2}, {"C", 'N', 17, 13}, {"D", 'N', 20, 5}, {"E", 'N', 16, 1}};
    ASSERT_TRUE(db::Table::create(dir / "W.DBF", fields));
    bool refused = false;
    auto t = db::OpenForTests::open(dir / "W.DBF", db::Share::Exclusive, false, "", refused);
    ASSERT_TRUE(t);
    t->appendBlank();
    struct Put {
        const char* field;
        double value;
        int decimals;
        const char* bytes;
    } puts[] = {
        {"A", 300000000000000, 0, "     300000000000000"},  {"A", 999999999999999, 0, "     999999999999999"},
        {"B", 3000000000000.00, 2, "    3000000000000.00"}, {"C", 40.00000000006, 11, " 40.0000000000600"},
        {"D", 3000000000.5, 1, "    3000000000.50000"},     {"E", 99999999999999.9, 1, "99999999999999.9"},
    };
    for (const Put& p : puts) {
        SCOPED_TRACE(p.field);
        const int pos = t->fieldPos(p.field);
        ErrorLog log;
        t->put(pos, Value(p.value, p.decimals));
        EXPECT_TRUE(log.records.empty());
        EXPECT_EQ(t->raw(pos), p.bytes);
        t->putRaw(pos, std::string(size_t(t->field(pos).length), ' '));
        t->putNum(pos, p.value);
        EXPECT_TRUE(log.records.empty());
        EXPECT_EQ(t->raw(pos), p.bytes);
    }
}

// The key of an order on a wide numeric field is made from the field's text, every digit of it, so
// that it matches the field whoever looks at it; a seek for a number looks for the text the field
// takes for that number.
TEST(NumberWriting, KeysOfWideNumberFieldsAreTheirTexts) {
    ScratchDir dir;
    const std::vector<db::FieldSpec> fields = {{"A", 'N', 20, 4}, {"B", 'N', 16, 1}, {"C", 'N', 18, 0}};
    ASSERT_TRUE(db::Table::create(dir / "K.DBF", fields));
    bool refused = false;
    auto t = db::OpenForTests::open(dir / "K.DBF", db::Share::Exclusive, false, "", refused);
    ASSERT_TRUE(t);
    t->appendBlank();
    struct KeyCase {
        const char* field;
        const char* text;  // the field's bytes
    } cases[] = {
        {"A", "123456789012345.6789"}, {"A", "-12345678901234.5678"}, {"A", "900719925474099.3001"},
        {"A", "    99999999999.9999"}, {"B", "99999999999999.9"},     {"B", "-9999999999999.9"},
        {"C", "123456789012345678"},   {"C", "-12345678901234567"},   {"C", "  9007199254740993"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = '" + c.text + "'");
        const int pos = t->fieldPos(c.field);
        const db::FieldInfo& f = t->field(pos);
        const std::string text = c.text;
        ASSERT_EQ(int(text.size()), int(f.length));
        t->putRaw(pos, text);
        db::KeyExpr key;
        ASSERT_TRUE(key.compile(c.field, "", *t)) << key.error().description;
        ASSERT_EQ(key.type(), 'N');
        ASSERT_EQ(key.length(), int(f.length));
        std::string made(f.length, '?');
        ASSERT_TRUE(key.key(t->record(), 1, made.data()));
        EXPECT_EQ(made, tabletest::numericKeyOfText(text));
    }
    // A seek for a number: the text a field takes for it, as a key.
    const Case seeks[] = {
        {300000000000000, 20, 4, "300000000000000.0000"},
        {99999999999999.9, 16, 1, "99999999999999.9"},
        {-3000000000.5, 20, 4, "    -3000000000.5000"},
    };
    for (const Case& c : seeks) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(db::ntxSeekKey(Value(c.value, c.dec), 'N', c.len, c.dec), tabletest::numericKeyOfText(c.bytes));
    }
}

// Numbers carried into number fields of another width or other decimals (an append from another
// table, a record mapping) keep every digit of their text, rounded half away from zero where the
// target keeps fewer decimals.
TEST(NumberWriting, CarriedNumbersKeepEveryDigit) {
    ScratchDir dir;
    ASSERT_TRUE(db::Table::create(dir / "FROM.DBF", {{"Q", 'N', 20, 4}, {"R", 'N', 20, 0}}));
    ASSERT_TRUE(db::Table::create(dir / "TO.DBF", {{"Q", 'N', 19, 2}, {"R", 'N', 20, 3}}));
    bool refused = false;
    auto from = db::OpenForTests::open(dir / "FROM.DBF", db::Share::Exclusive, false, "", refused);
    auto to = db::OpenForTests::open(dir / "TO.DBF", db::Share::Exclusive, false, "", refused);
    ASSERT_TRUE(from && to);
    const struct {
        const char* q;
        const char* r;
        const char* toQ;
        const char* toR;
    } rows[] = {
        {"123456789012345.6789", "    1234567890123456", " 123456789012345.68", "1234567890123456.000"},
        {"-12345678901234.5650", "    -987654321098765", " -12345678901234.57", "-987654321098765.000"},
        {"  9007199254740.9950", "    9007199254740993", "   9007199254741.00", "9007199254740993.000"},
    };
    for (const auto& r : rows) {
        from->appendBlank();
        from->putRaw(1, r.q);
        from->putRaw(2, r.r);
    }
    from->commit();
    ErrorLog log;
    EXPECT_EQ(to->appendFrom(*from), 3u);
    EXPECT_TRUE(log.records.empty());
    for (uint32_t n = 1; n <= 3; ++n) {
        to->goTo(n);
        SCOPED_TRACE(rows[n - 1].q);
        EXPECT_EQ(to->raw(1), rows[n - 1].toQ);
        EXPECT_EQ(to->raw(2), rows[n - 1].toR);
    }
    const db::RecordMapping::Link links[] = {{1, 1}, {2, 2}};
    const std::optional<db::RecordMapping> mapping = db::RecordMapping::make(*from, *to, links);
    ASSERT_TRUE(mapping);
    for (uint32_t n = 1; n <= 3; ++n) {
        from->goTo(n);
        std::string image(size_t(to->recordLength()), ' ');
        ASSERT_TRUE(mapping->carry(from->record(), image.data()));
        EXPECT_EQ(image.substr(to->field(1).offset, 19), rows[n - 1].toQ);
        EXPECT_EQ(image.substr(to->field(2).offset, 20), rows[n - 1].toR);
    }
}
