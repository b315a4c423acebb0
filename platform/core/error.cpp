/*
 * Holds the process-wide error handler and the per-thread chain of call frames. raiseError asks
 * the handler and turns a Break, or an answer the record's can... flags forbid, into
 * BreakException; retryOnError loops over raiseError while the answer is Retry, and sequence
 * catches the exception that ends such a run. FrameGuards form a thread_local linked stack,
 * innermost first, that callChain walks.
 */
#include "platform/core/error.h"

#include <mutex>

namespace korvan {

namespace {

std::mutex gHandlerMutex;
ErrorHandler gHandler;

// Each thread has its own chain; a guard links to the one that was innermost when it was built.
thread_local FrameGuard* tInnermost = nullptr;

std::string describe(const ErrorRecord& rec) {
    // subSystem "BASE", genCode 11 and operation "/" give "BASE/11 (/)".
    std::string s = rec.subSystem.empty() ? std::string("error") : rec.subSystem;
    s += '/';
    s += std::to_string(rec.genCode);
    if (rec.subCode) {
        s += '/';
        s += std::to_string(*rec.subCode);
    }
    if (!rec.description.empty()) s += " " + rec.description;
    if (!rec.operation.empty()) s += " (" + rec.operation + ")";
    if (!rec.fileName.empty()) s += " " + rec.fileName;
    return s;
}

}  // namespace

BreakException::BreakException(ErrorRecord rec) : std::runtime_error(describe(rec)), rec_(std::move(rec)) {}

ErrorHandler setErrorHandler(ErrorHandler h) {
    std::lock_guard lock(gHandlerMutex);
    ErrorHandler previous = std::move(gHandler);
    gHandler = std::move(h);
    return previous;
}

const ErrorHandler& errorHandler() { return gHandler; }

ErrorAnswer raiseError(ErrorRecord rec) {
    ErrorHandler handler;
    {
        std::lock_guard lock(gHandlerMutex);
        // The handler is copied and called after the lock is released, so it may install another
        // handler without deadlocking on the non-recursive mutex.
        handler = gHandler;
    }
    ++rec.tries;
    if (!handler) throw BreakException(std::move(rec));
    // The handler gets the record by reference; changes it makes go into the exception on a break.
    ErrorAnswer answer = handler(rec);
    bool allowed = false;
    switch (answer.kind) {
    case ErrorAnswer::Retry: allowed = rec.canRetry; break;
    case ErrorAnswer::Default: allowed = rec.canDefault; break;
    case ErrorAnswer::Substitute: allowed = rec.canSubstitute; break;
    case ErrorAnswer::Break: allowed = false; break;
    }
    if (!allowed) throw BreakException(std::move(rec));
    return answer;
}

std::optional<ErrorAnswer> retryOnError(const std::function<std::optional<ErrorRecord>()>& attempt) {
    int tries = 0;
    for (;;) {
        std::optional<ErrorRecord> failure = attempt();
        if (!failure) return std::nullopt;
        // raiseError adds one more, so the first raise shows tries 1, the second 2.
        failure->tries = tries++;
        ErrorAnswer answer = raiseError(std::move(*failure));
        if (answer.kind != ErrorAnswer::Retry) return answer;
    }
}

bool sequence(const std::function<void()>& body, const std::function<void(const ErrorRecord&)>& recover) {
    try {
        body();
        return true;
    } catch (const BreakException& e) {
        if (recover) recover(e.record());
        return false;
    }
}

FrameGuard::FrameGuard(const char* name, int line) : frame_{name, line}, outer_(tInnermost) { tInnermost = this; }

// Restoring outer_ needs guards destroyed in reverse order of construction, as automatic objects
// are.
FrameGuard::~FrameGuard() { tInnermost = outer_; }

std::vector<CallFrame> callChain() {
    std::vector<CallFrame> chain;
    for (const FrameGuard* g = tInnermost; g; g = g->outer()) chain.push_back(g->frame());
    return chain;
}

}  // namespace korvan
