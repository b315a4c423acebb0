/*
 * Reads a caller's global variable from the memory variables; a missing one raises the evaluator's
 * unknown-variable error and yields the handler's substitute or an empty Value.
 */
#include "extras/globals.h"

#include "platform/core/error.h"
#include "platform/expr/expression.h"
#include "platform/memvar/memvar.h"

namespace korvan::extras {

Value globalVar(std::string_view name) {
    if (const Value* v = memvars().find(name)) return *v;
    ErrorRecord rec;
    rec.genCode = expr::gen::NoVar;
    rec.subCode = 1003;
    rec.subSystem = "BASE";
    rec.severity = Severity::Error;
    rec.description = "Variable existiert nicht: " + std::string(name);
    rec.operation = std::string(name);
    // The error carries no arguments, and the handler may answer with either a default or a
    // substitute.
    rec.args = std::vector<Value>{};
    rec.canDefault = true;
    rec.canSubstitute = true;
    ErrorAnswer answer = raiseError(std::move(rec));
    return answer.kind == ErrorAnswer::Substitute ? answer.substitute : Value();
}

}  // namespace korvan::extras
