// The evaluation screen inside the main window: a panel over the main dialog's drawing area with
// its own menu bar, the evaluation buttons, the browse of the active evaluation, the search field,
// the column-sums footer, and its own event loop.
#include <memory>
#include <vector>

#include "controls/keyboard.h"
#include "controls/mainplace.h"
#include "controls/modalloop.h"
#include "controls/progressbar.h"
#include "controls/sound.h"
#include "controls/xbpget.h"
#include "domain/evaluation/evaluation.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/openfiles.h"
#include "evaluation/evallist.h"
#include "evaluation/evaluationapp.h"
#include "evaluation/extrafilter.h"
#include "evaluation/settings.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/menu.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "state/program.h"

namespace korvan {

// What the screen keeps while it is open (the pass results and its own buttons; the main
// window's list abtns stays the main window's).
struct EvaluationScreen {
    // The opening pass's results: its status, the fixed evaluations' conditions and the figures
    // the button captions and toggles read and change.
    domain::evaluation::PassResult pass;
    std::vector<ui::PushButton*> buttons;     // evaluations 1 to 14, in order
    ui::PushButton* deletedButton = nullptr;  // the deleted articles' evaluation
    ui::PushButton* onlineButton = nullptr;   // the online articles' evaluation
    // Cleared by the menu's "Hauptmenu ESC"; the loop ends on the next event.
    bool run = true;
    // Set after the settings dialog; the loop ends and MINFO builds the whole screen again.
    bool restart = false;
    bool inSettings = false;  // the settings dialog is open: panel and menu take no input
};

namespace {

namespace k = ui::key;

// Points at MINFO's local view while the screen is open and is null otherwise, so menu items and
// infact do nothing outside the screen.
EvaluationScreen* screen = nullptr;

// Null when no stocktaking file is open; every helper below checks for that.
db::Table* iv() { return domain::stocktake::stocktaking(); }

Value field(const char* name) {
    db::Table* t = iv();
    return t ? t->get(name) : Value();
}

bool rowDeleted() {
    db::Table* t = iv();
    return t && !t->eof() && t->deleted();
}

// The active evaluation number from the memvar ifn; highlights and the print and filter menus read
// it each time.
int ifn() { return int(memvars().number("ifn")); }

// Rounded half away from zero to two decimals, e.g. 2.345 shows as 2.35.
Value price(const char* name) { return Value(roundHalfAway(field(name).num(), 2), 2); }

int skipRows(int n) { return db::skipRows(iv(), n); }

ui::Static* text(ui::Window* parent, ui::Point p, ui::Size s, std::string_view cp850, const char* font = nullptr,
                 int options = 0) {
    auto* st = new ui::Static(parent, p, s, ui::statictype::Text, options);
    st->setCaption(cp850);
    if (font) st->setFontName(font);
    return st;
}

}  // namespace

namespace {
// The delete and online buttons follow the browse's current record.
void rowCaptions() {
    AppState* app = theApp;
    db::Table* t = iv();
    // With no record under the browse the captions keep what they showed last.
    if (!app || !t || t->eof()) return;
    if (app->evalScreen.infdel) app->evalScreen.infdel->setCaption(domain::evaluation::deleteCaption(*t));
    if (app->evalScreen.inff5) app->evalScreen.inff5->setCaption(domain::evaluation::onlineCaption(*t));
}
}  // namespace

Value EvaluationApp::infbrowse() {
    KORVAN_FRAME("DIDAVERO:INFBROWSE");
    // Needs the browse's panel, built by buildSearchAndRowButtons, which MINFO calls first.
    if (!state.evalScreen.infdsp) return {};
    const ui::Size size = state.evalScreen.infdsp->size();
    auto* b = new ui::Browse(state.evalScreen.infdsp, {0, 0}, size);
    // Hidden while columns are added; shown at the end of this method.
    b->hide();
    state.evalScreen.ifbrowse = b;
    b->nav.skip = skipRows;
    b->nav.goTop = [] {
        if (db::Table* t = iv()) t->goTop();
    };
    b->nav.goBottom = [] {
        if (db::Table* t = iv()) t->goBottom();
    };
    b->nav.physicalPos = [] {
        db::Table* t = iv();
        return t ? long(t->recNo()) : 0L;
    };
    // The scroll bar from the key position and count (no walk through the filter).
    b->nav.firstPos = [] { return 0L; };
    // The browse never leaves the table at its end, so standing there means nothing passes.
    b->nav.lastPos = [] {
        db::Table* t = iv();
        return t && !t->eof() ? 100L : -1L;
    };
    b->nav.logicalPos = [] {
        db::Table* t = iv();
        if (!t) return 0L;
        const uint32_t count = t->keyCount();
        // The thumb's percent of the key position, computed in 64 bits against overflow: key 50 of
        // 200 gives 25; an empty index gives 0.
        return count ? long(uint64_t(t->keyNo()) * 100 / count) : 0L;
    };
    // The callbacks hold a reference, not the raw pointer, and do nothing once the browse is gone.
    ui::Ref<ui::Browse> self(b);
    b->onStable = [] { rowCaptions(); };
    b->onSetInputFocus = [self] {
        if (ui::Browse* g = self.get()) g->hilite();
    };
    // A double click or selection posts Enter to the browse, which runScreenLoop takes as editing
    // the row while the browse has focus.
    b->onItemSelected = [self](const Value& mp1, const Value& mp2) {
        ui::postAppEvent(k::Enter, mp1, mp2, self.get());
    };

    // Background of a cell: deleted rows first, then the columns the active evaluation marks.
    using Highlight = std::function<bool()>;
    auto colors = [](Highlight marked) {
        return [marked] {
            // A deleted row takes nColorBG1 in every cell; otherwise a cell the active evaluation
            // marks takes nColorBG3, the rest nColorBG2. With ifn 6, both price columns show BG3.
            const int bg = rowDeleted() ? nColorBG1 : (marked && marked()) ? nColorBG3 : nColorBG2;
            return std::pair<int, int>{ui::color::Default, bg};
        };
    };
    auto when = [](std::initializer_list<int> evaluations) {
        std::vector<int> list(evaluations);
        // Highlight true only while the active evaluation is in the list, checked per cell at
        // drawing time.
        return Highlight([list] {
            const int n = ifn();
            for (int e : list)
                if (e == n) return true;
            return false;
        });
    };
    struct Col {
        const char8_t* heading;
        int width;
        std::function<Value()> value;
        Highlight marked;
    };
    // The Online column's highlight ignores the evaluation: each row whose WEBARTIKEL is true is
    // marked.
    const std::vector<Col> cols = {
        {u8" Artikelnummer", 110, [] { return field("ARTNUM"); }, {}},
        {u8"Online", 40, [] { return field("WEBARTIKEL"); }, [] { return field("WEBARTIKEL").logical(); }},
        {u8" Bezeichnung",
         size.width > 800 ? 260 : 206,
         [] { return Value(trim(domain::settings::CONV(field("ARTBEZ").text()))); },
         {}},
        {u8" Vk.Preis", 74, [] { return price("PREIS"); }, when({6})},
        {u8"St",
         22,
         [] { return Value(Bytes(field("STINK").logical() ? "B" : "N") + str(field("STSATZ").num(), 1)); },
         {}},
        {u8" Ek.Preis", 74, [] { return price("EKPR"); }, when({5, 6})},
        {u8" Menge ", 60, [] { return field("IVSTK"); }, when({1, 4})},
        {u8"Zugang", 58, [] { return field("ZUGA"); }, when({2})},
        {u8"Abgang", 58, [] { return field("ABGA"); }, when({3, 8})},
        {u8"Vj.Abgang", 58, [] { return field("VJABGA"); }, when({8})},
        {u8"Ek.Datum", 65, [] { return Value(dtoc(field("DATUM").date())); }, when({7})},
        {u8" Zählung", 55, [] { return field("IZAEH"); }, {}},
    };
    for (const Col& c : cols) {
        ui::BrowseColumn col;
        col.heading = cp(c.heading);
        col.width = c.width;
        col.value = c.value;
        col.colors = colors(c.marked);
        b->addColumn(std::move(col));
    }
    // The article number column stays in place when the browse scrolls sideways.
    b->setFrozenLeft(1);
    b->setCursorMode(true);
    // The 1024 and 1152 pixel wide windows need no sideways scrolling; at 800 the bar stays.
    const bool wideMain = asysize.isArray() && !asysize.items().empty() && asysize.items()[0].num() > 1000;
    b->setScrollBars(true, !wideMain);
    b->setFontName("8.Arial");
    b->show();
    return {};
}

Value EvaluationApp::infsums() {
    KORVAN_FRAME("DIDAVERO:INFSUMS");
    db::Table* t = iv();
    if (!state.evalScreen.infdlg || !t) return {};
    const int w = state.evalScreen.infdlg->size().width;
    // The totals stay 0 until the new sums are written below, and the old footer is replaced by a
    // fresh one.
    state.evalScreen.infmeng = state.evalScreen.infabga = state.evalScreen.infvjab = state.evalScreen.infwwert = 0;
    if (state.evalScreen.infmen) state.evalScreen.infmen->destroy();
    auto* footer = new ui::Static(state.evalScreen.infdlg, {1, 1}, {w - 2, 24});
    state.evalScreen.infmen = footer;
    footer->setColorBG(ui::rgb(40, 40, 160));
    footer->setColorFG(ui::rgb(255, 255, 200));
    footer->setFontName("10.Arial Fett");
    auto* caption = text(footer, {2, 30}, {200, 16}, "");
    auto* bar = new controls::PROGRESSBAR(footer, {2, 5}, {210, 15});
    bar->every = 100;
    bar->setMaximum(1000);
    bar->setCurrent(Value(1));
    bar->CREATE();
    auto* count =
        text(footer, {208, 4}, {120, 16}, domain::evaluation::sumsCountText(0, true), nullptr, ui::textopt::Right);
    uint32_t step = 0;
    const domain::evaluation::Sums s = domain::evaluation::columnSums(*t, [&](uint32_t n) {
        // The bar's maximum is 1000, so step runs 1 to 1000 and starts over: the 1001st record
        // sets it back to 1.
        if (++step > 1000) {
            step = 1;
            bar->setCurrent(Value(1));
        }
        bar->INCREMENT(double(step));
        // The count line only changes on every 100th record, e.g. at 100, 200, 300.
        if (n % 100 == 0) count->setCaption(domain::evaluation::sumsCountText(n, true));
    });
    (void)caption;
    state.evalScreen.infmeng = s.menge.toDouble();
    state.evalScreen.infabga = s.abga.toDouble();
    state.evalScreen.infvjab = s.vjabga.toDouble();
    state.evalScreen.infwwert = s.wert.toDouble();
    count->setCaption(domain::evaluation::sumsCountText(s.count, false));
    text(footer, {668, 4}, {90, 16}, domain::evaluation::sumsValueText(s.wert), nullptr, ui::textopt::Right);
    text(footer, {738, 4}, {80, 16}, domain::evaluation::sumsNumberText(s.menge), nullptr, ui::textopt::Right);
    text(footer, {854, 4}, {80, 16}, domain::evaluation::sumsNumberText(s.abga), nullptr, ui::textopt::Right);
    text(footer, {912, 4}, {80, 16}, domain::evaluation::sumsNumberText(s.vjabga), nullptr, ui::textopt::Right);
    bar->DESTROY();
    bar->destroy();
    // columnSums walks the table, so it is put back on its first record before the browse is
    // focused.
    t->goTop();
    if (state.evalScreen.ifbrowse) state.evalScreen.ifbrowse->setFocus();
    return {};
}

Value EvaluationApp::infact(Value nArg) {
    KORVAN_FRAME("DIDAVERO:INFACT");
    db::Table* t = iv();
    if (!screen || !t) return {};
    const int n = int(nArg.num());
    // Only the button whose position (index plus 1) equals n is bold.
    for (size_t i = 0; i < screen->buttons.size(); ++i)
        screen->buttons[i]->setFontName(int(i) + 1 == n ? "9.Arial Fett" : "9.Arial");
    // Activating an evaluation resets the filter line's text.
    if (state.evalScreen.oxbf) state.evalScreen.oxbf->setCaption("Filter nicht gesetzt!");
    std::vector<Bytes> filters;
    if (state.evalScreen.infilter.isArray())
        for (const Value& v : state.evalScreen.infilter.items()) filters.push_back(v.isText() ? v.text() : Bytes());
    const domain::evaluation::Activation a = domain::evaluation::activate(*t, n, filters);
    // A refused activation only shows its message; sums, focus and refresh still follow.
    if (a.refused())
        ui::messageBox(state.mainWindow.MDIALOG, a.status.text, "Definierte Makros:", ui::mb::Ok | ui::mb::IconWarning);
    // The sums footer is only recalculated when the INVCOUNT setting is on.
    if (domain::settings::INVCOUNT()) infsums();
    if (state.evalScreen.infdlg) state.evalScreen.infdlg->setFocus();
    if (state.evalScreen.ifbrowse) {
        state.evalScreen.ifbrowse->refreshAll();
        state.evalScreen.ifbrowse->setFocus();
    }
    return {};
}

Value EvaluationApp::infset() {
    KORVAN_FRAME("DIDAVERO:INFSET");
    const Bytes desc = memvars().text("cFilt4");
    if (state.evalScreen.oxbf)
        state.evalScreen.oxbf->setCaption(isEmptyText(desc)
                                              ? Bytes("Filter nicht gesetzt!")
                                              : "Filter: " + desc + cp(u8"   ...wird bei Druck übernommen!"));
    if (state.evalScreen.ifbrowse) state.evalScreen.ifbrowse->refreshAll();
    if (domain::settings::INVCOUNT()) infsums();
    if (state.evalScreen.ifbrowse) state.evalScreen.ifbrowse->setFocus();
    return {};
}

Value EvaluationApp::infseek() {
    KORVAN_FRAME("DIDAVERO:INFSEEK");
    db::Table* t = iv();
    if (!t) return {};
    const domain::evaluation::SeekResult r = domain::evaluation::seekArticle(*t, state.mainSearch.cSeek);
    // An empty search changes neither lFound, the sort order nor the browse.
    if (r.outcome == domain::evaluation::SeekOutcome::Empty) return {};
    lFound = r.outcome == domain::evaluation::SeekOutcome::Found;
    nSeekOrder = r.order;
    if (!lFound) {
        controls::PLAYSOUND(0);
        ui::messageBox(state.evalScreen.infdlg, domain::evaluation::seekMissText(state.mainSearch.cSeek),
                       "Artikel Suche:", ui::mb::YesNo | ui::mb::IconQuestion | ui::mb::DefButton2);
        // The index box names the order found for orders 1 to 6 when aSortNames has that item:
        // order 2 shows item 2 (index 1).
        if (state.mainWindow.indxsle && r.order >= 1 && r.order <= 6 && aSortNames.isArray() &&
            aSortNames.items().size() >= size_t(r.order))
            state.mainWindow.indxsle->setCaption(" " + aSortNames.items()[size_t(r.order - 1)].text());
    }
    if (state.evalScreen.ifbrowse) state.evalScreen.ifbrowse->refreshAll();
    return {};
}

Value EvaluationApp::MINFO() {
    KORVAN_FRAME("DIDAVERO:MINFO");
    if (!state.mainWindow.MDIALOG) return {};
    // The screen fills the main window, and its keys never reach the main window's dispatcher,
    // which would take the start splash away: the splash would cover the screen to its end.
    if (oSplash) shell.removeSplash();
    EvaluationScreen view;
    // Stays set across restarts; each round below assigns a fresh view into this same object.
    screen = &view;
    do {
        // A fresh view each round, so the rebuilt buttons and run, restart and inSettings start
        // over.
        view = EvaluationScreen{};
        const ui::Size area = openScreenPanel();
        buildScreenMenu();
        // A pass that failed closes the panel and leaves without any restart.
        if (!runOpeningPass(view, area)) {
            closeScreenPanel();
            break;
        }
        showPassFigures(view, area);
        buildSearchAndRowButtons(area);
        // This order is needed: infbrowse builds inside the panel made by
        // buildSearchAndRowButtons, and the evaluation buttons take their captions from view.pass.
        infbrowse();
        buildEvaluationButtons(view, area);
        state.evalScreen.infdlg->show();

        // The screen always opens on evaluation 1.
        infact(Value(1));
        if (state.evalScreen.ifbrowse) state.evalScreen.ifbrowse->setFocus();
        runScreenLoop(view);
        closeScreenPanel();
    } while (view.restart);
    screen = nullptr;
    leaveScreen();
    return {};
}

// The evaluation state afresh and the panel over the main dialog's drawing area with its footer;
// answers the size of the area.
ui::Size EvaluationApp::openScreenPanel() {
    // The picture window, when shown, would otherwise lie over the panel.
    if (lbild && state.pictureWindow.picdlg) state.pictureWindow.picdlg->hide();
    domain::evaluation::resetState();
    state.evalScreen.infilter = Value::array();
    state.evalScreen.infmeng = state.evalScreen.infabga = state.evalScreen.infvjab = state.evalScreen.infwwert = 0;
    const ui::Size area = state.mainWindow.MDIALOG->drawingArea()->size();
    // padMacros runs before the panel and pass are built each round.
    domain::evaluation::padMacros();

    auto* panel = new ui::Static(state.mainWindow.MDIALOG->drawingArea(), {0, 0}, area);
    state.evalScreen.infdlg = panel;
    panel->setColorBG(ui::rgb(160, 255, 255));
    panel->setFontName("9.Arial");
    auto* footer = new ui::Static(panel, {1, 1}, {area.width - 2, 24});
    footer->setColorBG(ui::rgb(100, 180, 100));
    state.evalScreen.infmen = footer;
    return area;
}

// The screen's own menu bar in place of the main menu.
void EvaluationApp::buildScreenMenu() {
    ui::MenuBar* bar = program::APPMENU();
    if (!bar) return;
    bar->clear();
    // Each menu title is followed by 11 blanks.
    const Bytes pad(11, ' ');
    // While the settings dialog runs, the menu's selections still queued go nowhere; a second
    // "~Parameter" only brings the dialog to the front.
    auto live = [] { return screen && !screen->inSettings; };
    ui::Menu* m = program::SUBMENUNEW(bar, "~Datei" + pad);
    // Prints the evaluation active at the moment of the click.
    m->addItem("~Drucken", [this, live] {
        if (live()) evaluation::INFLIST(state.mainWindow.MDIALOG, ifn());
    });
    m->addItem("Hauptmenu ESC", [live] {
        if (live()) screen->run = false;
    });
    m = program::SUBMENUNEW(bar, "~Filter" + pad);
    m->addItem("~Filter setzen", [this, live] {
        if (!live()) return;
        evaluation::INFILT(state.mainWindow.MDIALOG, ifn());
        // infset brings the filter line to what the dialog left in cFilt4 and refreshes browse and
        // sums.
        infset();
    });
    m = program::SUBMENUNEW(bar, "~Einstellungen" + pad);
    // A second "~Parameter" while the dialog is open only calls INFPARS again; the first disables
    // panel and menu, and ScopeExit enables them again through references, so a window destroyed
    // meanwhile is skipped.
    m->addItem("~Parameter", [this, bar] {
        if (!screen) return;
        if (screen->inSettings) {
            evaluation::INFPARS(state.mainWindow.MDIALOG);
            return;
        }
        screen->inSettings = true;
        ui::Ref<ui::Window> panelRef(state.evalScreen.infdlg), barRef(bar);
        if (state.evalScreen.infdlg) state.evalScreen.infdlg->setEnabled(false);
        bar->setEnabled(false);
        ScopeExit enable([panelRef, barRef] {
            if (screen) screen->inSettings = false;
            if (ui::Window* w = panelRef.get()) w->setEnabled(true);
            if (ui::Window* w = barRef.get()) w->setEnabled(true);
        });
        evaluation::INFPARS(state.mainWindow.MDIALOG);
        // Set after the dialog returns; the loop sees it on the next event, ends, and MINFO
        // rebuilds the screen with the new settings.
        screen->restart = true;
    });
}

// The evaluation pass over the stocktaking file under its progress bar; the fixed evaluations'
// conditions become infilter. A record the pass could not write is told, and the screen does not
// open on the incomplete figures (false).
bool EvaluationApp::runOpeningPass(EvaluationScreen& view, ui::Size area) {
    const int W = area.width, H = area.height;
    auto* caption = text(state.evalScreen.infdlg, {12, H - 35}, {400, 16}, "");
    auto* bar = new controls::PROGRESSBAR(state.evalScreen.infdlg, {10, H - 55}, {400, 16});
    auto* wait =
        text(state.evalScreen.infdlg, {12, H - 75}, {W - 230, 16}, " Bitte warten, Summen werden ermittelt  .....");
    db::Table* t = domain::stocktake::makeStocktakingCurrent();
    bar->every = 100;
    // The bar's maximum is the record count, 0 without a file.
    bar->setMaximum(t ? double(t->recCount()) : 0);
    bar->setCurrent(Value(1));
    bar->CREATE();
    if (t) view.pass = domain::evaluation::runPass(*t, today(), [&](uint32_t n) { bar->INCREMENT(double(n)); });
    Array filters;
    // The pass's conditions become infilter in order, so infact can pick the one for evaluation n.
    for (const Bytes& f : view.pass.filters) filters.push_back(Value(f));
    state.evalScreen.infilter = Value::array(std::move(filters));
    bar->DESTROY();
    bar->destroy();
    caption->destroy();
    wait->destroy();
    // On a good status the temporary caption, bar and waiting text are already gone and the screen
    // goes on.
    if (view.pass.status) return true;
    ui::messageBox(state.mainWindow.MDIALOG, view.pass.status.text, "Fehler!", ui::mb::Ok | ui::mb::IconStop);
    return false;
}

// The pass's figures at the top, the rule under them and the extra filter line.
void EvaluationApp::showPassFigures(const EvaluationScreen& view, ui::Size area) {
    const int W = area.width, H = area.height;
    const auto& p = view.pass;
    text(state.evalScreen.infdlg, {20, H - 25}, {220, 16}, domain::evaluation::totalQuantityLabel(p), "9.Arial Fett");
    text(state.evalScreen.infdlg, {250, H - 25}, {220, 16}, domain::evaluation::stockValueLabel(p), "9.Arial Fett");
    text(state.evalScreen.infdlg, {480, H - 25}, {360, 16}, domain::evaluation::oldestPurchaseLabel(p, today()),
         "9.Arial Fett");
    new ui::Static(state.evalScreen.infdlg, {0, H - 31}, {W, 2}, ui::statictype::RaisedLine);
    // oxbf is the filter line that infact resets and infset fills from cFilt4.
    state.evalScreen.oxbf = text(state.evalScreen.infdlg, {220, H - 50}, {W - 230, 16}, "Filter nicht gesetzt!");
}

// The delete button, the browse's panel, the search field and the buttons that pass their keys
// to the browse (search, online, edit).
void EvaluationApp::buildSearchAndRowButtons(ui::Size area) {
    const int W = area.width, H = area.height;
    ui::Window* panel = state.evalScreen.infdlg;
    state.evalScreen.infdel = new ui::PushButton(panel, {W - 110, H - 75}, {100, 22}, cp(u8"löschen F8"));
    // The button posts F8, which the loop takes as toggling the current record's deletion.
    state.evalScreen.infdel->postsKey(k::F8);
    state.evalScreen.infdsp = new ui::Static(panel, {220, 30}, {W - 230, H - 111});
    state.evalScreen.infdsp->setColorBG(ui::rgb(255, 255, 170));
    auto* sle = new controls::XBPGET(panel, {305, H - 73}, {120, 18});
    // The search text is kept in cSeek, padded or cut to 20 characters both ways.
    sle->dataLink.get = [this] { return Value(padr(state.mainSearch.cSeek, 20)); };
    sle->dataLink.set = [this](const Value& v) { state.mainSearch.cSeek = padr(v.text(), 20); };
    sle->Picture = "@!";
    sle->setColorBG(ui::rgb(160, 255, 255));
    ui::Ref<controls::XBPGET> sleRef(sle);
    // Focus in the field puts the caret home, makes it white and takes the browse's highlight
    // away; losing focus gives back the panel's colour.
    sle->onSetInputFocus = [this, sleRef] {
        if (controls::XBPGET* f = sleRef.get()) {
            f->HOME();
            f->setColorBG(ui::rgb(255, 255, 255));
        }
        if (state.evalScreen.ifbrowse) state.evalScreen.ifbrowse->deHilite();
    };
    sle->onKillInputFocus = [this, sleRef] {
        if (controls::XBPGET* f = sleRef.get()) f->setColorBG(ui::rgb(160, 255, 255));
        if (state.evalScreen.ifbrowse) state.evalScreen.ifbrowse->deHilite();
    };
    sle->setTabStop(true);
    sle->CREATE();
    sle->SETDATA();
    state.evalScreen.infsle = sle;
    auto toBrowse = [this](int key) {
        // Focus is moved to the browse before the key is posted, so the loop sees the key with the
        // browse focused: "Edit Enter" thus edits the row, and "Suche F2" moves focus on to the
        // search field.
        return [this, key] {
            if (!state.evalScreen.ifbrowse) return;
            state.evalScreen.ifbrowse->setFocus();
            ui::postAppEvent(key, {}, {}, state.evalScreen.ifbrowse);
        };
    };
    state.evalScreen.infseekBtn = new ui::PushButton(panel, {220, H - 75}, {80, 22}, "Suche F2");
    state.evalScreen.infseekBtn->onActivate = toBrowse(k::F2);
    state.evalScreen.inff5 = new ui::PushButton(panel, {W - 326, H - 75}, {110, 22}, "online  Alt + F5");
    state.evalScreen.inff5->onActivate = toBrowse(k::alt(k::F5));
    state.evalScreen.infedit = new ui::PushButton(panel, {W - 212, H - 75}, {100, 22}, "Edit Enter");
    state.evalScreen.infedit->onActivate = toBrowse(k::Enter);
}

// The fourteen evaluation buttons down the left side: the fixed ten, then the user conditions
// under their heading.
void EvaluationApp::buildEvaluationButtons(EvaluationScreen& view, ui::Size area) {
    const int H = area.height;
    ui::Window* panel = state.evalScreen.infdlg;
    auto addButton = [this, &view, panel](int n, ui::Point pos) {
        auto* b = new ui::PushButton(panel, pos, {200, 22}, domain::evaluation::buttonCaption(n, view.pass));
        b->onActivate = [this, n] { infact(Value(n)); };
        view.buttons.push_back(b);
        if (n == domain::evaluation::kDeletedEvaluation) view.deletedButton = b;
        if (n == domain::evaluation::kOnlineEvaluation) view.onlineButton = b;
    };
    // Buttons 1 to 9 go down 30 pixels apart from H-75; button 10 at H-345 keeps that step, then
    // the heading at H-375 and buttons 11 to 14 from H-395.
    for (int n = 1; n <= 9; ++n) addButton(n, {10, H - 75 - 30 * (n - 1)});
    addButton(10, {10, H - 345});
    text(panel, {10, H - 375}, {200, 20}, "  Definierte Makros:");
    for (int n = 11; n <= 14; ++n) addButton(n, {10, H - 395 - 30 * (n - 11)});
}

// The loop: the main window's dispatcher sees none of these keys; a close ends it and goes no
// further.
void EvaluationApp::runScreenLoop(EvaluationScreen& view) {
    controls::runModal(
        [&](const ui::Event& ev) {
            // Checked at each event, so a menu's change to run or restart ends the loop on the
            // next one.
            if (!view.run || view.restart) return controls::Step::End;
            const int key = ev.key();
            const bool browseFocused = state.evalScreen.ifbrowse && state.evalScreen.ifbrowse->hasFocus();
            const bool sleFocused = state.evalScreen.infsle && state.evalScreen.infsle->hasFocus();
            db::Table* t = iv();
            const bool onRecord = t && !t->eof();
            // F2 from anywhere on the screen moves focus to the search field.
            if (key == k::F2) {
                if (state.evalScreen.infsle) state.evalScreen.infsle->setFocus();
            } else if (key == k::Enter && sleFocused) {
                searchFromField();
            } else if (key == k::Enter && browseFocused) {
                editCurrentRow();
            } else if (key == k::alt(k::F5) && onRecord) {
                toggleRowFlag(view, domain::evaluation::kOnlineEvaluation);
            } else if (key == k::F8 && onRecord) {
                toggleRowFlag(view, domain::evaluation::kDeletedEvaluation);
            } else if (key == k::Esc) {
                if (browseFocused) return controls::Step::End;
                if (state.evalScreen.ifbrowse) state.evalScreen.ifbrowse->setFocus();
            }
            return controls::Step::Continue;
        },
        {.close = controls::CloseGoes::Nowhere});
}

// Enter in the search field: the text taken over and sought, the browse focused.
void EvaluationApp::searchFromField() {
    // infsle is kept as a window, so it is cast back to read the typed text into cSeek before the
    // search.
    if (auto* sle = dynamic_cast<controls::XBPGET*>(state.evalScreen.infsle)) sle->getData();
    infseek();
    if (state.evalScreen.ifbrowse) {
        state.evalScreen.ifbrowse->refreshAll();
        state.evalScreen.ifbrowse->setFocus();
    }
}

// Enter on the browse: the article dialog for the current record, the browse focused again.
void EvaluationApp::editCurrentRow() {
    counting.AWSHOW(Value(true));
    if (state.evalScreen.ifbrowse) {
        state.evalScreen.ifbrowse->refreshAll();
        state.evalScreen.ifbrowse->setFocus();
    }
}

// F8 and Alt+F5: the deletion or online flag of the current record toggled; the evaluation's
// button shows the new count, the row buttons the record's flags.
void EvaluationApp::toggleRowFlag(EvaluationScreen& view, int evaluation) {
    db::Table* t = iv();
    if (!t) return;
    controls::PLAYSOUND(0);
    ui::PushButton* button = nullptr;
    Status written;
    if (evaluation == domain::evaluation::kOnlineEvaluation) {
        written = domain::evaluation::toggleOnline(*t, view.pass);
        button = view.onlineButton;
    } else {
        written = domain::evaluation::toggleDeleted(*t, view.pass);
        button = view.deletedButton;
    }
    // On a failed write the message shows, but the button and row captions are still refreshed.
    if (!written) ui::messageBox(state.evalScreen.infdlg, written.text, "Fehler!", ui::mb::Ok | ui::mb::IconStop);
    if (button) button->setCaption(domain::evaluation::buttonCaption(evaluation, view.pass));
    rowCaptions();
    if (state.evalScreen.ifbrowse) {
        // Only the current row is redrawn, since only its flag changed.
        state.evalScreen.ifbrowse->refreshCurrent();
        state.evalScreen.ifbrowse->setFocus();
    }
}

// Down before a restart or the leaving.
void EvaluationApp::closeScreenPanel() {
    // Every stored pointer is cleared; only the panel is destroyed, as all these controls were
    // created inside it.
    state.evalScreen.ifbrowse = nullptr;
    state.evalScreen.infsle = nullptr;
    state.evalScreen.infdel = state.evalScreen.inff5 = state.evalScreen.infedit = state.evalScreen.infseekBtn = nullptr;
    state.evalScreen.oxbf = nullptr;
    state.evalScreen.infdsp = nullptr;
    state.evalScreen.infmen = nullptr;
    if (state.evalScreen.infdlg) state.evalScreen.infdlg->destroy();
    state.evalScreen.infdlg = nullptr;
}

// The main menu back and the whole file shown again: the filter line says so.
void EvaluationApp::leaveScreen() {
    // Keys still queued from the screen are dropped before the main menu comes back, and again at
    // the end.
    controls::DELKEY();
    if (ui::MenuBar* bar = program::APPMENU()) {
        bar->clear();
        shell.SMENU(bar);
    }
    // The stocktaking file is shown whole again, and the main window's filter line takes the
    // setting's filter text.
    domain::evaluation::showWholeFile(iv());
    if (state.mainWindow.fsle) state.mainWindow.fsle->setCaption(domain::settings::INVCFILTER());
    if (state.mainWindow.hBrowse) state.mainWindow.hBrowse->refreshAll();
    controls::DELKEY();
}

}  // namespace korvan
