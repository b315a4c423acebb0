#pragma once
// The drive and folder selector controls. DIRSELECTOR shows a folder tree above a drive drop-down,
// FILESELECTOR a file list above a mask drop-down. Neither answers its owner directly: every
// marking or selection is posted as a user event into the application's queue with the full path
// as its first parameter, and the owner's loop reacts to it.
//
// Paths are the host's: the "drives" are the mounted volumes (the root "/", the volume of the home
// folder, removable media under /media, /run/media and /mnt), and a folder path is the absolute
// path without a trailing "/". Names read from the disk stay in the data as the file system has
// them (UTF-8 text, std::u8string), so a folder or file named outside code page 850 (a euro sign)
// is still the one opened; only the captions shown are code page 850. A start folder written the
// Windows way ("C:\DATEN\2024", code page 850 like every setting) is turned into the host path
// first (drive letters as platform/core/path maps them, components found without regard to case).
//
// The tree only ever holds the path from the volume down to the target folder, each level with all
// its sibling folders (hidden folders left out, names sorted without regard to case), and the
// folders directly inside the target. A target that does not exist ends at the deepest existing
// folder on its path; the walk follows the target's components one by one and so always ends.

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/ui/controls.h"

namespace korvan::controls {

// User events of the selectors; the first parameter is a full path as the file system has it,
// carried as narrow UTF-8 text (selectorValue / selectorPathOf make and read it).
namespace SelectorEvent {
inline constexpr int FolderMarked = 134217828;  // a tree item was marked, or the tree was filled
inline constexpr int FileMarked = 134217829;
inline constexpr int FileSelected = 134217830;  // double click or Enter
inline constexpr int FolderSelected = 134217831;
}  // namespace SelectorEvent

// The masks the folder picker hands to the selectors (only the first one is looked at there); a
// file selector takes its masks from here when it is created.
std::vector<Bytes>& aSelectorMasks();

// The volumes that can be used, sorted: "/" always, the volume of the home folder and removable
// media mounted under /media, /run/media or /mnt.
std::vector<Bytes> AVAILDRIVES();
// The same from the text of a mounts table (/proc/self/mounts) and the home folder.
std::vector<Bytes> volumesFromMounts(std::string_view mounts, std::string_view home);
// The same as the file system has them (sorted alike).
std::vector<std::u8string> volumePathsFromMounts(std::string_view mounts, std::string_view home);

// 0 when the drive can be used, -1 when it is there but cannot be read (not ready), -2 when it is
// missing. The drive is a volume path or a drive letter ("C", "D:").
int ISDRIVEREADY(std::string_view drive);

// A start folder (code page 850, as a setting holds it) as the host path the selectors work with
// (absolute, no trailing "/"); "" stays "".
std::u8string selectorPath(std::string_view folder);

// A host path as the value of a tree item or an event parameter, and back.
Value selectorValue(std::u8string_view path);
std::u8string selectorPathOf(const Value& v);

class DIRSELECTOR : public ui::Static {
public:
    // Creates the control with its tree and drive drop-down, fills them and marks the start folder
    // (which posts FolderMarked).
    DIRSELECTOR(ui::Window* parent, ui::Point pos, ui::Size size, std::string_view startFolder);

    // Rebuilds the tree down to the item's value (nullptr: the drive shown in the drop-down), marks
    // the last folder reached and posts FolderMarked with its path.
    DIRSELECTOR& FILLTREE(ui::TreeItem* item = nullptr);
    // Rebuilds the tree down to a path (code page 850, as a setting holds it).
    DIRSELECTOR& FILLTREE(std::string_view target);
    // The target of the last fill (host path); "" before the first.
    std::u8string CURDIR() const { return oItem_; }
    // Posts FolderSelected with the marked folder's path when the control has a marking.
    void DIRSELECTED(ui::Window* control);

    std::vector<Bytes> aDrives;  // the volumes in the drop-down, as shown
    std::vector<Bytes> aDir;     // the folder names (as shown) of the last listing the last fill made
    Bytes startDir;
    // When on, selecting a folder without visible subfolders while the selector is shown only
    // sounds a 1000 Hz tone: the tree stays and no event is posted. Off by default.
    bool toneWithoutSubfolders = false;
    ui::TreeView* dirTree = nullptr;
    ui::ComboBox* driveList = nullptr;

private:
    void fill(std::u8string target);
    std::u8string driveShown() const;        // the host path of the volume in the drop-down
    std::vector<std::u8string> hostDrives_;  // aDrives as the file system has them
    std::u8string oItem_;
};

class FILESELECTOR : public ui::Static {
public:
    // Creates the control; its masks are those of aSelectorMasks(), the first one marked.
    FILESELECTOR(ui::Window* parent, ui::Point pos, ui::Size size);

    // A non-empty folder (host path) replaces the listed folder; non-empty masks replace the
    // drop-down's entries. Neither refills the list.
    FILESELECTOR& SETFILESTO(std::u8string_view folder, const std::vector<Bytes>& masks = {});
    // Lists the files of the folder that match the masks of the shown entry (separated by blanks),
    // mask by mask, each in name order without regard to case.
    FILESELECTOR& FILLFILELIST();
    FILESELECTOR& FILEMARKED();    // posts FileMarked for the marked file
    FILESELECTOR& FILESELECTED();  // posts FileSelected for the marked file

    std::vector<std::u8string> aFiles;  // the listed names as the file system has them
    ui::ListBox* fileList = nullptr;    // the names as shown (code page 850)
    ui::ComboBox* extList = nullptr;
    const std::u8string& folder() const { return cDir_; }

private:
    void post(int code);
    std::vector<Bytes> aExtensions_;
    std::u8string cDir_;
};

}  // namespace korvan::controls
