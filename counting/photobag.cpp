// Photo-bag counting (EANFINV): the bag numbers scanned or typed are counted with their values,
// beside a start quantity and value entered by hand; the last 17 bags are listed.
//
// The start values are saved as soon as they are taken over (Enter, Tab or leaving the start-value
// mode), so they survive the end of the dialog without a following bag.
#include "counting/photobag.h"

#include <algorithm>
#include <memory>

#include "controls/dialogframe.h"
#include "controls/keyboard.h"
#include "controls/modalloop.h"
#include "controls/xbpget.h"
#include "counting/counting.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"

namespace korvan::counting {

namespace {

// Whether the start values are being edited (start-value mode); false at every start.
bool lStartEdit = false;

class PhotoBagDialog {
public:
    explicit PhotoBagDialog(ui::Window* parent) : parent_(parent) {}
    void run();

private:
    void build();
    void showList();
    void showTotals();
    void focusBag();
    void acceptBag();
    void takeStartValues();
    void setStartMode(bool on);
    void deleteAll();
    void onKey(int key);
    void save();
    controls::XBPGET* field(ui::Window* area, ui::Point pos, ui::Size size, const char* picture, ui::DataLink link);

    ui::Window* parent_;
    std::unique_ptr<ui::Dialog> dlg_;
    Value cstring_ = Value(space(13));
    ui::PushButton* startButton_ = nullptr;
    controls::XBPGET* startQuantity_ = nullptr;
    controls::XBPGET* startValue_ = nullptr;
    controls::XBPGET* bag_ = nullptr;
    controls::XBPGET* totalQuantity_ = nullptr;
    controls::XBPGET* totalValue_ = nullptr;
    ui::Static* list_ = nullptr;
};

controls::XBPGET* PhotoBagDialog::field(ui::Window* area, ui::Point pos, ui::Size size, const char* picture,
                                        ui::DataLink link) {
    auto* f = new controls::XBPGET(area, pos, size);
    f->Picture = picture;
    f->dataLink = std::move(link);
    f->setTabStop(true);
    return f;
}

ui::DataLink variableLink(const char* name) {
    return {[name] { return memvars().get(name); }, [name](const Value& v) { memvars().set(name, v); }};
}

void PhotoBagDialog::build() {
    const Placement p = centred(430, 320);
    controls::FramedDialog framed =
        controls::openDialog({.owner = parent_,
                              .pos = {p.x, p.y},
                              .size = {430, 320},
                              .title = cp(u8"Foto-Taschen Didavero vom: ") + dtoc(memvars().date("_EAI_2")),
                              .icon = 110,
                              .background = ui::rgb(160, 255, 255)});
    dlg_ = std::move(framed.dialog);
    ui::Window* area = framed.area;

    startButton_ = new ui::PushButton(area, {2, 2}, {160, 22}, "Start-Werte setzen    F2");
    startButton_->setTabStop(true);
    startButton_->onActivate = [this] {
        dlg_->setFocus();
        ui::postAppEvent(ui::key::F2, {}, {}, dlg_.get());
    };
    auto* del = new ui::PushButton(area, {234, 2}, {90, 22}, cp(u8"Löschen   F8"));
    del->setTabStop(true);
    del->postsKey(ui::key::F8);
    auto* end = new ui::PushButton(area, {328, 2}, {90, 22}, "Beenden   ESC");
    end->setTabStop(true);
    end->postsKey(ui::key::Esc);

    auto label = [&](ui::Point pos, ui::Size size, std::u8string_view text, const char* font) {
        auto* s = new ui::Static(area, pos, size);
        s->setCaption(cp(text));
        s->setFontName(font);
    };
    label({5, 254}, {65, 16}, u8"Start Menge: ", "8.Arial");
    startQuantity_ = field(area, {70, 254}, {50, 20}, "", variableLink("_EAI_S1"));
    startQuantity_->onSetInputFocus = [this] { startQuantity_->HOME(); };
    label({125, 254}, {40, 16}, u8"Summe:", "8.Arial");
    startValue_ = field(area, {165, 254}, {64, 20}, "99999.99", variableLink("_EAI_S2"));
    startValue_->onSetInputFocus = [this] { startValue_->HOME(); };
    startValue_->onLbClick = [this](ui::Point) { startValue_->HOME(); };

    label({5, 200}, {65, 16}, u8"Tasche Nr.:", "9.Arial");
    bag_ = field(area, {70, 196}, {159, 26}, "9999999999999",
                 {[this] { return cstring_; }, [this](const Value& v) { cstring_ = v; }});
    bag_->setFontName("12.Arial Fett");
    bag_->setColorFG(10);
    bag_->onSetInputFocus = [this] { bag_->HOME(); };

    auto* helpBox = new ui::Static(area, {5, 90}, {225, 90}, ui::statictype::RecessedBox);
    auto* help = new ui::Static(helpBox, {2, 2}, {223, 86}, ui::statictype::Text, ui::textopt::WordBreak);
    help->setFontName("9.Arial");
    help->setColorFG(9);
    help->setColorBG(ui::rgb(255, 255, 200));
    help->setCaption(
        cp(u8" Foto-Tasche scannen, \r oder Eingabe und mit Enter bestätigen.\r\r"
           u8" Achtung: Funktion nur für Foto-Taschen\r mit 13 Stellen EAN-Code!"));

    label({5, 48}, {65, 16}, u8"Summen Stk:", "8.Arial");
    totalQuantity_ = field(
        area, {70, 48}, {50, 20}, "",
        {[] { return Value(memvars().number("_EAI_MENG") + memvars().number("_EAI_S1"), 0); }, [](const Value&) {}});
    totalQuantity_->onSetInputFocus = [this] { bag_->setFocus(); };
    label({130, 48}, {35, 16}, u8"Wert:", "8.Arial");
    // The value the stock sums show for the bags: one exact sum of the bags and the start value,
    // rounded once. The bags alone pass 99999.99 (a hundred and one of them may), so the field takes
    // every place its 64 pixels show whole in the dialog's 9-point font: nine, up to 999999.99. A
    // value beyond is starred, never shown cut.
    totalValue_ = field(area, {165, 48}, {64, 20}, "999999.99",
                        {[] { return domain::counting::shownBagValue(); }, [](const Value&) {}});
    totalValue_->onSetInputFocus = [this] { bag_->setFocus(); };

    auto* listBox = new ui::Static(area, {235, 48}, {184, 225}, ui::statictype::RecessedBox);
    list_ = new ui::Static(listBox, {2, 2}, {180, 221}, ui::statictype::Text, ui::textopt::WordBreak);
    list_->setFontName("9.Courier New");
    list_->setColorBG(ui::color::SystemRows);

    // Every field shows its value from the start: the start values and the totals held by the file
    // are there before anything is typed.
    for (controls::XBPGET* f : {startQuantity_, startValue_, bag_, totalQuantity_, totalValue_}) {
        f->CREATE();
        f->SETDATA();
    }
    startQuantity_->setEnabled(false);
    startValue_->setEnabled(false);
    showList();
}

void PhotoBagDialog::showList() {
    Bytes text;
    if (const Value lines = memvars().get("_EAI_1"); lines.isArray())
        for (const Value& v : lines.items()) text += v.text() + "\r\n";
    list_->setCaption(text);
}

void PhotoBagDialog::showTotals() {
    totalQuantity_->SETDATA();
    totalValue_->SETDATA();
}

void PhotoBagDialog::focusBag() {
    bag_->HOME();
    bag_->setFocus();
}

void PhotoBagDialog::save() {
    const MemFileResult r = domain::counting::savePhotoBags(domain::counting::photoBagFile());
    if (!r.ok()) ui::messageBox(dlg_.get(), utf8ToCp850(r.message), cp(u8"Fehler:"), ui::mb::Ok | ui::mb::IconStop);
}

void PhotoBagDialog::acceptBag() {
    const Bytes typed = trim(bag_->text());
    switch (domain::counting::checkBag(typed)) {
    case domain::counting::BagCheck::Empty: break;
    case domain::counting::BagCheck::Refused:
        ui::messageBox(dlg_.get(), cp(u8"Taschen-Nummer ist ungültig! "), cp(u8"Fehler:"),
                       ui::mb::Ok | ui::mb::IconQuestion);
        break;
    case domain::counting::BagCheck::Accepted:
        domain::counting::countBag(typed);
        showList();
        save();
        break;
    }
    cstring_ = Value(Bytes());
    showTotals();
    bag_->SETDATA();
    focusBag();
}

void PhotoBagDialog::takeStartValues() {
    startQuantity_->GETDATA();
    startValue_->GETDATA();
    startQuantity_->SETDATA();
    startValue_->SETDATA();
    save();
}

void PhotoBagDialog::setStartMode(bool on) {
    lStartEdit = on;
    startButton_->setCaption(on ? "Start-Werte speichern    F2" : "Start-Werte setzen    F2");
    if (!on) takeStartValues();
    startQuantity_->setEnabled(on);
    startValue_->setEnabled(on);
    bag_->setEnabled(!on);
    totalQuantity_->setEnabled(!on);
    totalValue_->setEnabled(!on);
    if (on) {
        startQuantity_->setFocus();
        return;
    }
    showTotals();
    focusBag();
}

void PhotoBagDialog::deleteAll() {
    const Bytes title = cp(u8"Taschen-Didavero löschen:");
    const int style = ui::mb::YesNo | ui::mb::IconStop | ui::mb::DefButton2;
    if (ui::messageBox(dlg_.get(), cp(u8"Wollen Sie wirklich alle Werte löschen ?"), title, style) == ui::mb::IdYes &&
        ui::messageBox(dlg_.get(), cp(u8"Sind Sie sicher, alle Werte löschen ?"), title, style) == ui::mb::IdYes) {
        domain::counting::clearPhotoBags();
        showList();
        for (controls::XBPGET* f : {startQuantity_, startValue_, bag_, totalQuantity_, totalValue_}) f->SETDATA();
        save();
    }
    focusBag();
}

// The keys of the dialog besides Esc: F2 switches between bag and start entry, Enter takes the
// entry, Tab moves between the start fields, F8 empties every bag.
void PhotoBagDialog::onKey(int key) {
    if (key == ui::key::F2) {
        setStartMode(!lStartEdit);
    } else if (key == ui::key::Enter) {
        if (lStartEdit) takeStartValues();
        else acceptBag();
    } else if (key == ui::key::Tab) {
        if (lStartEdit) {
            takeStartValues();
            // Tab goes on to the other start field, its tab-stop neighbour.
            (startQuantity_->hasFocus() ? startValue_ : startQuantity_)->setFocus();
        }
    } else if (key == ui::key::F8) {
        if (!lStartEdit) deleteAll();
    }
}

void PhotoBagDialog::run() {
    lStartEdit = false;
    const MemFileResult loaded = domain::counting::loadPhotoBags(domain::counting::photoBagFile());
    build();
    if (!loaded.ok() && loaded.status != MemFileResult::Status::NotFound)
        ui::messageBox(dlg_.get(), utf8ToCp850(loaded.message), cp(u8"Fehler:"), ui::mb::Ok | ui::mb::IconStop);
    showTotals();
    focusBag();
    controls::runModal(
        [this](const ui::Event& ev) {
            const int key = ev.key();
            if (key == ui::key::Esc) return controls::Step::End;
            onKey(key);
            return controls::Step::Continue;
        },
        {.close = controls::CloseGoes::ToAppWindow});
    controls::closeDialog(dlg_);
    domain::counting::erasePhotoBagVariables();
    controls::DELKEY();
    if (parent_) parent_->setFocus();
}

}  // namespace

void EANFINV(ui::Window* parent) { PhotoBagDialog(parent).run(); }

}  // namespace korvan::counting
