#include <filesystem>

#include "pictures/pictures.h"
#include "platform/core/codepage.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/print/bitmap.h"

namespace korvan::pictures {

PictureFile findPicture(const Bytes& folderSetting, const Bytes& name, const std::function<QSize(QSize)>& drawnAt) {
    PictureFile f;
    f.name = safeBaseName(trim(name));
    if (f.name.empty()) return f;
    const Bytes folder = trim(folderSetting);
    f.shownPath = filePathText(folder, f.name);
    f.outcome = Lookup::Missing;
    if (isEmptyText(folder)) return f;
    f.hostPath = filePath(folder, f.name).string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(f.hostPath, ec)) return f;
    f.outcome = Lookup::Damaged;
    if (drawnAt) {
        const std::optional<print::Picture> p = print::loadPictureFor(f.hostPath, drawnAt);
        if (!p) return f;
        f.size = p->natural;
        f.image = p->image;
    } else {
        const std::optional<QSize> size = print::pictureSize(f.hostPath);
        if (!size) return f;
        f.size = *size;
    }
    f.outcome = Lookup::Found;
    return f;
}

Bytes articleName(const Bytes& cFile) {
    // Only the extension the caller put after the number goes: an article "12.5" keeps its whole
    // number, so its picture is never imported as, or linked to, article 12's "12.jpg".
    const Bytes base = safeBaseName(cFile);
    const size_t dot = base.rfind('.');
    const Bytes name = dot == Bytes::npos ? base : base.substr(0, dot);
    return trim(name).empty() ? token(base, ".", 1) : name;
}

}  // namespace korvan::pictures
