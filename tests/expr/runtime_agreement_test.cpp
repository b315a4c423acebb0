// The evaluator formats and converts inside its own buffers (keys must not allocate); its results
// must be those of the runtime's text, number and date functions that the rest of the program uses.

#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/expr/expression.h"
#include "platform/memvar/memvar.h"
#include "tests/expr/fixture.h"

namespace korvan::expr::test {
namespace {

// Each test runs an expression in the evaluator and compares its result with the runtime function
// of the same name, called on the same input.
class Agreement : public ::testing::Test {
protected:
    // The table gets one blank record before it is added and selected, so the context has a
    // selected table with a current record from the start.
    void SetUp() override {
        iv.append();
        ctx.add(iv);
        ctx.select(&iv);
    }
    // A failed evaluation is only reported, with the expression text and the error's description
    // (empty when the status carries no record), and the test goes on with whatever value came
    // back.
    Value eval(const std::string& text) {
        Evaluated e = evaluateOnce(text, &ctx);
        EXPECT_TRUE(e.status) << text << ": " << e.status.failure.value_or(ErrorRecord{}).description;
        return std::move(e.value);
    }
    // The variable x is set in the context before each evaluation, replacing the previous value;
    // expressions read it as m->x.
    Value evalWith(const std::string& text, const Value& x) {
        ctx.set("x", x);
        return eval(text);
    }
    MemTable iv{"IV", stocktakingLayout()};
    MemContext ctx;
};

// Bytes 1 to 255, each as a one-byte text; byte 0 is left out. The byte's number is streamed so a
// failing case names it.
TEST_F(Agreement, UpperAndLowerOfEveryByte) {
    for (int c = 1; c < 256; ++c) {
        std::string one(1, char(c));
        EXPECT_EQ(evalWith("UPPER(m->x)", Value(one)).text(), upper(one)) << c;
        EXPECT_EQ(evalWith("LOWER(m->x)", Value(one)).text(), lower(one)) << c;
    }
}

TEST_F(Agreement, NumberTexts) {
    // A fixed seed gives the same 300 random values on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::uniform_int_distribution<long long> cents(-99999999, 99999999);
    // Rounding edges: halves of both signs, 1.005 and 2.675, whose doubles lie just below the
    // half, numbers of 10 to 13 integer digits, tiny values, a repeating fraction and a half added
    // to 1e15.
    std::vector<double> numbers = {
        0,     0.5,    -0.5,      1.005,   2.675,     -2.675, 1e9, 12345678901.0, -1234567890123.0,
        0.004, -0.004, 99999.995, 1.0 / 3, 1e15 + 0.5};
    // Random whole numbers divided by 1000 give values with three decimals between about
    // -99999.999 and 99999.999.
    for (int i = 0; i < 300; ++i) numbers.push_back(double(cents(rng)) / 1000.0);
    for (double n : numbers) {
        SCOPED_TRACE(n);
        // Width 1 is too narrow for almost any number, and width 20 is wide enough for all of
        // them, so both the overflow text and the padded text are compared. The value always
        // carries 2 decimals, and the width and decimals arguments set the layout.
        for (int len : {1, 3, 8, 12, 20}) {
            for (int dec : {0, 1, 2, 3}) {
                std::string args = "m->x," + std::to_string(len) + "," + std::to_string(dec);
                EXPECT_EQ(evalWith("STR(" + args + ")", Value(n, 2)).text(), str(n, len, dec)) << len << "," << dec;
                EXPECT_EQ(evalWith("STRZERO(" + args + ")", Value(n, 2)).text(), strzero(n, len, dec))
                    << len << "," << dec;
            }
        }
        // STR with no further arguments takes the value's own count of decimals, so the same
        // number is given 0, 2 and 4 decimals. ROUND must match roundHalfAway at each of these
        // counts.
        for (int dec : {0, 2, 4}) {
            EXPECT_EQ(evalWith("STR(m->x)", Value(n, dec)).text(), str(Value(n, dec))) << dec;
            EXPECT_DOUBLE_EQ(evalWith("ROUND(m->x," + std::to_string(dec) + ")", Value(n, 2)).num(),
                             roundHalfAway(n, dec));
        }
    }
}

// STR in an expression writes a number as the runtime does at every width and count of decimals a
// field may have, and a field's number from the field's own text: STR() of a field at its own width
// and decimals is that text, whatever its digits.
TEST_F(Agreement, StrAtEveryWidthAndOfWideFields) {
    // Values whose digits a double holds only in part: just below a half, beyond 15 significant
    // digits, very small, and the rounding edge 99999.995.
    const std::vector<double> numbers = {0,
                                         -0.5,
                                         1.005,
                                         2.675,
                                         0.45499999999999996,
                                         140737488355328.5,
                                         9007199254740991.0,
                                         333333333333333333.0,
                                         1.0000000000000050,
                                         -123456789012345.6,
                                         1e-7,
                                         99999.995};
    for (double n : numbers) {
        // 12 numbers at 20 widths and 19 decimal counts give 4560 comparisons. ASSERT stops at the
        // first mismatch, so one difference does not flood the log.
        for (int len = 1; len <= 20; ++len) {
            for (int dec = 0; dec <= 18; ++dec) {
                const std::string args = "m->x," + std::to_string(len) + "," + std::to_string(dec);
                ASSERT_EQ(evalWith("STR(" + args + ")", Value(n, 2)).text(), str(n, len, dec))
                    << n << " at " << len << "," << dec;
            }
        }
    }
    // Fields that are wider than a double can hold exactly: B has 16 of its 18 places after the
    // point, D has 18 of 20, and E has 19 integer digits.
    MemTable wide{"W",
                  {{"A", 'N', 15, 0}, {"B", 'N', 18, 16}, {"C", 'N', 20, 4}, {"D", 'N', 20, 18}, {"E", 'N', 19, 0}}};
    MemContext fields;
    fields.add(wide);
    fields.select(&wide);
    // The expected text at one decimal is rounded from the stored digits. For example, C's
    // "-9007199254740.9935" gives "-9007199254741.0". E's 19 nines plus ".0" need 21 places, so
    // width 20 is filled with asterisks.
    const struct {
        const char* field;
        const char* text;
        const char* atOneDecimal;  // STR(field, 20, 1)
    } cases[] = {
        {"A", "140737488355329", "   140737488355329.0"},      {"B", "1.0000000000000050", "                 1.0"},
        {"C", "123456789012345.6789", "   123456789012345.7"}, {"C", "-9007199254740.9935", "    -9007199254741.0"},
        {"D", "0.123456789012345678", "                 0.1"}, {"E", "9999999999999999999", "********************"},
        {"E", "333333333333333333", "333333333333333333.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + c.text);
        const FieldRef ref = wide.ref(c.field);
        // Blanks pad the text on the left to the field's length. For example, E has length 19 and
        // "333333333333333333" has 18 characters, so one blank goes in front.
        const std::string own = std::string(size_t(ref.length - std::string(c.text).size()), ' ') + c.text;
        // Each case appends a new record and writes the raw text with c(), so the field holds
        // exactly these bytes rather than a formatted number.
        wide.append().c(c.field, own);
        const std::string f = std::string("W->") + c.field;
        Evaluated e = evaluateOnce("STR(" + f + ")", &fields);
        ASSERT_TRUE(e.status);
        EXPECT_EQ(e.value.text(), own);
        // Naming the field's own length and decimals must give the same text as a bare STR.
        e = evaluateOnce("STR(" + f + "," + std::to_string(ref.length) + "," + std::to_string(ref.decimals) + ")",
                         &fields);
        ASSERT_TRUE(e.status);
        EXPECT_EQ(e.value.text(), own);
        // At fewer decimals: rounded from the text's own digits.
        e = evaluateOnce("STR(" + f + ",20,1)", &fields);
        ASSERT_TRUE(e.status);
        EXPECT_EQ(e.value.text(), c.atOneDecimal);
    }
}

// VAL is checked for the count of decimals as well as the number, because a Value carries both.
// The texts include blanks, signs, trailing letters, two points, a sign apart from its digits, no
// digits, a leading or trailing point, leading zeros and 23 digits.
TEST_F(Agreement, ValOfTexts) {
    const std::vector<std::string> texts = {"",       "  12.50", "-3", "+7.125abc", "1.2.3",
                                            " - 5",   "abc",     ".5", "0000012",   "12345678901234567890123",
                                            "-0.000", "  7."};
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        Value mine = evalWith("VAL(m->x)", Value(t));
        Value theirs = val(t);
        EXPECT_DOUBLE_EQ(mine.num(), theirs.num());
        EXPECT_EQ(mine.decimals(), theirs.decimals());
    }
}

// The texts include empty, all blank, blanks inside and around, a byte above 127 before trailing
// blanks, and tabs.
TEST_F(Agreement, TextFunctions) {
    const std::vector<std::string> texts = {"", " ", "abc", "  a b  ", "K\x84se   ", "\tx\t"};
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        Value x(t);
        EXPECT_EQ(evalWith("TRIM(m->x)", x).text(), trim(t));
        // RTRIM is compared with trim, so RTRIM and TRIM must give the same text.
        EXPECT_EQ(evalWith("RTRIM(m->x)", x).text(), trim(t));
        EXPECT_EQ(evalWith("LTRIM(m->x)", x).text(), ltrim(t));
        EXPECT_EQ(evalWith("ALLTRIM(m->x)", x).text(), alltrim(t));
        EXPECT_EQ(evalWith("EMPTY(m->x)", x).logical(), isEmptyText(t));
        // The counts go from -1 through 0 to 9, which is beyond the longest text of 7 bytes, so
        // negative, zero and too-large counts are all checked.
        for (int n : {-1, 0, 1, 2, 5, 9}) {
            std::string k = std::to_string(n);
            EXPECT_EQ(evalWith("LEFT(m->x," + k + ")", x).text(), left(t, n)) << n;
            EXPECT_EQ(evalWith("RIGHT(m->x," + k + ")", x).text(), right(t, n)) << n;
            EXPECT_EQ(evalWith("PADR(m->x," + k + ")", x).text(), padr(t, n)) << n;
            EXPECT_EQ(evalWith("PADL(m->x," + k + ",'*')", x).text(), padl(t, n, '*')) << n;
            EXPECT_EQ(evalWith("SUBSTR(m->x," + k + ")", x).text(), substr(t, n)) << n;
            for (int c : {0, 1, 3}) {
                EXPECT_EQ(evalWith("SUBSTR(m->x," + k + "," + std::to_string(c) + ")", x).text(), substr(t, n, c))
                    << n << "," << c;
            }
        }
        for (const char* needle : {"", "a", "b ", "se", "zz"}) {
            // y is set directly and stays in the context while evalWith replaces x, so both
            // variables are present when AT and = run.
            ctx.set("y", Value(needle));
            EXPECT_EQ(int(evalWith("AT(m->y,m->x)", x).num()), at(needle, t)) << needle;
            // The = operator on two texts must give what prefixEquals gives, not exact equality.
            EXPECT_EQ(evalWith("m->x = m->y", x).logical(), prefixEquals(t, needle)) << needle;
        }
    }
}

// The dates cover a leap day, the day after February in 1900, the first and last dates that
// makeDate is given here, and the empty Date{}.
TEST_F(Agreement, Dates) {
    const std::vector<Date> dates = {makeDate(2026, 12, 12), makeDate(2000, 2, 29),  makeDate(1900, 3, 1),
                                     makeDate(1, 1, 1),      makeDate(9999, 12, 31), Date{}};
    for (Date d : dates) {
        SCOPED_TRACE(d.julian);
        Value x(d);
        EXPECT_EQ(evalWith("DTOS(m->x)", x).text(), dtos(d));
        EXPECT_EQ(evalWith("DTOC(m->x)", x).text(), dtoc(d));
        // A date converted to text and back must come out unchanged, including the empty date.
        EXPECT_EQ(evalWith("CTOD(DTOC(m->x))", x).date(), d);
        int y, m, day;
        splitDate(d, y, m, day);
        EXPECT_EQ(int(evalWith("YEAR(m->x)", x).num()), y);
        EXPECT_EQ(int(evalWith("MONTH(m->x)", x).num()), m);
        EXPECT_EQ(int(evalWith("DAY(m->x)", x).num()), day);
    }
    // A literal in the 0dYYYYMMDD form.
    EXPECT_EQ(eval("0d20261212").date(), makeDate(2026, 12, 12));
    EXPECT_EQ(eval("DATE()").date(), today());
    // The texts cover two-digit years on both sides of 49 and 50, single-digit day and month, 31
    // April, empty input, a blank template and text that is not a date.
    for (const char* t : {"05.01.26", "05.01.49", "05.01.50", "5.1.2026", "31.04.2026", "", "  .  .    ", "xx"}) {
        EXPECT_EQ(evalWith("CTOD(m->x)", Value(t)).date(), ctod(t)) << t;
    }
}

// The Evaluator is bound with no context, only a table, so m->_INVCFILTER must come from the
// process-wide memvars().
TEST(VariableStore, FiltersReadTheProgramsVariablesWithoutSetUp) {
    MemTable iv{"IV", stocktakingLayout()};
    iv.append().c("LIFERANT", "Schulz");
    memvars().set("_INVCFILTER", Value("Sch"));
    Evaluator e;
    // The function name is in mixed case and the argument has a blank inside the parentheses.
    ASSERT_TRUE(e.setText("iv->liferant = Trim(m->_INVCFILTER )"));
    ASSERT_TRUE(e.bind(nullptr, &iv)) << e.error().description;
    bool pass = false;
    ASSERT_TRUE(e.test(pass));
    EXPECT_TRUE(pass);
    // Setting the lower-case name changes what the bound filter reads, so the variable is looked
    // up by name on each test, without regard to case.
    memvars().set("_invcfilter", Value("Meier"));
    ASSERT_TRUE(e.test(pass));
    EXPECT_FALSE(pass);
    // Once the variable is gone, test fails and reports NoVar.
    memvars().erase("_INVCFILTER");
    EXPECT_FALSE(e.test(pass));
    EXPECT_EQ(e.error().genCode, gen::NoVar);
}

}  // namespace
}  // namespace korvan::expr::test
