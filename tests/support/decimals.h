#pragma once
// Exact quantities written in a test as number literals. Header only.

#include "platform/core/decimal.h"

namespace korvan::testing {

// The number a literal in the test's source stands for, as an exact decimal: the digits of its
// shortest text (2.675 is 2.675, not the double nearest to it).
inline Decimal dec(double n) { return Decimal::ofDouble(n, Decimal::kMaxFieldDecimals); }

}  // namespace korvan::testing
