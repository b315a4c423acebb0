// The help objects: one object per help file, pages shown with the help viewer at their anchor or
// through the desktop, a missing help file reported by HERROR's message. Nothing is started: a
// hook records each program start.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controls/help.h"
#include "env/environment.h"
#include "platform/ui/controls.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"

using namespace korvan;
using namespace korvan::controls;
namespace fs = std::filesystem;

namespace {

// One recorded program start, as the launch hook received it.
struct Launch {
    std::string program;
    std::vector<std::string> args;
};

// Each test runs inside its own empty folder as the current directory. The launch hook records
// starts instead of running them, and findProgram knows only viewerName.
class HelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One folder per test and process: ctest runs the tests of this suite side by side.
        folder = fs::temp_directory_path() / ("korvan-help-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The old directory is kept so that TearDown can step out of folder before removing it.
        previous = fs::current_path();
        fs::current_path(folder);
        // The hook answers launchAnswer, so a test can make a start fail without any real program.
        env().launch = ([this](const std::string& p, const std::vector<std::string>& a) {
            launches.push_back({p, a});
            return launchAnswer;
        });
        // Only the name held in viewerName resolves, to a path under /usr/bin. Any other name
        // answers "", meaning not found.
        env().findProgram = ([this](const std::string& name) { return name == viewerName ? "/usr/bin/" + name : ""; });
    }
    // The hooks are cleared so that tests after this suite use the default behaviour.
    void TearDown() override {
        env().launch = {};
        env().findProgram = {};
        fs::current_path(previous);
        fs::remove_all(folder);
    }

    fs::path folder, previous;
    std::vector<Launch> launches;
    bool launchAnswer = true;
    std::string viewerName;
};

}  // namespace

// Each help object is made once and handed out again on every later call. The two functions give
// distinct objects, each with its own help file and start page.
TEST_F(HelpTest, EachHelpFileHasOneObjectMadeOnTheFirstRequest) {
    HelpObject& a = IHELPOBJ();
    EXPECT_EQ(&a, &IHELPOBJ());
    EXPECT_EQ(a.helpFile(), "korvan42.chm");
    EXPECT_EQ(a.startPage(), "didavero.html");
    HelpObject& b = HELPOBJECT();
    EXPECT_EQ(&b, &HELPOBJECT());
    EXPECT_NE(&a, &b);
    EXPECT_EQ(b.helpFile(), "zavo32.chm");
    EXPECT_EQ(b.startPage(), "main.html");
}

// With the viewer found, it is started with -showPage, the reference (or the start page when the
// reference is empty) and the file. Without the viewer, the desktop opener gets only the file, and
// the anchor is dropped.
TEST_F(HelpTest, PagesOpenWithTheViewerAtTheirAnchorOrThroughTheDesktop) {
    std::ofstream(folder / "KORVAN42.CHM") << "x";  // found whatever its letter case
    const std::string file = (folder / "KORVAN42.CHM").string();
    struct Case {
        std::string viewer;
        std::string reference;
        Launch expected;
    } cases[] = {
        {"kchmviewer", "invent1.html#param", {"/usr/bin/kchmviewer", {"-showPage", "invent1.html#param", file}}},
        {"kchmviewer", "", {"/usr/bin/kchmviewer", {"-showPage", "didavero.html", file}}},
        {"", "invent1.html#neu", {"xdg-open", {file}}},
    };
    for (const Case& c : cases) {
        launches.clear();
        viewerName = c.viewer;
        EXPECT_TRUE(IHELPOBJ().showHelpPage(c.reference));
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].program, c.expected.program);
        EXPECT_EQ(launches[0].args, c.expected.args);
    }
    // The hook now reports a failed start, and showHelpPage passes that on as false.
    launchAnswer = false;
    EXPECT_FALSE(IHELPOBJ().showHelpPage()) << "a viewer that does not start is reported";
}

// No .chm exists in the folder, so nothing starts even though the viewer is found.
TEST_F(HelpTest, AMissingHelpFileStartsNothingAndTheMessageSaysSo) {
    viewerName = "kchmviewer";
    EXPECT_FALSE(HELPOBJECT().showHelpPage("parameter.html#macro"));
    EXPECT_TRUE(launches.empty());

    ui::TestDriver driver;
    // The answer is given in advance, so HERROR's message box returns instead of waiting for a
    // click.
    driver.answerMessageBox(1);
    HERROR();
    ASSERT_EQ(driver.messages().size(), 1u);
    EXPECT_EQ(driver.messages()[0].text, "HTML-Hilfe ist nicht installiert          ");
    EXPECT_EQ(driver.messages()[0].title, "Fehler");
}

// Without a help link the start page is shown. Once the label is linked, its reference is shown.
// args[1] is the page that follows -showPage.
TEST_F(HelpTest, TheHelpKeyShowsTheDialogsLinkedTopic) {
    std::ofstream(folder / "korvan42.chm") << "x";
    viewerName = "kchmviewer";
    ui::Dialog dlg(nullptr, nullptr, {10, 10}, {200, 200});
    EXPECT_TRUE(showDialogHelp(&dlg)) << "without a link: the start page";
    std::unique_ptr<ui::HelpLabel> label = makeHelpLabel(IHELPOBJ(), "invent1.html#param");
    dlg.setHelpLink(label.get());
    EXPECT_TRUE(showDialogHelp(&dlg));
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].args[1], "didavero.html");
    EXPECT_EQ(launches[1].args[1], "invent1.html#param");
    // The link is cleared before the dialog is destroyed, so the dialog no longer refers to the
    // label, which the unique_ptr frees at the end of the test.
    dlg.setHelpLink(nullptr);
    dlg.destroy();
}
