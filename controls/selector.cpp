/*
 * Lists the host's volumes and folders for the directory and file selectors. Volumes come from the
 * mounts table: the root, the volume holding the home folder, and mounts below /media/,
 * /run/media/ and /mnt/. DIRSELECTOR keeps a combo of these volumes and a tree that fill()
 * rebuilds from the volume down to a target folder, one level of subfolders per path step.
 * FILESELECTOR lists the files of one folder that match the blank-separated masks in its combo.
 * Marking and selecting post SelectorEvent values that carry the full path.
 */
#include "controls/selector.h"

#include <dirent.h>

#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "platform/core/codepage.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/ui/events.h"
#include "platform/ui/sound.h"

namespace korvan::controls {

namespace {

constexpr int kDriveImage = 100;
constexpr int kFolderImage = 140;
constexpr int kOpenFolderImage = 130;

struct Folder {
    std::u8string name;  // as the file system has it
    Bytes shown;         // code page 850, for the caption
};

// Case-folded shown names decide first, then the exact shown name and the file system name, so
// names differing only in case still get a fixed order.
bool lessNoCase(const Folder& a, const Folder& b) {
    const Bytes la = lower(a.shown), lb = lower(b.shown);
    if (la != lb) return la < lb;
    return a.shown != b.shown ? a.shown < b.shown : a.name < b.name;
}

// The visible folders directly inside a folder, sorted without regard to case. A folder that
// cannot be listed has none.
std::vector<Folder> subfolders(const fs::path& folder) {
    std::vector<Folder> out;
    std::error_code ec;
    // An error ends the listing without a message: a folder that cannot be opened or read gives
    // what was collected so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::u8string name = it->path().filename().u8string();
        // Names starting with a dot are hidden and left out.
        if (name.empty() || name[0] == u8'.') continue;
        std::error_code typeEc;
        // An entry whose type cannot be read does not count as a folder.
        if (!it->is_directory(typeEc)) continue;
        Bytes shown = utf8ToCp850(name);
        out.push_back({std::move(name), std::move(shown)});
    }
    std::sort(out.begin(), out.end(), lessNoCase);
    return out;
}

std::u8string join(const std::u8string& folder, const std::u8string& name) {
    // Avoids a doubled slash under the root: "/" and "usr" give "/usr".
    return folder == u8"/" ? u8"/" + name : folder + u8"/" + name;
}

// Whether `path` is `folder` or lies below it.
bool isUnder(const std::u8string& path, const std::u8string& folder) {
    if (folder.empty()) return false;
    // Every absolute path lies under the root.
    if (folder == u8"/") return !path.empty() && path[0] == u8'/';
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == u8'/');
}

// The volume of `path` among the drives: the longest that holds it; "" when none does.
std::u8string volumeOf(const std::u8string& path, const std::vector<std::u8string>& drives) {
    // The longest match wins: with drives "/" and "/media/usb", "/media/usb/a" belongs to
    // "/media/usb".
    std::u8string best;
    for (const std::u8string& d : drives)
        if (isUnder(path, d) && d.size() > best.size()) best = d;
    return best;
}

std::vector<std::u8string> splitPath(std::u8string_view rest) {
    std::vector<std::u8string> parts;
    std::size_t start = 0;
    // Empty parts from leading, doubled or trailing slashes are skipped: "/a//b/" gives {"a",
    // "b"}.
    while (start <= rest.size()) {
        std::size_t end = rest.find(u8'/', start);
        if (end == std::u8string_view::npos) end = rest.size();
        if (end > start) parts.emplace_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Octal escapes of the mounts table ("\040" for a blank).
std::string unescapeMount(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape needs three octal digits after the backslash; any other backslash is copied as
        // it is.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct(s.substr(i + 1, 3));
            if (oct.find_first_not_of("01234567") == std::string::npos) {
                out += char(std::strtol(oct.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

}  // namespace

std::vector<Bytes>& aSelectorMasks() {
    static std::vector<Bytes> masks;
    return masks;
}

std::vector<std::u8string> volumePathsFromMounts(std::string_view mounts, std::string_view home) {
    std::vector<std::string> points;
    std::istringstream in{std::string(mounts)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device, point;
        // Lines without both a device and a mount point are skipped; only the mount point is used.
        if (!(fields >> device >> point)) continue;
        points.push_back(unescapeMount(point));
    }
    // The root is always offered.
    std::vector<std::string> chosen{"/"};
    auto under = [](const std::string& path, const std::string& folder) {
        return folder == "/" ? !path.empty() && path[0] == '/' : path == folder || (path.rfind(folder + "/", 0) == 0);
    };
    // The volume that holds the home folder.
    std::string homeVolume = "/";
    for (const std::string& p : points)
        if (!home.empty() && under(std::string(home), p) && p.size() > homeVolume.size()) homeVolume = p;
    chosen.push_back(homeVolume);
    for (const std::string& p : points) {
        for (const char* removable : {"/media/", "/run/media/", "/mnt/"})
            if (p.rfind(removable, 0) == 0 && p.size() > std::string_view(removable).size()) chosen.push_back(p);
    }
    std::vector<std::u8string> out;
    for (const std::string& p : chosen) out.push_back(utf8Of(p));
    // Sorting and dropping duplicates gives the drive list a fixed order and lists the root once
    // when the home volume is the root.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<Bytes> volumesFromMounts(std::string_view mounts, std::string_view home) {
    std::vector<Bytes> out;
    for (const std::u8string& p : volumePathsFromMounts(mounts, home)) out.push_back(utf8ToCp850(p));
    return out;
}

namespace {

std::vector<std::u8string> volumePaths() {
    // An unreadable mounts table gives an empty text, which leaves only the root.
    std::ifstream in("/proc/self/mounts");
    const std::string mounts((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* home = std::getenv("HOME");
    return volumePathsFromMounts(mounts, home ? home : "");
}

}  // namespace

std::vector<Bytes> AVAILDRIVES() {
    std::vector<Bytes> out;
    for (const std::u8string& p : volumePaths()) out.push_back(utf8ToCp850(p));
    return out;
}

int ISDRIVEREADY(std::string_view drive) {
    Bytes d = alltrim(drive);
    fs::path host;
    // A drive letter, alone or with a colon, goes through hostPath of "X:\"; anything else is
    // taken as a path.
    if (!d.empty() && d[0] != '/' && (d.size() == 1 || (d.size() == 2 && d[1] == ':')))
        host = hostPath(std::u8string(1, char8_t(d[0])) + u8":\\");
    else host = fs::path(cp850ToUtf8(d));
    std::error_code ec;
    // Answers -2 when the path is missing or not a folder, -1 when the folder cannot be opened, 0
    // when it can.
    if (!fs::exists(host, ec)) return -2;
    if (!fs::is_directory(host, ec)) return -2;
    DIR* dir = ::opendir(host.c_str());
    if (!dir) return -1;
    ::closedir(dir);
    return 0;
}

std::u8string selectorPath(std::string_view folder) {
    const Bytes t = alltrim(folder);
    if (t.empty()) return {};
    fs::path p = hostPath(cp850ToUtf8(t));
    // A relative path is made absolute against the working directory; if that cannot be read, the
    // path stays relative.
    if (p.is_relative()) {
        std::error_code ec;
        p = fs::current_path(ec) / p;
    }
    std::u8string s = p.lexically_normal().u8string();
    while (s.size() > 1 && s.back() == u8'/') s.pop_back();
    return s;
}

Value selectorValue(std::u8string_view path) { return Value(narrowUtf8(path)); }
std::u8string selectorPathOf(const Value& v) { return utf8Of(v.text()); }

// ---- DIRSELECTOR

DIRSELECTOR::DIRSELECTOR(ui::Window* parent, ui::Point pos, ui::Size size, std::string_view startFolder)
    : ui::Static(parent, pos, size, ui::statictype::RaisedRect), startDir(startFolder) {
    const ui::Size s = this->size();
    // The tree fills the area above a 30-pixel strip; the drive combo at y -94, 120 high, ends at
    // 26, inside that strip.
    dirTree = new ui::TreeView(this, {4, 30}, {s.width - 8, s.height - 34});
    dirTree->setTabStop(true);
    dirTree->onItemSelected = [this](ui::TreeItem* item) {
        // With toneWithoutSubfolders set, selecting a folder that has no subfolders only sounds a
        // tone and leaves the tree as it is.
        if (toneWithoutSubfolders && item && isVisible() && subfolders(fs::path(selectorPathOf(item->value))).empty()) {
            ui::tone(1000, 10);
            return;
        }
        FILLTREE(item);
    };
    dirTree->onItemMarked = [](ui::TreeItem* item) { ui::postAppEvent(SelectorEvent::FolderMarked, item->value); };
    dirTree->rootItem()->value = selectorValue(selectorPath(startDir));

    driveList = new ui::ComboBox(this, {4, -94}, {s.width - 8, 120});
    driveList->setTabStop(true);
    hostDrives_ = volumePaths();
    // aDrives and hostDrives_ share indices: the combo's 1-based selection i stands for
    // hostDrives_[i - 1].
    for (const std::u8string& d : hostDrives_) aDrives.push_back(utf8ToCp850(d));
    for (const Bytes& d : aDrives) driveList->addItem(d);
    std::u8string start = selectorPath(startDir);
    // Without a start folder, the working directory decides which volume is selected first.
    if (start.empty()) {
        std::error_code ec;
        start = fs::current_path(ec).u8string();
    }
    const std::u8string volume = volumeOf(start, hostDrives_);
    for (std::size_t i = 0; i < hostDrives_.size(); ++i)
        if (hostDrives_[i] == volume) driveList->setSelected(int(i) + 1);
    // Choosing another volume rebuilds the tree at that volume's top.
    driveList->onItemSelected = [this](int) { FILLTREE(nullptr); };
    show();
    fill(selectorPath(startDir));
}

DIRSELECTOR& DIRSELECTOR::FILLTREE(ui::TreeItem* item) {
    // The item goes with the old tree: take its value first.
    fill(item ? selectorPathOf(item->value) : std::u8string());
    return *this;
}

std::u8string DIRSELECTOR::driveShown() const {
    const int i = driveList->selected();
    // A selection outside the list falls back to the combo's typed text.
    if (i >= 1 && i <= int(hostDrives_.size())) return hostDrives_[std::size_t(i - 1)];
    const Bytes shown = alltrim(driveList->text());
    return shown.empty() ? std::u8string() : cp850ToUtf8(shown);
}

DIRSELECTOR& DIRSELECTOR::FILLTREE(std::string_view target) {
    fill(selectorPath(target));
    return *this;
}

void DIRSELECTOR::fill(std::u8string target) {
    std::u8string drive = driveShown();
    // An empty target means the top of the shown volume, or the root when no volume is shown.
    if (target.empty()) target = drive.empty() ? std::u8string(u8"/") : drive;
    // A target that the shown volume cannot lead to switches to the volume that holds it.
    if (!isUnder(target, drive)) {
        drive = volumeOf(target, hostDrives_);
        if (drive.empty()) drive.assign(1, u8'/');  // (assigning a literal here trips a false warning of GCC 12)
        for (std::size_t i = 0; i < hostDrives_.size(); ++i)
            if (hostDrives_[i] == drive) driveList->setSelected(int(i) + 1);
    }
    oItem_ = target;

    QWidget* tw = dirTree->widget();
    // Signals stay blocked while the tree is rebuilt, so adding and marking items does not start
    // FILLTREE again through onItemSelected; the earlier blocking state is restored afterwards.
    const bool blocked = tw->blockSignals(true);
    tw->setUpdatesEnabled(false);
    dirTree->clear();

    ui::TreeItem* node = dirTree->addItem(utf8ToCp850(drive), kDriveImage, kDriveImage, selectorValue(drive));
    std::u8string current = drive;
    const std::vector<std::u8string> steps =
        splitPath(std::u8string_view(target).substr(std::min(target.size(), drive == u8"/" ? 0 : drive.size())));
    bool reached = true;
    for (const std::u8string& step : steps) {
        // Each level lists every subfolder of the folder reached so far, so the tree shows the
        // siblings along the path.
        const std::vector<Folder> level = subfolders(fs::path(current));
        // aDir ends up holding the folders of the last level listed.
        aDir.clear();
        ui::TreeItem* match = nullptr;
        const Folder* matched = nullptr;
        std::vector<ui::TreeItem*> items;
        for (const Folder& f : level) {
            aDir.push_back(f.shown);
            items.push_back(
                node->addItem(f.shown, kFolderImage, kOpenFolderImage, selectorValue(join(current, f.name))));
        }
        // The exact name first; a name differing only in letter case (a path from Windows) next.
        for (std::size_t i = 0; i < level.size() && !match; ++i)
            if (level[i].name == step) match = items[i], matched = &level[i];
        const Bytes stepShown = upper(utf8ToCp850(step));
        for (std::size_t i = 0; i < level.size() && !match; ++i)
            if (upper(level[i].shown) == stepShown && cp850ToUtf8(level[i].shown) == level[i].name)
                match = items[i], matched = &level[i];
        node->expand(true);
        // A step without a match stops the descent: the folder reached so far is marked, with its
        // subfolders already listed.
        if (!match) {
            reached = false;
            break;
        }
        node = match;
        current = join(current, matched->name);
    }
    // When every step matched, the target's own subfolders are listed under it.
    if (reached) {
        aDir.clear();
        for (const Folder& f : subfolders(fs::path(current))) {
            aDir.push_back(f.shown);
            node->addItem(f.shown, kFolderImage, kOpenFolderImage, selectorValue(join(current, f.name)));
        }
    }
    node->expand(true);
    dirTree->setMarked(node);
    tw->blockSignals(blocked);
    tw->setUpdatesEnabled(true);
    tw->update();
    // The marked folder is still posted as FolderMarked, because posting does not pass through the
    // blocked tree signals.
    ui::postAppEvent(SelectorEvent::FolderMarked, node->value);
}

void DIRSELECTOR::DIRSELECTED(ui::Window* control) {
    auto* tree = dynamic_cast<ui::TreeView*>(control);
    if (!tree) tree = dirTree;
    // Nothing is posted while aDir is empty, that is when the last level listed had no subfolders.
    if (ui::TreeItem* marked = tree->marked(); marked && !aDir.empty())
        ui::postAppEvent(SelectorEvent::FolderSelected, marked->value);
}

// ---- FILESELECTOR

FILESELECTOR::FILESELECTOR(ui::Window* parent, ui::Point pos, ui::Size size)
    : ui::Static(parent, pos, size, ui::statictype::RaisedRect) {
    const ui::Size s = this->size();
    fileList = new ui::ListBox(this, {4, 30}, {s.width - 8, s.height - 34});
    fileList->setTabStop(true);
    fileList->onItemMarked = [this](int) { FILEMARKED(); };
    fileList->onItemSelected = [this](int) { FILESELECTED(); };
    extList = new ui::ComboBox(this, {4, -94}, {s.width - 8, 120});
    extList->setTabStop(true);
    // The masks are copied at construction; later changes to aSelectorMasks() do not reach this
    // selector.
    aExtensions_ = aSelectorMasks();
    for (const Bytes& m : aExtensions_) extList->addItem(m);
    if (!aExtensions_.empty()) extList->setSelected(1);
    extList->onItemSelected = [this](int) { FILLFILELIST(); };
}

FILESELECTOR& FILESELECTOR::SETFILESTO(std::u8string_view folder, const std::vector<Bytes>& masks) {
    // Empty masks keep the current list; new masks replace it and select the first.
    if (!masks.empty()) {
        extList->clear();
        for (const Bytes& m : masks) extList->addItem(m);
        extList->setSelected(1);
    }
    // An empty folder keeps the one set before.
    if (!folder.empty()) {
        std::u8string d(folder);
        while (d.size() > 1 && d.back() == u8'/') d.pop_back();
        cDir_ = std::move(d);
    }
    return *this;
}

FILESELECTOR& FILESELECTOR::FILLFILELIST() {
    std::vector<Bytes> masks;
    Bytes text = alltrim(extList->text());
    // The combo text "*.txt  *.csv" splits at blanks into {"*.txt", "*.csv"}; trimming each rest
    // means doubled blanks give no empty masks.
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        if (blank == Bytes::npos) {
            masks.push_back(text);
            break;
        }
        masks.push_back(alltrim(text.substr(0, blank)));
        text = alltrim(text.substr(blank + 1));
    }
    fileList->clear();
    aFiles.clear();
    // With no folder set, the list stays empty.
    if (cDir_.empty()) return *this;
    const fs::path folder(cDir_);
    for (const Bytes& mask : masks) {
        for (const std::u8string& name : listFolder(folder, cp850ToUtf8(mask))) {
            // Hidden files are skipped.
            if (name.empty() || name[0] == u8'.') continue;
            aFiles.push_back(name);
            fileList->addItem(utf8ToCp850(name));
        }
    }
    return *this;
}

void FILESELECTOR::post(int code) {
    const int pos = fileList->selected();
    // aFiles and the list share their order: a 1-based selection pos names aFiles[pos - 1].
    if (pos < 1 || aFiles.empty() || pos > int(aFiles.size())) return;
    ui::postAppEvent(code, selectorValue(join(cDir_, aFiles[std::size_t(pos - 1)])));
}

FILESELECTOR& FILESELECTOR::FILEMARKED() {
    post(SelectorEvent::FileMarked);
    return *this;
}

FILESELECTOR& FILESELECTOR::FILESELECTED() {
    post(SelectorEvent::FileSelected);
    return *this;
}

}  // namespace korvan::controls
