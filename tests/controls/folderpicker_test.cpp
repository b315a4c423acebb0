// The folder picker driven through the event queue: it opens at the deepest existing folder of its
// start folder, answers the folder marked last on Enter and "" on Esc or "Abbruch ESC", enables
// "Auswahl OK" only for folders holding a file of the first mask, and always ends.

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "controls/folderpicker.h"
#include "controls/selector.h"
#include "platform/core/codepage.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"

using namespace korvan;
using namespace korvan::controls;
namespace fs = std::filesystem;

namespace {

// Each test gets a private tree under the temp folder: Daten with the subfolder Lager and the
// single file MLAGER.DBF, and an empty Leer. The one file is what separates the Daten and Leer
// cases of the OK-button test.
class FolderPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the running test so that tests do not share files. remove_all
        // first clears anything left by an earlier run that stopped before TearDown.
        root = fs::temp_directory_path() /
               ("korvan-picker-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        fs::create_directories(root / "Daten" / "Lager");
        fs::create_directories(root / "Leer");
        std::ofstream(root / "Daten" / "MLAGER.DBF") << "x";
        while (ui::nextAppEvent()) ui::appEvent();
    }
    void TearDown() override {
        fs::remove_all(root);
        // Resets the E: mapping that some tests set, so a failing test cannot leave it for the
        // next one.
        setDriveMount('E', {});
    }
    // Turns a path relative to root into the CP850 bytes the picker takes and answers. For
    // example, path("Daten") gives root/Daten.
    Bytes path(std::string_view rel) const { return utf8ToCp850((root / fs::path(rel)).u8string()); }

    // The picker's dialog while it is open.
    static ui::Dialog* picker() {
        // Matches on part of the title because the caller's prompt comes in front of it. The null
        // result is what the tests use to prove the dialog has closed.
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (d->title().find("Ordner suchen:") != Bytes::npos) return d;
        return nullptr;
    }
    // Dereferences picker(), so it may only be called while the dialog is open, that is, inside a
    // whenIdle step. The cast gives null if the caption belongs to something other than a push
    // button.
    static ui::PushButton* button(const char* caption) {
        return dynamic_cast<ui::PushButton*>(ui::TestDriver::findByCaption(*picker(), caption));
    }

    fs::path root;
};

}  // namespace

// CENTERPOS centres size on ref, cuts halves towards zero and then adds 72 to y. Worked case:
// (1024-420)/2 = 302 and (768-410)/2 = 179, plus 72 gives 251. For the odd sizes, (1024-421)/2 =
// 301.5 becomes 301, and (768-411)/2 = 178.5 becomes 178, then 250.
TEST(FolderPickerGeometry, CenterposCutsTowardsZeroAndLifts72) {
    struct Case {
        ui::Size size, ref;
        ui::Point pos;
    } cases[] = {
        {{420, 410}, {1024, 768}, {302, 251}},
        {{420, 410}, {1280, 1024}, {430, 379}},
        {{1075, 801}, {1024, 768}, {-25, 56}},  // -25.5 and -16.5 cut towards zero
        {{421, 411}, {1024, 768}, {301, 250}},
    };
    for (const Case& c : cases) EXPECT_EQ(CENTERPOS(c.size, c.ref), c.pos) << c.size.width;
}

// E: is mapped to a volume that does not exist, so an E: start is replaced by C: and flagged.
// Trailing separators and spaces are dropped, except for the lone root "/". Letter case is kept. A
// drive without a backslash, such as "C:DATEN", keeps only the drive.
TEST(FolderPickerStart, StartFoldersAreNormalised) {
    setDriveMount('E', "/korvan-no-such-volume");
    struct Case {
        const char* given;
        const char* folder;
        bool replaced;
    } cases[] = {
        {"C:DATEN", "C:", false},
        {"C:\\DATEN\\", "C:\\DATEN", false},
        {"C:\\", "C:", false},
        {"c:\\daten", "c:\\daten", false},
        {"E:\\X", "C:", true},
        {"/home/Anna/Daten/", "/home/Anna/Daten", false},
        {"", "", false},
        {"/", "/", false},
        {"/srv/Lager   ", "/srv/Lager", false},
    };
    for (const Case& c : cases) {
        const PickerStart s = pickerStartFolder(c.given);
        EXPECT_EQ(s.folder, c.folder) << c.given;
        EXPECT_EQ(s.driveReplaced, c.replaced) << c.given;
    }
    setDriveMount('E', {});
}

// Neither Fehlt nor Tiefer exists, so the picker climbs up to Daten and opens there. The prompt
// "Bilder " comes in front of the title with its space kept, which gives the two spaces.
TEST_F(FolderPickerTest, EnterAnswersTheDeepestExistingFolderOfAMissingTarget) {
    ui::TestDriver driver;
    Bytes shownAtStart, titleSeen;
    // FILDIR blocks until the picker ends, so every check on the open dialog has to run in this
    // idle step, which the driver runs once the picker waits for events.
    driver.whenIdle([&] {
        ASSERT_NE(picker(), nullptr);
        titleSeen = picker()->title();
        ui::Window* info = ui::TestDriver::findByCaption(*picker(), "Dir: " + upper(path("Daten")));
        EXPECT_NE(info, nullptr) << "the information line shows the folder reported, in capitals";
        driver.key(ui::key::Enter);
    });
    const Bytes answer = FILDIR(nullptr, {}, path("Daten/Fehlt/Tiefer") + "/", "Bilder ");
    EXPECT_EQ(answer, path("Daten")) << "the answer keeps the folder's letter case";
    EXPECT_EQ(titleSeen, "Bilder  Ordner suchen:");
    EXPECT_EQ(picker(), nullptr) << "the dialog is gone";
}

// Enter, OK and the close button answer the folder marked last, while both cancel paths answer "".
// idleStepsLeft of 0 shows that the one queued step ran, so the picker really was waiting when it
// ended.
TEST_F(FolderPickerTest, WaysOutAndTheirAnswers) {
    struct Case {
        const char* what;
        std::function<void(ui::TestDriver&)> act;
        bool answersFolder;
    } cases[] = {
        {"Enter", [](ui::TestDriver& d) { d.key(ui::key::Enter); }, true},
        {"Esc", [](ui::TestDriver& d) { d.key(ui::key::Esc); }, false},
        {"Abbruch ESC", [](ui::TestDriver& d) { d.click(*button("Abbruch ESC")); }, false},
        {"Auswahl OK", [](ui::TestDriver& d) { d.click(*button("Auswahl OK")); }, true},
        {"close button", [](ui::TestDriver& d) { d.close(*picker()); }, true},
    };
    for (const Case& c : cases) {
        // A fresh driver for each case, so that no queued step carries over into the next FILDIR
        // call.
        ui::TestDriver driver;
        driver.whenIdle([&] { c.act(driver); });
        EXPECT_EQ(FILDIR(nullptr, {"*.*"}, path("Daten/Lager"), "Didavero"), c.answersFolder ? path("Daten/Lager") : "")
            << c.what;
        EXPECT_EQ(driver.idleStepsLeft(), 0);
    }
}

// Two steps are queued: a click on OK, then Enter. When OK is enabled, the click already ends the
// picker and the Enter step stays unused, so one step is left. When OK is disabled, the click does
// nothing and Enter answers, so none are left. With no masks or *.*, even the empty Leer enables
// OK.
TEST_F(FolderPickerTest, TheOkButtonNeedsAFileOfTheFirstMaskButEnterAcceptsAnyFolder) {
    struct Case {
        std::vector<Bytes> masks;
        const char* start;
        bool okEnabled;
    } cases[] = {
        {{"MLAGER.DBF"}, "Daten", true}, {{"*.DBF"}, "Daten", true},
        {{"*.DBF"}, "Leer", false},      {{"*.JPG", "*.DBF"}, "Daten", false},  // only the first mask counts
        {{"*.*"}, "Leer", true},         {{}, "Leer", true},
    };
    for (const Case& c : cases) {
        // The loop runs inside one test, so the trace names the start folder and first mask of the
        // failing case.
        SCOPED_TRACE(c.start + std::string(" ") + (c.masks.empty() ? "" : c.masks.front()));
        ui::TestDriver driver;
        bool enabled = false;
        driver.whenIdle([&] {
            enabled = button("Auswahl OK")->isEnabled();
            driver.click(*button("Auswahl OK"));
        });
        // A disabled OK does nothing: the loop waits on, and Enter answers the folder anyway.
        driver.whenIdle([&] { driver.key(ui::key::Enter); });
        EXPECT_EQ(FILDIR(nullptr, c.masks, path(c.start), "Didavero"), path(c.start));
        EXPECT_EQ(enabled, c.okEnabled);
        EXPECT_EQ(driver.idleStepsLeft(), c.okEnabled ? 1 : 0);
    }
}

TEST_F(FolderPickerTest, ADriveThatCannotBeUsedSoundsAndStartsAtTheRoot) {
    // E: points at a folder that does not exist under root. The picker sounds and then starts at
    // "/" instead of at the drive.
    setDriveMount('E', root / "keine-karte");
    {
        ui::TestDriver driver;
        driver.whenIdle([&] { driver.key(ui::key::Enter); });
        EXPECT_EQ(FILDIR(nullptr, {}, "E:\\X", "Didavero"), "/");
        EXPECT_FALSE(driver.sounds().empty()) << "sound 4 for the missing drive";
    }
    // A second driver, so that the sounds and steps of the first block are not counted again.
    ui::TestDriver second;
    second.whenIdle([&] { second.key(ui::key::Enter); });
    EXPECT_EQ(FILDIR(nullptr, {}, "C:DATEN", "Didavero"), "/") << "a drive without \"\\\" starts at the drive";
}
