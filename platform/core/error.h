#pragma once
// Run-time errors. A failure builds an ErrorRecord and hands it to the current handler, which
// answers retry, default or substitute, or breaks; a break throws BreakException, caught by the
// nearest recovery point (sequence()).

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/value.h"

namespace korvan {

enum class Severity { Whocares = 0, Warning = 1, Error = 2, Catastrophic = 3 };

// General error codes. The four the program's handler tests (division by zero, numeric error, open
// error, append-lock failure) carry the runtime's numbers 11, 12, 71 and 78.
namespace gen {
constexpr int Arg = 1;
constexpr int Bound = 2;
constexpr int StrOverflow = 3;
constexpr int NumOverflow = 4;
constexpr int ZeroDiv = 11;
constexpr int NumErr = 12;
constexpr int Syntax = 7;
constexpr int CompType = 8;
constexpr int Create = 20;
constexpr int Open = 71;
constexpr int Close = 22;
constexpr int Read = 23;
constexpr int Write = 24;
constexpr int Print = 25;
constexpr int Unsupported = 30;
constexpr int Limit = 31;
constexpr int Corruption = 32;
constexpr int DataType = 33;
constexpr int DataWidth = 34;
constexpr int NoTable = 35;
constexpr int NoOrder = 36;
constexpr int Shared = 37;
constexpr int Unlocked = 38;
constexpr int ReadOnly = 39;
constexpr int AppendLock = 78;
constexpr int Lock = 41;
}  // namespace gen

struct ErrorRecord {
    int genCode = 0;
    std::optional<int> subCode;  // none: the raising subsystem gave no code of its own
    std::string subSystem;       // "BASE", "DBFNTX", "TERM" ...
    Severity severity = Severity::Error;
    int osCode = 0;
    std::string operation;    // what failed, e.g. "DBUSEAREA" or the operator "/"
    std::string description;  // German or the runtime's text, UTF-8
    std::string fileName;
    std::optional<std::vector<Value>> args;  // none: the arguments are not a list
    bool canDefault = false;
    bool canRetry = false;
    bool canSubstitute = false;
    Value cargo;
    int tries = 0;
    int thread = 1;
};

// What a handler answers.
struct ErrorAnswer {
    enum Kind { Retry, Default, Substitute, Break } kind = Break;
    Value substitute;  // for Substitute
    static ErrorAnswer retry() { return {Retry, {}}; }
    static ErrorAnswer useDefault() { return {Default, {}}; }
    static ErrorAnswer with(Value v) { return {Substitute, std::move(v)}; }
    static ErrorAnswer breakOut() { return {Break, {}}; }
};

using ErrorHandler = std::function<ErrorAnswer(ErrorRecord&)>;

// Thrown by a break; carries the record that caused it.
class BreakException : public std::runtime_error {
public:
    explicit BreakException(ErrorRecord rec);
    const ErrorRecord& record() const { return rec_; }

private:
    ErrorRecord rec_;
};

// The process-wide handler. Without one installed, every error breaks.
ErrorHandler setErrorHandler(ErrorHandler h);  // returns the previous handler
const ErrorHandler& errorHandler();

// Raises an error: tries counts up and the handler is asked. Returns its answer: Default or
// Substitute, or Retry (the caller repeats the failed operation, see retryOnError). An answer the
// record does not allow (can...) and a Break throw BreakException, as does an error without handler.
ErrorAnswer raiseError(ErrorRecord rec);

// Runs attempt, which gives no record on success and the error record on failure; a failure is
// raised and a Retry answer runs attempt again with tries counting on. Returns no value when an
// attempt succeeded, else the Default or Substitute answer that gave up.
std::optional<ErrorAnswer> retryOnError(const std::function<std::optional<ErrorRecord>()>& attempt);

// Installs a handler for the lifetime of the object, then restores the previous one.
class ScopedErrorHandler {
public:
    explicit ScopedErrorHandler(ErrorHandler h) : previous_(setErrorHandler(std::move(h))) {}
    ~ScopedErrorHandler() { setErrorHandler(std::move(previous_)); }
    ScopedErrorHandler(const ScopedErrorHandler&) = delete;
    ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;

private:
    ErrorHandler previous_;
};

// A recovery point: runs body; a break inside it ends body and runs recover with the record.
// Returns true when body ran to its end.
bool sequence(const std::function<void()>& body, const std::function<void(const ErrorRecord&)>& recover = {});

// A lightweight call chain for the error box and the log: a frame names a routine and its current
// line. KORVAN_FRAME at a routine's start enters it with the line of the guard; KORVAN_LINE() moves
// the routine's current line to where it stands (before a call worth naming). Both cost a few
// stores, so they may stand in loops too.
struct CallFrame {
    const char* name;
    int line;
};
class FrameGuard {
public:
    FrameGuard(const char* name, int line);
    ~FrameGuard();
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;
    void at(int line) { frame_.line = line; }
    const CallFrame& frame() const { return frame_; }
    const FrameGuard* outer() const { return outer_; }

private:
    CallFrame frame_;
    FrameGuard* outer_;
};
// Innermost first.
std::vector<CallFrame> callChain();

}  // namespace korvan

#define KORVAN_FRAME(name) ::korvan::FrameGuard korvanFrameGuard_(name, __LINE__)
#define KORVAN_LINE() korvanFrameGuard_.at(__LINE__)
