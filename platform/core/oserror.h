#pragma once
// Why a file or system call failed, told to the user in German. The system's own texts (strerror,
// std::error_code::message, an exception's what()) are English; messages take the reason from
// here instead, by the error number.

#include <filesystem>
#include <string>
#include <system_error>

namespace korvan {

// The reason for a system error number (errno), in German words (UTF-8): disk full, read-only,
// no rights, missing, in use, name too long ..., "Systemfehler <n>" for the rest; empty for 0.
std::u8string germanReason(int osCode);
// The same for an error code of the standard library (std::filesystem, std::system_error).
std::u8string germanReason(const std::error_code& ec);
// A file and why it failed, the way messages name them: "<file>: <reason>".
std::u8string fileReason(const std::filesystem::path& file, int osCode);

}  // namespace korvan
