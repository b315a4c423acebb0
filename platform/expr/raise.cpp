// Filters of work areas hand failures to the process-wide error handler, like every runtime error.

#include "platform/expr/expression.h"

namespace korvan::expr {

bool Evaluator::testOrRaise() {
    bool result = false;
    if (test(result)) return result;
    ErrorAnswer answer = raiseError(error());
    if (answer.kind == ErrorAnswer::Substitute) return answer.substitute.logical();
    return false;
}

}  // namespace korvan::expr
