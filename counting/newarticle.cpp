// The new-article dialog (DIDAVERO:IVNEW): a new article, a copy of the current one, or a preset
// number the lookup did not find; an existing article typed or picked may be taken over.
#include "domain/counting/newarticle.h"

#include <algorithm>
#include <memory>

#include "controls/dialogframe.h"
#include "controls/entryfield.h"
#include "controls/help.h"
#include "controls/keyboard.h"
#include "controls/sound.h"
#include "controls/xbpget.h"
#include "counting/counting.h"
#include "counting/countingapp.h"
#include "counting/dialogend.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/decimal.h"
#include "platform/core/number.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "pool/pool.h"

namespace korvan {

using domain::counting::iv;

namespace {

using Var = std::shared_ptr<Value>;

// One entry per dialog field: entry n of kFields describes the window at position n of
// counting::aeditList() and the value in v_[n-1].
struct FieldDef {
    const char8_t* label;  // nullptr: none
    ui::Point labelPos;
    ui::Size labelSize;
    ui::Point pos;
    ui::Size size;
    const char* picture;  // nullptr: check box; "": no mask; "#": the quantity picture
    // Becomes the entry field's buffer length in build; the check-box entry leaves it 0 and never
    // reads it.
    int length;
};

// The order is fixed: build pushes the windows in this order, so IEDIT's numbers 1 to 9 name these
// entries. The eighth, with no label and no picture, becomes the check box, which is also the slot
// IEDIT passes as never coloured. Entries 5 and 7 get INVWSYM() appended to their label.
const FieldDef kFields[9] = {
    {u8"Artikelnummer", {10, 160}, {75, 18}, {85, 160}, {90, 20}, "@!", 13},
    {u8" Warengruppe", {178, 160}, {70, 18}, {250, 160}, {90, 20}, "@!", 13},
    {u8"Bezeichnung", {10, 140}, {75, 18}, {85, 140}, {255, 20}, "", 50},
    {u8"Beschreibung", {10, 120}, {75, 18}, {85, 120}, {255, 20}, "", 50},
    {u8"Ek. Preis ", {10, 100}, {75, 18}, {85, 100}, {90, 20}, "9999999.99", 10},
    {u8"Mehrwert-Steuersatz", {190, 100}, {120, 18}, {320, 100}, {20, 20}, "9", 10},
    {u8"Vk. Preis ", {10, 80}, {70, 18}, {85, 80}, {90, 20}, "9999999.99", 10},
    {nullptr, {}, {}, {190, 80}, {200, 18}, nullptr, 0},
    {u8"Menge gezählt", {10, 60}, {75, 18}, {85, 60}, {90, 20}, "#", 10},
};

// Saved only when F2 led to save() returning true, Left on Esc and by default, Closed when the
// modal loop reports its window closed.
enum class Ending { Saved, Left, Closed };

// One new-article dialog.
class NewArticle {
public:
    // preset_ is only read in build, so it must stay valid while the dialog is built; IVNEW passes
    // a local that lives through its whole loop.
    NewArticle(CountingApp& app, const Bytes* preset, bool copy) : app_(app), preset_(preset), copy_(copy) {}
    Ending run();

private:
    void build();
    void takeAll();
    bool existenceCheck();
    void poolPick();
    void takeOver(const Bytes& message);
    void loadFromRecord();
    bool save();
    // One-based and unchecked: valid only between build filling aeditList and run clearing it.
    ui::Window* at(int n) const { return counting::aeditList()[std::size_t(n - 1)]; }
    // Null for the check box (field 8), which takeAll relies on to tell the two kinds apart.
    controls::XBPGET* get(int n) const { return dynamic_cast<controls::XBPGET*>(at(n)); }

    CountingApp& app_;
    const Bytes* preset_;
    bool copy_;
    // Shared so that each field's data link keeps its value alive; GETDATA writes the typed text
    // here, and the checks and save read from here.
    Var v_[9];
    std::unique_ptr<ui::Dialog> dlg_;
    std::unique_ptr<ui::HelpLabel> help_;
    ui::PushButton* poolButton_ = nullptr;
    ui::Static* message_ = nullptr;
    ui::Static* info_ = nullptr;
    // The record saving writes (domain/counting/newarticle.h).
    domain::counting::ArticleTarget target_;
};

void NewArticle::build() {
    db::Table& t = domain::counting::iv();
    const bool record = !t.eof();
    // The article number always starts blank, copying included, so a copy needs a number of its
    // own.
    v_[0] = std::make_shared<Value>(Value(space(13)));
    v_[1] = std::make_shared<Value>(Value(copy_ && record ? t.get("WGRUPP").text() : space(13)));
    v_[2] =
        std::make_shared<Value>(Value(copy_ && record ? domain::settings::CONV(t.get("ARTBEZ").text()) : space(50)));
    v_[3] = std::make_shared<Value>(Value(copy_ && record ? t.get("TEX1").text() : space(50)));
    v_[4] = std::make_shared<Value>(copy_ && record ? t.get("EKPR") : Value(0.0, 2));
    v_[5] = std::make_shared<Value>(copy_ && record ? t.get("STSATZ") : Value(1));
    v_[6] = std::make_shared<Value>(copy_ && record ? t.get("PREIS") : Value(0.0, 2));
    v_[7] = std::make_shared<Value>(copy_ && record ? t.get("STINK") : Value(domain::settings::INVPRINC()));
    // The count always starts at zero, whatever the copied record holds.
    v_[8] = std::make_shared<Value>(Value(0.0, 2));
    // Used only in the title of a copy.
    const Bytes arn = record ? t.get("ARTNUM").text() : Bytes();

    app_.shell.BTNDIS();
    cStatusText = copy_ ? cp(u8" Artikel kopieren") : cp(u8" Didavero Neuanlage");
    app_.shell.STATSET();
    std::vector<ui::Window*>& fields = counting::aeditList();
    // Emptied first so that list position n is field n, as at() and navigate expect.
    fields.clear();
    const counting::Placement p = counting::centred(360, 220);
    controls::FramedDialog framed =
        controls::openDialog({.owner = app_.state.mainWindow.MDIALOG,
                              .pos = {p.x, p.y},
                              .size = {360, 220},
                              .title = copy_ ? cp(u8" Didavero Artikel ") + trim(arn) + cp(u8" kopieren!")
                                             : cp(u8" Didavero Artikel-Neuanlage:"),
                              .icon = 0,
                              .font = "8.Arial",
                              .background = ui::rgb(160, 255, 255),
                              .helpTopic = "invent1.html#artikelneu"});
    dlg_ = std::move(framed.dialog);
    help_ = std::move(framed.help);
    ui::Window* area = framed.area;
    auto* box = new ui::Static(area, {2, 2}, {346, 190}, ui::statictype::RecessedBox);
    auto* panel = new ui::Static(box, {1, 1}, {344, 188});
    (new ui::PushButton(panel, {2, 1}, {98, 20}, "Abbruch ESC"))->postsKey(ui::key::Esc);
    poolButton_ = new ui::PushButton(panel, {124, 1}, {98, 20}, "GH-Suche F3");
    poolButton_->postsKey(ui::key::F3);
    // GH search is offered only when the INVGHART setting is on; run checks both the setting and
    // this state before picking.
    poolButton_->setEnabled(domain::settings::INVGHART());
    (new ui::PushButton(panel, {245, 1}, {98, 20}, "Speichern F2"))->postsKey(ui::key::F2);
    new ui::Static(panel, {0, 22}, {344, 2}, ui::statictype::RaisedLine);
    message_ =
        new ui::Static(panel, {0, 30}, {340, 16}, ui::statictype::Text, ui::textopt::Center | ui::textopt::VCenter);
    message_->setFontName("9.Arial Fett");
    message_->setColorFG(10);
    for (int n = 1; n <= 9; ++n) {
        const FieldDef& s = kFields[n - 1];
        if (s.label) {
            Bytes caption = cp(s.label);
            if (n == 5 || n == 7) caption += domain::settings::INVWSYM();
            (new ui::Static(panel, s.labelPos, s.labelSize))->setCaption(caption);
        }
        const Var v = v_[n - 1];
        // Both lambdas capture the shared value, so the control reads and writes v_[n-1] directly.
        ui::DataLink link{[v] { return *v; }, [v](const Value& x) { *v = x; }};
        if (!s.picture) {
            auto* c = new ui::CheckBox(panel, s.pos, s.size, " inklusive Mehrwert-Steuer ");
            c->dataLink = link;
            c->setTabStop(true);
            // Every key the field gets goes to IEDIT with this field's number, which navigate
            // takes as the current field.
            c->onKeyboard = [this, n](int key) { app_.IEDIT(key, n); };
            c->setData();
            fields.push_back(c);
            continue;
        }
        auto* e = new controls::XBPGET(panel, s.pos, s.size);
        // "#" stands for the quantity picture from DECPICT(); every other picture is used as
        // written.
        e->Picture = Bytes(s.picture) == "#" ? domain::counting::DECPICT() : Bytes(s.picture);
        e->field().bufferLength = s.length;
        // Fields 5 to 9 (prices, tax rate, count) are numeric and shown in a fixed font with
        // alignment 2.
        if (n >= 5) {
            e->setFontName("8.Fixedsys");
            e->field().alignment = 2;
        }
        e->setTabStop(true);
        e->dataLink = link;
        e->onKeyboard = [this, n](int key) { app_.IEDIT(key, n); };
        e->CREATE();
        e->SETDATA();
        fields.push_back(e);
    }
    info_ = new ui::Static(panel, {190, 60}, {150, 18});
    dlg_->setFocus();
    at(1)->setFocus();
    // Only the display is set here; v_[0] takes the preset when takeAll next reads field 1.
    if (preset_) get(1)->SETDATA(Value(*preset_));
    // Key 1 makes navigate's moveTo colour field 1, put its cursor home, leave insert mode and
    // focus it.
    app_.IEDIT(1, 1);
}

// Reads every field's typed text into v_ and shows it formatted again; run calls this before the
// existence check and saving so that both see what is typed.
void NewArticle::takeAll() {
    for (int n = 1; n <= 9; ++n) {
        if (auto* e = get(n)) {
            e->GETDATA();
            e->SETDATA();
        } else if (auto* c = dynamic_cast<ui::CheckBox*>(at(n))) {
            c->getData();
            c->setData();
        }
    }
}

// The existing article's record becomes the one the dialog writes.
void NewArticle::takeOver(const Bytes& message) {
    // With the record taken over, a second take-over through the pool search is blocked.
    poolButton_->setEnabled(false);
    message_->setCaption(message);
    target_ = domain::counting::takeOverArticle(lagort);
}

// Fills fields 2 to 7 in order from the record current after the lookup; the number in field 1 and
// the count in field 9 stay as typed.
void NewArticle::loadFromRecord() {
    db::Table& t = domain::counting::iv();
    const Value values[] = {t.get("WGRUPP"), Value(domain::settings::CONV(t.get("ARTBEZ").text())),
                            t.get("TEX1"),   t.get("EKPR"),
                            t.get("STSATZ"), t.get("PREIS")};
    for (int n = 2; n <= 7; ++n) get(n)->SETDATA(values[n - 2]);
    dynamic_cast<ui::CheckBox*>(at(8))->setData(t.get("STINK").logical());
    // With copyFrom set nothing counted is shown (zero); otherwise the record's count so far.
    const Decimal counted = target_.copyFrom ? Decimal() : domain::count::read(t, domain::counting::ivFields()).ivstk;
    info_->setCaption(cp(u8"bisher gezählt ") + alltrim(str(counted, 12, 2)));
}

// False means the number is new and the record position is put back. True means the key was
// handled here and run carries on: after No the number is cleared and field 1 focused again; after
// Yes the article is taken over, field 1 locked, the record's values loaded and field 2 focused.
bool NewArticle::existenceCheck() {
    const uint32_t saved = domain::counting::iv().recNo();
    const Bytes number = v_[0]->text();
    if (!domain::counting::articleExists(number)) {
        domain::counting::iv().goTo(saved);
        return false;
    }
    controls::PLAYSOUND(0);
    // The browse is refreshed before the question is asked.
    if (app_.state.mainWindow.hBrowse) app_.state.mainWindow.hBrowse->refreshAll();
    const int answer = ui::messageBox(
        dlg_.get(), cp(u8"Artikel-Nummer bereits vorhanden!") + "\r\r" + cp(u8"wollen Sie diesen Artikel bearbeiten?"),
        cp(u8"Neu Anlage:"), ui::mb::YesNo | ui::mb::IconQuestion);
    if (answer != ui::mb::IdYes) {
        *v_[0] = Value(Bytes());
        get(1)->SETDATA();
        app_.IEDIT(1, 1);
        at(1)->setFocus();
        return true;
    }
    takeOver(cp(u8"Artikel  [") + trim(number) + cp(u8"]  bearbeiten!"));
    at(1)->setEnabled(false);
    loadFromRecord();
    at(2)->setFocus();
    return true;
}

void NewArticle::poolPick() {
    // The search starts from the text now in field 1. A usable answer is an array of at least
    // eight items: items 0 to 6 fill fields 1 to 7 and item 7 the check box; anything else only
    // puts focus back on field 1.
    const Value picked = pool::GHSUCHE(app_.state.mainWindow.MDIALOG, get(1)->GETDATA().text(), 1);
    if (!picked.isArray() || picked.items().size() < 8) {
        at(1)->setFocus();
    } else {
        const Array& r = picked.items();
        *v_[0] = r[0];
        const uint32_t saved = domain::counting::iv().recNo();
        if (domain::counting::articleExists(r[0].text())) {
            controls::PLAYSOUND(0);
            if (app_.state.mainWindow.hBrowse) app_.state.mainWindow.hBrowse->refreshAll();
            const int answer = ui::messageBox(
                dlg_.get(),
                cp(u8"Artikel-Nummer bereits vorhanden!") + "\r\r" + cp(u8"wollen diesen Artikel überschreiben?"),
                cp(u8"Neu Anlage:"), ui::mb::YesNo | ui::mb::IconQuestion);
            // On No the pick is dropped and the function returns early, so the pool button's state
            // below is left unchanged.
            if (answer != ui::mb::IdYes) {
                *v_[0] = Value(Bytes());
                get(1)->SETDATA();
                app_.IEDIT(1, 1);
                return;
            }
            takeOver(cp(u8"Artikel  [") + r[0].text() + cp(u8"]  überschreiben"));
        } else {
            domain::counting::iv().goTo(saved);
        }
        // Only the display is set; takeAll brings these values into v_ on the next Enter, PgDn or
        // F2.
        for (int n = 1; n <= 7; ++n) get(n)->SETDATA(r[std::size_t(n - 1)]);
        dynamic_cast<ui::CheckBox*>(at(8))->setData(r[7].logical());
        // The number is locked once picked; entry goes on at the purchase price.
        at(1)->setEnabled(false);
        at(5)->setFocus();
    }
    if (!domain::settings::INVGHART()) poolButton_->setEnabled(false);
}

// True ends the dialog as saved; false keeps it open.
bool NewArticle::save() {
    if (isEmptyText(v_[0]->text())) {
        ui::messageBox(dlg_.get(), cp(u8"Artikel-Nummer muß angegeben werden!"), cp(u8"Neu Anlage:"),
                       ui::mb::Ok | ui::mb::IconQuestion);
        dlg_->setFocus();
        app_.IEDIT(1, 1);
        return false;
    }
    const domain::count::Fields fields = domain::counting::ivFields();
    // The count exactly as its field shows it.
    const domain::count::Change entered =
        domain::count::countOf(domain::counting::typedQuantity(get(9)->buffer()), domain::count::kBothLimits, true);
    // The count entry's limits hold here too; nothing is written when they refuse.
    const domain::counting::ArticleEntry entry{*v_[0], *v_[1], *v_[2], *v_[3], *v_[4], *v_[5], *v_[6], *v_[7]};
    const domain::counting::ArticleStored stored = domain::counting::storeArticle(target_, entry, entered, lagort);
    // Key 1 with field 9 focuses the count field, so the refused count can be corrected.
    if (counting::tellRefusal(dlg_.get(), stored.refused) != domain::counting::Refusal::None) {
        app_.IEDIT(1, 9);
        return false;
    }
    // When tellFailure returns false the dialog still ends as saved, but no count change is stored
    // and INVSAVE is not called.
    if (!counting::tellFailure(dlg_.get(), stored.status)) return true;
    // A change is stored only for a nonzero count.
    if (entered.counted.sign() != 0) counting::storeChange(app_, fields, entered);
    app_.INVSAVE();
    return true;
}

Ending NewArticle::run() {
    // The picture window stays hidden during entry; IVNEW sets it again from INVLPICT() at the
    // end.
    app_.state.pictureWindow.lshow = false;
    app_.hooks.FULLPICT(Value(Bytes()));
    build();
    Ending ending = Ending::Left;
    // Which field a key was typed into, and whether the field's own handling moved on already.
    int receiver = 0;
    // navigate raises navigationCalls on every call, so comparing with this snapshot shows whether
    // any field moved on while handling the key.
    long navigationBefore = 0;
    controls::ModalLoop how;
    how.before = [&](const ui::Event& ev) {
        const std::vector<ui::Window*>& fields = counting::aeditList();
        const auto hit = std::find(fields.begin(), fields.end(), ev.target());
        // The one-based list position of the window the key went to, or 0. A key typed into the
        // description field gives 3.
        receiver = ev.isKey() && hit != fields.end() ? int(hit - fields.begin()) + 1 : 0;
        navigationBefore = counting::navigationCalls;
        if (ev.isKey()) counting::settleTypedNumber(receiver ? at(receiver) : ui::Window::focusWindow(), ev.key());
    };
    how.close = controls::CloseGoes::ToAppWindow;
    const controls::LoopEnd end = controls::runModal(
        [&](const ui::Event& ev) {
            const int key = ev.key();
            // An Enter that a numeric field took for itself moves on all the same.
            if (key == ui::key::Enter && receiver && counting::navigationCalls == navigationBefore)
                app_.IEDIT(key, receiver);
            // F3 never ends or saves; when the search is not allowed it is simply ignored.
            if (key == ui::key::F3) {
                if (domain::settings::INVGHART() && poolButton_->isEnabled()) poolPick();
                return controls::Step::Continue;
            }
            if (key == ui::key::Esc) {
                // Clearing lanew stops IVNEW from opening another dialog.
                app_.state.articleDialogs.lanew = false;
                ending = Ending::Left;
                return controls::Step::End;
            }
            // Only Enter, PgDn and F2 take the values over and may check or save; any other key
            // leaves everything as it is.
            if (key != ui::key::Enter && key != ui::key::PgDn && key != ui::key::F2) return controls::Step::Continue;
            takeAll();
            // An existing number is asked about first, as long as no article has been taken over;
            // that key ends there, so a save needs a further F2.
            if (!isEmptyText(v_[0]->text()) && !target_.takenOver && existenceCheck()) return controls::Step::Continue;
            // Enter and PgDn only take values over and check the number; only F2 saves.
            if (key == ui::key::F2 && save()) {
                ending = Ending::Saved;
                return controls::Step::End;
            }
            return controls::Step::Continue;
        },
        how);
    // A closed window wins over whatever the keys set.
    if (end == controls::LoopEnd::Closed) ending = Ending::Closed;
    // The list is emptied before the dialog's windows close; the next build fills it again.
    counting::aeditList().clear();
    controls::closeDialog(dlg_);
    controls::DELKEY();
    return ending;
}

// The saved record is a new row of the browse: the page is read anew with the record at its place
// among the rows before it (from the top when it lies on the first page, else at the bottom row),
// so that the browse does not show it alone at its top.
void showSavedRow(ui::Browse* browse) {
    // Without a browse or an open stocktaking area nothing is moved.
    if (!browse || !db::used(domain::stocktake::kStocktakingArea)) return;
    db::Table& t = domain::counting::iv();
    const uint32_t rec = t.recNo();
    browse->goTop();
    // From the top the browse steps down at most rowCount-1 times until the saved record is
    // current, stopping when a step does not move. With 20 rows and the record third from the top,
    // two steps put it on row 3; further down, 19 steps end on the bottom row.
    for (int row = 1; row < browse->rowCount() && t.recNo() != rec; ++row) {
        const uint32_t before = t.recNo();
        browse->down();
        if (t.recNo() == before) break;
    }
    // The saved record is made current again when the steps did not reach it.
    if (t.recNo() != rec) t.goTo(rec);
    browse->refreshAll();
}

}  // namespace

// Always returns an empty value; without the stocktaking area open no dialog is shown.
Value CountingApp::IVNEW(Value cArtnum, Value lCopy) {
    KORVAN_FRAME("DIDAVERO:IVNEW");
    if (!db::used(domain::stocktake::kStocktakingArea)) return {};
    // Only a text argument counts as a preset number.
    const bool hasPreset = cArtnum.isText();
    Bytes preset = cArtnum.text();
    bool copy = lCopy.logical();
    bool first = true;
    bool saved = false;
    ++counting::openDialogs;
    // However the entry ends (an error breaking out of it included), it no longer counts as open.
    const ScopeExit counted([] { --counting::openDialogs; });
    // A fresh dialog opens after each save while lanew stays true; the preset and copying apply
    // only to the first round.
    for (;;) {
        NewArticle dialog(*this, first && hasPreset ? &preset : nullptr, copy);
        const Ending ending = dialog.run();
        const bool presetHere = first && hasPreset;
        first = false;
        copy = false;
        // Remembered over all rounds, so an article saved earlier is still shown after a later
        // Esc.
        saved = saved || ending == Ending::Saved;
        // A saved article is a new row: the rows around it are read anew, not only the current
        // one (the browse showed the new record alone at its top).
        if (ending == Ending::Saved && state.articleDialogs.lanew) {
            showSavedRow(state.mainWindow.hBrowse);
            continue;
        }
        // A round opened with a preset does not go back to the browse here.
        if (!presetHere) counting::backToBrowse(*this);
        if (saved) showSavedRow(state.mainWindow.hBrowse);
        break;
    }
    state.pictureWindow.lshow = domain::settings::INVLPICT();
    return {};
}

}  // namespace korvan
