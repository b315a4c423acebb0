#include "platform/expr/source.h"

namespace korvan::expr {

namespace {
VariableLookup& lookupSlot() {
    static VariableLookup lookup;
    return lookup;
}
}  // namespace

VariableLookup setVariableLookup(VariableLookup lookup) {
    VariableLookup previous = std::move(lookupSlot());
    lookupSlot() = std::move(lookup);
    return previous;
}

const VariableLookup& variableLookup() { return lookupSlot(); }

}  // namespace korvan::expr
