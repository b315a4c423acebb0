// A list box's marked item: the item the user chose, not the current item a list takes by itself
// when it receives the focus.

#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"
#include "support.h"

namespace korvan::ui::testing {
namespace {

TEST(ListBoxMarked, FocusMakesNoMarkAKeyOrTheProgramDoes) {
    TestDriver driver;
    Dialog dlg(nullptr, nullptr, {100, 100}, {300, 200});
    auto* list = new ListBox(dlg.drawingArea(), {10, 10}, {150, 120});
    for (const char* s : {"eins", "zwei", "drei"}) list->addItem(s);
    dlg.show();
    list->setFocus();
    settle();
    EXPECT_EQ(list->marked(), 0);
    driver.keys({key::Down, key::Down});
    while (pendingEvents() > 0) handleEvent(appEvent());
    EXPECT_EQ(list->marked(), list->selected());
    EXPECT_GT(list->marked(), 0);
    list->setSelected(0);
    EXPECT_EQ(list->marked(), 0);
    list->setSelected(3);
    EXPECT_EQ(list->marked(), 3);
}

}  // namespace
}  // namespace korvan::ui::testing
