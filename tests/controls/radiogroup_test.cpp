// The radio-button group: its layout follows the captions and the font, and the marked button's
// number goes to the bound value only through SETDATA / GETDATA and the selection.

#include <QFontMetrics>
#include <QWidget>
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "controls/radiogroup.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"

using namespace korvan;
using namespace korvan::controls;

namespace {

// A bound value plus a count of how often the link wrote it, so tests can tell a read from a
// write.
struct Bound {
    Value value;
    int writes = 0;
};

// Both lambdas hold the shared_ptr, so the link keeps the Bound alive for as long as the group
// holds the link.
ui::DataLink linkTo(std::shared_ptr<Bound> b) {
    return {[b] { return b->value; },
            [b](const Value& v) {
                b->value = v;
                ++b->writes;
            }};
}

// Runs the queued events (the buttons' selections) through their targets.
void drain() {
    while (ui::nextAppEvent()) ui::handleEvent(ui::appEvent());
}

}  // namespace

// With autoSize the group takes the widest caption plus 36 across. Down, it takes one fontHeight
// row per button, one more for the caption line, plus 4. Without autoSize it keeps 200 by 300.
// Buttons sit 4 in from the left, are 8 narrower than the group, and are numbered from the top.
TEST(RadioGroup, LayoutFollowsTheWidestCaptionAndTheFontHeight) {
    struct Case {
        std::vector<Bytes> captions;
        bool autoSize;
    } cases[] = {
        {{"800 x 600 Pixel", "1024 x 768 Pixel", "1152 x 864 Pixel "}, true},
        {{"Eins"}, true},
        {{"a", "bb"}, true},
        {{"kurz", "kurz                    "}, true},  // trailing blanks count
        {{"A", "B", "C", "D"}, false},
    };
    for (const Case& c : cases) {
        ui::Dialog dlg(nullptr, nullptr, {50, 50}, {600, 400});
        dlg.drawingArea()->setFontName("9.Arial");
        auto* g = new XBPRADIOGROUP(dlg.drawingArea(), {20, 10}, {200, 300});
        g->captions = c.captions;
        g->autoSize = c.autoSize;
        g->CREATE();

        const QFontMetrics fm(g->widget()->font());
        // The expected row height is the widget font's line height plus 4, and the widths are
        // measured with the same Latin-1 reading of the captions.
        const int fh = fm.height() + 4;
        int t = 0;
        for (const Bytes& cap : c.captions) t = std::max(t, fm.horizontalAdvance(QString::fromLatin1(cap.c_str())));
        const int n = int(c.captions.size());
        SCOPED_TRACE(c.captions.back());
        EXPECT_EQ(g->fontHeight(), fh);
        const ui::Size expected = c.autoSize ? ui::Size{t + 36, (n + 1) * fh + 4} : ui::Size{200, 300};
        EXPECT_EQ(g->size(), expected);
        EXPECT_EQ(g->groupSize(), expected);
        ASSERT_EQ(int(g->radioButtons().size()), n);
        for (int i = 1; i <= n; ++i) {
            const ui::RadioButton* b = g->radioButtons()[std::size_t(i - 1)];
            // From the top down below the caption line: y = height - (i + 1) * fh - 2.
            EXPECT_EQ(b->pos(), (ui::Point{4, expected.height - (i + 1) * fh - 2})) << "button " << i;
            EXPECT_EQ(b->size(), (ui::Size{expected.width - 8, fh}));
            EXPECT_EQ(b->caption(), c.captions[std::size_t(i - 1)]);
        }
        if (c.autoSize) {
            // For three captions the height is 4 * fh + 4. So button 1 stands at 4fh + 4 - 2fh - 2
            // = 2fh + 2, and button 3 at 2.
            EXPECT_EQ(g->radioButtons().front()->pos().y, (n - 1) * fh + 2) << "the top button";
            EXPECT_EQ(g->radioButtons().back()->pos().y, 2) << "the bottom button";
        }
        dlg.destroy();
    }
}

// SETDATA() reads the link (2) and marks the second button. SETDATA with 0 or 4, outside 1..3,
// returns the value and puts it in the edit buffer but leaves the marks. GETDATA writes the marked
// button's number through the link. Before anything was marked it returns 0 and writes nothing, so
// the only write is the final 2.
TEST(RadioGroup, SetDataAndGetDataGoThroughTheLink) {
    ui::TestDriver driver;
    ui::Dialog dlg(nullptr, nullptr, {50, 50}, {400, 300});
    auto bound = std::make_shared<Bound>(Bound{Value(2), 0});
    auto* g = new XBPRADIOGROUP(dlg.drawingArea(), {10, 10}, {60, 300});
    g->captions = {"eins", "zwei", "drei"};
    g->dataLink = linkTo(bound);
    g->CREATE();
    auto marked = [g] {
        std::vector<bool> m;
        for (auto* b : g->radioButtons()) m.push_back(b->isChecked());
        return m;
    };

    EXPECT_EQ(g->GETDATA(), 0) << "nothing marked yet";
    EXPECT_EQ(bound->writes, 0) << "no marking writes nothing";
    EXPECT_EQ(g->SETDATA(), 2);
    EXPECT_EQ(marked(), (std::vector<bool>{false, true, false}));
    for (int outside : {0, 4}) {
        EXPECT_EQ(g->SETDATA(Value(outside)), outside);
        EXPECT_EQ(g->EDITBUFFER(), outside);
        EXPECT_EQ(marked(), (std::vector<bool>{false, true, false})) << "marks stay for " << outside;
    }
    EXPECT_EQ(g->GETDATA(), 2);
    EXPECT_EQ(bound->value.num(), 2);
    EXPECT_EQ(bound->writes, 1);
    dlg.destroy();
}

// Space on the focused third button marks it. Once the queued selection is drained, the callback
// runs with (true, 3), and its GETDATA writes 3 at once.
TEST(RadioGroup, ASelectionRunsTheCallbackThatWritesTheValueAtOnce) {
    ui::TestDriver driver;
    ui::Dialog dlg(nullptr, nullptr, {50, 50}, {400, 300});
    dlg.show();
    auto bound = std::make_shared<Bound>(Bound{Value(1), 0});
    auto* g = new XBPRADIOGROUP(dlg.drawingArea(), {10, 10}, {60, 300});
    g->captions = {"eins", "zwei", "drei"};
    g->dataLink = linkTo(bound);
    std::vector<std::pair<bool, int>> calls;
    g->selected = [&calls](bool state, int number, XBPRADIOGROUP& group) {
        calls.emplace_back(state, number);
        group.GETDATA();
    };
    g->CREATE();
    g->SETDATA();

    g->radioButtons()[2]->setFocus();
    driver.key(ui::key::Space);  // marks the focused button
    drain();
    EXPECT_EQ(calls, (std::vector<std::pair<bool, int>>{{true, 3}}));
    EXPECT_EQ(bound->value.num(), 3);
    EXPECT_EQ(g->current(), 3);

    // SELECTED with a false state passes 0 as the number. current still stays 3, because the
    // callback's GETDATA reads the third button, which is still marked.
    g->SELECTED(false, g->radioButtons()[0]);
    EXPECT_EQ(calls.back(), (std::pair<bool, int>{false, 0})) << "an empty state passes 0";
    EXPECT_EQ(g->current(), 3) << "the user's GETDATA took the marked button again";
    dlg.destroy();
}

// Focusing the group with nothing marked hands the focus to the first button without marking it.
// Enter and Down are not taken by the buttons, so they reach the group's onKeyboard in order.
TEST(RadioGroup, KeysTheButtonsDoNotUseReachTheGroupsCallbackAndFocusGoesToAButton) {
    ui::TestDriver driver;
    ui::Dialog dlg(nullptr, nullptr, {50, 50}, {400, 300});
    dlg.show();
    auto bound = std::make_shared<Bound>(Bound{Value(0), 0});
    auto* g = new XBPRADIOGROUP(dlg.drawingArea(), {10, 10}, {60, 300});
    g->captions = {"eins", "zwei"};
    g->dataLink = linkTo(bound);
    std::vector<int> keys;
    g->onKeyboard = [&keys](int key) { keys.push_back(key); };
    g->CREATE();
    g->SETDATA();

    g->setFocus();
    EXPECT_EQ(g->current(), 1) << "no button marked: the first one takes the focus";
    EXPECT_FALSE(g->radioButtons()[0]->isChecked()) << "without being marked";
    EXPECT_EQ(ui::Window::focusWindow(), g->radioButtons()[0]);
    driver.keys({ui::key::Enter, ui::key::Down});
    drain();
    EXPECT_EQ(keys, (std::vector<int>{ui::key::Enter, ui::key::Down}));
    dlg.destroy();
}
