// The monitor window: four running totals and the articles counted last, the history kept in
// MONITOR.XPF in the start folder.
#include "controls/dialogframe.h"
#include "controls/sound.h"
#include "counting/counting.h"
#include "counting/countingapp.h"
#include "domain/counting/monitor.h"
#include "platform/core/codepage.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "platform/ui/window.h"

namespace korvan {

namespace {

constexpr int kGreen = ui::rgb(220, 255, 220);

int entries(const Value& list) { return list.isArray() ? int(list.items().size()) : 0; }

}  // namespace

void CountingApp::SETMON() {
    KORVAN_FRAME("DIDAVERO:SETMON");
    // Saved after every count: the list is a display aid. A save that fails (a full disk) is told
    // once per run; the counts themselves are not touched by it.
    const domain::counting::HistoryKept kept =
        domain::counting::keepHistory(state.amond, domain::counting::monitorFile());
    state.nlastrec = int(kept.entries);
    if (!kept.saved.ok() && !state.historyUnsavedTold) {
        state.historyUnsavedTold = true;
        // The count that came before is committed first: it must not wait for the answer.
        counting::tellFailure(nullptr, domain::counting::commitStocktaking());
        controls::PLAYSOUND(4);
        ui::messageBox(nullptr, domain::counting::historyUnsavedMessage(kept.saved.message),
                       domain::counting::historyMessageTitle(), ui::mb::Foreground | ui::mb::IconWarning);
    }
    if (!state.mondlg) return;
    if (state.omon1) state.omon1->setCaption(transform(Value(state.mond1, 2), "999,999,999.99"));
    if (state.omon2) state.omon2->setCaption(transform(Value(state.mond2, 2), "999,999,999.99"));
    if (state.omon3) state.omon3->setCaption(transform(Value(state.mond3, 0), "999,999,999"));
    if (state.omon4) state.omon4->setCaption(transform(Value(state.mond4, 0), "999,999,999"));
    if (state.abrowse) state.abrowse->refreshAll();
}

int CountingApp::SKIP(int step) {
    KORVAN_FRAME("DIDAVERO:SKIP");
    int moved = step;
    if (state.nRecno + step < 1) moved = int(1 - state.nRecno);
    else if (state.nRecno + step > state.nlastrec) moved = int(state.nlastrec - state.nRecno);
    state.nRecno += moved;
    if (state.nRecno > state.nlastrec) state.nRecno = 1;
    return moved;
}

Value CountingApp::SHOWHIST() {
    KORVAN_FRAME("DIDAVERO:SHOWHIST");
    if (!state.abarea) return {};
    const ui::Size size = state.abarea->size();
    state.nRecno = 1;
    state.nlastrec = entries(state.amond);
    if (state.abrowse) state.abrowse->destroy();
    auto* grid = new ui::Browse(state.abarea, {0, 0}, size);
    grid->nav.skip = [this](int k) { return SKIP(k); };
    grid->nav.goTop = [this] { state.nRecno = 1; };
    grid->nav.goBottom = [this] { state.nRecno = state.nlastrec; };
    grid->nav.physicalPos = [this] { return long(state.nRecno); };
    grid->nav.logicalPos = [this] { return long(state.nRecno); };
    grid->nav.firstPos = [] { return 1L; };
    grid->nav.lastPos = [this] { return long(state.nlastrec); };
    grid->setFontName("8.Arial");
    grid->setColorBG(kGreen);
    auto entry = [this](std::size_t i) -> Value {
        if (!state.amond.isArray() || state.nRecno < 1 || std::size_t(state.nRecno) > state.amond.items().size()) return {};
        const Value& e = state.amond.items()[std::size_t(state.nRecno) - 1];
        return e.isArray() && e.items().size() > i ? e.items()[i] : Value();
    };
    ui::BrowseColumn number;
    number.heading = "Artikel Nr.";
    number.width = 95;
    number.value = [entry] { return Value(trim(entry(0).text())); };
    grid->addColumn(std::move(number));
    ui::BrowseColumn name;
    name.heading = "Bezeichnung";
    name.width = size.width - 186;
    name.value = [entry] { return entry(1); };
    grid->addColumn(std::move(name));
    ui::BrowseColumn count;
    count.heading = cp(u8"Zähl.");
    count.width = 46;
    count.value = [entry] { return Value("  " + alltrim(str(entry(2).num(), 10))); };
    grid->addColumn(std::move(count));
    grid->deHilite();
    grid->show();
    state.abrowse = grid;
    return {};
}

Value CountingApp::MONITOR() {
    KORVAN_FRAME("DIDAVERO:MONITOR");
    if (state.mondlg) {
        state.mondlg->destroy();
        delete state.mondlg;
        state.mondlg = nullptr;
        state.abrowse = nullptr;
        state.abarea = nullptr;
    }
    const int width = entries(state.abrsize) >= 2 ? int(state.abrsize.items()[0].num()) : 286;
    const int height = entries(state.abrsize) >= 2 ? int(state.abrsize.items()[1].num()) : 316;
    const ui::Size desk = ui::desktopSize();
    // A modeless window of its own; it deletes itself when closed.
    ui::Dialog* dlg = controls::openDialog({.pos = {desk.width - width, desk.height - height},
                                            .size = {width, height},
                                            .title = " Zelvanor Monitor",
                                            .icon = 0,
                                            .taskList = false,
                                            .border = 0,
                                            .modal = ui::modal::Modeless,
                                            .background = ui::rgb(255, 255, 200),
                                            .show = false})
                          .dialog.release();
    dlg->onClose = [this] {
        if (!state.mondlg) return;
        ui::Dialog* d = state.mondlg;
        state.mondlg = nullptr;
        state.abrowse = nullptr;
        state.abarea = nullptr;
        state.omon1 = state.omon2 = state.omon3 = state.omon4 = nullptr;
        d->destroy();
    };
    // The user may only widen it, by up to 60 pixels.
    dlg->setMinSize({width, height});
    dlg->setMaxSize({width + 60, height});
    state.mondlg = dlg;
    ui::Window* area = dlg->drawingArea();
    // In front of the main window, whichever of the two the window manager maps first.
    dlg->standAbove(state.MDIALOG);
    dlg->show();
    const ui::Size s = area->size();
    const int W = s.width, H = s.height;
    auto* back = new ui::Static(area, {0, 0}, {W, H});
    back->setColorBG(ui::rgb(255, 255, 180));
    const char8_t* captions[] = {u8"Warenwert netto", u8"Mittlerer E.K. netto", u8"Artikel ohne Bestand", u8"Menge Zählungen"};
    ui::Static** values[] = {&state.omon1, &state.omon2, &state.omon3, &state.omon4};
    for (int i = 0; i < 4; ++i) {
        (new ui::Static(back, {5, H - 20 - 16 * i}, {140, 16}))->setCaption(cp(captions[i]));
        *values[i] = new ui::Static(back, {W - 85, H - 20 - 16 * i}, {80, 16}, ui::statictype::Text, ui::textopt::Right);
    }
    new ui::Static(back, {-1, H - 70}, {W + 60, 2}, ui::statictype::RaisedLine);
    auto* heading = new ui::Static(back, {0, H - 86}, {W + 60, 16});
    heading->setCaption(cp(u8"  Zuletzt gezählte Artikel"));
    heading->setColorBG(kGreen);
    auto* panel = new ui::Static(back, {0, 0}, {W + 60, H - 86});
    panel->setColorBG(kGreen);
    state.abarea = panel;
    SHOWHIST();
    SETMON();
    // A wider window widens the history grid (its name column); the totals keep their places.
    area->onResize = [this, back = ui::Ref<ui::Static>(back)](ui::Size, ui::Size now) {
        if (back) back->setSize(now);
        if (!state.abarea) return;
        state.abarea->setSize({now.width + 60, now.height - 86});
        SHOWHIST();
    };
    return {};
}

}  // namespace korvan
