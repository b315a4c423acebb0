#include "controls/selector.h"

#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <dirent.h>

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
    Bytes name;    // code page 850
    fs::path host; // the real path, also when the name has no code page 850 form
};

bool lessNoCase(const Bytes& a, const Bytes& b) {
    const Bytes la = lower(a), lb = lower(b);
    return la != lb ? la < lb : a < b;
}

// The visible folders directly inside a folder, sorted without regard to case. A folder that
// cannot be listed has none.
std::vector<Folder> subfolders(const fs::path& folder) {
    std::vector<Folder> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::u8string name = it->path().filename().u8string();
        if (name.empty() || name[0] == u8'.') continue;
        std::error_code typeEc;
        if (!it->is_directory(typeEc)) continue;
        out.push_back({utf8ToCp850(name), it->path()});
    }
    std::sort(out.begin(), out.end(), [](const Folder& a, const Folder& b) { return lessNoCase(a.name, b.name); });
    return out;
}

fs::path hostOf(std::string_view cp850) { return fs::path(cp850ToUtf8(cp850)); }

Bytes join(const Bytes& folder, const Bytes& name) { return folder == "/" ? "/" + name : folder + "/" + name; }

// Whether `path` is `folder` or lies below it.
bool isUnder(const Bytes& path, const Bytes& folder) {
    if (folder.empty()) return false;
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// The volume of `path` among the drives: the longest that holds it; "" when none does.
Bytes volumeOf(const Bytes& path, const std::vector<Bytes>& drives) {
    Bytes best;
    for (const Bytes& d : drives)
        if (isUnder(path, d) && d.size() > best.size()) best = d;
    return best;
}

std::vector<Bytes> splitPath(std::string_view rest) {
    std::vector<Bytes> parts;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        if (end > start) parts.emplace_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Octal escapes of the mounts table ("\040" for a blank).
std::string unescapeMount(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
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

std::vector<Bytes> volumesFromMounts(std::string_view mounts, std::string_view home) {
    std::vector<std::string> points;
    std::istringstream in{std::string(mounts)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device, point;
        if (!(fields >> device >> point)) continue;
        points.push_back(unescapeMount(point));
    }
    std::vector<std::string> chosen{"/"};
    auto under = [](const std::string& path, const std::string& folder) {
        return folder == "/" ? !path.empty() && path[0] == '/'
                             : path == folder || (path.rfind(folder + "/", 0) == 0);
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
    std::vector<Bytes> out;
    for (const std::string& p : chosen) out.push_back(utf8ToCp850(utf8Of(p)));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<Bytes> AVAILDRIVES() {
    std::ifstream in("/proc/self/mounts");
    const std::string mounts((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* home = std::getenv("HOME");
    return volumesFromMounts(mounts, home ? home : "");
}

int ISDRIVEREADY(std::string_view drive) {
    Bytes d = alltrim(drive);
    fs::path host;
    if (!d.empty() && d[0] != '/' && (d.size() == 1 || (d.size() == 2 && d[1] == ':')))
        host = hostPath(std::u8string(1, char8_t(d[0])) + u8":\\");
    else
        host = hostOf(d);
    std::error_code ec;
    if (!fs::exists(host, ec)) return -2;
    if (!fs::is_directory(host, ec)) return -2;
    DIR* dir = ::opendir(host.c_str());
    if (!dir) return -1;
    ::closedir(dir);
    return 0;
}

Bytes selectorPath(std::string_view folder) {
    const Bytes t = alltrim(folder);
    if (t.empty()) return {};
    fs::path p = hostPath(cp850ToUtf8(t));
    if (p.is_relative()) {
        std::error_code ec;
        p = fs::current_path(ec) / p;
    }
    std::u8string s = p.lexically_normal().u8string();
    while (s.size() > 1 && s.back() == u8'/') s.pop_back();
    return utf8ToCp850(s);
}

// ---- DIRSELECTOR

DIRSELECTOR::DIRSELECTOR(ui::Window* parent, ui::Point pos, ui::Size size, std::string_view startFolder)
    : ui::Static(parent, pos, size, ui::statictype::RaisedRect), startDir(startFolder) {
    const ui::Size s = this->size();
    dirTree = new ui::TreeView(this, {4, 30}, {s.width - 8, s.height - 34});
    dirTree->setTabStop(true);
    dirTree->onItemSelected = [this](ui::TreeItem* item) {
        if (toneWithoutSubfolders && item && isVisible() && subfolders(hostOf(item->value.text())).empty()) {
            ui::tone(1000, 10);
            return;
        }
        FILLTREE(item);
    };
    dirTree->onItemMarked = [](ui::TreeItem* item) {
        ui::postAppEvent(SelectorEvent::FolderMarked, item->value);
    };
    dirTree->rootItem()->value = Value(startDir);

    driveList = new ui::ComboBox(this, {4, -94}, {s.width - 8, 120});
    driveList->setTabStop(true);
    aDrives = AVAILDRIVES();
    for (const Bytes& d : aDrives) driveList->addItem(d);
    Bytes start = selectorPath(startDir);
    if (start.empty()) {
        std::error_code ec;
        start = utf8ToCp850(fs::current_path(ec).u8string());
    }
    const Bytes volume = volumeOf(start, aDrives);
    for (std::size_t i = 0; i < aDrives.size(); ++i)
        if (aDrives[i] == volume) driveList->setSelected(int(i) + 1);
    driveList->onItemSelected = [this](int) { FILLTREE(nullptr); };
    show();
    fill(selectorPath(startDir));
}

DIRSELECTOR& DIRSELECTOR::FILLTREE(ui::TreeItem* item) {
    // The item goes with the old tree: take its value first.
    fill(item ? item->value.text() : Bytes());
    return *this;
}

DIRSELECTOR& DIRSELECTOR::FILLTREE(std::string_view target) {
    fill(selectorPath(target));
    return *this;
}

void DIRSELECTOR::fill(Bytes target) {
    Bytes drive = alltrim(driveList->text());
    if (target.empty()) target = drive.empty() ? Bytes("/") : drive;
    // A target that the shown volume cannot lead to switches to the volume that holds it.
    if (!isUnder(target, drive)) {
        drive = volumeOf(target, aDrives);
        if (drive.empty()) drive.assign(1, '/');
        for (std::size_t i = 0; i < aDrives.size(); ++i)
            if (aDrives[i] == drive) driveList->setSelected(int(i) + 1);
    }
    oItem_ = target;

    QWidget* tw = dirTree->widget();
    const bool blocked = tw->blockSignals(true);
    tw->setUpdatesEnabled(false);
    dirTree->clear();

    ui::TreeItem* node = dirTree->addItem(drive, kDriveImage, kDriveImage, Value(drive));
    fs::path current = hostOf(drive);
    Bytes currentText = drive;
    const std::vector<Bytes> steps =
        splitPath(std::string_view(target).substr(std::min(target.size(), drive == "/" ? 0 : drive.size())));
    bool reached = true;
    for (const Bytes& step : steps) {
        const std::vector<Folder> level = subfolders(current);
        aDir.clear();
        ui::TreeItem* match = nullptr;
        const Folder* matched = nullptr;
        std::vector<ui::TreeItem*> items;
        for (const Folder& f : level) {
            aDir.push_back(f.name);
            items.push_back(node->addItem(f.name, kFolderImage, kOpenFolderImage, Value(join(currentText, f.name))));
        }
        // The exact name first; a name differing only in letter case (a path from Windows) next.
        for (std::size_t i = 0; i < level.size() && !match; ++i)
            if (level[i].name == step) match = items[i], matched = &level[i];
        for (std::size_t i = 0; i < level.size() && !match; ++i)
            if (upper(level[i].name) == upper(step)) match = items[i], matched = &level[i];
        node->expand(true);
        if (!match) {
            reached = false;
            break;
        }
        node = match;
        current = matched->host;
        currentText = join(currentText, matched->name);
    }
    if (reached) {
        aDir.clear();
        for (const Folder& f : subfolders(current)) {
            aDir.push_back(f.name);
            node->addItem(f.name, kFolderImage, kOpenFolderImage, Value(join(currentText, f.name)));
        }
    }
    node->expand(true);
    dirTree->setMarked(node);
    tw->blockSignals(blocked);
    tw->setUpdatesEnabled(true);
    tw->update();
    ui::postAppEvent(SelectorEvent::FolderMarked, node->value);
}

void DIRSELECTOR::DIRSELECTED(ui::Window* control) {
    auto* tree = dynamic_cast<ui::TreeView*>(control);
    if (!tree) tree = dirTree;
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
    aExtensions_ = aSelectorMasks();
    for (const Bytes& m : aExtensions_) extList->addItem(m);
    if (!aExtensions_.empty()) extList->setSelected(1);
    extList->onItemSelected = [this](int) { FILLFILELIST(); };
}

FILESELECTOR& FILESELECTOR::SETFILESTO(std::string_view folder, const std::vector<Bytes>& masks) {
    if (!masks.empty()) {
        extList->clear();
        for (const Bytes& m : masks) extList->addItem(m);
        extList->setSelected(1);
    }
    if (!folder.empty()) cDir_ = selectorPath(folder);
    return *this;
}

FILESELECTOR& FILESELECTOR::FILLFILELIST() {
    std::vector<Bytes> masks;
    Bytes text = alltrim(extList->text());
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
    if (cDir_.empty()) return *this;
    const fs::path folder = hostOf(cDir_);
    for (const Bytes& mask : masks) {
        for (const std::u8string& name : listFolder(folder, cp850ToUtf8(mask))) {
            if (name.empty() || name[0] == u8'.') continue;
            const Bytes shown = utf8ToCp850(name);
            aFiles.push_back(shown);
            fileList->addItem(shown);
        }
    }
    return *this;
}

void FILESELECTOR::post(int code) {
    const int pos = fileList->selected();
    if (pos < 1 || aFiles.empty() || pos > int(aFiles.size())) return;
    ui::postAppEvent(code, Value(join(cDir_, aFiles[std::size_t(pos - 1)])));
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
