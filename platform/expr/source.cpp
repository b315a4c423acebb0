#include "platform/expr/source.h"

#include "platform/memvar/memvar.h"

namespace korvan::expr {

namespace {
VariableLookup& lookupSlot() {
    // Until the program installs another lookup, variables are those of the named-variable store.
    static VariableLookup lookup = [](std::string_view name) -> const Value* {
        return static_cast<const MemvarStore&>(memvars()).find(name);
    };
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
