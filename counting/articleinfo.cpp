// The article information and edit dialog of the count entry (DIDAVERO:IVSHOW). Its fields are
// linked straight to the current record of the stocktaking file.
#include <memory>

#include "controls/dialogframe.h"
#include "controls/entryfield.h"
#include "controls/routines.h"
#include "controls/xbpget.h"
#include "counting/counting.h"
#include "frame/didavero.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"
#include "platform/ui/style.h"
#include "settings/settings.h"
#include "stocktake/stocktakinglayout.h"

namespace korvan {

using counting::iv;

namespace {

struct InfoField {
    const char* label;  // UTF-8
    ui::Point labelPos;
    ui::Size labelSize;
    ui::Point pos;
    ui::Size size;
    const char* field;
    const char* picture;  // nullptr: the check box
    int length;
};

const InfoField kInfoFields[] = {
    {"Artikelnummer", {10, 200}, {75, 18}, {85, 200}, {110, 20}, "ARTNUM", "", 20},
    {" Warengruppe", {200, 200}, {70, 18}, {270, 200}, {110, 20}, "WGRUPP", "", 13},
    {"Eancode 2", {10, 180}, {75, 18}, {85, 180}, {110, 20}, "EANCD2", "", 13},
    {" Suchcode", {200, 180}, {70, 18}, {270, 180}, {110, 20}, "SUCHCOD", "", 13},
    {"Bezeichnung", {10, 160}, {75, 18}, {85, 160}, {295, 20}, "ARTBEZ", "", 50},
    {"Beschreibung", {10, 140}, {75, 18}, {85, 140}, {295, 20}, "TEX1", "", 50},
    {"Ek. Preis ", {10, 115}, {75, 18}, {85, 115}, {110, 20}, "EKPR", "9999999.99", 10},
    {"Mehrwert-Steuersatz", {220, 115}, {120, 18}, {340, 115}, {20, 20}, "STSATZ", "9", 10},
    {"Vk. Preis ", {10, 95}, {70, 18}, {85, 95}, {110, 20}, "PREIS", "9999999.99", 10},
    {nullptr, {}, {}, {220, 95}, {200, 18}, "STINK", nullptr, 0},
    {"Art.Nummer 2", {10, 75}, {75, 18}, {85, 75}, {110, 20}, "IVART", "", 13},
};

}  // namespace

Value DIDAVERO::IVSHOW(Value lEdit) {
    KORVAN_FRAME("DIDAVERO:IVSHOW");
    if (!db::used(stocktake::kStocktakingArea) || iv().eof()) return {};
    const bool edit = lEdit.logical();
    std::vector<ui::Window*>& fields = counting::editList();
    fields.clear();
    const ui::Ref<ui::Window> focusedBefore(ui::Window::focusWindow());
    const uint32_t recno = iv().recNo();
    const ui::Size mainSize = MDIALOG ? MDIALOG->size() : ui::desktopSize();
    const ui::Point mainPos = MDIALOG ? MDIALOG->pos() : ui::Point{};
    auto dlg = controls::openDialog({.owner = MDIALOG,
                                     .pos = {mainPos.x + (mainSize.width - 400) / 2, mainPos.y + (mainSize.height - 260) / 2},
                                     .size = {400, 260},
                                     .title = edit ? " Artikel-Edit:" : " Artikel-Info",
                                     .icon = 0,
                                     .font = "8.Arial"})
                   .dialog;
    auto* frame = new ui::Static(dlg->drawingArea(), {0, 0}, {390, 232}, ui::statictype::GroupBox);
    auto* panel = new ui::Static(frame, {1, 1}, {388, 230});
    panel->setColorBG(ui::rgb(180, 230, 240));
    auto* cancel = new ui::PushButton(panel, {2, 1}, {98, 20}, "Abbruch ESC");
    cancel->postsKey(ui::key::Esc);
    auto* action = new ui::PushButton(panel, {288, 1}, {98, 20}, edit ? "Speichern  F2" : "Edit   Enter");
    action->postsKey(edit ? ui::key::F2 : ui::key::Enter);
    new ui::Static(panel, {0, 22}, {386, 2}, ui::statictype::RaisedLine);
    int n = 0;
    for (const InfoField& f : kInfoFields) {
        ++n;
        if (f.label) {
            Bytes caption = cp(f.label);
            if (n == 7 || n == 9) caption += settings::INVWSYM();
            (new ui::Static(panel, f.labelPos, f.labelSize))->setCaption(caption);
        }
        if (!f.picture) {
            auto* c = new ui::CheckBox(panel, f.pos, f.size, " inklusive Mehrwert-Steuer ");
            c->dataLink = counting::articleLink(f.field);
            c->setTabStop(true);
            c->onKeyboard = [this, n](int key) { EDIT(Value(key), Value(n)); };
            c->setData();
            fields.push_back(c);
            continue;
        }
        auto* e = new controls::XBPGET(panel, f.pos, f.size);
        e->Picture = f.picture;
        e->field().bufferLength = f.length;
        if (*f.picture) {
            e->field().alignment = 2;
            e->setFontName("8.Fixedsys");
        }
        e->setTabStop(n != 1);
        e->dataLink = counting::articleLink(f.field);
        e->onKeyboard = [this, n](int key) { EDIT(Value(key), Value(n)); };
        e->CREATE();
        e->SETDATA();
        if (n == 1 || !edit) e->setEditable(false);
        if (n == 1) {
            e->onLbClick = [e](ui::Point) {
                e->setEditable(true);
                e->SETDATA();
                e->setFocus();
            };
        }
        fields.push_back(e);
    }
    dlg->setFocus();
    if (edit) fields[1]->setFocus();

    int lastKey = 0;
    controls::ModalLoop how;
    if (edit)
        how.before = [](const ui::Event& ev) {
            if (ev.isKey()) counting::settleTypedNumber(ev.target(), ev.key());
        };
    how.close = controls::CloseGoes::ToAppWindow;
    controls::runModal([&](const ui::Event& ev) {
        const int key = ev.key();
        lastKey = key;
        if (key == ui::key::Enter) {
            if (!edit) return controls::Step::End;
            // The Tab moves on like Enter, whether the field took the Enter itself or not.
            ui::postAppEvent(ui::event::Keyboard, Value(ui::key::Tab), {}, ev.target());
        }
        if (!edit && (ev.isKey() || key == ui::key::Esc)) return controls::Step::End;
        if (edit && key == ui::key::F2) {
            iv().goTo(recno);
            for (ui::Window* w : fields) {
                if (auto* e = dynamic_cast<controls::XBPGET*>(w)) {
                    e->GETDATA();
                    e->SETDATA();
                } else if (auto* c = dynamic_cast<ui::CheckBox*>(w)) {
                    c->getData();
                    c->setData();
                }
            }
            return controls::Step::End;
        }
        return key == ui::key::Esc ? controls::Step::End : controls::Step::Continue;
    }, how);
    iv().goTo(recno);
    fields.clear();
    controls::closeDialog(dlg);
    controls::DELKEY();
    if (edit) counting::commitStocktaking();
    if (ui::Window* w = focusedBefore.get()) w->setFocus();
    if (!edit && lastKey == ui::key::Enter) IVSHOW(Value(true));
    return {};
}

}  // namespace korvan
