#pragma once
// The program's settings: forty global variables whose names begin with "_INV", kept in the
// named-variable store (platform/memvar) under exactly those names and saved as a whole into
// ZAVOINV.XPF in the start folder.
//
// C++ code reads a setting through the accessor named after it without the leading underscore
// (`settings::INVPFAD()` reads `_INVPFAD`); nothing caches a setting, every call reads the store,
// so a change by any writer is seen at once. A setting keeps whatever value and type it was last
// given (a settings file may hold another type than the default); an accessor then returns its
// type's neutral value (empty text, 0, false, an empty list), never fails.
//
// Folder settings keep the letter case the user typed: folder names on Linux depend on case.

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/status.h"
#include "platform/core/stepsettling.h"
#include "platform/core/value.h"

namespace korvan {
class FileStep;
}

namespace korvan::domain::settings {

// The settings in declaration order: name, type its accessor returns. A list accessor never
// returns null: a setting that holds no list reads as a fresh empty list.
#define KORVAN_SETTINGS(X)  \
    X(INVLQLM, bool)        \
    X(INVNAME, Bytes)       \
    X(INVPFAD, Bytes)       \
    X(INVQUELL, Bytes)      \
    X(INVPICTS, Bytes)      \
    X(INVPREDI, bool)       \
    X(INVGHART, bool)       \
    X(INVGHOWN, bool)       \
    X(INVPRINC, bool)       \
    X(INVLORT, bool)        \
    X(INVLAGER, bool)       \
    X(INVINDEX, bool)       \
    X(INVAUTOA, bool)       \
    X(INVLSOLL, bool)       \
    X(INVABGX, bool)        \
    X(INVEAN2, bool)        \
    X(INVANSI, bool)        \
    X(INVLNAME, Bytes)      \
    X(INVMAX, double)       \
    X(INVPRFIX, Bytes)      \
    X(INVPOSO, double)      \
    X(INVPOSU, double)      \
    X(INVSTS1, double)      \
    X(INVSTS2, double)      \
    X(INVWSYM, Bytes)       \
    X(INVEXPF, Bytes)       \
    X(INVIMPF, Bytes)       \
    X(INVSTNR, Bytes)       \
    X(INVCONV, ArrayRef)    \
    X(INVAUFLOES, double)   \
    X(INVMINREND, double)   \
    X(INVMACRO, ArrayRef)   \
    X(INVFOSSIL, double)    \
    X(INVCOUNT, bool)       \
    X(INVBMPFAD, Bytes)     \
    X(INVPICPATH, Bytes)    \
    X(INVLPICT, bool)       \
    X(INVDECI, double)      \
    X(INVAFILTER, ArrayRef) \
    X(INVCFILTER, Bytes)

// Typed reads and writes. A write stores the value unchanged (its type and text width included);
// it reaches ZAVOINV.XPF with the next save.
#define KORVAN_SETTING_ACCESSORS(name, type) \
    type name();                             \
    void set##name(Value value);
KORVAN_SETTINGS(KORVAN_SETTING_ACCESSORS)
#undef KORVAN_SETTING_ACCESSORS

constexpr std::size_t kCount = 40;

// The settings' names ("_INVLQLM" ..) in declaration order.
const std::array<std::string_view, kCount>& names();
bool isSetting(std::string_view name);  // without regard to case

// The default of a setting; lists are built fresh on every call. Nil for a name that is no setting.
Value defaultValue(std::string_view name);

// The two save patterns: every name containing "_INV", every name beginning with it.
inline constexpr std::string_view kSaveAll = "*_INV*";
inline constexpr std::string_view kSaveInv = "_INV*";

// The settings file in a folder (the start folder when empty): an existing file is found
// whatever the letter case of its name, a new one is called ZAVOINV.XPF.
std::filesystem::path settingsFile(const std::filesystem::path& startFolder = {});

// Saves every global variable matching the pattern into the settings file, replacing it whole as a
// whole step of its own (FileStep::Kind::Settings, its record in the start folder: after a kill or
// a power cut the next start completes or takes back the save and tells so): the file keeps its
// rights (mode, group, owner where allowed, ACL, extended attributes); a file whose owner or group would lose
// access, or that another program holds (a lock, or an open a lease shows), is not replaced.
// A failure goes to the process-wide error handler (it may retry; a default answer leaves the
// former file as it was).
void saveSettings(std::string_view pattern = kSaveAll, const std::filesystem::path& startFolder = {});

// The same save for a dialog that tells the outcome itself, without the error box: the file is
// replaced whole (written beside it, on the disk, then renamed over it) under the same rules, or
// not at all. Not ok, with what the user reads (the file and the reason, code page 850), when it
// could not be written or was refused: the file is as it was.
Status trySaveSettings(std::string_view pattern = kSaveAll, const std::filesystem::path& startFolder = {});

// What a kill left of the program's temporaries (platform/core/temporaries.h) goes, once the
// settings are read at the start: in the start folder and its folders TEMP and INVSAVE (there also
// the names of earlier versions: only this running copy writes into them), and in the folders the
// settings name, the data folder with its INVSAVE (the deletion's backup), the merchandise folder,
// the export and the import folder and the picture folder (there only the temporaries whose writer
// is seen gone; the article pool lies in the data or the merchandise folder).
// Nothing goes while a step's record is left in the start folder. Answers the files removed.
std::vector<std::filesystem::path> clearTemporariesOfLastRun(const std::filesystem::path& startFolder = {});

// The start's first file work, before anything reads a file (the settings file first: a currency
// conversion replaces it with the stocktaking file): the steps a kill or a power cut broke off in
// the last run are put in order (settleInterruptedSteps, platform/core/stepsettling.h; their records
// kept until the message was shown), and then, only while no record of a step is left, what a kill
// left of the program's temporaries in the start folder and its TEMP goes. Answers the message the
// start shows under "Didavero Start:" (code page 850; empty when no step was broken off). Once it
// was shown, lastRunShown() forgets the steps told; a start that ends before that tells them again
// at the next start. settled, when given, gets what the settling answered of each step (what the
// message speaks of).
Bytes settleLastRun(const std::filesystem::path& startFolder = {}, std::vector<SettledStep>* settled = nullptr);
void lastRunShown(const std::filesystem::path& startFolder = {});

// The settings matching pattern (the whole set by default) saved as a file of a step: of one that
// replaces other files too (a currency conversion), or of the settings save's own step. It takes the
// settings file's place when the step takes effect, with the step's other files. No error box: not
// ok, with the file and the reason, when it cannot be written.
Status saveSettingsInStep(FileStep& step, const std::filesystem::path& startFolder = {},
                          std::string_view pattern = kSaveAll);

// The load at start: declares the forty settings with their defaults, writes the settings file
// with them when it is missing, loads it additively (only the forty settings are taken from it),
// sets INVLQLM to the edition flag `_L_QLM`, and puts the start folder into INVPFAD when INVPFAD
// is empty (this is not saved). A data folder that is named but missing is kept: the opening of the
// stocktaking file asks about it. A settings file that cannot be read or is damaged goes to the
// error handler; on a default answer the settings keep their defaults.
// Exception: a file that was read but is damaged (cut short, empty, garbled, of another program or
// a later version), or a folder (anything but a file) in the settings file's place, keeps the
// defaults and stays where it is, a damaged file with a copy of its bytes beside it; damagedFileNotice
// tells the user so: the start-up asks before anything is opened or made, since the data folder the
// file named is not known. The next save renames such a folder (setAsideInPlaceOf); one that turns
// up in the file's place later makes a save fail like any other cause.
void INVWARS(const std::filesystem::path& startFolder = {});

// Set by INVWARS when it found the settings file damaged: the message for the user (code page
// 850), empty otherwise. The start-up shows it once and empties it.
inline Bytes damagedFileNotice;

// Whether the settings file is not damaged now (missing or loadable): after the settings dialog,
// whether it saved the settings over a damaged file.
bool settingsFileSound(const std::filesystem::path& startFolder = {});

// A program path (with drive letter and "\") for a host folder: "C:" stands for the root.
Bytes programFolder(const std::filesystem::path& hostFolder);

// Where a file dialog or folder selector for a folder setting (code page 850) starts: the folder
// the setting names when it exists on this machine, else `fallback`. An empty setting and a bare
// drive ("C:", "C:\", the settings' defaults) name no folder of this machine: `fallback`.
std::filesystem::path dialogFolder(std::string_view setting, const std::filesystem::path& fallback);
// The user's home folder (HOME); the root when there is none.
std::filesystem::path homeFolder();

// The links of the settings dialog's 25 fields (numbered from 1) to their settings. Fields 2 and 3
// read their setting padded with blanks to 80 characters; every link writes its value unchanged.
struct FieldLink {
    int field;
    std::string_view setting;
    int padTo;  // 0: read unchanged
};
const std::array<FieldLink, 25>& fieldLinks();
Value fieldValue(int field);              // nil for an unknown field
Value setFieldValue(int field, Value v);  // returns the value written

// Converts article text between code page 850 and Windows-1252 when the setting _INVANSI is on:
// toAnsi true from 850 to 1252, false back. Unchanged when the setting is off.
Bytes CONV(std::string_view text, std::optional<bool> toAnsi = std::nullopt);

}  // namespace korvan::domain::settings
