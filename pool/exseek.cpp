// The extended search of the pool search dialog: the positioning, the filter text and the search
// over the pool, then the dialog and its field navigation.
#include "pool/exseek.h"

#include <QWidget>

#include "controls/dialogframe.h"
#include "controls/entryfield.h"
#include "controls/modalloop.h"
#include "controls/progressbar.h"
#include "controls/routines.h"
#include "controls/xbpget.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/expr/expression.h"
#include "platform/memvar/memvar.h"
#include "platform/table/context.h"
#include "platform/table/workarea.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/style.h"
#include "pool/ighseek.h"
#include "pool/pool.h"
#include "pool/poolapp.h"
#include "domain/settings/settings.h"

namespace korvan::pool {

PrivateVariables::PrivateVariables(std::initializer_list<std::pair<std::string_view, Value>> vars) {
    MemvarStore& m = memvars();
    for (const auto& [name, value] : vars) {
        Saved s;
        s.name = std::string(name);
        if (const Value* v = m.find(name)) {
            s.existed = true;
            s.value = *v;
        }
        saved_.push_back(std::move(s));
        m.set(name, value);
    }
}

PrivateVariables::~PrivateVariables() {
    MemvarStore& m = memvars();
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->existed) m.set(it->name, it->value);
        else m.erase(it->name);
    }
}

bool isEmptyEntry(const Value& v) {
    if (v.isNil()) return true;
    if (v.isText()) return isEmptyText(v.text());
    if (v.isNumber()) return v.num() == 0;
    return false;
}

bool isEmptyVariable(std::string_view variable) {
    const Value* v = memvars().find(variable);
    return !v || isEmptyEntry(*v);
}

PositioningOrders positioningOrders(bool distributor) { return distributor ? PositioningOrders{1, 3} : PositioningOrders{2, 4}; }

const std::array<SearchCondition, 5>& searchConditions(bool distributor) {
    static const std::array<SearchCondition, 5> qlm = {
        SearchCondition{"cIndex", "FELD1=m->cIndex"},
        SearchCondition{"wgrtx", "FELD9=m->wgrtx"},
        SearchCondition{"cTex1", "m->cTex1$FELD2"},
        SearchCondition{"cTex2", "m->cTex2$FELD2"},
        SearchCondition{"abpreis", "VAL(FELD3) <= m->abpreis"},
    };
    // The wholesaler's description is FELD8, its product group FELD3 and its sales price the cent
    // text FELD13.
    static const std::array<SearchCondition, 5> gh = {
        SearchCondition{"cIndex", "FELD8=m->cIndex"},
        SearchCondition{"wgrtx", "FELD3=m->wgrtx"},
        SearchCondition{"cTex1", "m->cTex1$FELD8"},
        SearchCondition{"cTex2", "m->cTex2$FELD8"},
        SearchCondition{"abpreis", "VAL(FELD13)/100 <= m->abpreis"},
    };
    return distributor ? qlm : gh;
}

Bytes addFilter(Bytes filter, std::string_view condition) {
    if (!filter.empty()) filter += " .and. ";
    filter += condition;
    return filter;
}

Bytes searchFilterText(bool distributor) {
    Bytes filter;
    for (const SearchCondition& c : searchConditions(distributor))
        if (!isEmptyVariable(c.variable)) filter = addFilter(std::move(filter), c.text);
    return filter;
}

Bytes searchDisplayText() {
    const MemvarStore& m = memvars();
    Bytes text;
    if (!isEmptyVariable("cIndex")) text += m.text("cIndex");
    if (!isEmptyVariable("wgrtx")) text += trim(m.text("wgrtx"));
    auto part = [&text](const Bytes& p) {
        if (!text.empty()) text += " und ";
        text += p;
    };
    if (!isEmptyVariable("cTex1")) part(m.text("cTex1"));
    if (!isEmptyVariable("cTex2")) part(m.text("cTex2"));
    if (!isEmptyVariable("abpreis")) part(alltrim(str(m.number("abpreis"), 9, 2)));
    return text;
}

bool positionPool(db::Table& pool, int order, const Bytes& text, uint32_t back) {
    pool.setOrder(order);
    if (pool.seek(text)) return true;
    pool.goTo(back);
    return false;
}

namespace {

// Sets the filter of seekfilt and goes to the first record of the order that passes it, as the
// filtered goTop does, but walks the order itself so that the walk can be reported. The filter's
// condition is the same compiled text; the filter is set again on the record found (or at the end).
bool setFilterAndGoTop(db::Table& pool, const std::function<void(uint32_t, uint32_t)>& walking) {
    ErrorRecord error;
    if (!db::setVariableFilter(pool, "seekfilt", error)) return false;
    if (!walking) {
        pool.goTop();
        return true;
    }
    expr::Evaluator condition;
    db::WorkAreaContext& ctx = db::workAreaContext();
    if (!condition.setText(memvars().text("seekfilt")) || !condition.bind(&ctx, ctx.sourceOf(pool))) {
        pool.goTop();
        return true;
    }
    pool.clearFilter();
    const uint32_t records = pool.recCount();
    constexpr uint32_t kReportEvery = 4096;
    uint32_t visited = 0;
    for (pool.goTop(); !pool.eof(); pool.skip(1)) {
        bool passes = false;
        if (condition.test(passes) && passes) break;
        if (++visited % kReportEvery == 0) walking(visited, records);
    }
    const uint32_t first = pool.eof() ? 0 : pool.recNo();
    db::setVariableFilter(pool, "seekfilt", error);
    if (first) pool.goTo(first);
    return true;
}

}  // namespace

SearchResult runSearch(db::Table& pool, bool distributor, const SearchHooks& hooks) {
    MemvarStore& m = memvars();
    auto refresh = [&hooks] {
        if (hooks.refresh) hooks.refresh();
    };
    m.set("seekfilt", Value(Bytes()));
    pool.clearFilter();
    bool positioned = true;
    const PositioningOrders orders = positioningOrders(distributor);
    if (!isEmptyVariable("cIndex")) {
        positioned = positionPool(pool, orders.index, m.text("cIndex"), pool.recNo());
        refresh();
    } else if (!isEmptyVariable("wgrtx")) {
        positioned = positionPool(pool, orders.group, m.text("wgrtx"), pool.recNo());
        refresh();
    } else {
        pool.setOrder(2);
        pool.goTop();
    }
    SearchResult result = positioned ? SearchResult::Positioned : SearchResult::Unpositioned;
    if (positioned) {
        // The filter reads the entries through their variables; its text holds only the fixed
        // conditions and is compiled once.
        m.set("seekfilt", Value(searchFilterText(distributor)));
        if (!m.text("seekfilt").empty()) {
            if (hooks.buttons) hooks.buttons(false);
            if (setFilterAndGoTop(pool, hooks.walking)) {
                result = SearchResult::Filtered;
            } else {
                m.set("seekfilt", Value(Bytes()));
                pool.goTop();
            }
            if (hooks.buttons) hooks.buttons(true);
            if (!pool.eof()) refresh();
        }
    }
    if (pool.eof()) {
        m.set("seekfilt", Value(Bytes()));
        pool.clearFilter();
        refresh();
        if (result == SearchResult::Filtered) result = SearchResult::NothingPasses;
    }
    return result;
}

bool livePosition(db::Table& pool, bool distributor, int field, uint32_t back) {
    MemvarStore& m = memvars();
    const PositioningOrders orders = positioningOrders(distributor);
    if (field == 1) {
        if (isEmptyVariable("cIndex")) return false;
        const Bytes text = m.text("cIndex");
        // A text the last seek began with finds nothing new.
        if (prefixEquals(m.text("oldseek"), text)) return false;
        m.set("oldseek", Value(text));
        positionPool(pool, orders.index, text, back);
        return true;
    }
    if (field == 2) {
        if (isEmptyVariable("wgrtx")) return false;
        const uint32_t rec = pool.recNo();
        pool.setOrder(orders.group);
        pool.clearFilter();
        if (!pool.seek(m.text("wgrtx"))) pool.goTo(rec);
        return true;
    }
    return false;
}

// ---- The dialog

namespace {

int element(const Value& a, size_t i) {
    return a.isArray() && a.items().size() > i ? int(a.items()[i].num()) : 0;
}

Bytes titleText() { return cp(u8"Artikel Textsuche in Artikelbezeichnung nach :"); }

// A text entry stores its buffer without trailing blanks, the price its number.
ui::DataLink variableLink(std::string name) {
    return {[name] { return memvars().get(name); },
            [name](const Value& v) { memvars().set(name, v.isText() ? Value(trim(v.text())) : v); }};
}

struct FieldDef {
    const char* label;  // ASCII
    ui::Point labelPos;
    ui::Size labelSize;
    ui::Point pos;
    ui::Size size;
    const char* variable;
    const char* picture;
};

constexpr FieldDef kFields[5] = {
    {"Index", {10, 90}, {40, 16}, {75, 90}, {100, 20}, "cIndex", "@!"},
    {"oder Warengruppe:", {190, 90}, {100, 16}, {310, 90}, {70, 20}, "wgrtx", "@!"},
    {"Such-Text:", {10, 60}, {60, 16}, {75, 60}, {70, 20}, "cTex1", "@!"},
    {"und", {148, 60}, {22, 16}, {170, 60}, {70, 20}, "cTex2", "@!"},
    {"bis Vk. Preis:", {245, 60}, {65, 16}, {310, 60}, {70, 20}, "abpreis", "@N 999999.99"},
};

class ExtendedSearch {
public:
    explicit ExtendedSearch(IGHSEEK& owner) : d_(owner), distributor_(settings::INVLQLM()) {}
    void run();

private:
    void build();
    void search();
    db::Table* pool() const { return db::find(kPoolArea); }

    IGHSEEK& d_;
    bool distributor_;
    std::unique_ptr<ui::Dialog> dlg_;
    ui::Static* title_ = nullptr;
    std::array<ui::PushButton*, 3> buttons_{};
};

void ExtendedSearch::build() {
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
        e->onKeyboard = [this, n](int key) { d_.FEDIT(key, n); };
        e->CREATE();
        e->SETDATA();
        d_.oEdits.push_back(e);
    }
    d_.fltsle = new ui::SingleLineEdit(area, {10, 35}, {370, 18});
    d_.fltsle->dataLink = {[this] { return Value(d_.cFilter); }, [](const Value&) {}};
    d_.fltsle->setBufferLength(300);
    d_.fltsle->setEditable(false);
    d_.fltsle->setFontName("8.Arial");
    d_.fltsle->setData();
    buttons_[0] = new ui::PushButton(area, {10, 4}, {100, 24}, cp(u8"Start Suche F2"));
    buttons_[0]->postsKey(ui::key::F2);
    buttons_[1] = new ui::PushButton(area, {120, 4}, {150, 24}, cp(u8"Filter übernehmen  F4"));
    buttons_[1]->postsKey(ui::key::F4);
    buttons_[2] = new ui::PushButton(area, {280, 4}, {100, 24}, cp(u8"Abbruch   ESC"));
    buttons_[2]->postsKey(ui::key::Esc);
    dlg_->setFocus();
    d_.oEdits[0]->setFocus();
}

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
        auto walking = [this, &bar, began](uint32_t visited, uint32_t records) {
            if (!bar) {
                if (std::chrono::steady_clock::now() - began < std::chrono::milliseconds(250)) return;
                d_.fltsle->hide();
                bar = controls::startProgressBar(dlg_->drawingArea(), {10, 36}, {370, 16}, double(records), 4096);
            }
            bar->INCREMENT(double(visited));
        };
        runSearch(*t, distributor_,
                  {.refresh = [this] { d_.oBrowse->refreshAll(); },
                   .buttons = [this](bool on) {
                       if (on) controls::DELKEY();
                       for (ui::PushButton* b : buttons_) b->setEnabled(on);
                   },
                   .walking = walking});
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
    PrivateVariables own{{"oldseek", Value(Bytes())}};
    MemvarStore& m = memvars();
    for (const char* name : {"wgrtx", "cIndex", "cTex1", "cTex2"}) m.set(name, Value(space(20)));
    m.set("abpreis", Value(0.0, 2));
    d_.oEdits.clear();
    d_.cFilter.clear();
    d_.f6btn->setEnabled(false);
    controls::DELKEY();
    ScopeExit teardown([this] {
        d_.oEdits.clear();
        d_.fltsle = nullptr;
        controls::closeDialog(dlg_);
    });
    build();
    controls::runModal(
        [this](const ui::Event& ev) {
            switch (ev.key()) {
            case ui::key::Esc:
                if (db::Table* t = pool()) t->clearFilter();
                return controls::Step::End;
            case ui::key::F4: return controls::Step::End;
            case ui::key::F2: search(); return controls::Step::Continue;
            default: return controls::Step::Continue;
            }
        },
        // The window's close button ends this search only; the pool search stays open.
        {.close = controls::CloseGoes::Nowhere});
    teardown.now();
    db::Table* t = pool();
    if (!t || !t->hasFilter()) {
        m.set("seekfilt", Value(Bytes()));
        d_.oBrowse->refreshAll();
    } else {
        d_.f6btn->setCaption(cp(u8"Filter löschen F6"));
    }
    // The button is enabled again also without a filter: F6 opens the search once more.
    d_.f6btn->setEnabled(true);
    if (t) {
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
    int target = -1;  // no move
    switch (nKey) {
    case k::PgDn: target = 1; break;
    case k::CtrlA: target = nField; break;
    case k::Esc:
        if (db::Table* t = pool()) t->clearFilter();
        target = 0;
        break;
    case k::Enter:
    case k::Down:
    case k::Tab:
        // Text in the index field empties and skips the product group.
        if (nField == 1 && !emptyBuffer(1)) {
            if (!isEmptyVariable("wgrtx")) {
                memvars().set("wgrtx", Value(Bytes()));
                if (controls::XBPGET* e = edit(2)) e->SETDATA();
            }
            nField = 2;
        }
        target = nField + 1;
        break;
    case k::Up:
        // Up from the texts past a filled product group empties the index field and lands in it.
        if (nField == 3 && !emptyBuffer(2)) {
            if (!isEmptyVariable("cIndex")) {
                memvars().set("cIndex", Value(Bytes()));
                if (controls::XBPGET* e = edit(1)) e->SETDATA();
            }
            nField = 2;
        }
        target = nField - 1;
        break;
    default: break;
    }
    if (target == 0 || target == 6) target = 1;
    if (target < 0 && nKey != k::F2) return *this;
    db::Table* t = pool();
    const uint32_t back = t ? t->recNo() : 0;
    cFilter.clear();
    for (int n = 1; n <= count; ++n) {
        controls::XBPGET* e = edit(n);
        e->GETDATA();
        e->SETDATA();
        if (n == nOld && t && livePosition(*t, distributor_, n, back)) oBrowse->refreshAll();
    }
    cFilter = searchDisplayText();
    if (fltsle) fltsle->setData();
    if (controls::XBPGET* e = edit(target > 0 ? target : nOld)) {
        e->setFocus();
        e->HOME();
        controls::setInsertMode(false);
    }
    return *this;
}

}  // namespace korvan::pool
