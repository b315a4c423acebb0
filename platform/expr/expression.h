#pragma once
// The expression language of index keys, filters, user conditions and search filters.
//
// A text is compiled once into a Program (immutable, shareable, cached by its text) and bound to
// the data it reads by an Evaluator, which then evaluates it as often as needed without allocating.
//
// The language: alias->field, bare field names of the selected (or the given) work area, m->name
// and bare names of variables (read at every evaluation), literals ("text", 'text', 12, 3.50, .T.,
// .F., dates as 0d20261231), + - * / and parentheses, comparisons = == != # <> < > <= >=, $ (is a
// substring, case counts), .AND. .OR. .NOT. and !, and a closed list of pure functions (UPPER,
// LOWER, STR, STRZERO, LEFT, RIGHT, SUBSTR, TRIM, RTRIM, LTRIM, ALLTRIM, PADR, PADL, VAL, EMPTY, AT,
// LEN, IIF, CHR, ASC, DELETED, RECNO, DATE, DTOS, DTOC, CTOD, YEAR, MONTH, DAY, ABS, INT, ROUND,
// MAX, MIN). Names, functions and operator words are read without regard to case. Nothing else:
// an expression can only read.
//
// `=` between texts is the prefix comparison (the left text begins with the right one; an empty
// right text is always true), `==` compares exactly. Division by zero gives 0.
//
// Numbers keep their decimals (+ and - the larger count, * the sum, / two); comparisons of numbers
// ignore the noise of binary fractions. Dates take and give whole days (date - date, date +- n).
//
// Errors never throw: compile(), bind() and the evaluations report failure by their result and an
// ErrorRecord (German description and the failed operation) that the caller passes on or raises.
//
// Programs are immutable and may be shared between threads; an Evaluator belongs to one user at a
// time (it keeps the buffers that make evaluation free of allocations).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/expr/source.h"

namespace korvan::expr {

// Error codes beyond the general ones of platform/core/error.h (the runtime's numbering).
namespace gen {
constexpr int NoFunc = 12;   // function not known or not allowed
constexpr int NoVar = 14;    // variable or field does not exist
constexpr int NoAlias = 15;  // alias does not exist
}  // namespace gen

// Limits that keep hostile texts harmless.
constexpr int kMaxTextLength = 4096;
constexpr int kMaxDepth = 64;  // nesting of operands, parentheses and calls

class Program;
using ProgramPtr = std::shared_ptr<const Program>;

struct CompileResult {
    ProgramPtr program;  // null on failure
    ErrorRecord error;   // set on failure
    bool ok() const { return program != nullptr; }
};

// Compiles a text. compileCached() gives the same Program for the same text (exact bytes).
CompileResult compile(std::string_view text);
CompileResult compileCached(std::string_view text);
void clearCompileCache();
std::size_t compileCacheSize();

// The source text of a compiled program.
const std::string& programText(const Program& p);

enum class ResultType : char { Nil = 'U', Text = 'C', Number = 'N', Date = 'D', Logical = 'L' };

// What a key expression gives on a blank record: its type, length in bytes and decimals (numbers).
struct KeyInfo {
    ResultType type = ResultType::Nil;
    int length = 0;
    int decimals = 0;
};

class Evaluator {
public:
    Evaluator();
    explicit Evaluator(ProgramPtr program);
    ~Evaluator();
    Evaluator(Evaluator&&) noexcept;
    Evaluator& operator=(Evaluator&&) noexcept;
    Evaluator(const Evaluator&) = delete;
    Evaluator& operator=(const Evaluator&) = delete;

    // Compiles (through the cache) and takes the program; false with error() on a bad text.
    bool setText(std::string_view text);
    void setProgram(ProgramPtr program);
    const ProgramPtr& program() const;
    const std::string& text() const;

    // Resolves the names: aliases through the context, bare names against `self` (or, without one,
    // the context's selected work area) and then against the variables. Either may be null: without
    // a context, alias->field resolves only to `self` when its alias matches. An evaluation binds
    // by itself when it was not bound yet or the context's generation changed. False with error()
    // when a name cannot be resolved.
    bool bind(DataContext* context, RecordSource* self = nullptr);

    // Evaluates over the current records of the sources.
    bool evaluate(Value& out);
    bool test(bool& out);  // the result must be logical
    bool evaluateKey(std::string& out);

    // Evaluates with `self`'s fields read from the given record image (the other sources keep
    // their current records).
    bool evaluate(const RecordView& record, Value& out);
    bool test(const RecordView& record, bool& out);
    // Key bytes: text as is, numbers right-aligned in their width (see keyInfo), dates as yyyymmdd,
    // logicals as T or F. `out` keeps its capacity, so a reused string costs no allocation.
    bool evaluateKey(const RecordView& record, std::string& out);
    // Exactly `length` bytes: a shorter key is padded with blanks, a longer one cut.
    bool evaluateKey(const RecordView& record, char* out, int length);

    // Type and length of the result on a blank record of `self` (or of the selected work area).
    bool keyInfo(KeyInfo& out);
    ResultType resultType();  // Nil when the expression fails on a blank record

    // The error of the last failed call.
    const ErrorRecord& error() const;

    // Evaluates a logical and raises a failure through the process-wide error handler (which may
    // break out with an exception, as every runtime error may); a defaulted error answers false,
    // a substituted logical that value. For filter predicates of work areas.
    bool testOrRaise();

    struct State;

private:
    std::unique_ptr<State> s_;
};

// A text the evaluator refused, as a Status: Refused, the error's description as its text (code
// page 850) and the error as its failure.
Status refusedBy(ErrorRecord error);

// Compiles and evaluates a text once over the current records of a context (convenience for
// callers that check a user condition; repeated evaluation should keep an Evaluator): the value
// when the Status is Ok, else the Status of refusedBy with the evaluator's error.
struct Evaluated {
    Value value;
    Status status;
};
Evaluated evaluateOnce(std::string_view text, DataContext* context);

}  // namespace korvan::expr
