// The article information and edit dialog of the evaluation screen (DIDAVERO:AWSHOW): fourteen
// fields of the current record of the stocktaking file, the counted quantity and the correction
// among them, written through their links when the field navigation leaves a field and all of them
// on F2. It applies no counting rule: no limit on the stock, no count, no monitor.
//
// The counted quantity and the correction are checked against what their fields hold (number 9.2)
// before they are written: the quantity picture may allow more integer places than that.
#include <algorithm>
#include <memory>

#include "controls/dialogframe.h"
#include "controls/entryfield.h"
#include "controls/keyboard.h"
#include "controls/modalloop.h"
#include "controls/sound.h"
#include "controls/xbpget.h"
#include "counting/articledialog.h"
#include "counting/counting.h"
#include "counting/countingapp.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/decimal.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"

namespace korvan {

namespace counting {

Bytes stockText(std::string_view counted, std::string_view correction) {
    const Value a = val(counted);
    const Value b = val(correction);
    const Value diff(a.num() - b.num(), std::max(a.decimals(), b.decimals()));
    return "Bestand: =  " + alltrim(str(diff));
}

}  // namespace counting

namespace {

using domain::counting::iv;

constexpr int kCounted = 13;
constexpr int kCorrection = 14;

class ArticleEdit {
public:
    ArticleEdit(CountingApp& app, bool edit)
        : app_(app), edit_(edit), fields_(counting::editList()), recno_(domain::counting::iv().recNo()) {}
    void run();

private:
    void build();
    void onKey(int key, int n);
    // Whether control n (the counted quantity or the correction) holds a value its field can
    // take; otherwise sound 3 and the message, and the control keeps the focus.
    bool accepts(int n);
    void showStock();
    void moveOn(ui::Window* from);

    CountingApp& app_;
    bool edit_;
    std::vector<ui::Window*>& fields_;
    std::unique_ptr<ui::Dialog> dlg_;
    ui::Static* stock_ = nullptr;
    // The record the dialog opened on: every write goes there.
    const uint32_t recno_;
};

void ArticleEdit::build() {
    const counting::Placement p = counting::centred(400, 260);
    counting::ArticleDialog opened = counting::openArticleDialog(app_, {p.x, p.y}, edit_);
    dlg_ = std::move(opened.dialog);
    ui::Window* panel = opened.panel;
    std::function<void(int, int)> keys;
    if (edit_) keys = [this](int key, int n) { onKey(key, n); };
    counting::buildArticleFields(panel, counting::editFields(), edit_, recno_, keys, fields_);
    new ui::Static(panel, {0, 67}, {386, 2}, ui::statictype::RaisedLine);
    (new ui::Static(panel, {10, 50}, {375, 16}))
        ->setCaption(cp(u8"Achtung: Korrektur mit  F2  speichern.  ESC ist nicht speichern!"));
    stock_ =
        new ui::Static(panel, {106, 1}, {180, 20}, ui::statictype::Text, ui::textopt::Center | ui::textopt::VCenter);
    stock_->setFontName("10.Arial Fett");
    stock_->setColorFG(ui::rgb(120, 20, 20));
    db::Table& t = domain::counting::iv();
    const Decimal stock = domain::count::read(t, domain::counting::ivFields()).effective();
    stock_->setCaption("Bestand: =  " + alltrim(str(stock, 20, 2)));
}

bool ArticleEdit::accepts(int n) {
    if (n != kCounted && n != kCorrection) return true;
    auto* w = static_cast<controls::XBPGET*>(fields_[std::size_t(n - 1)]);
    const Bytes text = w->text();
    if (counting::fitsCountField(Decimal::ofField(text, 0))) return true;
    controls::PLAYSOUND(3);
    Bytes shown;
    for (char c : text)
        if (c != ' ') shown += c;
    ui::messageBox(dlg_.get(), cp(u8" Maximale Länge mit  [ ") + shown + cp(u8" ]  überschritten!"), cp(u8"Info:"),
                   ui::mb::Foreground | ui::mb::IconInformation);
    w->setFocus();
    return false;
}

void ArticleEdit::onKey(int key, int n) {
    if ((key == ui::key::Enter || key == ui::key::Tab || key == ui::key::Down) && !accepts(n)) return;
    app_.EDIT(key, n);
}

void ArticleEdit::showStock() {
    auto* counted = static_cast<controls::XBPGET*>(fields_[kCounted - 1]);
    auto* correction = static_cast<controls::XBPGET*>(fields_[kCorrection - 1]);
    stock_->setCaption(counting::stockText(counted->text(), correction->text()));
}

void ArticleEdit::moveOn(ui::Window* from) {
    const auto it = std::find(fields_.begin(), fields_.end(), from);
    const int n = it == fields_.end() ? 0 : int(it - fields_.begin()) + 1;
    const int next = n == 0 || n == int(fields_.size()) ? 1 : n + 1;
    fields_[std::size_t(next - 1)]->setFocus();
}

void ArticleEdit::run() {
    fields_.clear();
    const ui::Ref<ui::Window> focusedBefore(ui::Window::focusWindow());
    const uint32_t recno = recno_;
    build();
    dlg_->setFocus();
    if (edit_) fields_[1]->setFocus();

    using controls::Step;
    controls::ModalLoop how{.close = controls::CloseGoes::ToAppWindow};
    if (edit_) {
        how.before = [](const ui::Event& ev) {
            if (ev.isKey()) counting::settleTypedNumber(ev.target(), ev.key());
        };
    }
    controls::runModal(
        [&](const ui::Event& ev) {
            const int key = ev.key();
            if (!edit_) {
                // Enter (its key or the button) moves on without writing; any other key ends.
                if (key == ui::key::Enter) {
                    moveOn(ui::Window::focusWindow());
                    return Step::Continue;
                }
                return ev.isKey() || key == ui::key::Esc ? Step::End : Step::Continue;
            }
            if (key == ui::key::Enter) {
                showStock();
                // The Tab writes the field and moves on, whether the field took the Enter itself or not.
                ui::postAppEvent(ui::event::Keyboard, Value(ui::key::Tab), {}, ev.target());
            } else if (key == ui::key::F2) {
                if (!accepts(kCounted) || !accepts(kCorrection)) return Step::Continue;
                domain::counting::iv().goTo(recno);
                counting::writeArticleFields(fields_);
                return Step::End;
            } else if (key == ui::key::Esc) {
                return Step::End;
            }
            return Step::Continue;
        },
        how);
    domain::counting::iv().goTo(recno);
    // What was written reaches the disk now, not with some later write.
    if (edit_) counting::tellFailure(dlg_.get(), domain::counting::commitStocktaking());
    controls::closeDialog(dlg_);
    controls::DELKEY();
    if (ui::Window* w = focusedBefore.get()) w->setFocus();
}

}  // namespace

Value CountingApp::AWSHOW(Value lEdit) {
    KORVAN_FRAME("DIDAVERO:AWSHOW");
    if (!db::used(domain::stocktake::kStocktakingArea) || domain::counting::iv().eof()) return {};
    ArticleEdit(*this, lEdit.logical()).run();
    return {};
}

}  // namespace korvan
