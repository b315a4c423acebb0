// The field navigation of the article dialogs: IEDIT over aedits (new article, count entry) and
// EDIT over edits (article information). They differ only in their list and in the check-box
// field that is never coloured.
#include "controls/entryfield.h"
#include "controls/pricecheck.h"
#include "controls/xbpget.h"
#include "counting/counting.h"
#include "counting/countingapp.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"
#include "platform/ui/style.h"

namespace korvan {

namespace {

void navigate(std::vector<ui::Window*>& list, int checkSlot, int key, int n) {
    ++counting::navigationCalls;
    const int count = int(list.size());
    auto at = [&](int i) -> ui::Window* { return i >= 1 && i <= count ? list[std::size_t(i - 1)] : nullptr; };
    auto uncolour = [&](int i) {
        if (ui::Window* w = at(i); w && i != checkSlot) w->setColorBG(0);
    };
    auto moveTo = [&](int i) {
        if (i < 1) return;
        if (i > count) {
            nEditField = 0;
            return;
        }
        ui::Window* w = at(i);
        if (i != checkSlot) w->setColorBG(ui::color::SystemRows);
        if (auto* e = dynamic_cast<controls::XBPGET*>(w)) {
            e->HOME();
            controls::setInsertMode(false);
        }
        w->setFocus();
    };
    switch (key) {
    case ui::key::PgUp:
        uncolour(n);
        nEditField = 1;
        moveTo(1);
        break;
    case ui::key::PgDn:
        uncolour(n);
        nEditField = count;
        moveTo(count);
        break;
    case 1: moveTo(n); break;
    case ui::key::Enter:
    case ui::key::Down:
    case ui::key::Tab: {
        ui::Window* w = at(n);
        if (!w) break;
        if (auto* e = dynamic_cast<controls::XBPGET*>(w)) {
            // The count entry's sales price: a price too long for the stock file is dropped.
            const bool checked = n == 2 && count < 6;
            if (!checked || controls::MAXPREIS(nullptr, e->text())) e->GETDATA();
            e->SETDATA();
        } else if (auto* c = dynamic_cast<ui::CheckBox*>(w)) {
            c->getData();
            c->setData();
        }
        uncolour(n);
        if (key == ui::key::Enter && n == count) nEditField = 0;
        moveTo(n == count ? 1 : n + 1);
        break;
    }
    case ui::key::Up:
        uncolour(n);
        moveTo(n - 1);
        break;
    default: break;
    }
}

}  // namespace

void CountingApp::IEDIT(int nKey, int nField) {
    KORVAN_FRAME("DIDAVERO:IEDIT");
    navigate(counting::aeditList(), 8, nKey, nField);
}

void CountingApp::EDIT(int nKey, int nField) {
    KORVAN_FRAME("DIDAVERO:EDIT");
    navigate(counting::editList(), 10, nKey, nField);
}

}  // namespace korvan
