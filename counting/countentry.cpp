// The count entry (DIDAVERO:IVEDIT) inside the scan dialog's panel, and the save step INVSAVE.
#include <memory>

#include "controls/entryfield.h"
#include "controls/sound.h"
#include "controls/xbpget.h"
#include "counting/counting.h"
#include "counting/countingapp.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/decimal.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"

namespace korvan {

using domain::counting::iv;

namespace {

// Whole-number text without blanks: 5 gives "5". Width 12 with no decimals.
Bytes plainDigits(double n) { return alltrim(str(n, 12)); }
Bytes plainDigits(const Decimal& n) { return alltrim(str(n, 12)); }

// Positions count from 1 and 0 means not in the list, matching the field numbers passed to IEDIT.
int indexIn(const std::vector<ui::Window*>& list, ui::Window* w) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == w) return int(i) + 1;
    return 0;
}

// The count entry: the article line, the quantity field, the prices when they may be edited,
// the label counter. The quantity is checked, counted and stored by the counting routines.
class CountEntry {
public:
    CountEntry(CountingApp& app, ui::Window* panel) : app_(app), panel_(panel) {}
    // Clears the shared list first so it keeps no pointers to the controls destroyed next, in
    // reverse order of creation.
    ~CountEntry() {
        counting::aeditList().clear();
        for (auto it = built_.rbegin(); it != built_.rend(); ++it) (*it)->destroy();
    }

    void build();
    void run();

private:
    // Every control created through make is destroyed by the destructor.
    template <class W>
    W* make(W* w) {
        built_.push_back(w);
        return w;
    }
    ui::Static* text(ui::Point p, ui::Size s, const Bytes& caption, int options = 0) {
        auto* st = make(new ui::Static(panel_, p, s, ui::statictype::Text, options));
        st->setCaption(caption);
        return st;
    }
    controls::XBPGET* entry(ui::Point p, ui::Size s, const Bytes& picture, int length, ui::DataLink link, int n);
    controls::Step onKey(const ui::Event& ev, ui::Window* receiver, long navigationBefore);
    bool storeQuantity();

    CountingApp& app_;
    ui::Window* panel_;
    const domain::count::Fields fields_ = domain::counting::ivFields();
    // Shared with the quantity field's data link lambdas, which hold their own reference.
    std::shared_ptr<Value> menge_ = std::make_shared<Value>(Value(0.0, 2));
    std::vector<ui::Window*> built_;
    // Set in build from INVPREDI; decides whether the price fields and the margin exist, so
    // sales_, purchase_ and margin_ stay null without it.
    bool predi_ = false;
    controls::XBPGET* quantity_ = nullptr;
    controls::XBPGET* sales_ = nullptr;
    controls::XBPGET* purchase_ = nullptr;
    ui::Static* margin_ = nullptr;
    ui::Static* labels_ = nullptr;
};

// Creates an entry field whose keys go to IEDIT as field n and appends it to aeditList. build
// creates the fields in the order 1, 2, 3, so n is also the field's position in the list.
controls::XBPGET* CountEntry::entry(ui::Point p, ui::Size s, const Bytes& picture, int length, ui::DataLink link,
                                    int n) {
    auto* e = make(new controls::XBPGET(panel_, p, s));
    e->Picture = picture;
    e->field().bufferLength = length;
    e->field().alignment = 2;
    e->setTabStop(true);
    e->setFontName("9.Fixedsys");
    e->dataLink = std::move(link);
    e->onKeyboard = [this, n](int key) { app_.IEDIT(key, n); };
    e->CREATE();
    e->SETDATA();
    counting::aeditList().push_back(e);
    return e;
}

}  // namespace

// The entry lives in its own scope, so its controls are destroyed and the list is cleared before
// the commit. A failed commit is reported over the panel.
void CountingApp::IVEDIT(ui::Window* panel) {
    KORVAN_FRAME("DIDAVERO:IVEDIT");
    if (!panel || !db::used(domain::stocktake::kStocktakingArea)) return;
    {
        CountEntry entry(*this, panel);
        entry.build();
        entry.run();
    }
    counting::tellFailure(panel, domain::counting::commitStocktaking());
}

void CountEntry::build() {
    // Cleared so the first field created gets position 1.
    counting::aeditList().clear();
    panel_->show();
    db::Table& t = domain::counting::iv();
    predi_ = domain::settings::INVPREDI();
    const Bytes name = domain::settings::CONV(trim(t.get("ARTBEZ").text()));
    // A linked article shows the search text with "verknüpft mit" and different colours; otherwise
    // the search text and the converted name.
    auto* article = text({0, 160}, {350, 20},
                         cp(u8"Artikel:  ") + (lLinked ? cp(u8"verknüpft mit ") + app_.state.mainSearch.cSeek
                                                       : app_.state.mainSearch.cSeek + " " + name),
                         ui::textopt::Center | ui::textopt::VCenter);
    if (lLinked) {
        article->setColorBG(10);
        article->setColorFG(0);
    }
    const domain::count::Quantities held = domain::count::read(t, fields_);
    // With izaeh 0 the line starts "1." as the first count.
    text({0, 140}, {340, 20},
         plainDigits(held.izaeh + Decimal::whole(1)) + cp(u8". Zählung   bisher  gezählte  Menge  =  ") +
             plainDigits(held.effective()),
         ui::textopt::Center);
    text({10, 120}, {45, 18}, "Menge:")->setColorFG(1);
    text({180, 120}, {165, 18}, cp(u8"Eingabe gezählte Menge"));
    auto menge = menge_;
    quantity_ = entry({70, 120}, {102, 20}, domain::counting::DECPICT(), 9,
                      {[menge] { return *menge; }, [menge](const Value& v) { *menge = v; }}, 1);
    labels_ = text({192, 25}, {150, 18}, plainDigits(t.get("ETIKETT").num()) + " Etiketten gespeichert",
                   ui::textopt::Center | ui::textopt::VCenter);
    auto* quantity = quantity_;
    // Both buttons post their function key as a key event and give focus back to the quantity, so
    // onKey handles a click like the key itself.
    auto* info = make(new ui::PushButton(panel_, {2, 2}, {150, 20}, "Artikel-Info F2"));
    info->onActivate = [quantity] {
        ui::postAppEvent(ui::key::F2);
        quantity->setFocus();
    };
    auto* label = make(new ui::PushButton(panel_, {192, 2}, {150, 20}, "Etikett speichern F5"));
    label->onActivate = [quantity] {
        ui::postAppEvent(ui::key::F5);
        quantity->setFocus();
    };
    // Sales and purchase prices are fields 2 and 3. The margin first shown comes from the stored
    // prices and is updated from the typed texts in storeQuantity.
    if (predi_) {
        text({10, 95}, {50, 18}, "Vk.Preis:")->setColorFG(1);
        text({170, 95}, {160, 18},
             Bytes("Vk.Preis ") + (t.get("STINK").logical() ? cp(u8"inclusive Steuer") : cp(u8"zuzüglich Steuer")));
        sales_ = entry({70, 95}, {80, 20}, "999999.99", 13, counting::articleLink("PREIS"), 2);
        text({10, 70}, {50, 18}, "Ek.Preis:")->setColorFG(1);
        purchase_ = entry({70, 70}, {80, 20}, "999999.99", 13, counting::articleLink("EKPR"), 3);
        margin_ = text({170, 70}, {150, 18},
                       "Rendite " + domain::settings::INVWSYM() +
                           str(domain::counting::RENDITE(t.get("PREIS").num(), t.get("EKPR").num()), 12, 2));
    } else {
        text({10, 70}, {226, 18}, "Preise editieren ist ausgeschaltet ");
    }

    // The navigation starts on field 1, the quantity; storeQuantity stores only once nEditField
    // has gone back to 0.
    app_.IEDIT(1, 1);
    nEditField = 1;
    quantity_->setFocus();
}

// Before each event the hook picks the fallback (the focused window if it is one of the fields,
// else the quantity) and the receiver (a key's target if it is a field, else the fallback). It
// also notes navigationCalls so onKey can tell whether the navigation already ran. The close goes
// nowhere because the panel belongs to the scan dialog.
void CountEntry::run() {
    const std::vector<ui::Window*>& fields = counting::aeditList();
    ui::Window* fallback = nullptr;
    ui::Window* receiver = nullptr;
    long navigationBefore = 0;
    controls::ModalLoop how;
    how.before = [&](const ui::Event& ev) {
        ui::Window* focused = ui::Window::focusWindow();
        fallback = indexIn(fields, focused) ? focused : quantity_;
        receiver = ev.isKey() ? (indexIn(fields, ev.target()) ? ev.target() : fallback) : nullptr;
        navigationBefore = counting::navigationCalls;
        if (receiver) counting::settleTypedNumber(receiver, ev.key());
    };
    how.deliver = [&](const ui::Event& ev) { counting::handleRouted(ev, fields, fallback); };
    how.close = controls::CloseGoes::Nowhere;
    controls::runModal([&](const ui::Event& ev) { return onKey(ev, receiver, navigationBefore); }, how);
}

controls::Step CountEntry::onKey(const ui::Event& ev, ui::Window* receiver, long navigationBefore) {
    const std::vector<ui::Window*>& fields = counting::aeditList();
    const int key = ev.key();
    // An Enter that a numeric field took for itself (it clears behind the cursor) goes on to the
    // navigation as well, so typing the quantity and Enter stores the count at once.
    if (ev.isKey() && key == ui::key::Enter && receiver && counting::navigationCalls == navigationBefore)
        app_.IEDIT(key, indexIn(fields, receiver));
    // F2 opens the article dialog on the current record and returns focus to the quantity
    // afterwards.
    if (key == ui::key::F2) {
        app_.IVSHOW();
        quantity_->setFocus();
    } else if (key == ui::key::F5) {
        // On success the counter is read back from ETIKETT; on failure only the message is shown.
        const Status label = domain::counting::requestLabel();
        if (label.ok())
            labels_->setCaption(plainDigits(domain::counting::iv().get("ETIKETT").num()) + " Etiketten gespeichert");
        else
            ui::messageBox(nullptr, label.text, domain::counting::labelMessageTitle(),
                           ui::mb::Foreground | ui::mb::IconInformation);
    } else if (key == ui::key::Esc) {
        return controls::Step::End;
    } else if (key == ui::key::Enter || key == ui::key::PgDn) {
        // The entry ends only when storeQuantity says so.
        return storeQuantity() ? controls::Step::End : controls::Step::Continue;
    }
    return controls::Step::Continue;
}

// Enter or PgDn on the entry: answers true when the entry ends (the count stored, or nothing to
// store), false when it goes on.
bool CountEntry::storeQuantity() {
    *menge_ = quantity_->GETDATA();
    // The quantity exactly as the field shows it, not the double the field gives back.
    const Decimal quantity = domain::counting::typedQuantity(quantity_->buffer());
    // A negative stock is refused at once. Any other refusal is reported only after the field
    // navigation has finished, below.
    const domain::counting::Refusal refusal = domain::counting::checkEntered(fields_, quantity);
    if (refusal == domain::counting::Refusal::NegativeStock) {
        counting::tellRefusal(panel_, domain::counting::Refusal::NegativeStock);
        *menge_ = Value(0.0, 2);
        quantity_->SETDATA();
        quantity_->HOME();
        controls::setInsertMode(true);
        quantity_->setFocus();
        ui::postAppEvent(ui::event::Keyboard, Value(ui::key::Home), {}, quantity_);
        return false;
    }
    // The margin is worked out from the price texts as typed. A loss plays sound 0 and shows in
    // colour 3 instead of 9.
    if (predi_) {
        const domain::counting::Margin m = domain::counting::enteredMargin(sales_->text(), purchase_->text());
        margin_->setCaption("Rendite " + domain::settings::INVWSYM() + str(m.value, 12, 2));
        if (m.loss) controls::PLAYSOUND(0);
        margin_->setColorFG(m.loss ? 3 : 9);
    }
    // A non-zero nEditField means the navigation is still inside the fields: Enter only moved on,
    // nothing is stored yet.
    if (nEditField != 0) return false;
    if (counting::tellRefusal(panel_, refusal) != domain::counting::Refusal::None) return false;
    // All controls are written before the count: its value is taken at the purchase price just typed.
    for (ui::Window* f : counting::aeditList())
        if (auto* e = dynamic_cast<controls::XBPGET*>(f)) e->GETDATA();
    // The monitor totals are taken from the application state and written back only when the
    // quantity was counted. A counted quantity is saved only after the store succeeded. The entry
    // ends even when nothing was counted.
    counting::AppMonitor monitor(app_);
    const domain::counting::ScanEntry entry = domain::counting::storeEntered(fields_, quantity, monitor.feed());
    if (entry.counted) {
        monitor.shown(entry.stored);
        if (counting::tellFailure(panel_, entry.stored.status)) app_.INVSAVE();
    }
    return true;
}

// saveStoredCount gets the save counter and a way to reopen the files. After a reopen the buttons
// are disabled again while counting dialogs are open, and the browse is refreshed. Any failure is
// shown without an owner.
Value CountingApp::INVSAVE() {
    KORVAN_FRAME("DIDAVERO:INVSAVE");
    const domain::counting::SaveOutcome saved = domain::counting::saveStoredCount(nSaveCount, [this] { hooks.OPEN(); });
    if (saved.reopened) {
        // The reopen enabled the main window; a counting dialog is still open over it.
        if (counting::openDialogs > 0) shell.BTNDIS();
        if (state.mainWindow.hBrowse) state.mainWindow.hBrowse->refreshAll();
    }
    counting::tellFailure(nullptr, saved.status);
    return {};
}

}  // namespace korvan
