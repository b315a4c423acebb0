#include "domain/stocktake/merchandisefolder.h"

#include "platform/core/codepage.h"
#include "platform/core/path.h"
#include "platform/core/text.h"

namespace korvan::domain::stocktake {

MerchandiseFolderCheck checkMerchandiseFolder(const Bytes& setting) {
    const Bytes folder = trim(setting);
    if (folder.empty()) return {};
    if (folderExists(cp850ToUtf8(folder))) return {.outcome = MerchandiseFolder::Present};
    return {.outcome = MerchandiseFolder::Missing,
            .status = Status::error(Status::Code::NotFound, cp(u8"Verzeichnis  ") + folder + cp(u8"  nicht gefunden!") +
                                                                "\r\r" + cp(u8"Vururar-Pfad wird zurückgesetzt."))};
}

}  // namespace korvan::domain::stocktake
