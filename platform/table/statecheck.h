#pragma once
// The table engine's state checks (NtxFile, NtxOrder, Table) use the runtime's own
// (platform/core/statecheck.h): the state rules written at the head of ntx.cpp and table.cpp are
// checked by an assertState() at their public entries.

#include "platform/core/statecheck.h"

namespace korvan::db {

using ::korvan::stateChecksOn;
using ::korvan::stateRuleBroken;

}  // namespace korvan::db
