#pragma once
// Why libarchive failed, in German words for the user (narrow UTF-8). Internal to platform/os.

#include <archive.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/core/codepage.h"
#include "platform/core/oserror.h"

namespace korvan::os {

// libarchive keeps the system's error number of a failed read or write; its own faults (a format
// it does not know, a damaged archive, a compression error) carry EILSEQ or no number, and are
// told as ownFault. Its texts are English and stay out of messages.
inline std::string archiveReason(archive* a, std::u8string_view ownFault) {
    const int err = archive_errno(a);
    return narrowUtf8(err > 0 && err != EILSEQ ? germanReason(err) : std::u8string(ownFault));
}

}  // namespace korvan::os
