#include "platform/core/filenaming.h"

#include <string>

#include "platform/core/codepage.h"
#include "platform/core/temporaries.h"

namespace korvan {

namespace fs = std::filesystem;

fs::path tableCopyName(const fs::path& temporary) {
    // The one name this process gives it, so that a step can note it before the copy makes it.
    return temporaryBeside(temporary, TemporaryKind::Named, 0);
}

Status namingTarget(Status s, const fs::path& temporary, const fs::path& target) {
    if (s.ok()) return s;
    const Bytes to = utf8ToCp850(target.u8string());
    for (const fs::path& name : {tableCopyName(temporary), temporary}) {
        const Bytes from = utf8ToCp850(name.u8string());
        for (size_t at = s.text.find(from); at != Bytes::npos; at = s.text.find(from, at + to.size())) {
            // The temporary's name and whatever follows it up to the next blank or colon.
            size_t end = at + from.size();
            while (end < s.text.size() && s.text[end] != ' ' && s.text[end] != ':' && s.text[end] != ')') ++end;
            s.text.replace(at, end - at, to);
        }
        if (s.failure && s.failure->fileName.starts_with(name.string())) s.failure->fileName = target.string();
    }
    return s;
}

}  // namespace korvan
