#pragma once
// The process-wide error handler and the error log QVDERROR.LOG.
//
// STANDARDEH answers the expected failures quietly (division by zero, a numeric error of a division
// of zeros, an open refused for sharing, an append lock that failed), shows every other error in the
// box "ZAVOSOFT Fehlermeldung" and acts on the answer: retry, default, break to the nearest recovery
// point (korvan::sequence), or write the error log and end the program with exit code 1.
//
// The texts built here are UTF-8 (as the error record's texts, which are narrow strings like an
// exception's what()); values of the runtime (code page 850) are converted when they are written.
// The message box takes its text as UTF-8 text (std::u8string).

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "env/environment.h"
#include "platform/core/error.h"

namespace korvan::frame {

// What the handler needs from the world around it (env/environment.h, env().errors): every entry
// left empty there is filled with the handler's own when it looks. Tests replace parts of it.
using ErrorEnvironment = korvan::ErrorEnvironment;

ErrorEnvironment& errorEnvironment();
// Puts every entry back to the handler's own.
void resetErrorEnvironment();

// Installs STANDARDEH as the process-wide handler.
void ERRORSYS();

// The handler. Returns the answer to the error, or throws BreakException (break), or ends the program.
ErrorAnswer STANDARDEH(ErrorRecord& e);

// Whether the user asked, at a damaged order file of the stocktaking file, for the reorganisation
// to run at once (after the command that met it has ended); asking clears it.
bool takeReorganisationRequest();

// Runs a step whose damaged order files of the stocktaking file are mended rather than asked about
// (the start's first pass over a whole order belongs to the open): such a damage breaks the step
// off without the question, and the answer is true; the table engine has marked the file, so the
// next open builds it anew. Every other error reaches the handler as always.
bool brokenByDamagedOrder(const std::function<void()>& step);

// The error message: parts separated by ";".
std::string ERRORMESSAGE(const ErrorRecord& e);

// Writes the error log for the record; `levels` innermost frames of the call chain belong to the
// error handling and are left out. Answers the name of the file written (without folder).
std::string ERRORLOG(const ErrorRecord& e, int levels);

// The log's text for a record and a call chain (innermost first), as ERRORLOG writes it.
std::string errorLogText(const ErrorRecord& e, const std::vector<CallFrame>& chain);

// The text cut into pieces of `width` characters, each followed by ";".
std::string LINESPLIT(std::string_view text, int width);

// The log file's name for a number of failed creations: QVDERROR.LOG, QVDERROR.001, ...
std::string errorLogName(int failures);

}  // namespace korvan::frame
