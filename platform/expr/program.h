#pragma once
// Inside of the expression evaluator: the compiled tree and the helpers the evaluator shares with
// the compiler. The number helpers at the end are also used by the index keys of the table library.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace korvan::expr {

enum class Op : uint8_t {
    Text,     // literal text: str
    Num,      // literal number: num, dec
    Date,     // literal date: num holds the julian day
    Logical,  // literal logical: num 0 or 1
    Ref,      // name reference: ref
    Neg,      // -a
    Not,      // .NOT. a
    And,
    Or,
    Add,
    Sub,
    Mul,
    Div,
    Eq,       // =  (prefix for texts)
    ExactEq,  // ==
    Ne,       // != # <>
    Lt,
    Le,
    Gt,
    Ge,
    Contains,  // a $ b
    Call,      // fn with args[argStart .. argStart + argCount)
};

enum class Fn : uint8_t {
    Upper,
    Lower,
    Str,
    StrZero,
    Left,
    Right,
    SubStr,
    Trim,
    RTrim,
    LTrim,
    AllTrim,
    PadR,
    PadL,
    Val,
    Empty,
    At,
    Len,
    Iif,
    Chr,
    Asc,
    Deleted,
    RecNo,
    Date,
    DToS,
    DToC,
    CToD,
    Year,
    Month,
    Day,
    Abs,
    Int,
    Round,
    Max,
    Min,
};

struct FnInfo {
    const char* name;
    Fn fn;
    uint8_t minArgs;
    uint8_t maxArgs;
};
const FnInfo* findFunction(std::string_view name);  // without regard to case; nullptr when unknown
const char* functionName(Fn fn);

struct Node {
    Op op = Op::Num;
    Fn fn = Fn::Upper;
    uint8_t dec = 0;
    uint16_t argCount = 0;
    int32_t a = -1;        // first operand
    int32_t b = -1;        // second operand
    int32_t argStart = 0;  // Call: index into Program::args
    int32_t ref = -1;      // Ref: index into Program::refs
    uint32_t strOff = 0;   // Text: bytes in Program::pool
    uint32_t strLen = 0;
    double num = 0.0;
};

// A name as written: alias (empty for a bare name; "M" for m->) and name, both upper case.
struct NameRef {
    std::string alias;
    std::string name;
    std::string written;  // as the text spells it, for messages
};

class Program {
public:
    std::string text;
    std::vector<Node> nodes;
    std::vector<int32_t> args;
    std::vector<NameRef> refs;
    std::string pool;  // bytes of text literals
    int32_t root = -1;
};

// ---- Runtime helpers shared by compiler and evaluator (code page 850 bytes).

struct CaseTables {
    unsigned char upper[256];
    unsigned char lower[256];
};
extern const CaseTables kCase850;

int32_t julianFromYmd(int y, int m, int d);             // 0 when invalid
void ymdFromJulian(int32_t j, int& y, int& m, int& d);  // 0,0,0 for 0
int32_t todayJulian();

// The most decimals a number keeps: those of the widest numeric field with the most, N(20,18).
constexpr int kMaxNumberDecimals = 18;

// Rounds halves away from zero at `dec` decimals, robust against binary representation.
double roundHalf(double n, int dec);

// STR(n, len, dec) into out (exactly len bytes, asterisks when it does not fit), as the runtime's
// str() writes it; no allocation for ordinary numbers.
void formatNumber(double n, int len, int dec, char* out);
// The same for a number read from a field: from the field's own text, every digit of it.
void formatNumber(std::string_view fieldText, int len, int dec, char* out);
// The width STR(n) takes without a length (the runtime's default width).
int defaultNumberWidth(double n, int dec);

// Reads a number the way VAL and numeric fields do: blanks, sign, digits, one point; stops at the
// first other byte. decimals receives the count of digits after the point.
double parseNumber(const char* s, std::size_t len, int& decimals);

}  // namespace korvan::expr
