// Positions count from the bottom-left corner of the parent's drawing area; a dialog's size is its
// outer size with a 4-pixel frame and a 22-pixel title bar.
#include <QComboBox>
#include <QMenuBar>

#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"
#include "support.h"

using namespace korvan::ui;

TEST(Geometry, ControlsSitAtTheirBottomLeftPositions) {
    struct Case {
        Size dialog;
        Point pos;
        Size size;
        QRect expected;  // in the drawing area, Qt's top-left coordinates
    };
    const Case cases[] = {
        {{320, 110}, {10, 50}, {100, 20}, QRect(10, 10, 100, 20)},  // area 312 x 80
        {{320, 110}, {0, 0}, {312, 80}, QRect(0, 0, 312, 80)},     {{320, 110}, {0, 0}, {50, 10}, QRect(0, 70, 50, 10)},
        {{360, 220}, {2, 2}, {346, 188}, QRect(2, 0, 346, 188)},  // area 352 x 190
        {{640, 500}, {6, 444}, {614, 17}, QRect(6, 9, 614, 17)},  // area 632 x 470
    };
    for (const auto& c : cases) {
        Dialog dlg(nullptr, nullptr, {100, 100}, c.dialog);
        auto* s = new Static(dlg.drawingArea(), c.pos, c.size);
        EXPECT_EQ(dlg.drawingAreaSize(), (Size{c.dialog.width - 8, c.dialog.height - 30}));
        EXPECT_EQ(s->widget()->geometry(), c.expected) << c.dialog.width << "x" << c.dialog.height;
        EXPECT_EQ(s->pos(), c.pos);
        EXPECT_EQ(s->size(), c.size);
    }
}

TEST(Geometry, ChildrenOfPanelsAndTheFrameAndAfterResizing) {
    Dialog dlg(nullptr, nullptr, {100, 100}, {320, 110});
    auto* panel = new Static(dlg.drawingArea(), {2, 2}, {300, 70}, statictype::RecessedBox);
    auto* inner = new Static(panel, {1, 1}, {50, 18});
    EXPECT_EQ(inner->widget()->geometry(), QRect(1, 51, 50, 18));
    auto* label = new Static(dlg.drawingArea(), {10, 50}, {100, 20});
    // A window placed on the frame itself counts from the frame's corner.
    auto* onFrame = new Static(&dlg, {4, 4}, {20, 10});
    EXPECT_EQ(onFrame->widget()->geometry(), QRect(0, 70, 20, 10));

    // A taller dialog keeps its controls at the same distance from the bottom.
    dlg.setSize({320, 150});
    korvan::ui::testing::settle();
    EXPECT_EQ(dlg.drawingAreaSize(), (Size{312, 120}));
    EXPECT_EQ(label->widget()->geometry(), QRect(10, 50, 100, 20));
    EXPECT_EQ(panel->widget()->geometry(), QRect(2, 48, 300, 70));
    EXPECT_EQ(inner->widget()->geometry(), QRect(1, 51, 50, 18));

    // Moving a control converts again.
    label->setPos({20, 0});
    EXPECT_EQ(label->widget()->geometry(), QRect(20, 100, 100, 20));
}

TEST(Geometry, DialogsOnTheDesktopAndTheMenuBarsShare) {
    const Size desk = desktopSize();
    Dialog dlg(nullptr, nullptr, {100, 40}, {320, 110});
    // The window stands by its frame; its client part is smaller by the 4-pixel frame on each side
    // and the 22-pixel title bar.
    EXPECT_EQ(dlg.widget()->pos(), QPoint(100, desk.height - 40 - 110));
    EXPECT_EQ(dlg.widget()->size(), QSize(312, 80));

    auto* s = new Static(dlg.drawingArea(), {10, 50}, {100, 20});
    Menu* m = dlg.menuBar()->addMenu("~Datei");
    m->addItem("~Ende", [] {});
    korvan::ui::testing::settle();
    const int mh = dlg.menuBar()->widget()->height();
    ASSERT_GT(mh, 0);
    EXPECT_EQ(dlg.drawingAreaSize(), (Size{312, 80 - mh}));
    EXPECT_EQ(s->widget()->geometry(), QRect(10, 80 - mh - 50 - 20, 100, 20));
}

// A window on the desktop stands by its frame: the frame's top-left corner is the outer rectangle's,
// whatever the window manager draws around the client part. Adding the frame and the title bar to
// the position put every window 4 pixels too far right and 26 too low, the bottom of a window as
// high as the desktop below its edge.
TEST(Geometry, WindowsOnTheDesktopStandByTheirFrame) {
    const Size desk = desktopSize();
    struct Case {
        const char* what;
        Point pos;
        Size size;
    };
    const Case cases[] = {
        {"as large as the desktop", {0, 0}, desk},
        {"centred", {(desk.width - 800) / 2, (desk.height - 600) / 2}, {800, 600}},
        {"in the top-right corner", {desk.width - 286, desk.height - 316}, {286, 316}},
        {"larger than the desktop", {-64, -48}, {desk.width + 128, desk.height + 96}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dialog dlg(nullptr, nullptr, c.pos, c.size);
        const QPoint frame(c.pos.x, desk.height - c.pos.y - c.size.height);
        EXPECT_EQ(dlg.widget()->pos(), frame) << "before it is shown";
        dlg.show();
        korvan::ui::testing::settle();
        EXPECT_EQ(dlg.widget()->frameGeometry().topLeft(), frame);
        EXPECT_EQ(dlg.widget()->size(), QSize(c.size.width - 8, c.size.height - 30));
    }
    // Moved while it is shown.
    Dialog dlg(nullptr, nullptr, {100, 40}, {320, 110});
    dlg.show();
    korvan::ui::testing::settle();
    dlg.setPos({150, 20});
    korvan::ui::testing::settle();
    EXPECT_EQ(dlg.widget()->frameGeometry().topLeft(), QPoint(150, desk.height - 20 - 110));
}

TEST(Geometry, ADropDownListsSizeIncludesItsOpenedList) {
    Dialog dlg(nullptr, nullptr, {100, 100}, {320, 210});
    auto* c = new ComboBox(dlg.drawingArea(), {10, 10}, {150, 120});
    c->addItem("eins");
    const QRect g = c->widget()->geometry();
    EXPECT_EQ(g.x(), 10);
    EXPECT_EQ(g.y(), 180 - 10 - 120);  // the top of the whole rectangle
    EXPECT_LT(g.height(), 40);         // closed, the box keeps its own height
    EXPECT_EQ(g.width(), 150);
}
