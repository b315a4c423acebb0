#pragma once
// What a step of the program's file work answers: one Status, a code and the German text a window
// shows. The file work runs under quietly(): whatever the table engine or another runtime part
// raises inside comes back as a Status, never as the process-wide error box.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/core/error.h"
#include "platform/core/value.h"

namespace korvan {

// A Status is looked at: a call whose answer is dropped is a compiler warning (an error in CI). Where
// dropping it is right (a cleanup after a failure already told), the call says so:
// `static_cast<void>(call()); // why`.
struct [[nodiscard]] Status {
    enum class Code {
        Ok,
        NotFound,   // a file or folder that should be there is not
        InUse,      // another station or program holds it
        Damaged,    // the file's contents do not fit its format
        Failed,     // a system call or a write failed (a full disk, missing rights)
        Refused,    // the input was not what the step takes (not text, a bad line, a wrong layout)
        Cancelled,  // the user ended it
    };

    Code code = Code::Ok;
    Bytes text;                          // unless Ok: what the user reads (code page 850)
    std::optional<ErrorRecord> failure;  // the runtime's record of a failure, for the error log

    bool ok() const { return code == Code::Ok; }
    explicit operator bool() const { return ok(); }

    static Status okay() { return {}; }
    static Status error(Code code, Bytes text) { return {code, std::move(text), std::nullopt}; }
    // A failure the runtime raised: its code from the record, its text germanDescription(record).
    static Status of(const ErrorRecord& record);
};

// A system call on the user's file `file` failed with the error number `osCode` (errno; 0 when the
// call gave none, told as an input/output error): "<file>: <German reason>" (fileReason). A missing
// file or folder (ENOENT, ENOTDIR) is NotFound, a file another program holds (EBUSY, ETXTBSY)
// InUse, every other number Failed. Its record, for the error log and for callers that pass the
// number on, holds the file, the number, genCode and the operation that failed.
Status fileFailure(const std::filesystem::path& file, int osCode, int genCode = gen::Write,
                   std::string_view operation = {});
// The same for an error code of the standard library (std::filesystem, std::system_error).
Status fileFailure(const std::filesystem::path& file, const std::error_code& ec, int genCode = gen::Write,
                   std::string_view operation = {});

// True for a failure that means the file itself is damaged (ends too early, a header that does
// not fit), as against a refused or failed system call.
bool isDamage(const ErrorRecord& e);

// What a run-time error record means, in German words for the user (UTF-8): the engine's own
// descriptions are for the error log. Names the file and the system's reason.
std::u8string germanDescription(const ErrorRecord& e);

// How quietly() treats an error that allows a default answer (an order that may fail to open):
// take the default and go on, or end the call like any other error.
enum class Defaults { Break, Take };

// Runs file work without the error box: an error ends the call (or takes its default answer,
// when allowed and asked for), and the Status tells what ended it.
Status quietly(const std::function<void()>& call, Defaults defaults = Defaults::Break);

}  // namespace korvan
