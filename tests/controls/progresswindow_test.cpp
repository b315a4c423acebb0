// The progress window of the long file operations: where it stands by the main window, the three
// lines in their places, the caption it declares for everything run while it is open, and hooks
// that do nothing once it is closed.

#include <gtest/gtest.h>

#include "controls/mainplace.h"
#include "controls/progresswindow.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

using namespace korvan;
using namespace korvan::controls;

namespace {

// mainWindowFrame reads the position and size recorded in asyspos and asysize, and a missing array
// or element counts as 0. Across, overMainWindow centres the window: 10 + (1024 - 320) / 2 = 362.
TEST(ProgressWindow, MainWindowFrameIsWhatWasRecordedAtStartAndZeroWithout) {
    asyspos = Value::array({Value(10), Value(20)});
    asysize = Value::array({Value(1024), Value(768)});
    const MainWindowFrame recorded = mainWindowFrame();
    EXPECT_EQ(recorded.x, 10);
    EXPECT_EQ(recorded.y, 20);
    EXPECT_EQ(recorded.width, 1024);
    EXPECT_EQ(recorded.height, 768);
    // A 320 x 110 window: centred across, its middle 80 pixels under the main window's middle.
    EXPECT_EQ(overMainWindow({320, 110}, 80).x, 10 + 352);
    EXPECT_EQ(overMainWindow({320, 110}, 80).y, 439 + 80);
    asyspos = Value();
    asysize = Value::array({Value(800)});
    const MainWindowFrame partial = mainWindowFrame();
    EXPECT_EQ(partial.x, 0);
    EXPECT_EQ(partial.width, 800);
    EXPECT_EQ(partial.height, 0);
    // Both globals are left empty, so later tests start without a recorded frame.
    asysize = Value();
}

TEST(ProgressWindow, LinesStandWhereTheLayoutSaysAndTheCaptionIsDeclaredWhileOpen) {
    ui::Static outer(nullptr, {0, 0}, {100, 20});
    // outer is declared before any window opens, so once each window closes it must be the current
    // caption again.
    ProgressCaption outerScope(&outer);
    struct Case {
        const char* name;
        ProgressLayout layout;
        ui::Static* captionWhileOpen;  // nullptr: the window's own caption
    };
    // The three layouts cover the defaults, a modeless window that keeps the caller's caption, and
    // narrow margins with own fonts and every at 10. In all three the bar is expected at y 10, the
    // caption at 30, the step line at 50, and the dialog font is 9.Arial.
    for (const Case& c : std::vector<Case>{{"declares its caption", {.size = {320, 100}, .title = "Index"}, nullptr},
                                           {"leaves the caption to the caller",
                                            {.size = {320, 110},
                                            .title = "Open",
                                            .modal = ui::modal::Modeless,
                                            .takesFocus = false,
                                            .declaresCaption = false},
                                            &outer},
                                           {"narrow margins and own fonts",
                                            {.size = {320, 105},
                                            .title = "Update",
                                            .left = 5,
                                            .width = 300,
                                            .lineHeight = 18,
                                            .stepFont = "8.Arial",
                                            .captionFont = "9.Arial",
                                            .every = 10},
                                            nullptr}}) {
        SCOPED_TRACE(c.name);
        ProgressWindow w;
        w.open(c.layout);
        ASSERT_TRUE(w.isOpen());
        EXPECT_EQ(w.dialog()->title(), c.layout.title);
        EXPECT_EQ(w.dialog()->fontName(), "9.Arial");
        EXPECT_EQ(w.stepLine()->pos().x, c.layout.left);
        EXPECT_EQ(w.stepLine()->pos().y, 50);
        EXPECT_EQ(w.caption()->pos().y, 30);
        EXPECT_EQ(w.bar()->pos().y, 10);
        EXPECT_EQ(w.stepLine()->size().width, c.layout.width);
        EXPECT_EQ(w.caption()->size().height, c.layout.lineHeight);
        EXPECT_EQ(w.bar()->every, c.layout.every);
        if (!c.layout.stepFont.empty()) {
            EXPECT_EQ(w.stepLine()->fontName(), c.layout.stepFont);
        }
        // While the window is open, its own caption is current unless declaresCaption is false, in
        // which case outer stays current.
        EXPECT_EQ(ProgressCaption::current(), c.captionWhileOpen ? c.captionWhileOpen : w.caption());

        w.step("Schritt 1");
        EXPECT_EQ(w.stepLine()->caption(), "Schritt 1");
        w.restart(5000);
        EXPECT_EQ(w.bar()->maximum(), 5000);
        w.advance(1250);
        EXPECT_EQ(w.bar()->position(), 1250);

        // After close, step, advance and a second close must all do nothing.
        w.close();
        EXPECT_FALSE(w.isOpen());
        EXPECT_EQ(ProgressCaption::current(), &outer) << "the outer caption is current again";
        // Hooks arriving after the end and a second close do nothing.
        w.step("danach");
        w.advance(2);
        w.close();
    }
}

}  // namespace
