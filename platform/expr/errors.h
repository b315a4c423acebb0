/*
 * Builds error records for the expression evaluator, always with sub-system BASE, severity Error
 * and both canDefault and canSubstitute set; callers supply the codes, description, operation and
 * argument values.
 */
#pragma once
// Error records of the evaluator (inside of platform/expr).

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"

namespace korvan::expr {

inline ErrorRecord makeError(int genCode, int subCode, std::string description, std::string operation,
                             std::vector<Value> args = {}) {
    ErrorRecord r;
    r.genCode = genCode;
    r.subCode = subCode;
    r.subSystem = "BASE";
    r.severity = Severity::Error;
    r.description = std::move(description);
    r.operation = std::move(operation);
    r.args = std::move(args);
    r.canDefault = true;
    r.canSubstitute = true;
    return r;
}

}  // namespace korvan::expr
