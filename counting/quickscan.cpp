// The quick scan (DIDAVERO:SSCAN: quantity barcodes, then the article) and the express scan
// (DIDAVERO:XSCAN: one piece per scan). Both store every count at once and write it to the disk.
#include <memory>
#include <optional>

#include "controls/dialogframe.h"
#include "controls/help.h"
#include "controls/keyboard.h"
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

// The frame shared by both dialogs: window, entry field bound to cSeek, panel with notice and
// message line.
struct ScanWindow {
    // Opened by the constructor through controls::openDialog and closed by ScanSession::close;
    // every control below is created on its drawing area.
    std::unique_ptr<ui::Dialog> dlg;
    std::unique_ptr<ui::HelpLabel> help;
    // Null until makeField runs; nextEntry and clearField rely on makeField having been called
    // first.
    controls::XBPGET* field = nullptr;
    ui::Static* panel = nullptr;
    ui::Static* message = nullptr;

    // Centres a dialog 300 wide and of the given height over the main window's dialog, and keeps
    // both the dialog and its help label; the caller adds the field and the panel afterwards.
    ScanWindow(CountingApp& app, const Bytes& title, int height, const char* topic) {
        const counting::Placement at = counting::centred(300, height);
        controls::FramedDialog framed = controls::openDialog({.owner = app.state.mainWindow.MDIALOG,
                                                              .pos = {at.x, at.y},
                                                              .size = {300, height},
                                                              .title = title,
                                                              .icon = 0,
                                                              .background = ui::rgb(160, 255, 255),
                                                              .helpTopic = topic});
        dlg = std::move(framed.dialog);
        help = std::move(framed.help);
    }
    void makeField(CountingApp& app, ui::Point pos, ui::Size size) {
        // The field reads and writes cSeek through dataLink: SETDATA shows cSeek and GETDATA
        // stores what was typed. The lambdas hold app by reference, so app must outlive the field.
        field = new controls::XBPGET(dlg->drawingArea(), pos, size);
        // Thirteen picture positions, matching the 13-character buffer below.
        field->Picture = "!!!!!!!!!!!!!";
        field->field().bufferLength = 13;
        field->dataLink = {[&app] { return Value(app.state.mainSearch.cSeek); },
                           [&app](const Value& v) { app.state.mainSearch.cSeek = v.text(); }};
        field->CREATE();
        // Shows cSeek, which ScanSession has already cleared, so the field starts empty.
        field->SETDATA();
    }
    // The notice line exists only when automatic creation is on; without it, the message moves to
    // messageYAlone. SSCAN passes 30, 10 and 20, so the message sits at y 10 above the notice at y
    // 30, or at y 20 on its own.
    void makePanel(ui::Size box, ui::Size inner, bool autoOn, int noticeY, int messageY, int messageYAlone,
                   const Bytes& start) {
        auto* b = new ui::Static(dlg->drawingArea(), {2, 2}, box, ui::statictype::RecessedBox);
        panel = new ui::Static(b, {3, 3}, inner);
        panel->setColorBG(ui::color::SystemRows);
        panel->setColorFG(2);
        if (autoOn) {
            auto* notice = new ui::Static(panel, {2, noticeY}, {270, 18}, ui::statictype::Text, ui::textopt::Center);
            notice->setColorFG(10);
            notice->setCaption(cp(u8"automatische Artikel-Neuanlage ist aktiv!"));
        }
        message = new ui::Static(panel, {2, autoOn ? messageY : messageYAlone}, {270, 18}, ui::statictype::Text,
                                 ui::textopt::Center);
        message->setFontName("9.Arial Fett");
        message->setCaption(start);
    }
    // Turns the panel pink, plays sound 4 and shows the not-found text, waits
    // counting::pause(500), then restores the row colour. The text stays until the next entry
    // resets it.
    void notFound(const Bytes& code) {
        panel->setColorBG(ui::color::Pink);
        controls::PLAYSOUND(4);
        message->setCaption(cp(u8"Artikel  [") + trim(code) + cp(u8"]  nicht gefunden!"));
        counting::pause(500);
        panel->setColorBG(ui::color::SystemRows);
    }
    // Empties cSeek and the field and puts the cursor at its start, ready for the next scan.
    void clearField(CountingApp& app) {
        field->setFocus();
        app.state.mainSearch.cSeek.clear();
        field->SETDATA();
        field->HOME();
    }
};

// Opening and closing around both dialogs.
struct ScanSession {
    // The constructor disables the main buttons and sets the status text. Only an explicit close
    // undoes that. The destructor just lowers the open-dialog count, so that count is restored on
    // every return after construction.
    CountingApp& app;
    ScanSession(CountingApp& a, const Bytes& status) : app(a) {
        app.state.mainSearch.cSeek.clear();
        app.shell.BTNDIS();
        cStatusText = status;
        app.shell.STATSET();
        ++counting::openDialogs;
    }
    ~ScanSession() { --counting::openDialogs; }
    // Closes the dialog, clears the status line, calls DELKEY and enables the buttons again, in
    // that order.
    void close(ScanWindow& w) {
        controls::closeDialog(w.dlg);
        cStatusText.clear();
        app.shell.STATSET();
        controls::DELKEY();
        app.shell.BTNENA();
    }
};

// Waits for the next entry: an Enter with text in the field. Answers false when the dialog ends.
bool nextEntry(ScanWindow& w) {
    // Only the field receives the routed events.
    const std::vector<ui::Window*> own{w.field};
    bool entered = false;
    // Esc ends the wait with false. Enter ends it with true only when the field holds text. Any
    // other key, or Enter on an empty field, keeps waiting. The field's own text is checked
    // because GETDATA has not yet copied it into cSeek.
    controls::runModal(
        [&](const ui::Event& ev) {
            const int key = ev.key();
            if (key == ui::key::Esc) return controls::Step::End;
            entered = key == ui::key::Enter && !isEmptyText(w.field->text());
            return entered ? controls::Step::End : controls::Step::Continue;
        },
        counting::routedTo(own, w.field));
    return entered;
}

}  // namespace

// Quantity codes add to a pending quantity that QuickScan holds and the box shows. An article code
// then stores the count, calls INVSAVE and refreshes the browse. Always answers an empty Value.
Value CountingApp::SSCAN() {
    KORVAN_FRAME("DIDAVERO:SSCAN");
    // Without the stocktaking work area open, no dialog opens and nothing changes.
    if (!db::used(domain::stocktake::kStocktakingArea)) return {};
    // Declared before the window, so the window is destroyed first and the open-dialog count drops
    // last.
    ScanSession session(*this, cp(u8" Schnell Scan"));
    // The same trimmed prefix goes to the label and to QuickScan.
    const Bytes prefix = trim(domain::settings::INVPRFIX());
    ScanWindow w(*this, cp(u8" Schnell Scan:"), 160, "invent1.html#schnell");
    w.makeField(*this, {20, 100}, {105, 20});
    ui::Window* area = w.dlg->drawingArea();
    (new ui::Static(area, {130, 100}, {190, 18}))->setCaption(prefix + " Menge / Artikel-Nummer");
    (new ui::Static(area, {130, 80}, {190, 18}))->setCaption("gescannte Menge ");
    auto* qbox = new ui::Static(area, {20, 78}, {105, 20}, ui::statictype::RecessedBox);
    auto* shown =
        new ui::Static(qbox, {2, 2}, {101, 16}, ui::statictype::Text, ui::textopt::Right | ui::textopt::VCenter);
    shown->setFontName("9.Arial Fett");
    shown->setColorBG(ui::color::SystemRows);
    // The pending quantity is shown as a whole number, width 10, with no decimals.
    auto showPending = [&](const Decimal& pending) { shown->setCaption(str(pending, 10, 0)); };
    showPending(Decimal());
    const Bytes start = cp(u8"erst Menge dann Artikelnummer eingeben!");
    // With automatic creation, the notice stands at y 30 and the message at 10; without it, the
    // message stands alone at 20.
    w.makePanel({286, 62}, {280, 56}, domain::settings::INVAUTOA(), 30, 10, 20, start);
    w.field->setFocus();

    // Lives for the whole dialog, so a pending quantity carries over from one entry to the next.
    domain::counting::QuickScan scan(prefix);
    const domain::counting::ScanHooks hooks = counting::scanHooks(*this);
    while (nextEntry(w)) {
        // Reset for each entry, so an entry that neither finds nor creates an article leaves
        // lFound false.
        lFound = false;
        w.message->setCaption(start);
        // Copies the typed text into cSeek, which scan.enter reads next.
        w.field->GETDATA();
        // One monitor per entry: its feed goes into the scan, and shown() is later given what was
        // stored.
        counting::AppMonitor monitor(*this);
        const domain::counting::ScanEntry entry = scan.enter(state.mainSearch.cSeek, lagort, monitor.feed(), hooks);
        // A quantity entry stores nothing. It only sounds, updates the pending box and clears the
        // field, skipping the message handling below.
        if (entry.quantity) {
            controls::PLAYSOUND(0);
            showPending(scan.pending());
            w.clearField(*this);
            continue;
        }
        if (entry.found == domain::counting::Found::Yes) {
            lFound = true;
            lLinked = entry.linked;
            // A linked article plays sound 4 before the usual sound 0.
            if (entry.linked) controls::PLAYSOUND(4);
            w.message->setCaption(lLinked ? cp(u8"Haupt-Artikel  [") + trim(entry.code) + cp(u8"]  verknüpft!")
                                          : cp(u8"Artikel  [") + trim(entry.code) + cp(u8"]  gescannt!"));
            controls::PLAYSOUND(0);
            monitor.shown(entry.stored);
            // Refused: nothing stored, the browse stays as it is.
            if (counting::tellFailure(w.dlg.get(), entry.status) &&
                counting::tellRefusal(w.dlg.get(), entry.stored.outcome.refused) == domain::counting::Refusal::None) {
                // Saved only when this entry was counted; once both checks pass, the browse is
                // refreshed either way.
                if (entry.counted) INVSAVE();
                if (state.mainWindow.hBrowse) state.mainWindow.hBrowse->refreshAll();
            }
        } else if (entry.found == domain::counting::Found::Created) {
            // The creation has been signalled by the hook; the new record took the pending quantity.
            if (entry.counted && counting::tellFailure(w.dlg.get(), entry.status) &&
                counting::tellRefusal(w.dlg.get(), entry.stored.outcome.refused) == domain::counting::Refusal::None)
                INVSAVE();
            // Refreshed whether or not the save checks passed, unlike the found case.
            if (state.mainWindow.hBrowse) state.mainWindow.hBrowse->refreshAll();
            lFound = true;
        } else if (!entry.status.ok()) {
            counting::tellFailure(w.dlg.get(), entry.status);
        } else {
            w.notFound(entry.code);
        }
        // Shows whatever pending quantity QuickScan now holds, whether or not this entry used it.
        showPending(scan.pending());
        w.clearField(*this);
    }
    // Reached when Esc or a closed dialog ends nextEntry; the dialog closes before the browse
    // takes the focus.
    session.close(w);
    if (state.mainWindow.hBrowse) state.mainWindow.hBrowse->setFocus();
    return {};
}

// Each entry counts one piece through expressScan, with no pending quantity and no storage
// location passed; the table's record is put back at the end. Always answers an empty Value.
Value CountingApp::XSCAN() {
    KORVAN_FRAME("DIDAVERO:XSCAN");
    if (!db::used(domain::stocktake::kStocktakingArea)) return {};
    ScanSession session(*this, cp(u8" Expess Scan"));
    // Starts as the current record and follows entry.home after each scan; on close, the table
    // goes back to this record.
    uint32_t saved = domain::counting::iv().recNo();
    ScanWindow w(*this, cp(u8" Express-Scan:"), 200, "invent1.html#express");
    w.makeField(*this, {10, 120}, {120, 20});
    ui::Window* area = w.dlg->drawingArea();
    (new ui::Static(area, {140, 120}, {190, 18}))->setCaption("Artikel-Nummer:");
    auto* quantityLine = new ui::Static(area, {10, 95}, {180, 18});
    auto* countLine = new ui::Static(area, {195, 95}, {100, 18});
    // Hidden until a linked article is scanned, and hidden again at the start of every entry.
    auto* banner = new ui::Static(area, {5, 146}, {280, 18}, ui::statictype::Text, ui::textopt::Center);
    banner->setColorBG(10);
    banner->setColorFG(0);
    banner->hide();
    const Bytes start = cp(u8"bei jeder Eingabe wird 1 Stück gezählt");
    // With automatic creation, the notice stands at y 45 and the message at 20; without it, the
    // message stands at 30.
    w.makePanel({286, 82}, {280, 76}, domain::settings::INVAUTOA(), 45, 20, 30, start);
    w.field->setFocus();

    const domain::counting::ScanHooks hooks = counting::scanHooks(*this);
    while (nextEntry(w)) {
        banner->hide();
        lFound = false;
        w.message->setCaption(start);
        w.field->GETDATA();
        counting::AppMonitor monitor(*this);
        const domain::counting::ScanEntry entry =
            domain::counting::expressScan(state.mainSearch.cSeek, monitor.feed(), hooks);
        // Updated on every entry, whether the code was found or not.
        saved = entry.home;
        if (entry.found == domain::counting::Found::Yes) {
            lFound = true;
            controls::PLAYSOUND(0);
            lLinked = entry.linked;
            if (entry.linked) controls::PLAYSOUND(4);
            monitor.shown(entry.stored);
            if (counting::tellFailure(w.dlg.get(), entry.status) &&
                counting::tellRefusal(w.dlg.get(), entry.stored.outcome.refused) == domain::counting::Refusal::None) {
                // Only after both checks pass: the banner names the linked code, and the two lines
                // below show the article's quantity and its count, each as a whole number 6 wide.
                if (lLinked) {
                    banner->setCaption(cp(u8"Artikel:  ") + cp(u8"verknüpft mit ") + trim(entry.code));
                    banner->show();
                }
                quantityLine->setCaption(entry.artnum + "Menge: " + str(entry.ivstk, 6, 0));
                countLine->setCaption(cp(u8"Zählung: ") + str(entry.stored.outcome.izaeh, 6, 0));
            }
        } else if (entry.found == domain::counting::Found::Created) {
            // The creation has been signalled by the hook; the new record took its piece.
            if (counting::tellFailure(w.dlg.get(), entry.status)) INVSAVE();
            if (state.mainWindow.hBrowse) state.mainWindow.hBrowse->refreshAll();
            lFound = true;
        } else {
            w.notFound(entry.code);
        }
        w.clearField(*this);
    }
    session.close(w);
    // Goes back to the saved record only while the stocktaking area is still open; refreshAll then
    // shows that record.
    if (db::used(domain::stocktake::kStocktakingArea)) domain::counting::iv().goTo(saved);
    if (state.mainWindow.hBrowse) {
        state.mainWindow.hBrowse->refreshAll();
        state.mainWindow.hBrowse->setFocus();
    }
    return {};
}

}  // namespace korvan
