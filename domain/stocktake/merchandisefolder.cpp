#include "domain/stocktake/merchandisefolder.h"

#include "platform/core/codepage.h"
#include "platform/core/path.h"
#include "platform/core/text.h"

namespace korvan::domain::stocktake {

MerchandiseFolderCheck checkMerchandiseFolder(const Bytes& setting) {
    const Bytes folder = trim(setting);
    if (folder.empty()) return {};
    if (folderExists(cp850ToUtf8(folder))) return {.outcome = MerchandiseFolder::Present};
    // Named as this machine writes it ("C:\\WARE" as "/WARE"), so that the path the user reads is one to look for.
    const Bytes shown = pathText(hostPath(cp850ToUtf8(folder)));
    return {.outcome = MerchandiseFolder::Missing,
            .status = Status::error(Status::Code::NotFound, cp(u8"Verzeichnis  ") + shown + cp(u8"  nicht gefunden!") +
                                                                "\r\r" + cp(u8"Vururar-Pfad wird zurückgesetzt."))};
}

}  // namespace korvan::domain::stocktake
