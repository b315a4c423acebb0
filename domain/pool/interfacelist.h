#pragma once
// The list of installed update interfaces of the pool update: one marker file *IFS.DLL in the
// start folder per interface, and per interface a row {marker file name, package path
// (blank-padded), date of the last update, default package name} in the named variable aImports,
// kept in the start folder's GHIMPORT.XPF. Window-free: the list's dialog (pool/iupdate.h) asks
// its questions and shows its messages; a list file that cannot be read is told through a hook.

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/core/date.h"
#include "platform/core/status.h"
#include "platform/core/value.h"

namespace korvan::domain::pool {

namespace fs = std::filesystem;

// The text the list shows in its first column for a marker name: the name up to its first "."
// without the three characters before the dot (ABC01IFS.DLL shows as ABC01); empty when nothing
// is left or the name has no ".".
Bytes interfaceColumn(const Bytes& marker);

// The name up to its first "." (empty without one), as the messages name an interface.
Bytes interfaceName(const Bytes& marker);

// The marker files of the folder in listing order, as code page 850 names.
std::vector<Bytes> interfaceMarkers(const fs::path& folder);

// The rows of the list (the variable aImports, made an empty array when it holds none).
Array& interfaceRows();

// Drops the variable aImports (the list lives as long as its dialog).
void dropInterfaceList();

// Writes the list into the folder's GHIMPORT.XPF. A file that cannot be written is answered
// (Failed, with the text the user reads); the list in memory stays as it is.
Status saveInterfaceList(const fs::path& folder);

// Reads the list from the folder's GHIMPORT.XPF into aImports. Without the file the list is made
// from the marker files (and saved); a file that cannot be restored is told to `damaged` (Damaged,
// with the text the user reads), and the list is then made the same way. Rows of another shape (a file written by hand
// or by another program) are dropped; an empty list gets one blank row (and is saved).
void loadInterfaceList(const fs::path& folder, const std::function<void(const Status& damage)>& damaged);

// The first marker file of the folder the list does not hold yet; empty when every one is listed.
Bytes unlistedInterface(const fs::path& folder);

// Installs an interface: its row goes into the first of the first `rows` rows without a name, or
// is appended; the list is saved (the save's Status).
Status addInterface(const fs::path& folder, const Bytes& marker, int rows);

// Removes row n (1-based); the only row left is blanked instead. The list is saved (the save's
// Status).
Status removeInterface(const fs::path& folder, int row);

// What an update of a row needs before it can run: the interface's marker file in the start
// folder (a relative program path) and an existing package file. Ready when status is Ok; else it
// holds the German message: NotFound for a missing marker or package, Refused for a package path
// without a file name.
struct InterfaceCheck {
    Bytes package;  // the package path without surrounding blanks (program path, code page 850)
    Status status;
    bool ready() const { return status.ok(); }
};
InterfaceCheck checkInterface(const Value& row);

// After an update of row n (1-based): the date of its last update, the list saved (the save's
// Status).
Status recordInterfaceUpdate(const fs::path& folder, int row, Date when);

}  // namespace korvan::domain::pool
