#pragma once
// The global variables of a calling program's setting, which the routine collection reads and
// nothing in this program declares or saves. A missing one is reported as the expression
// evaluator reports an unknown variable (error 1003 "Variable existiert nicht: " + name) through
// the current error handler: a substitute answer stands in for the value, a default answer gives
// nil, a break leaves by the handler's recovery point.

#include <string_view>

#include "platform/core/value.h"

namespace korvan::extras {

Value globalVar(std::string_view name);

}  // namespace korvan::extras
