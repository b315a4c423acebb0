#pragma once
// The exchange dialog (export and import of the exchange file), its two file choosers, and the
// backup dialog with its target chooser and block copy. What they do to files is in
// exchangefile.h and backuparchive.h.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/value.h"

namespace korvan::ui {
class Window;
class Static;
}  // namespace korvan::ui

namespace korvan::controls {
class PROGRESSBAR;
}

namespace korvan::exchange {

namespace fs = std::filesystem;

// The exchange dialog on the open stocktaking file: true exports, false imports. Ends with all
// tables committed and the stocktaking file on order 1 at its first record.
void INVEXPO(bool lExport);

// The file to import, chosen in an open dialog proposed from _INVIMPF; a choice stores its folder
// in _INVIMPF, saves the settings and writes "Import von  " + name + " ..." into the caption.
std::optional<fs::path> DIRIMP(ui::Window* owner, ui::Static* caption);

// The export target, chosen in a save-as dialog proposed from _INVEXPF; a choice stores its folder
// in _INVEXPF, saves the settings, writes the waiting text into the caption and copies source
// there (temporary name, size check, rename).
struct ExportCopy {
    bool chosen = false;
    bool copied = false;
    fs::path target;
    std::u8string error;  // why the copy failed
};
ExportCopy DIREXP(ui::Window* owner, ui::Static* caption, const fs::path& source);

// The CSV import dialog, modal for the parent window (the main window); returns when it closed.
void EXTIMPORT(ui::Window* oParent);

// The backup dialog on leaving the program.
void IDATASAVE(ui::Window* oOwner);

// The backup target, chosen in a save-as dialog proposed from _INVEXPF and cName; a choice stores
// its folder in _INVEXPF, saves the settings and writes the waiting text into the caption.
std::optional<fs::path> EXPDIR(ui::Window* oOwner, ui::Static* oCaption, const Bytes& cName);

// Copies cSource to cTarget in blocks of 1,024 bytes, the bar showing the block number (under a
// temporary name, size checked, then renamed). False with the reason when it failed.
bool FCOPY(const fs::path& cSource, const fs::path& cTarget, controls::PROGRESSBAR* oProgress,
           std::u8string* error = nullptr);

}  // namespace korvan::exchange
