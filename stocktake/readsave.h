#pragma once
// The backup viewer: READSAVE picks a backup of the stocktaking file; the methods RESAVE, SBROWSE,
// RSUMMS and SAVAKTIV of the application object show it in place of the main browse, with its
// sums, and on request make it the stocktaking file again. The file work is in
// domain/stocktake/backupview.h.

#include <filesystem>
#include <optional>

#include "domain/stocktake/backupview.h"

namespace korvan::ui {
class Window;
}
namespace korvan {

// The file choice of the backup viewer: answers the picked backup's path, nothing when the dialog
// was cancelled or the choice was refused (with a message owned by oParent).
std::optional<std::filesystem::path> READSAVE(ui::Window* oParent);

}  // namespace korvan
