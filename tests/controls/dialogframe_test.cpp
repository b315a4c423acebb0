// The shared dialog frame: what openDialog sets by default and what each option changes, the
// centring in an owner's frame, and waitForKey's ending on a key or a close.

#include <QWidget>
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "controls/dialogframe.h"
#include "drain.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/style.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"

using namespace korvan;
using korvan::testsupport::drainEvents;
using namespace korvan::controls;

namespace {

// Reads the Qt window flags of the dialog's widget, which carry the frame's minimize, maximize and
// close buttons.
bool hasFlag(const ui::Dialog& dlg, Qt::WindowType flag) { return dlg.widget()->windowFlags().testFlag(flag); }

// Only position, size and title are given, so every other value checked here is what openDialog
// sets by default.
TEST(DialogFrame, DefaultsGiveTheCommonFrameShownAndModal) {
    ui::TestDriver driver;
    FramedDialog f = openDialog({.pos = {40, 30}, .size = {320, 200}, .title = " Frame:"});
    ASSERT_TRUE(f.dialog);
    const ui::Dialog& dlg = *f.dialog;
    EXPECT_EQ(dlg.title(), " Frame:");
    EXPECT_EQ(dlg.icon(), 110);
    EXPECT_TRUE(dlg.taskList());
    EXPECT_EQ(dlg.border(), 12);
    EXPECT_EQ(dlg.modalState(), ui::modal::AppModal);
    EXPECT_EQ(dlg.widget()->windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(hasFlag(dlg, Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(hasFlag(dlg, Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(hasFlag(dlg, Qt::WindowCloseButtonHint));
    EXPECT_EQ(dlg.pos().x, 40);
    EXPECT_EQ(dlg.pos().y, 30);
    EXPECT_EQ(dlg.size().width, 320);
    EXPECT_EQ(dlg.size().height, 200);
    EXPECT_EQ(f.area, dlg.drawingArea());
    EXPECT_EQ(f.area->fontName(), "9.Arial");
    const ui::Dialog plain;
    EXPECT_EQ(f.area->colorBG(), plain.drawingArea()->colorBG()) << "no colour asked for, none set";
    EXPECT_EQ(dlg.helpLink(), nullptr);
    EXPECT_FALSE(f.help);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(driver.dialogTitles(), std::vector<Bytes>{" Frame:"});
    // Turning the dialog modeless at the end leaves no application-modal window behind for the
    // tests that follow.
    f.dialog->setModalState(ui::modal::Modeless);
}

// Every option is set away from its default; sysMenu false takes away the close button, and show
// false keeps the dialog hidden, so the driver lists no title.
TEST(DialogFrame, EachOptionChangesOnlyItsOwnPart) {
    ui::TestDriver driver;
    FramedDialog f = openDialog({.title = "Other",
                                 .icon = 0,
                                 .taskList = false,
                                 .sysMenu = false,
                                 .border = 11,
                                 .modal = ui::modal::Modeless,
                                 .font = {},
                                 .background = ui::rgb(160, 255, 255),
                                 .helpTopic = "invent1.html#neu",
                                 .show = false});
    const ui::Dialog& dlg = *f.dialog;
    EXPECT_EQ(dlg.icon(), 0);
    EXPECT_FALSE(dlg.taskList());
    EXPECT_FALSE(hasFlag(dlg, Qt::WindowCloseButtonHint));
    EXPECT_FALSE(hasFlag(dlg, Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(dlg.border(), 11);
    EXPECT_EQ(dlg.modalState(), ui::modal::Modeless);
    EXPECT_EQ(dlg.widget()->windowModality(), Qt::NonModal);
    EXPECT_EQ(f.area->fontName(), "");
    EXPECT_EQ(f.area->colorBG(), ui::rgb(160, 255, 255));
    ASSERT_TRUE(f.help);
    // The dialog's help link is the object f.help owns.
    EXPECT_EQ(dlg.helpLink(), f.help.get());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(driver.dialogTitles().empty());
}

// Traced with the owner at (500, 400), 800 by 600: a 360 by 330 dialog gets x = 500 + (800 - 360)
// / 2 = 720 and y = 400 + (600 - 330) / 2 = 535; 801 by 603 gives -1 / 2 = 0 and -3 / 2 = -1.
TEST(DialogFrame, CentredOverTheOwnerWhereverItStands) {
    ui::Dialog owner(nullptr, nullptr, {500, 400}, {800, 600});
    struct Case {
        ui::Size size;
        int x, y;
    };
    // From the owner's place on the desktop; halves are cut toward zero, also when the dialog is
    // larger.
    for (const Case& c : {Case{{360, 330}, 500 + 220, 400 + 135}, Case{{321, 231}, 500 + 239, 400 + 184},
                          Case{{801, 603}, 500 + 0, 400 - 1}, Case{{900, 700}, 500 - 50, 400 - 50}}) {
        const ui::Point p = centredIn(&owner, c.size);
        EXPECT_EQ(p.x, c.x) << c.size.width;
        EXPECT_EQ(p.y, c.y) << c.size.height;
    }
    // Without an owner the answer is (0, 0), whatever the size.
    const ui::Point alone = centredIn(nullptr, {360, 330});
    EXPECT_EQ(alone.x, 0);
    EXPECT_EQ(alone.y, 0);
}

TEST(DialogFrame, WaitForKeyEndsOnlyOnOneOfItsKeys) {
    // Draining first keeps events left by other tests out of the queue; draining at the end leaves
    // none behind.
    drainEvents();
    for (int key : {int('a'), ui::key::Enter, ui::key::F2, ui::key::Esc})
        ui::postAppEvent(ui::event::Keyboard, Value(key));
    // 'a' and Enter are taken off the queue without ending the wait, and F2 ends it, so the Esc
    // queued behind is what the second wait finds first.
    EXPECT_EQ(waitForKey({ui::key::Esc, ui::key::F2}), ui::key::F2);
    EXPECT_EQ(waitForKey({ui::key::Esc}), ui::key::Esc);
    drainEvents();
}

TEST(DialogFrame, WaitForKeyPutsACloseBackForTheMainLoop) {
    drainEvents();
    ui::postAppEvent(ui::event::Keyboard, Value(int('x')));
    ui::postAppEvent(ui::event::Close);
    ui::postAppEvent(ui::event::Keyboard, Value(ui::key::Esc));
    // The close ends the wait with 0 and is queued again behind the Esc, which the two reads below
    // show in that order.
    EXPECT_EQ(waitForKey({ui::key::Esc}), 0);
    // The Esc behind it is still there, then the close that was put back.
    const ui::Event next = ui::appEvent(1);
    EXPECT_EQ(next.key(), ui::key::Esc);
    EXPECT_EQ(ui::appEvent(1).code, ui::event::Close);
}

}  // namespace
