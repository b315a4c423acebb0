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
        domain::counting::keepHistory(state.monitor.amond, domain::counting::monitorFile());
    state.monitor.nlastrec = int(kept.entries);
    if (!kept.saved.ok() && !state.monitor.historyUnsavedTold) {
        state.monitor.historyUnsavedTold = true;
        // The count that came before is committed first: it must not wait for the answer.
        counting::tellFailure(nullptr, domain::counting::commitStocktaking());
        controls::PLAYSOUND(4);
        ui::messageBox(nullptr, domain::counting::historyUnsavedMessage(kept.saved.message),
                       domain::counting::historyMessageTitle(), ui::mb::Foreground | ui::mb::IconWarning);
    }
    if (!state.monitor.mondlg) return;
    if (state.monitor.omon1)
        state.monitor.omon1->setCaption(transform(Value(state.monitor.mond1, 2), "999,999,999.99"));
    if (state.monitor.omon2)
        state.monitor.omon2->setCaption(transform(Value(state.monitor.mond2, 2), "999,999,999.99"));
    if (state.monitor.omon3) state.monitor.omon3->setCaption(transform(Value(state.monitor.mond3, 0), "999,999,999"));
    if (state.monitor.omon4) state.monitor.omon4->setCaption(transform(Value(state.monitor.mond4, 0), "999,999,999"));
    if (state.monitor.abrowse) state.monitor.abrowse->refreshAll();
}

int CountingApp::SKIP(int step) {
    KORVAN_FRAME("DIDAVERO:SKIP");
    int moved = step;
    if (state.monitor.nRecno + step < 1) moved = int(1 - state.monitor.nRecno);
    else if (state.monitor.nRecno + step > state.monitor.nlastrec)
        moved = int(state.monitor.nlastrec - state.monitor.nRecno);
    state.monitor.nRecno += moved;
    if (state.monitor.nRecno > state.monitor.nlastrec) state.monitor.nRecno = 1;
    return moved;
}

Value CountingApp::SHOWHIST() {
    KORVAN_FRAME("DIDAVERO:SHOWHIST");
    if (!state.monitor.abarea) return {};
    const ui::Size size = state.monitor.abarea->size();
    state.monitor.nRecno = 1;
    state.monitor.nlastrec = entries(state.monitor.amond);
    if (state.monitor.abrowse) state.monitor.abrowse->destroy();
    auto* grid = new ui::Browse(state.monitor.abarea, {0, 0}, size);
    grid->nav.skip = [this](int k) { return SKIP(k); };
    grid->nav.goTop = [this] { state.monitor.nRecno = 1; };
    grid->nav.goBottom = [this] { state.monitor.nRecno = state.monitor.nlastrec; };
    grid->nav.physicalPos = [this] { return long(state.monitor.nRecno); };
    grid->nav.logicalPos = [this] { return long(state.monitor.nRecno); };
    grid->nav.firstPos = [] { return 1L; };
    grid->nav.lastPos = [this] { return long(state.monitor.nlastrec); };
    grid->setFontName("8.Arial");
    grid->setColorBG(kGreen);
    auto entry = [this](std::size_t i) -> Value {
        if (!state.monitor.amond.isArray() || state.monitor.nRecno < 1 ||
            std::size_t(state.monitor.nRecno) > state.monitor.amond.items().size())
            return {};
        const Value& e = state.monitor.amond.items()[std::size_t(state.monitor.nRecno) - 1];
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
    state.monitor.abrowse = grid;
    return {};
}

Value CountingApp::MONITOR() {
    KORVAN_FRAME("DIDAVERO:MONITOR");
    if (state.monitor.mondlg) {
        state.monitor.mondlg->destroy();
        delete state.monitor.mondlg;
        state.monitor.mondlg = nullptr;
        state.monitor.abrowse = nullptr;
        state.monitor.abarea = nullptr;
    }
    const int width = entries(state.monitor.abrsize) >= 2 ? int(state.monitor.abrsize.items()[0].num()) : 286;
    const int height = entries(state.monitor.abrsize) >= 2 ? int(state.monitor.abrsize.items()[1].num()) : 316;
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
        if (!state.monitor.mondlg) return;
        ui::Dialog* d = state.monitor.mondlg;
        state.monitor.mondlg = nullptr;
        state.monitor.abrowse = nullptr;
        state.monitor.abarea = nullptr;
        state.monitor.omon1 = state.monitor.omon2 = state.monitor.omon3 = state.monitor.omon4 = nullptr;
        d->destroy();
    };
    // A window to look at beside the main window: it never takes the keyboard. Opened while keys
    // are typed (the start, Alt+M), it would take those typed after the window manager activated
    // it, and a menu's letter (Alt+O) opens nothing there: the menu bar is the main window's.
    dlg->setTakesFocus(false);
    // The user may only widen it, by up to 60 pixels.
    dlg->setMinSize({width, height});
    dlg->setMaxSize({width + 60, height});
    state.monitor.mondlg = dlg;
    ui::Window* area = dlg->drawingArea();
    // In front of the main window, whichever of the two the window manager maps first.
    dlg->standAbove(state.mainWindow.MDIALOG);
    dlg->show();
    const ui::Size s = area->size();
    const int W = s.width, H = s.height;
    auto* back = new ui::Static(area, {0, 0}, {W, H});
    back->setColorBG(ui::rgb(255, 255, 180));
    const char8_t* captions[] = {u8"Warenwert netto", u8"Mittlerer E.K. netto", u8"Artikel ohne Bestand",
                                 u8"Menge Zählungen"};
    ui::Static** values[] = {&state.monitor.omon1, &state.monitor.omon2, &state.monitor.omon3, &state.monitor.omon4};
    for (int i = 0; i < 4; ++i) {
        (new ui::Static(back, {5, H - 20 - 16 * i}, {140, 16}))->setCaption(cp(captions[i]));
        *values[i] =
            new ui::Static(back, {W - 85, H - 20 - 16 * i}, {80, 16}, ui::statictype::Text, ui::textopt::Right);
    }
    new ui::Static(back, {-1, H - 70}, {W + 60, 2}, ui::statictype::RaisedLine);
    auto* heading = new ui::Static(back, {0, H - 86}, {W + 60, 16});
    heading->setCaption(cp(u8"  Zuletzt gezählte Artikel"));
    heading->setColorBG(kGreen);
    auto* panel = new ui::Static(back, {0, 0}, {W + 60, H - 86});
    panel->setColorBG(kGreen);
    state.monitor.abarea = panel;
    SHOWHIST();
    SETMON();
    // A wider window widens the history grid (its name column); the totals keep their places.
    area->onResize = [this, back = ui::Ref<ui::Static>(back)](ui::Size, ui::Size now) {
        if (back) back->setSize(now);
        if (!state.monitor.abarea) return;
        state.monitor.abarea->setSize({now.width + 60, now.height - 86});
        SHOWHIST();
    };
    return {};
}

}  // namespace korvan
