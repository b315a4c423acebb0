// The folder and file selectors on a temporary folder tree: the tree holds the path down to the
// target with each level's visible folders in name order without case, the target's sub-folders,
// and marks the deepest folder that exists; the events carry full paths.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "controls/selector.h"
#include "platform/core/codepage.h"
#include "platform/core/text.h"
#include "platform/ui/events.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"

using namespace korvan;
using namespace korvan::controls;
namespace fs = std::filesystem;

namespace {

class SelectorTest : public ::testing::Test {
protected:
    // Each test gets its own tree under the temp folder, named after the test. The tree is removed
    // before it is built and again in TearDown. Queued events are then taken without handling, so
    // each test sees only its own.
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("korvan-selector-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        // The tree holds nested folders, a folder with a dot in its name, a hidden folder, a
        // non-ASCII name, a sibling B and one file in A. Together these show what the listings
        // leave out.
        for (const char8_t* d : {u8"A/b/x", u8"A/b/y", u8"A/C", u8"A/v1.2/deep", u8"A/.hidden", u8"A/äpfel", u8"B"})
            fs::create_directories(root / d);
        std::ofstream(root / "A" / "note.txt") << "x";
        while (ui::nextAppEvent()) ui::appEvent();
    }
    void TearDown() override { fs::remove_all(root); }

    // Paths are handed to the selectors as code page 850 bytes, so expectations built here match
    // the tree items' values.
    Bytes path(std::string_view rel) const { return utf8ToCp850((root / fs::path(rel)).u8string()); }

    // The events waiting now with the given code, their first parameters in order.
    static std::vector<Bytes> takeEvents(int code) {
        std::vector<Bytes> out;
        while (ui::nextAppEvent()) {
            const ui::Event ev = ui::appEvent();
            // Events of other codes are handled rather than dropped, so the widgets' own work
            // behind them still runs.
            if (ev.code == code) out.push_back(ev.mp1.text());
            else ui::handleEvent(ev);
        }
        return out;
    }

    static std::vector<std::string> narrow(const std::vector<std::u8string>& names) {
        std::vector<std::string> out;
        for (const std::u8string& n : names) out.push_back(narrowUtf8(n));
        return out;
    }

    // Searches depth-first below from, matching on the stored value rather than the shown caption,
    // and returns nullptr when nothing matches.
    static ui::TreeItem* findItem(ui::TreeItem* from, const Bytes& value) {
        for (ui::TreeItem* c : from->children()) {
            if (c->value.text() == value) return c;
            if (ui::TreeItem* f = findItem(c, value)) return f;
        }
        return nullptr;
    }

    static std::vector<Bytes> captions(ui::TreeItem* item) {
        std::vector<Bytes> out;
        for (ui::TreeItem* c : item->children()) out.push_back(c->caption());
        return out;
    }

    fs::path root;
};

}  // namespace

// volumesFromMounts keeps the root, the /home mount only when the home folder lies under it, and
// the removable and network mounts under /media, /run/media and /mnt. It drops proc, sysfs and the
// tmpfs on /run, and reads \040 as a blank. After the root and home, the volumes come in name
// order rather than mount order. With no mounts only "/" remains.
TEST(SelectorVolumes, MountedVolumesAreRootHomeVolumeAndRemovableMedia) {
    const std::string mounts =
        "/dev/sda1 / ext4 rw 0 0\n"
        "proc /proc proc rw 0 0\n"
        "sysfs /sys sysfs rw 0 0\n"
        "/dev/sda2 /home ext4 rw 0 0\n"
        "/dev/sdb1 /media/anna/USB\\040STICK vfat rw 0 0\n"
        "/dev/sdc1 /run/media/anna/KARTE vfat rw 0 0\n"
        "server:/lager /mnt/lager nfs rw 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n";
    struct Case {
        const char* home;
        std::vector<Bytes> volumes;
    } cases[] = {
        {"/home/anna", {"/", "/home", "/media/anna/USB STICK", "/mnt/lager", "/run/media/anna/KARTE"}},
        {"/root", {"/", "/media/anna/USB STICK", "/mnt/lager", "/run/media/anna/KARTE"}},
        {"", {"/", "/media/anna/USB STICK", "/mnt/lager", "/run/media/anna/KARTE"}},
    };
    for (const Case& c : cases) EXPECT_EQ(volumesFromMounts(mounts, c.home), c.volumes) << c.home;
    EXPECT_EQ(volumesFromMounts("", "/home/x"), std::vector<Bytes>{"/"});
    EXPECT_EQ(AVAILDRIVES().front(), "/");
}

// ISDRIVEREADY gives 0 for a readable folder, -2 for a missing one, and -1 for one that exists but
// cannot be read. "C" stands for the root. The unreadable case is skipped when running as root,
// which can read the folder anyway.
TEST_F(SelectorTest, DriveReadiness) {
    fs::create_directories(root / "locked");
    fs::permissions(root / "locked", fs::perms::none);
    const bool asRoot = ::geteuid() == 0;
    EXPECT_EQ(ISDRIVEREADY("/"), 0);
    EXPECT_EQ(ISDRIVEREADY("C"), 0) << "C: is the root";
    EXPECT_EQ(ISDRIVEREADY(path("A")), 0);
    EXPECT_EQ(ISDRIVEREADY(path("missing")), -2);
    if (!asRoot) {
        EXPECT_EQ(ISDRIVEREADY(path("locked")), -1) << "there but cannot be read";
    }
    // Access is given back so TearDown can remove the folder.
    fs::permissions(root / "locked", fs::perms::owner_all);
}

// Each target is built into a new selector. A trailing slash, a missing tail, .. and a different
// letter case all lead to the deepest existing folder, which is marked and reported by exactly one
// FolderMarked event. A lists its visible sub-folders only, without the hidden folder or the file.
// b is filled only when it is the marked target.
TEST_F(SelectorTest, TheTreeHoldsThePathToTheTargetAndMarksTheDeepestExistingFolder) {
    ui::TestDriver driver;
    ui::Dialog dlg(nullptr, nullptr, {10, 10}, {420, 410});
    struct Case {
        std::string target;  // relative to the tree, or as written
        std::string marked;
    } cases[] = {
        {"A/b", "A/b"},     {"A/b/", "A/b"},     {"A/b/missing/deeper", "A/b"},
        {"A/missing", "A"}, {"A/b/../C", "A/C"}, {"a/B", "A/b"},  // letter case of a path from Windows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const Bytes target = path(c.target);
        auto* sel = new DIRSELECTOR(dlg.drawingArea(), {2, 26}, {410, 348}, target);
        const Bytes marked = path(c.marked);
        ASSERT_NE(sel->dirTree->marked(), nullptr);
        EXPECT_EQ(sel->dirTree->marked()->value.text(), marked);
        EXPECT_EQ(takeEvents(SelectorEvent::FolderMarked), std::vector<Bytes>{marked}) << "one report of the fill";
        EXPECT_EQ(narrowUtf8(sel->CURDIR()), narrowUtf8(selectorPath(target)));

        // The first top-level item is the volume "/", and the path down to the target hangs under
        // it.
        ui::TreeItem* top = sel->dirTree->rootItem()->children().front();
        EXPECT_EQ(top->value.text(), "/") << "the volume holding the folder";
        ui::TreeItem* a = findItem(top, path("A"));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(captions(a), (std::vector<Bytes>{"b", "C", "v1.2", cp(u8"äpfel")}))
            << "visible folders only, sorted without case";
        EXPECT_TRUE(a->isExpanded());
        ui::TreeItem* b = findItem(top, path("A/b"));
        ASSERT_NE(b, nullptr);
        const std::vector<Bytes> inB = c.marked == "A/b" ? std::vector<Bytes>{"x", "y"} : std::vector<Bytes>{};
        EXPECT_EQ(captions(b), inB) << "only the target's own folders are opened";
        ui::TreeItem* sibling = findItem(top, path("B"));
        ASSERT_NE(sibling, nullptr) << "every level lists all its folders";
        EXPECT_TRUE(captions(sibling).empty()) << "a folder off the path is not opened";
        sel->destroy();
    }
    dlg.destroy();
}

// Windows drive paths, a missing absolute path and a bare drive all mark the root and report it
// once.
TEST_F(SelectorTest, PathsThatCannotLeadToTheTargetEndAtTheRoot) {
    ui::TestDriver driver;
    ui::Dialog dlg(nullptr, nullptr, {10, 10}, {420, 410});
    for (const char* target : {"C:\\KORVAN_NO_SUCH\\DATEN", "Z:\\X\\Y", "/korvan-no-such/a/b/c", "C:"}) {
        SCOPED_TRACE(target);
        auto* sel = new DIRSELECTOR(dlg.drawingArea(), {2, 26}, {410, 348}, target);
        ASSERT_NE(sel->dirTree->marked(), nullptr);
        EXPECT_EQ(sel->dirTree->marked()->value.text(), "/");
        EXPECT_EQ(takeEvents(SelectorEvent::FolderMarked), std::vector<Bytes>{"/"});
        sel->destroy();
    }
    dlg.destroy();
}

// Selecting v1.2 rebuilds the tree with v1.2 marked and its own folder deep listed below it, and
// reports v1.2 as marked. DIRSELECTED then posts its full path as FolderSelected.
TEST_F(SelectorTest, SelectingAFolderRebuildsTheTreeDownToIt) {
    ui::TestDriver driver;
    ui::Dialog dlg(nullptr, nullptr, {10, 10}, {420, 410});
    auto* sel = new DIRSELECTOR(dlg.drawingArea(), {2, 26}, {410, 348}, path("A"));
    takeEvents(SelectorEvent::FolderMarked);
    ui::TreeItem* v12 = findItem(sel->dirTree->rootItem(), path("A/v1.2"));
    ASSERT_NE(v12, nullptr) << "a folder with a dot in its name is listed";
    sel->dirTree->onItemSelected(v12);
    ui::TreeItem* marked = sel->dirTree->marked();
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(marked->value.text(), path("A/v1.2"));
    EXPECT_EQ(captions(marked), std::vector<Bytes>{"deep"});
    EXPECT_EQ(takeEvents(SelectorEvent::FolderMarked), std::vector<Bytes>{path("A/v1.2")});

    sel->DIRSELECTED(sel->dirTree);
    EXPECT_EQ(takeEvents(SelectorEvent::FolderSelected), std::vector<Bytes>{path("A/v1.2")});
    dlg.destroy();
}

// A euro sign has no code page 850 form, so the folder is shown as "?uro" while the item's value
// keeps the name as it is on disk. selectorPathOf gives back the real path. The marked event,
// CURDIR and the file events all carry the unconverted UTF-8 path.
TEST_F(SelectorTest, NamesOutsideCodePage850StayAsTheDiskHasThemAndAreOnlyShownConverted) {
    ui::TestDriver driver;
    const fs::path euro = root / "A" / u8"\u20acuro";  // a euro sign: no code page 850 form
    fs::create_directories(euro / "innen");
    std::ofstream(euro / u8"\u20acuro.jpg") << "x";
    ui::Dialog dlg(nullptr, nullptr, {10, 10}, {420, 410});
    auto* sel = new DIRSELECTOR(dlg.drawingArea(), {2, 26}, {410, 348}, path("A"));
    takeEvents(SelectorEvent::FolderMarked);
    ui::TreeItem* a = findItem(sel->dirTree->rootItem(), path("A"));
    ASSERT_NE(a, nullptr);
    ui::TreeItem* item = nullptr;
    for (ui::TreeItem* c : a->children())
        if (c->caption() == "?uro") item = c;
    ASSERT_NE(item, nullptr) << "shown in code page 850";
    EXPECT_EQ(narrowUtf8(selectorPathOf(item->value)), narrowUtf8(euro.u8string()));
    sel->dirTree->onItemMarked(item);
    EXPECT_EQ(takeEvents(SelectorEvent::FolderMarked), std::vector<Bytes>{narrowUtf8(euro.u8string())});
    // Selected, it opens: its own folders are listed below it.
    sel->dirTree->onItemSelected(item);
    ASSERT_NE(sel->dirTree->marked(), nullptr);
    EXPECT_EQ(captions(sel->dirTree->marked()), std::vector<Bytes>{"innen"});
    EXPECT_EQ(narrowUtf8(sel->CURDIR()), narrowUtf8(euro.u8string()));
    takeEvents(SelectorEvent::FolderMarked);

    auto* files = new FILESELECTOR(dlg.drawingArea(), {2, 26}, {410, 348});
    files->SETFILESTO(sel->CURDIR(), {"*.JPG"});
    files->FILLFILELIST();
    // The *.JPG mask matches the lower-case .jpg. aFiles holds the name as on disk, while the list
    // shows the converted one.
    EXPECT_EQ(narrow(files->aFiles), std::vector<std::string>{narrowUtf8(u8"\u20acuro.jpg")});
    ASSERT_EQ(files->fileList->count(), 1);
    EXPECT_EQ(files->fileList->item(1), "?uro.jpg");
    // Marking entry 1 and then calling FILEMARKED posts the file's full path, joined from the
    // folder and the name as on disk.
    files->fileList->setSelected(1);
    files->FILEMARKED();
    EXPECT_EQ(takeEvents(SelectorEvent::FileMarked),
              std::vector<Bytes>{narrowUtf8((euro / u8"\u20acuro.jpg").u8string())});
    dlg.destroy();
}

// The masks "*.BMP *.JPG" form one entry of extList. Its two masks are listed one after the other,
// each in name order without case: b.bmp, x.BMP, then a.jpg, c.JPG. The hidden file and d.txt are
// left out.
TEST_F(SelectorTest, FileSelectorListsMaskByMaskAndReportsFullPaths) {
    ui::TestDriver driver;
    for (const char* f : {"x.BMP", "a.jpg", "b.bmp", "c.JPG", ".hidden.bmp", "d.txt"})
        std::ofstream(root / "B" / f) << "x";
    aSelectorMasks() = {"*.BMP *.JPG", "*.TXT"};
    ui::Dialog dlg(nullptr, nullptr, {10, 10}, {420, 410});
    auto* sel = new FILESELECTOR(dlg.drawingArea(), {2, 26}, {410, 348});
    EXPECT_EQ(sel->extList->count(), 2);
    sel->FILLFILELIST();
    EXPECT_TRUE(sel->aFiles.empty()) << "no folder yet";
    sel->SETFILESTO((root / "B").u8string());
    EXPECT_EQ(sel->fileList->count(), 0) << "setting the folder does not fill the list";
    sel->FILLFILELIST();
    EXPECT_EQ(narrow(sel->aFiles), (std::vector<std::string>{"b.bmp", "x.BMP", "a.jpg", "c.JPG"}));
    EXPECT_EQ(sel->fileList->count(), 4);

    // FILEMARKED with no entry selected posts nothing.
    sel->FILEMARKED();
    EXPECT_TRUE(takeEvents(SelectorEvent::FileMarked).empty()) << "nothing marked, nothing posted";
    sel->fileList->setSelected(2);
    // Events from setSelected itself are cleared first, so only FILEMARKED's own event is checked.
    // Entries count from 1, so entry 2 is x.BMP.
    takeEvents(SelectorEvent::FileMarked);
    sel->FILEMARKED();
    EXPECT_EQ(takeEvents(SelectorEvent::FileMarked), std::vector<Bytes>{path("B/x.BMP")});
    sel->FILESELECTED();
    EXPECT_EQ(takeEvents(SelectorEvent::FileSelected), std::vector<Bytes>{path("B/x.BMP")});

    // An empty folder keeps the folder set before, so only the mask changes and d.txt in B is
    // listed.
    sel->SETFILESTO(u8"", {"*.TXT"});
    sel->FILLFILELIST();
    EXPECT_EQ(narrow(sel->aFiles), std::vector<std::string>{"d.txt"});
    dlg.destroy();
}
