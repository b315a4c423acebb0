#pragma once
// Table calls the imports into the stocktaking file share: they run under korvan::quietly, so a
// failure reaches the caller's outcome, never the user's error box.

#include <functional>
#include <optional>

#include "platform/core/error.h"
#include "platform/core/status.h"
#include "platform/table/table.h"

namespace korvan::pool::detail {

// Runs a call that answers nothing: nothing when it worked, else the error it raised.
inline std::optional<ErrorRecord> failureOf(const std::function<void()>& call) {
    return quietly(call).failure;
}

// After a run of changes on an exclusive table broke off on a failure: the table back at its last
// commit (Table::revert). True when it and its orders are as they were then; a revert that fails
// itself answers false.
inline bool revertQuietly(db::Table& table) {
    bool asBefore = false;
    return quietly([&] { asBefore = table.revert(); }).ok() && asBefore;
}

}  // namespace korvan::pool::detail
