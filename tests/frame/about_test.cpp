// The program information dialog and the contact actions: the build stamp from the program file's
// trailer, the tree's lines, the dialog's ways out and the mail link, which carries the firm name
// percent-encoded as one argument. Programs are not started: a hook records them.

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controls/help.h"
#include "env/environment.h"
#include "frame/about.h"
#include "platform/core/codepage.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"
#include "support/application.h"

using namespace korvan;
using namespace korvan::frame;
namespace fs = std::filesystem;

namespace {

// One recorded call of the launch hook, with its program and its arguments, kept in call order in
// launches.
struct Launch {
    std::string program;
    std::vector<std::string> args;
};

// Each test gets its own temporary folder, named after the test and removed before and after it.
// env().launch records every call and reports success. TearDown clears the hook and the
// programFile provider so that no later test inherits them.
class AboutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { korvan::testing::ensureApplication("test_frame"); }
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("korvan-about-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        env().launch = ([this](const std::string& p, const std::vector<std::string>& a) {
            launches.push_back({p, a});
            return true;
        });
    }
    void TearDown() override {
        env().launch = {};
        env().programFile = {};
        fs::remove_all(folder);
    }
    // Writes content byte for byte into the folder, replacing any file of that name, and returns
    // its path.
    fs::path file(const std::string& name, const std::string& content) const {
        std::ofstream(folder / name, std::ios::binary) << content;
        return folder / name;
    }
    // Finds the program information dialog among the visible dialogs by its exact title, leading
    // blanks included; nullptr means it is not open.
    static ui::Dialog* aboutDialog() {
        for (ui::Dialog* d : ui::Dialog::visibleDialogs())
            if (d->title() == "  zavosoft  Programm Info") return d;
        return nullptr;
    }
    // Depth-first search of the window and its children for the first TreeView.
    static ui::TreeView* treeIn(ui::Window& w) {
        if (auto* t = dynamic_cast<ui::TreeView*>(&w)) return t;
        for (const auto& c : w.children())
            if (ui::TreeView* t = treeIn(*c)) return t;
        return nullptr;
    }

    fs::path folder;
    std::vector<Launch> launches;
};

// Without a program for the link (xdg-open fails or finds nothing) the user is told instead of
// nothing happening.
TEST_F(AboutTest, ALinkNoProgramOpensIsSaidInAMessage) {
    // Every launch fails here, so each action must end in exactly one message. Its text is
    // converted from the codepage to UTF-8 before the search.
    env().launch = ([](const std::string&, const std::vector<std::string>&) { return false; });
    struct Case {
        const char* name;
        std::function<void()> item;
        const char* text;  // UTF-8, part of the message
    } cases[] = {{"mail", [] { MAIL(); }, "kein E-Mail-Programm"}, {"page", [] { QLM2DE(); }, "kein Browser"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::TestDriver driver;
        driver.answerMessageBox(ui::mb::IdOk);
        c.item();
        ASSERT_EQ(driver.messages().size(), 1u);
        EXPECT_NE(narrowUtf8(cp850ToUtf8(driver.messages()[0].text)).find(c.text), std::string::npos);
    }
}

}  // namespace

// GETVERS takes the last 20 bytes of the file, or the file from its start when it is shorter, and
// returns six bytes from offset 4, cut at the first zero byte. In the first case the 22-byte
// trailer's last 20 bytes begin with two # signs, so offset 4 starts at 14.188. A missing or empty
// file gives an empty stamp.
TEST_F(AboutTest, BuildStampIsTheMiddleOfTheTrailer) {
    const std::string body(300, 'x');
    struct Case {
        std::string content;
        Bytes stamp;
    } cases[] = {
        {body + "####2014.18807.07.2014", "14.188"},
        {body + "####2026.34612.12.2026", "26.346"},
        {body + "abcdefghijklmnopqrst", "efghij"},                // no trailer: whatever stands there
        {body + std::string("abcdef\0hijklmnopqrst", 20), "ef"},  // a zero byte ends the text
        {body + std::string("abc\0efghijklmnopqrst", 20), ""},
        {"####2014.1", "2014.1"},  // shorter than 20 bytes: the whole file
        {"", ""},
    };
    int i = 0;
    for (const Case& c : cases) EXPECT_EQ(GETVERS(file("prog" + std::to_string(i++), c.content)), c.stamp) << i;
    EXPECT_EQ(GETVERS(folder / "missing"), "");
}

// CENTERPOS returns half of reference minus size, cut towards zero: (1024-350)/2 = 337,
// (768-350)/2 = 209, and (1024-1075)/2 = -25.5 becomes -25. CHANGEPOS adds its offset to the
// current position: 337+150 = 487 and 209+200 = 409.
TEST_F(AboutTest, CentringCutsTowardsZeroAndMovingAddsTheOffset) {
    struct Case {
        ui::Size size, ref;
        ui::Point pos;
    } cases[] = {{{350, 350}, {1024, 768}, {337, 209}},
                 {{1075, 819}, {1024, 768}, {-25, -25}},
                 {{350, 350}, {350, 350}, {0, 0}}};
    for (const Case& c : cases) EXPECT_EQ(CENTERPOS(c.size, c.ref), c.pos);
    ui::Dialog dlg(nullptr, nullptr, {337, 209}, {350, 350});
    CHANGEPOS(dlg, {150, 200});
    EXPECT_EQ(dlg.pos(), (ui::Point{487, 409}));
    dlg.destroy();
}

// RAM is shown in MB as kB/1024 (8388608 gives 8192); 16318124 would need five digits and turns
// into four asterisks. Program memory uses thousands separators, and 10000000 no longer fits its
// nine places. The runtime text is trimmed and cut to its last twelve characters. The version
// loses its trailing blanks, and the stock path is trimmed at both ends.
TEST_F(AboutTest, TreeLinesShowTheFactsInTheirFormats) {
    memvars().set("_AppName", Value("Korvan42"));
    memvars().set("_VNAME", Value(""));
    memvars().set("_version", Value("5.46  "));
    memvars().set("_cBuild", Value("14.188"));
    memvars().set("_INVQUELL", Value("  /srv/Lager   "));
    struct Case {
        double memoryKb, programKb;
        Bytes runtime;
        Bytes ramLine, programRamLine, runtimeLine;
    } cases[] = {
        {8388608, 123456, "Qt 6.4.2", "8192 MB RAM", "Ram      =     123,456 Kb belegt",
         cp(u8"DLL´s    =     ") + "Qt 6.4.2"},
        {16318124, 9999999, "runtime library 6.4.2", "**** MB RAM", "Ram      =     9,999,999 Kb belegt",
         cp(u8"DLL´s    =     ") + "ibrary 6.4.2"},
        {1048576, 10000000, " 1.0 ", "1024 MB RAM", "Ram      =     ********* Kb belegt",
         cp(u8"DLL´s    =     ") + "1.0"},
    };
    for (const Case& c : cases) {
        SystemFacts f{"Debian GNU/Linux 12 (bookworm)", c.memoryKb, c.programKb, c.runtime, "/home/laden/korvan"};
        const auto tree = aboutTree(f);
        ASSERT_EQ(tree.size(), 3u);
        EXPECT_EQ(tree[0].first, "Computer");
        EXPECT_EQ(tree[0].second, (std::vector<Bytes>{"Debian GNU/Linux 12 (bookworm)", c.ramLine}));
        EXPECT_EQ(tree[1].first, "Programm:   Korvan42");
        EXPECT_EQ(tree[1].second,
                  (std::vector<Bytes>{"Version =    5.46", "Build     =     14.188", c.runtimeLine, c.programRamLine}));
        EXPECT_EQ(tree[2].first, "Verzeichnisse");
        EXPECT_EQ(tree[2].second,
                  (std::vector<Bytes>{"Programm  =     /home/laden/korvan", "Lager Daten =   /srv/Lager"}));
    }
}

// IABOUTBOX returns only when the dialog closes. The whenIdle steps run inside it in order: first
// read the program group and click Mail, then check the dialog is still open and press Enter.
// Afterwards no step may be left, the stamp from the trailer must stand in the tree and in
// _cBuild, and one launch must carry the mail link.
TEST_F(AboutTest, TheDialogShowsTheBuildStampAndMailLeavesItOpen) {
    env().programFile = [this] { return file("korvan42", std::string(100, 'b') + "####2014.18807.07.2014"); };
    memvars().set("_INVNAME", Value("Laden"));
    ui::TestDriver driver;
    std::vector<Bytes> programLines;
    driver.whenIdle([&] {
        ui::Dialog* dlg = aboutDialog();
        ASSERT_NE(dlg, nullptr);
        ui::TreeView* tree = treeIn(*dlg);
        ASSERT_NE(tree, nullptr);
        ui::TreeItem* program = tree->rootItem()->children().at(1);
        EXPECT_TRUE(program->isExpanded());
        for (ui::TreeItem* line : program->children()) programLines.push_back(line->caption());
        driver.click(*dynamic_cast<ui::PushButton*>(ui::TestDriver::findByCaption(*dlg, "Mail")));
    });
    driver.whenIdle([&] {
        EXPECT_NE(aboutDialog(), nullptr) << "Mail leaves the dialog open";
        driver.key(ui::key::Enter);  // the Ok button has the focus
    });
    IABOUTBOX(nullptr);
    EXPECT_EQ(driver.idleStepsLeft(), 0);
    EXPECT_EQ(aboutDialog(), nullptr);
    ASSERT_GE(programLines.size(), 2u);
    EXPECT_EQ(programLines[1], "Build     =     14.188");
    EXPECT_EQ(memvars().text("_cBuild"), "14.188");
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].program, "xdg-open");
    EXPECT_EQ(launches[0].args, std::vector<std::string>{mailLink("Laden")});
}

// Each way out (the Ok button, closing the window, Esc) must end the dialog. The four-byte file
// has nothing at offset 4, so the stamp stored in _cBuild is empty.
TEST_F(AboutTest, TheDialogEndsByItsOkButtonAndItsCloseButton) {
    env().programFile = [this] { return file("korvan42", "kurz"); };
    for (int way = 0; way < 3; ++way) {
        ui::TestDriver driver;
        driver.whenIdle([&] {
            ui::Dialog* dlg = aboutDialog();
            ASSERT_NE(dlg, nullptr);
            if (way == 0) driver.click(*dynamic_cast<ui::PushButton*>(ui::TestDriver::findByCaption(*dlg, "Ok")));
            if (way == 1) driver.close(*dlg);
            if (way == 2) driver.key(ui::key::Esc);
        });
        IABOUTBOX(nullptr);
        EXPECT_EQ(aboutDialog(), nullptr) << way;
        EXPECT_EQ(memvars().text("_cBuild"), "") << "a file without a stamp gives an empty one";
    }
}

// Trailing blanks of the name are dropped, and characters a shell or a link would treat specially
// are percent-encoded. An empty name leaves the subject ending after its fixed words. MAIL reads
// the name from _INVNAME and hands the link to xdg-open as a single argument.
TEST_F(AboutTest, TheMailLinkCarriesTheFirmNameEncodedAsOneArgument) {
    struct Case {
        const char8_t* firm;  // UTF-8
        std::string subject;
    } cases[] = {
        {u8"Müller & Söhne | Filiale 2   ", "M%C3%BCller%20%26%20S%C3%B6hne%20%7C%20Filiale%202"},
        {u8"A;B\"C'$(rm -rf)", "A%3BB%22C%27%24%28rm%20-rf%29"},
        {u8"", ""},
    };
    for (const Case& c : cases) {
        const std::string expected = "mailto:support@zavosoft.de?subject=Anfrage%20Korvan42%20von%20" + c.subject;
        EXPECT_EQ(mailLink(cp(c.firm)), expected);
        launches.clear();
        memvars().set("_INVNAME", Value(cp(c.firm)));
        MAIL();
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].program, "xdg-open");
        EXPECT_EQ(launches[0].args, std::vector<std::string>{expected});
    }
}

// QLM2DE opens QLM_DE.HTML from the current directory and passes its absolute path to xdg-open.
// The old directory is restored before the checks, so a failing check cannot leave later tests in
// the temporary folder.
TEST_F(AboutTest, TheLocalPageOpensThroughTheDesktop) {
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    file("QLM_DE.HTML", "<html></html>");
    QLM2DE();
    fs::current_path(previous);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].program, "xdg-open");
    EXPECT_EQ(launches[0].args, std::vector<std::string>{(folder / "QLM_DE.HTML").string()});
}
