#pragma once
// How the domain's file work (the pool's, the imports into the stocktaking file) calls the table
// engine without the error box: a call whose answer is its status (an order that opens or builds
// answers nullptr when it failed) runs under a handler that takes the default where the engine
// allows one; a call that answers nothing (an append) runs under a handler that breaks, and the
// break comes back as the failure. Either way a failure reaches the caller's outcome, never the
// user's error box.

#include <functional>
#include <optional>

#include "platform/core/error.h"
#include "platform/table/table.h"

namespace korvan::pool::detail {

// Runs a call whose return value tells whether it worked: the engine's errors take their default
// answer where they may; one that may not ends the call, and the answer is false.
inline bool quietCall(const std::function<void()>& call) {
    ScopedErrorHandler quiet([](ErrorRecord& e) {
        return e.canDefault ? ErrorAnswer::useDefault() : ErrorAnswer::breakOut();
    });
    return sequence(call);
}

// Runs a call that answers nothing: nothing when it worked, else the error it raised.
inline std::optional<ErrorRecord> failureOf(const std::function<void()>& call) {
    ScopedErrorHandler breakOut([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
    std::optional<ErrorRecord> failure;
    sequence(call, [&failure](const ErrorRecord& e) { failure = e; });
    return failure;
}

// After a run of changes on an exclusive table broke off on a failure: the table back at its last
// commit (Table::revert). True when it and its orders are as they were then; a revert that fails
// itself answers false.
inline bool revertQuietly(db::Table& table) {
    bool asBefore = false;
    return !failureOf([&] { asBefore = table.revert(); }) && asBefore;
}

}  // namespace korvan::pool::detail
