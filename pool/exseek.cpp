// The extended search of the pool search dialog: its window and its field navigation over the
// window-free search (domain/pool/extendedsearch.h).
#include "pool/exseek.h"

#include <QWidget>

#include "controls/dialogframe.h"
#include "controls/entryfield.h"
#include "controls/keyboard.h"
#include "controls/mainplace.h"
#include "controls/modalloop.h"
#include "controls/progressbar.h"
#include "controls/xbpget.h"
#include "domain/settings/settings.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/workarea.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/style.h"
#include "pool/ighseek.h"
#include "pool/pool.h"
#include "pool/poolapp.h"

namespace korvan::pool {

// ---- The dialog

namespace {

// Returns item i of an array value as an int. A value that is not an array, or has too few items,
// gives 0.
int element(const Value& a, size_t i) { return a.isArray() && a.items().size() > i ? int(a.items()[i].num()) : 0; }

Bytes titleText() { return cp(u8"Artikel Textsuche in Artikelbezeichnung nach :"); }

// A text entry stores its buffer without trailing blanks, the price its number.
ui::DataLink variableLink(std::string name) {
    return {[name] { return memvars().get(name); },
            [name](const Value& v) { memvars().set(name, v.isText() ? Value(trim(v.text())) : v); }};
}

// Places one entry field and its label in the dialog, and names the memory variable and the
// picture the field is edited with.
struct FieldDef {
    const char* label;  // ASCII
    ui::Point labelPos;
    ui::Size labelSize;
    ui::Point pos;
    ui::Size size;
    const char* variable;
    const char* picture;
};

// The order matters. Field n (counting from 1) is oEdits[n-1] and is the number FEDIT receives. So
// 1 is the index, 2 the product group, 3 and 4 the texts and 5 the price, and FEDIT's skipping
// rules depend on this.
constexpr FieldDef kFields[5] = {
    {"Index", {10, 90}, {40, 16}, {75, 90}, {100, 20}, "cIndex", "@!"},
    {"oder Warengruppe:", {190, 90}, {100, 16}, {310, 90}, {70, 20}, "wgrtx", "@!"},
    {"Such-Text:", {10, 60}, {60, 16}, {75, 60}, {70, 20}, "cTex1", "@!"},
    {"und", {148, 60}, {22, 16}, {170, 60}, {70, 20}, "cTex2", "@!"},
    {"bis Vk. Preis:", {245, 60}, {65, 16}, {310, 60}, {70, 20}, "abpreis", "@N 999999.99"},
};

class ExtendedSearch {
public:
    // The distributor setting is read once, when the search opens.
    explicit ExtendedSearch(IGHSEEK& owner) : d_(owner), distributor_(domain::settings::INVLQLM()) {}
    void run();

private:
    void build();
    void search();
    db::Table* pool() const { return db::find(domain::pool::kPoolArea); }

    IGHSEEK& d_;
    bool distributor_;
    std::unique_ptr<ui::Dialog> dlg_;
    ui::Static* title_ = nullptr;
    std::array<ui::PushButton*, 3> buttons_{};
};

void ExtendedSearch::build() {
    // Centres the dialog over the application window and shifts it to the right. For example, with
    // asyspos x 100 and asysize {800, 600}: x = 100 + 400 - 200 + 72 = 372 and y = (600 + 180) / 2
    // - 170 = 220.
    const int x = element(asyspos, 0) + element(asysize, 0) / 2 - 200 + 72;
    const int y = (element(asysize, 1) + 180) / 2 - 170;
    dlg_ = controls::openDialog({.owner = d_.mdialog.get(),
                                 .pos = {x, y},
                                 .size = {400, 180},
                                 .title = cp(u8" Erweiterte Suche:"),
                                 .border = 11,
                                 // The labels' texts fit their boxes in this size.
                                 .font = "8.Arial"})
               .dialog;
    // Another window becoming the active one ends the search as Esc does.
    ui::Dialog* self = dlg_.get();
    // The posted Esc goes through the modal loop in run, so the filter is cancelled just as when
    // the key is pressed.
    dlg_->onKillDisplayFocus = [self] { ui::postAppEvent(ui::key::Esc, {}, {}, self); };
    ui::Window* area = dlg_->drawingArea();
    title_ = new ui::Static(area, {10, 120}, {370, 20}, ui::statictype::Text, ui::textopt::Center);
    title_->setFontName("10.Arial");
    title_->setCaption(titleText());
    for (int n = 1; n <= 5; ++n) {
        const FieldDef& f = kFields[n - 1];
        (new ui::Static(area, f.labelPos, f.labelSize))->setCaption(Bytes(f.label));
        auto* e = new controls::XBPGET(area, f.pos, f.size);
        e->Picture = f.picture;
        e->dataLink = variableLink(f.variable);
        // Each field passes its own 1-based number, so FEDIT knows where the key was pressed.
        e->onKeyboard = [this, n](int key) { d_.FEDIT(key, n); };
        e->CREATE();
        e->SETDATA();
        d_.oEdits.push_back(e);
    }
    d_.fltsle = new ui::SingleLineEdit(area, {10, 35}, {370, 18});
    // The display line only shows cFilter; what is typed into it is thrown away, and it is made
    // read-only below.
    d_.fltsle->dataLink = {[this] { return Value(d_.cFilter); }, [](const Value&) {}};
    d_.fltsle->setBufferLength(300);
    d_.fltsle->setEditable(false);
    d_.fltsle->setFontName("8.Arial");
    d_.fltsle->setData();
    buttons_[0] = new ui::PushButton(area, {10, 4}, {100, 24}, cp(u8"Start Suche F2"));
    // The buttons only post keys, so a click and the key itself go through the same case in run's
    // loop.
    buttons_[0]->postsKey(ui::key::F2);
    buttons_[1] = new ui::PushButton(area, {120, 4}, {150, 24}, cp(u8"Filter übernehmen  F4"));
    buttons_[1]->postsKey(ui::key::F4);
    buttons_[2] = new ui::PushButton(area, {280, 4}, {100, 24}, cp(u8"Abbruch   ESC"));
    buttons_[2]->postsKey(ui::key::Esc);
    dlg_->setFocus();
    d_.oEdits[0]->setFocus();
}

// Reading every field and then showing it again stores each one in its variable, with text
// trimmed, before the search reads those variables.
void ExtendedSearch::search() {
    for (controls::XBPGET* e : d_.oEdits) {
        e->GETDATA();
        e->SETDATA();
    }
    if (db::Table* t = pool()) {
        title_->setColorFG(ui::color::Red);
        title_->setFontName("12.Arial Fett");
        title_->setCaption(cp(u8"bitte warten sortiere Auswahl  . . . . ."));
        if (QWidget* w = title_->widget()) w->repaint();
        // A long walk (a filter that few or no records pass) shows its progress in a bar laid over
        // the display line once the walk has taken a while; the line is shown again afterwards.
        controls::PROGRESSBAR* bar = nullptr;
        const auto began = std::chrono::steady_clock::now();
        // The bar is created only once a walk has lasted 250 ms, so a quick search never covers
        // the display line. `visited` is the running count and `records` the total the bar is
        // sized to.
        auto walking = [this, &bar, began](uint32_t visited, uint32_t records) {
            if (!bar) {
                if (std::chrono::steady_clock::now() - began < std::chrono::milliseconds(250)) return;
                d_.fltsle->hide();
                bar = controls::startProgressBar(dlg_->drawingArea(), {10, 36}, {370, 16}, double(records), 4096);
            }
            bar->INCREMENT(double(visited));
        };
        // An order file found damaged on the way is built anew; the search is F2 again.
        d_.watchOrders([&] {
            domain::pool::runSearch(*t, distributor_,
                                    {.refresh = [this] { d_.oBrowse->refreshAll(); },
                                     .buttons =
                                         [this](bool on) {
                                             // Leftover keystrokes are dropped before the buttons
                                             // are usable again.
                                             if (on) controls::DELKEY();
                                             for (ui::PushButton* b : buttons_) b->setEnabled(on);
                                         },
                                     .walking = walking});
        });
        // The buttons are enabled here whatever the search left them as, for example when a
        // damaged order stopped it partway.
        for (ui::PushButton* b : buttons_) b->setEnabled(true);
        // Damage caught during the walk is mended only after the walk, so the order files are
        // rebuilt outside the search.
        d_.mendOrders();
        if (bar) {
            bar->DESTROY();
            d_.fltsle->show();
        }
        title_->setFontName("10.Arial");
        title_->setColorFG(ui::color::Blue);
        title_->setCaption(titleText());
    }
    d_.oEdits[0]->setFocus();
    controls::DELKEY();
}

void ExtendedSearch::run() {
    ui::Ref<ui::Window> focusBefore(ui::Window::focusWindow());
    // The variable oldseek exists only while this search runs and starts empty.
    domain::pool::PrivateVariables own{{"oldseek", Value(Bytes())}};
    domain::pool::resetSearchEntries();
    d_.oEdits.clear();
    d_.cFilter.clear();
    d_.f6btn->setEnabled(false);
    controls::DELKEY();
    // The teardown runs even if the loop is left by an exception. It empties oEdits and nulls
    // fltsle because both point into the dialog being closed, and FEDIT tests fltsle before it
    // uses it.
    ScopeExit teardown([this] {
        d_.oEdits.clear();
        d_.fltsle = nullptr;
        controls::closeDialog(dlg_);
    });
    build();
    controls::runModal(
        [this](const ui::Event& ev) {
            switch (ev.key()) {
            // Esc cancels the filter; F4 ends the search and keeps the filter, which decides what
            // happens below.
            case ui::key::Esc: domain::pool::cancelSearchFilter(pool()); return controls::Step::End;
            case ui::key::F4: return controls::Step::End;
            case ui::key::F2: search(); return controls::Step::Continue;
            default: return controls::Step::Continue;
            }
        },
        // The window's close button ends this search only; the pool search stays open.
        {.close = controls::CloseGoes::Nowhere});
    // The dialog is closed before the grid and the F6 button are updated.
    teardown.now();
    db::Table* t = pool();
    if (!domain::pool::keepSearchFilter(t)) {
        d_.oBrowse->refreshAll();
    } else {
        d_.f6btn->setCaption(cp(u8"Filter löschen F6"));
    }
    // The button is enabled again also without a filter: F6 opens the search once more.
    d_.f6btn->setEnabled(true);
    if (t) {
        // Order numbers outside 1..5 are shown as the nearest one, so order 0 appears as order 1.
        poolSearchState().nIndex = std::clamp(t->currentOrder(), 1, 5);
        d_.indxsle->setData();
    }
    if (ui::Window* w = focusBefore.get()) w->setFocus();
}

}  // namespace

void IGHSEEK::EXSEEK() { ExtendedSearch(*this).run(); }

IGHSEEK& IGHSEEK::FEDIT(int nKey, int nField) {
    namespace k = ui::key;
    const int nOld = nField;
    const int count = int(oEdits.size());
    auto edit = [this, count](int n) { return n >= 1 && n <= count ? oEdits[size_t(n - 1)] : nullptr; };
    auto emptyBuffer = [&edit](int n) {
        controls::XBPGET* e = edit(n);
        return !e || isEmptyText(e->buffer());
    };
    // -1 means the focus stays in the current field. For F2 the fields are still read and
    // positioned, and the focus returns to nOld.
    int target = -1;  // no move
    switch (nKey) {
    case k::PgDn: target = 1; break;
    case k::CtrlA: target = nField; break;
    case k::Esc:
        domain::pool::cancelSearchFilter(pool());
        target = 0;
        break;
    case k::Enter:
    case k::Down:
    case k::Tab:
        // Text in the index field empties and skips the product group.
        if (nField == 1 && !emptyBuffer(1)) {
            if (domain::pool::clearEntry("wgrtx")) {
                if (controls::XBPGET* e = edit(2)) e->SETDATA();
            }
            nField = 2;
        }
        target = nField + 1;
        break;
    case k::Up:
        // Up from the texts past a filled product group empties the index field and lands in it.
        if (nField == 3 && !emptyBuffer(2)) {
            if (domain::pool::clearEntry("cIndex")) {
                if (controls::XBPGET* e = edit(1)) e->SETDATA();
            }
            nField = 2;
        }
        target = nField - 1;
        break;
    default: break;
    }
    // The focus wraps around: Up from field 1 gives 0 and Enter from field 5 gives 6, and both
    // land in field 1.
    if (target == 0 || target == 6) target = 1;
    if (target < 0 && nKey != k::F2) return *this;
    db::Table* t = pool();
    // The record the grid showed before the move, handed to livePosition.
    const uint32_t back = t ? t->recNo() : 0;
    cFilter.clear();
    for (int n = 1; n <= count; ++n) {
        controls::XBPGET* e = edit(n);
        e->GETDATA();
        e->SETDATA();
        bool moved = false;
        // Only the field the key was pressed in moves the pool live. Damage found while doing so
        // is recorded and mended once the loop ends.
        if (n == nOld && t) watchOrders([&] { moved = domain::pool::livePosition(*t, distributor_, n, back); });
        if (moved) oBrowse->refreshAll();
    }
    mendOrders();
    cFilter = domain::pool::searchDisplayText();
    if (fltsle) fltsle->setData();
    if (controls::XBPGET* e = edit(target > 0 ? target : nOld)) {
        e->setFocus();
        e->HOME();
        // The field is left in overwrite mode, with the cursor at its start.
        controls::setInsertMode(false);
    }
    return *this;
}

}  // namespace korvan::pool
