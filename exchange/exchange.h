#pragma once
// The exchange dialog (export and import of the exchange file), its two file choosers, the CSV
// import dialog, and the backup dialog with its target chooser. What they do to files is in
// domain/exchange: exchangerun.h, csvimport.h and backuparchive.h.

#include <filesystem>
#include <functional>
#include <optional>

#include "domain/exchange/exchangerun.h"
#include "platform/core/value.h"

namespace korvan::ui {
class Window;
class Dialog;
class Static;
}  // namespace korvan::ui

namespace korvan::exchange {

namespace fs = std::filesystem;

// The exchange dialog on the open stocktaking file: true exports, false imports. Ends with all
// tables committed and the stocktaking file on order 1 at its first record. An import answers true
// when it took effect (or the stocktaking file is not open afterwards), false when nothing of it
// was taken in and the file is as it was.
bool INVEXPO(bool lExport);

// The file to import, chosen in an open dialog proposed from _INVIMPF; a choice stores its folder
// in _INVIMPF, saves the settings and writes "Import von  " + name + " ..." into the caption.
std::optional<fs::path> DIRIMP(ui::Window* owner, ui::Static* caption);

// The export target, chosen in a save-as dialog proposed from _INVEXPF; a choice stores its folder
// in _INVEXPF, saves the settings and writes the waiting text into the caption.
std::optional<fs::path> DIREXP(ui::Window* owner, ui::Static* caption);

// The CSV import dialog, modal for the parent window (the main window); returns when it closed,
// true when an import ran. reopen opens the stocktaking file the program's way when a run could
// not open it again.
bool EXTIMPORT(ui::Window* oParent, const std::function<void()>& reopen = {});

// The main window after an exchange import or a CSV import: its title the file's record count
// with today's date (the file's date of change), its supplier filter field the records the filter
// lets through (when one is on).
void showChangedFile(ui::Dialog* mainWindow, ui::Static* filterField, const domain::exchange::ShownAgain& shown);

// What the CSV import dialog keeps from one opening to the next for the rest of the run (not
// saved): its check boxes "Umlaut Konvert." and " überschreiben.", both off at program start, and
// the number of the previewed line, from 1.
struct CsvImportChoices {
    bool convert = false;
    bool overwrite = false;
    int line = 1;
};
CsvImportChoices& csvImportChoices();

// The backup dialog on leaving the program.
void IDATASAVE(ui::Window* oOwner);

// The backup target, chosen in a save-as dialog proposed from _INVEXPF and cName; a choice stores
// its folder in _INVEXPF, saves the settings and writes the waiting text into the caption.
std::optional<fs::path> EXPDIR(ui::Window* oOwner, ui::Static* oCaption, const Bytes& cName);

}  // namespace korvan::exchange
