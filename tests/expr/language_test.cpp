// The language itself: literals, operators and their types, the functions, names without regard
// to case, and the refusals with their error records.

#include <cstdio>
#include <tuple>

#include <gtest/gtest.h>

#include "platform/expr/expression.h"
#include "tests/expr/fixture.h"

namespace korvan::expr::test {
namespace {

// A value as "type:content", numbers with their decimals ("N:2.5/2").
std::string show(const Value& v) {
    // Large enough for a date, or for a number at %.10g with its decimals.
    char buf[64];
    switch (v.type()) {
    case ValueType::Text: return "C:" + v.text();
    // Ten significant digits, then the decimals the value carries, so 10/4 shows as N:2.5/2.
    case ValueType::Number: std::snprintf(buf, sizeof buf, "N:%.10g/%d", v.num(), v.decimals()); return buf;
    case ValueType::Date: {
        // Dates show as their julian day number.
        std::snprintf(buf, sizeof buf, "D:%d", v.date().julian);
        return buf;
    }
    case ValueType::Logical: return v.logical() ? "L:T" : "L:F";
    // Any other type, such as an array or nil, shows as U.
    default: return "U";
    }
}

class Language : public ::testing::Test {
protected:
    // Record 1 gets the values most cases read, record 2 only an article number, and record 3 is
    // deleted. A variable named ARTNUM tests precedence against the field, and aList holds an
    // array for a type refusal. go(1) is needed because each append leaves the new record current.
    void SetUp() override {
        iv.append().c("ARTNUM", "4711").c("ARTBEZ", "K\x84se").n("ZUGA", 12.5).d("DATUM", "20261130");
        iv.append().c("ARTNUM", "12");
        iv.append().c("ARTNUM", "99").del();
        ctx.add(iv);
        ctx.select(&iv);
        ctx.set("_INVFOSSIL", Value(3650));
        ctx.set("ARTNUM", Value("the variable"));
        ctx.set("aList", Value::array({Value(1)}));
        iv.go(1);
    }
    // One-shot evaluation against ctx. A failure becomes "error: " plus its description, and
    // value_or gives an empty description when the status has no failure record.
    std::string eval(const std::string& text) {
        const Evaluated e = evaluateOnce(text, &ctx);
        if (!e.status) return "error: " + e.status.failure.value_or(ErrorRecord{}).description;
        return show(e.value);
    }
    std::string date(int y, int m, int d) {
        char buf[40];
        // Writes a date literal in the 0dYYYYMMDD form that the language reads.
        std::snprintf(buf, sizeof buf, "0d%04d%02d%02d", y, m, d);
        return show(evaluateOnce(buf, &ctx).value);
    }
    MemTable iv{"IV", stocktakingLayout()};
    MemContext ctx;
};

TEST_F(Language, OperatorsAndTheirTypes) {
    // Decimals follow the operands: 1.5+2.25 keeps 2, 2*3.5 keeps 1, and 10/4 gives 2. Text minus
    // moves the left side's trailing spaces to the end, so 'ab  '-'cd' is abcd followed by two
    // spaces. Date minus date gives days, and date plus number gives a date. Both = and == treat
    // 0.1+0.2 as 0.3. .Y. and .N. are logical literals like .T. and .F.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1+2", "N:3/0"},
        {"1.5+2.25", "N:3.75/2"},
        {"7-2*3", "N:1/0"},
        {"(7-2)*3", "N:15/0"},
        {"-3+1", "N:-2/0"},
        {"2*3.5", "N:7/1"},
        {"10/4", "N:2.5/2"},
        {"10/0", "N:0/2"},  // division by zero gives 0
        {"'ab'+\"cd\"", "C:abcd"},
        {"'ab  '-'cd'", "C:abcd  "},
        {"\"\"-\"\"", "C:"},
        {"'  '-''", "C:  "},
        {"''-'cd'", "C:cd"},
        {"0d20261231-0d20261201", "N:30/0"},
        {"iv->datum - 30 = 0d20261031", "L:T"},
        {"0d20261231+1 = 0d20270101", "L:T"},
        {"1+0d20260228 = 0d20260301", "L:T"},
        {".T. .AND. .F.", "L:F"},
        {".t. .or. .f.", "L:T"},
        {"!.F.", "L:T"},
        {".NOT. .T. .OR. .T.", "L:T"},
        {".NOT. (.T. .OR. .T.)", "L:F"},
        {"1 < 2 .AND. 2 < 3", "L:T"},
        {"0.1+0.2 = 0.3", "L:T"},
        {"0.1+0.2 == 0.3", "L:T"},
        {"3 > 2.99", "L:T"},
        {"3 <= 3.00", "L:T"},
        {"0d20261212 > 0d20261211", "L:T"},
        {"'ein' $ 'Rotwein'", "L:T"},
        {"'EIN' $ 'Rotwein'", "L:F"},
        {"'' $ 'abc'", "L:F"},
        {"'abc' < 'abd'", "L:T"},
        {"'ab' < 'abc'", "L:T"},
        {"'abc' >= 'ab'", "L:T"},
        {"'abc' > 'ab'", "L:F"},
        {"'b' > 'abc'", "L:T"},
        {"3 <> 4", "L:T"},
        {"3 # 3", "L:F"},
        {".Y. .AND. .n.", "L:F"},
        {"1<2.AND.2<3", "L:T"},  // a point before a letter begins the operator word
        {"12. + .5", "N:12.5/1"},
        {"0D20261231 = 0d20261231", "L:T"},
    };
    // eval turns failures into error text, so a refused case shows its description in the failure
    // message.
    for (const auto& [text, want] : cases) EXPECT_EQ(eval(text), want) << text;
}

// For texts, = is true when the left text begins with the right one, so an empty right side always
// matches. == wants both texts equal, trailing spaces included. The field cases compare the
// article number padded to 20.
TEST_F(Language, EqualsComparesTextsAsPrefix) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"'Meierhofer' = 'Meier'", true},
        {"'Meier' = 'Meierhofer'", false},
        {"'abc' = ''", true},
        {"'' = ''", true},
        {"'' = 'a'", false},
        {"'MEIER' = 'Meier'", false},
        {"'Meier' == 'Meier '", false},
        {"'Meier ' == 'Meier '", true},
        {"'Meierhofer' == 'Meier'", false},
        {"'Meier' != 'Mei'", false},
        {"'Meier' # 'X'", true},
        {"'Meier' <> 'Meier'", false},
        {"iv->artnum = '47'", true},
        {"iv->artnum == '4711'", false},
        {"TRIM(iv->artnum) == '4711'", true},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(eval(text), want ? "L:T" : "L:F") << text;
}

// UPPER and LOWER map the code page 850 umlaut bytes 0x84 and 0x8E. STR rounds half away from zero
// (-1.5 at width 4 gives -2) and fills with asterisks when the number is wider than the field.
// SUBSTR with a negative start counts from the end. CTOD of an impossible date gives a blank date,
// and a two-digit year 26 reads as 2026. CHR takes its argument modulo 256: 321-256=65 is A. INT
// cuts toward zero.
TEST_F(Language, Functions) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"UPPER('k\x84se')", "C:K\x8eSE"},
        {"LOWER('\x8e"
         "B')",
         "C:\x84"
         "b"},
        {"upper(iv->artbez)", "C:K\x8eSE" + std::string(46, ' ')},
        {"STR(5,3)", "C:  5"},
        {"STR(3.14159,6,2)", "C:  3.14"},
        {"STR(2.675,5,2)", "C: 2.68"},
        {"STR(-1.5,4)", "C:  -2"},
        {"STR(12345,3)", "C:***"},
        {"STR(-0.004,6,2)", "C:  0.00"},
        {"STR(-12.345,8,2)", "C:  -12.35"},
        {"STR(1234567.891,12,2)", "C:  1234567.89"},
        {"STR(0.05,5,1)", "C:  0.1"},
        {"STR(0,3)", "C:  0"},
        {"STR(123456789012345678,20)", "C:  123456789012345680"},  // the double's shortest digits, as a field
        {"STR(1.5)", "C:         1.5"},
        {"STR(iv->zuga)", "C:    12.50"},  // a field keeps its width
        {"STRZERO(42,5)", "C:00042"},
        {"STRZERO(-42,5)", "C:-0042"},
        {"LEFT('abcdef',3)", "C:abc"},
        {"LEFT('ab',5)", "C:ab"},
        {"RIGHT('abcdef',2)", "C:ef"},
        {"SUBSTR('abcdef',2,3)", "C:bcd"},
        {"SUBSTR('abcdef',3)", "C:cdef"},
        {"SUBSTR('abcdef',-2)", "C:ef"},
        {"SUBSTR('abcdef',9)", "C:"},
        {"TRIM('  a b  ')", "C:  a b"},
        {"RTRIM('a  ')", "C:a"},
        {"LTRIM('  a ')", "C:a "},
        {"ALLTRIM('  a b  ')", "C:a b"},
        {"PADR('ab',4)", "C:ab  "},
        {"PADL('ab',4,'0')", "C:00ab"},
        {"PADR('abcdef',3)", "C:abc"},
        {"PADR(12,4)", "C:12  "},
        {"VAL(' 12.50x')", "N:12.5/2"},
        {"VAL('-3')", "N:-3/0"},
        {"VAL('abc')", "N:0/0"},
        {"EMPTY('  ')", "L:T"},
        {"EMPTY(0)", "L:T"},
        {"EMPTY(CTOD(''))", "L:T"},
        {"EMPTY(.F.)", "L:T"},
        {"EMPTY('a')", "L:F"},
        {"AT('b','abc')", "N:2/0"},
        {"AT('x','abc')", "N:0/0"},
        {"LEN('abc')", "N:3/0"},
        {"LEN(iv->artnum)", "N:20/0"},
        {"IIF(.T.,'a',1)", "C:a"},
        {"IIF(.T.,1,'a'+1)", "N:1/0"},  // only the branch taken is evaluated
        {"CHR(65)+CHR(66)", "C:AB"},
        {"ASC('A')", "N:65/0"},
        {"DTOS(0d20260105)", "C:20260105"},
        {"DTOC(0d20260105)", "C:05.01.2026"},
        {"DTOS(CTOD('05.01.2026'))", "C:20260105"},
        {"DTOS(CTOD('05.01.26'))", "C:20260105"},
        {"DTOS(CTOD('31.02.2026'))", "C:        "},
        {"DTOC(CTOD(''))", "C:  .  .    "},
        {"YEAR(0d20261231)", "N:2026/0"},
        {"MONTH(0d20261231)", "N:12/0"},
        {"DAY(0d20261231)", "N:31/0"},
        {"ABS(-2.5)", "N:2.5/1"},
        {"INT(-2.7)", "N:-2/0"},
        {"ROUND(2.675,2)", "N:2.68/2"},
        {"ROUND(1234.5,-2)", "N:1200/0"},
        {"MAX(3,7)", "N:7/0"},
        {"MIN(0d20260101,0d20250101) = 0d20250101", "L:T"},
        {"DATE() = DATE()", "L:T"},
        {"YEAR(DATE()) >= 2024", "L:T"},
        {"RECNO()", "N:1/0"},
        {"DELETED()", "L:F"},
        {"STRZERO(5)", "C:0000000005"},
        {"STRZERO(-1.5,6,1)", "C:-001.5"},
        {"LEFT('abc',-1)", "C:"},
        {"RIGHT('abc',9)", "C:abc"},
        {"SUBSTR('abcdef',0,2)", "C:ab"},
        {"SUBSTR('abcdef',2,0)", "C:"},
        {"SUBSTR('abcdef',-9,2)", "C:ab"},
        {"TRIM('   ')", "C:"},
        {"ALLTRIM('')", "C:"},
        {"PADL(1.5,5,'*')", "C:**1.5"},
        {"PADR(0d20260105,12)", "C:05.01.2026  "},
        {"PADL('ab',-1)", "C:"},
        {"PADR('ab',4,'')", "C:ab  "},
        {"EMPTY(CHR(9)+' ')", "L:T"},
        {"AT('','abc')", "N:0/0"},
        {"IIF(.F.,1,2)", "N:2/0"},
        {"CHR(321)", "C:A"},
        {"ASC('')", "N:0/0"},
        {"ROUND(-2.5,0)", "N:-3/0"},
        {"INT(2.7)", "N:2/0"},
        {"MIN(3,7)", "N:3/0"},
        {"MAX(0d20260101,0d20250101) = 0d20260101", "L:T"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(eval(text), want) << text;
    // Record 3 was marked deleted in SetUp, so RECNO and DELETED follow the record moved to.
    iv.go(3);
    EXPECT_EQ(eval("RECNO()"), "N:3/0");
    EXPECT_EQ(eval("deleted()"), "L:T");
}

// A bare name resolves to the field of the selected table before a variable of the same name. m->
// and memvar-> reach the variable.
TEST_F(Language, NamesWithoutRegardToCase) {
    EXPECT_EQ(eval("Iv->ArtNum"), eval("IV->ARTNUM"));
    EXPECT_EQ(eval("artnum"), "C:4711" + std::string(16, ' '));  // a field before a variable
    EXPECT_EQ(eval("m->artnum"), "C:the variable");
    EXPECT_EQ(eval("_invfossil + 1"), "N:3651/0");
    EXPECT_EQ(eval("M->_INVFOSSIL"), "N:3650/0");
    EXPECT_EQ(eval("memvar->_InvFossil"), "N:3650/0");
}

// One expected refusal: the stage that must fail, its general code, and a part of its description.
struct Refusal {
    const char* text;
    // Compile, Bind and Evaluate are the three points at which a text can be refused, in that
    // order.
    enum Stage { Compile, Bind, Evaluate } stage;
    int genCode;
    const char* says;  // part of the description
};

TEST_F(Language, Refusals) {
    // 150 characters that are no expression.
    std::string garbage;
    const char* junk = "%^~`?;[]\\|@{}:&";
    // Every seventh character, at i%7==3, is a letter; the rest cycle through the 15 junk
    // characters. For example, i=0 gives % and i=3 gives d.
    for (int i = 0; i < 150; ++i) garbage += (i % 7 == 3) ? char('a' + i % 26) : junk[(i * 7) % 15];
    ASSERT_EQ(garbage.size(), 150u);

    // Compile refusals cover assignments, macros, codeblocks, methods, functions outside the
    // language, brackets, unterminated strings, and malformed numbers and dates. Bind refusals
    // cover unknown names and aliases. Evaluation refusals cover operand types and text length.
    const std::vector<Refusal> cases = {
        {"iv->zuga := 0", Refusal::Compile, korvan::gen::Syntax, "Zuweisung"},
        {"m->_INVFOSSIL := 1", Refusal::Compile, korvan::gen::Syntax, "Zuweisung"},
        {"iv->izaeh++", Refusal::Compile, korvan::gen::Syntax, "Zuweisung"},
        {"iv->izaeh += 1", Refusal::Compile, korvan::gen::Syntax, "Zuweisung"},
        {"&cMacro", Refusal::Compile, korvan::gen::Syntax, "Makro"},
        {"iv->artnum = &cMacro", Refusal::Compile, korvan::gen::Syntax, "Makro"},
        {"{|| .T.}", Refusal::Compile, korvan::gen::Syntax, "Codebl"},
        {"oDlg:destroy()", Refusal::Compile, korvan::gen::Syntax, "Methode"},
        {"FOPEN('/etc/passwd')", Refusal::Compile, gen::NoFunc, "FOPEN"},
        {"RUN('rm -rf /')", Refusal::Compile, gen::NoFunc, "RUN"},
        {"EVAL(x)", Refusal::Compile, gen::NoFunc, "EVAL"},
        {"DIDAVERO()", Refusal::Compile, gen::NoFunc, "DIDAVERO"},
        {"(iv->zuga = 0", Refusal::Compile, korvan::gen::Syntax, "Klammer"},
        {"iv->zuga = 0)", Refusal::Compile, korvan::gen::Syntax, "Klammer"},
        {"UPPER(iv->artbez", Refusal::Compile, korvan::gen::Syntax, "Klammer"},
        {"'abc", Refusal::Compile, korvan::gen::Syntax, "nicht abgeschlossen"},
        {"", Refusal::Compile, korvan::gen::Syntax, "leer"},
        {" .and. iv->zuga = 0", Refusal::Compile, korvan::gen::Syntax, "unerwartet"},
        {"iv->zuga = ", Refusal::Compile, korvan::gen::Syntax, "unvollst"},
        {"UPPER()", Refusal::Compile, korvan::gen::Arg, "Anzahl"},
        {"LEFT('a')", Refusal::Compile, korvan::gen::Arg, "Anzahl"},
        {"12abc", Refusal::Compile, korvan::gen::Syntax, "Zahl"},
        {"iv->izaeh--", Refusal::Compile, korvan::gen::Syntax, "Zuweisung"},
        {"iv->izaeh -= 1", Refusal::Compile, korvan::gen::Syntax, "Zuweisung"},
        {"iv->zuga *= 2", Refusal::Compile, korvan::gen::Syntax, "Zuweisung"},
        {"iv->zuga /= 2", Refusal::Compile, korvan::gen::Syntax, "Zuweisung"},
        {"2 ** 3", Refusal::Compile, korvan::gen::Syntax, "'**'"},
        {"@iv->zuga", Refusal::Compile, korvan::gen::Syntax, "Referenzen"},
        {"1 ; 2", Refusal::Compile, korvan::gen::Syntax, "unerwartetes Zeichen ';' (Stelle 3)"},
        {"'a' + \x01'b'", Refusal::Compile, korvan::gen::Syntax, "Code 1)"},
        {".X. = 1", Refusal::Compile, korvan::gen::Syntax, "unerwartetes Zeichen '.'"},
        {"0d2026123", Refusal::Compile, korvan::gen::Syntax, "Datum"},
        {"0d20261301", Refusal::Compile, korvan::gen::Syntax, "Datum"},
        {garbage.c_str(), Refusal::Compile, korvan::gen::Syntax, "Syntaxfehler"},
        {"Bedingung", Refusal::Bind, gen::NoVar, "Bedingung"},
        {"iv->nofield = 1", Refusal::Bind, gen::NoVar, "nofield"},
        {"xy->artnum", Refusal::Bind, gen::NoAlias, "XY"},
        {"m->_nothere", Refusal::Bind, gen::NoVar, "_nothere"},
        {"iv->zuga + 'x'", Refusal::Evaluate, korvan::gen::Arg, "Argumentfehler"},
        {"iv->artnum = 5", Refusal::Evaluate, korvan::gen::Arg, "Argumentfehler"},
        {"UPPER(iv->zuga)", Refusal::Evaluate, korvan::gen::Arg, "Argumentfehler"},
        {"iv->zuga .and. .T.", Refusal::Evaluate, korvan::gen::Arg, "Argumentfehler"},
        {"iv->zuga", Refusal::Evaluate, korvan::gen::DataType, "logischen"},
        {"PADR('x', 100000) = 'x'", Refusal::Evaluate, korvan::gen::StrOverflow, "zu lang"},
        {"LEN(m->aList) > 0", Refusal::Evaluate, korvan::gen::DataType, "aList"},
    };
    for (const Refusal& r : cases) {
        SCOPED_TRACE(r.text);
        CompileResult c = compile(r.text);
        ErrorRecord err;
        // For compile refusals the error record comes from the compile result; for the others it
        // comes from the evaluator.
        if (r.stage == Refusal::Compile) {
            ASSERT_FALSE(c.ok());
            err = c.error;
        } else {
            // The later stages need a compiled program, so a compile failure here fails the case
            // and shows its description.
            ASSERT_TRUE(c.ok()) << c.error.description;
            Evaluator e(c.program);
            bool bound = e.bind(&ctx, &iv);
            if (r.stage == Refusal::Bind) {
                ASSERT_FALSE(bound);
            } else {
                ASSERT_TRUE(bound) << e.error().description;
                bool pass = false;
                // test() asks for a logical and must fail for every case here. Only the iv->zuga
                // case keeps a result type other than Nil after binding; each other case leaves it
                // Nil.
                ASSERT_FALSE(e.test(pass));
                // A blank record shows the same mistake before any record is read.
                EXPECT_EQ(e.resultType() == ResultType::Nil,
                          r.genCode != korvan::gen::DataType || std::string(r.says) != "logischen");
            }
            err = e.error();
        }
        // Every refusal, whatever its stage, carries the general code, a description, a non-empty
        // operation and the subsystem BASE.
        EXPECT_EQ(err.genCode, r.genCode);
        EXPECT_NE(err.description.find(r.says), std::string::npos) << err.description;
        EXPECT_FALSE(err.operation.empty());
        EXPECT_EQ(err.subSystem, "BASE");
    }
}

// A function given an argument of a type it does not take answers the argument error, named after
// the function and holding the value it refused.
TEST_F(Language, WrongArgumentTypesOfEachFunction) {
    // The third entry is show() of the refused arguments, joined by spaces. MAX and MIN list both
    // arguments when their types are mixed or not accepted.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"UPPER(1)", "UPPER", "N:1/0"},
        {"LOWER(.T.)", "LOWER", "L:T"},
        {"STR('1')", "STR", "C:1"},
        {"STR(1,'5')", "STR", "C:5"},
        {"STR(1,5,.F.)", "STR", "L:F"},
        {"STRZERO('1',5)", "STRZERO", "C:1"},
        {"LEFT(1,2)", "LEFT", "N:1/0"},
        {"LEFT('ab','1')", "LEFT", "C:1"},
        {"RIGHT('ab',.F.)", "RIGHT", "L:F"},
        {"SUBSTR(5,1)", "SUBSTR", "N:5/0"},
        {"SUBSTR('ab','1')", "SUBSTR", "C:1"},
        {"SUBSTR('ab',1,'2')", "SUBSTR", "C:2"},
        {"TRIM(1)", "TRIM", "N:1/0"},
        {"RTRIM(1)", "RTRIM", "N:1/0"},
        {"LTRIM(1)", "LTRIM", "N:1/0"},
        {"ALLTRIM(.T.)", "ALLTRIM", "L:T"},
        {"PADR(.T.,3)", "PADR", "L:T"},
        {"PADL('a','3')", "PADL", "C:3"},
        {"PADR('a',3,4)", "PADR", "N:4/0"},
        {"VAL(1)", "VAL", "N:1/0"},
        {"AT(1,'a')", "AT", "N:1/0"},
        {"AT('a',1)", "AT", "N:1/0"},
        {"LEN(1)", "LEN", "N:1/0"},
        {"IIF(1,2,3)", "IIF", "N:1/0"},
        {"CHR('A')", "CHR", "C:A"},
        {"ASC(65)", "ASC", "N:65/0"},
        {"DTOS('x')", "DTOS", "C:x"},
        {"DTOC(1)", "DTOC", "N:1/0"},
        {"CTOD(1)", "CTOD", "N:1/0"},
        {"YEAR('x')", "YEAR", "C:x"},
        {"MONTH(1)", "MONTH", "N:1/0"},
        {"DAY(.T.)", "DAY", "L:T"},
        {"ABS('1')", "ABS", "C:1"},
        {"INT('1')", "INT", "C:1"},
        {"ROUND('1',2)", "ROUND", "C:1"},
        {"ROUND(1,'2')", "ROUND", "C:2"},
        {"MAX(1,'a')", "MAX", "N:1/0 C:a"},
        {"MIN(0d20260101,1)", "MIN", "D:2461042 N:1/0"},
        {"MAX('a','b')", "MAX", "C:a C:b"},
    };
    for (const auto& [text, function, refused] : cases) {
        SCOPED_TRACE(text);
        const Evaluated e = evaluateOnce(text, &ctx);
        // The status must be false and must carry a failure record.
        ASSERT_FALSE(e.status);
        ASSERT_TRUE(e.status.failure);
        const ErrorRecord& err = *e.status.failure;
        EXPECT_EQ(err.genCode, korvan::gen::Arg);
        // The description is the same for every function, while the operation names the function.
        EXPECT_EQ(err.description, "Argumentfehler");
        EXPECT_EQ(err.operation, function);
        ASSERT_TRUE(err.args.has_value());
        std::string args;
        for (const Value& a : *err.args) args += (args.empty() ? "" : " ") + show(a);
        EXPECT_EQ(args, refused);
    }
}

TEST_F(Language, CompiledTextsAreCachedByTheirText) {
    // The cache is emptied first so that the size counts only the entries made here.
    clearCompileCache();
    CompileResult a = compileCached("UPPER(iv->artbez)");
    CompileResult b = compileCached("UPPER(iv->artbez)");
    // The key is the exact text, so a change of case compiles again, even though names ignore
    // case.
    CompileResult c = compileCached("upper(iv->artbez)");
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    // The same text returns the same program pointer.
    EXPECT_EQ(a.program, b.program);
    EXPECT_NE(a.program, c.program);
    EXPECT_EQ(compileCacheSize(), 2u);
    // A text that fails to compile is not stored.
    EXPECT_FALSE(compileCached("UPPER(").ok());
    EXPECT_EQ(compileCacheSize(), 2u);
    // The stored program gives back the text it was compiled from.
    EXPECT_EQ(programText(*a.program), "UPPER(iv->artbez)");
}

}  // namespace
}  // namespace korvan::expr::test
