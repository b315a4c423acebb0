// The backup viewer: READSAVE picks the file, DIDAVERO:RESAVE shows it in place of the main browse
// with its sums (DIDAVERO:SBROWSE, DIDAVERO:RSUMMS) and DIDAVERO:SAVAKTIV makes it the stocktaking
// file again.
#include "stocktake/readsave.h"

#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "controls/dialogframe.h"
#include "controls/keyboard.h"
#include "controls/modalloop.h"
#include "controls/progressbar.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/oserror.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/menu.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "state/program.h"
#include "stocktake/stocktakeapp.h"

namespace korvan {

namespace fs = std::filesystem;
namespace st = domain::stocktake;

namespace {

// The backup the viewer shows; the table open may be a copy of it in the current layout.
fs::path& viewedBackup() {
    static fs::path p;
    return p;
}

const Bytes& chooseTitle() {
    static const Bytes t = cp(u8" Sicherungs-Datei zeigen");
    return t;
}

fs::path liveDataFolder() { return st::dataFolder(trim(domain::settings::INVPFAD())); }

// The buttons of the main window's button bar: the named ones and those listed in abtns (by
// window identity).
std::vector<ui::Window*> mainButtons(StocktakeApp& app) {
    std::vector<ui::Window*> out;
    auto add = [&out](ui::Window* w) {
        if (w && std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
    };
    if (app.state.mainWindow.abtns.isArray())
        for (const Value& v : app.state.mainWindow.abtns.items())
            if (v.isNumber()) add(ui::Window::find(uint64_t(v.num())));
    for (ui::Window* w :
         {static_cast<ui::Window*>(app.state.mainWindow.delbtn), static_cast<ui::Window*>(app.state.mainWindow.korbtn),
          static_cast<ui::Window*>(app.state.mainWindow.picbtn), static_cast<ui::Window*>(app.state.mainWindow.sumbtn),
          static_cast<ui::Window*>(app.state.mainWindow.ortbtn), static_cast<ui::Window*>(app.state.mainWindow.edibtn),
          static_cast<ui::Window*>(app.state.mainWindow.newbtn), static_cast<ui::Window*>(app.state.mainWindow.f5btn)})
        add(w);
    return out;
}

// The small window that shows the progress of the sums and of the reactivation.
struct ProgressWindow {
    std::unique_ptr<ui::Dialog> dialog;
    ui::Static* text = nullptr;
    ui::Static* caption = nullptr;
    controls::PROGRESSBAR* bar = nullptr;

    ProgressWindow(ui::Dialog* owner, std::string_view title, int height, std::string_view line, uint32_t maximum) {
        const ui::Size size{320, height};
        dialog = controls::openDialog(
                     {.owner = owner, .pos = controls::centredIn(owner, size), .size = size, .title = Bytes(title)})
                     .dialog;
        ui::Window* drawing = dialog->drawingArea();
        text = new ui::Static(drawing, {10, 50}, {290, 16});
        text->setCaption(line);
        caption = new ui::Static(drawing, {10, 30}, {290, 16});
        bar = controls::startProgressBar(drawing, {10, 10}, {290, 16}, double(maximum), 100);
        dialog->setFocus();
    }
    ~ProgressWindow() {
        if (bar) bar->DESTROY();
        if (dialog) dialog->destroy();
    }
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;
};

// The grid of the backup: navigation keys are left to the viewer's loop, which moves it as
// MOVBROW does (Home and End to the first and last record).
class BackupBrowse : public ui::Browse {
public:
    using ui::Browse::Browse;
    void keyboard(int key) override {
        switch (key) {
        case ui::key::Home:
        case ui::key::End:
        case ui::key::PgUp:
        case ui::key::PgDn:
        case ui::key::Up:
        case ui::key::Down: ui::Window::keyboard(key); break;
        default: ui::Browse::keyboard(key); break;
        }
    }
};

// Moves up to n records and answers how many it moved; running off either end leaves the table on
// the first or last record, never at the end of file, so the grid's rows stay where it thinks.
int skipRecords(db::Table& t, int n) {
    if (n == 0 || t.recCount() == 0) {
        t.skip(0);
        return 0;
    }
    if (t.eof()) t.goBottom();
    const long moved = t.skip(n);
    if (t.eof()) t.goBottom();
    if (t.bof()) t.goTop();
    return int(moved);
}

Value plainNumber(double n, int decimals) { return Value(roundHalfAway(n, decimals), decimals); }

}  // namespace

std::optional<fs::path> READSAVE(ui::Window* oParent) {
    KORVAN_FRAME("READSAVE");
    const fs::path save = st::backupChoiceFolder(program::startFolder());
    ui::FileDialogRequest req;
    req.title = chooseTitle();
    req.folder = save.string();
    req.proposedName = "INVENT??.DBF";
    req.masks = {{cp(u8"Didavero-Sicherungen"), {"INVENT*.DBF"}}, {cp(u8"Alle Dateien"), {"*.*"}}};
    const std::optional<std::string> picked = ui::fileOpenDialog(oParent, req);
    if (!picked || picked->empty()) return std::nullopt;
    const fs::path chosen = *picked;
    const st::BackupRefusal refusal = st::checkBackupChoice(chosen, liveDataFolder());
    if (refusal == st::BackupRefusal::None) return chosen;
    // A file that is no backup by its name may be a slip of the hand; the others are refused outright.
    const int style = refusal == st::BackupRefusal::NotABackup ? ui::mb::IconQuestion : ui::mb::IconStop;
    ui::messageBox(oParent, st::backupRefusalText(refusal, chosen), chooseTitle(), ui::mb::Ok | style);
    return std::nullopt;
}

namespace {

// The viewer in the main window: a bar for the sums and two buttons in place of the main browse
// and its buttons, the backup open in work area 25 under alias SV, the main menus closed. end()
// puts the main window and the stocktaking file back, whatever happened before.
class BackupViewer {
public:
    BackupViewer(StocktakeApp& app, fs::path chosen, uint32_t liveCount, bool reopen)
        : app_(app), chosen_(std::move(chosen)), liveCount_(liveCount), reopen_(reopen) {}

    void build();
    // Opens the backup (through a copy when its layout is older) and closes the menus. False when
    // it cannot be opened; the user has been told.
    bool open();
    // Shows the backup until Esc, a confirmed F4 or a close request.
    void run();
    void end();
    // A close request that ended the viewer goes back to the main window, whose quit question
    // then finds the stocktaking file open again.
    void passOnClose() const {
        if (closeEvent_) ui::postAppEvent(closeEvent_->code, closeEvent_->mp1, closeEvent_->mp2, closeEvent_->target());
    }

private:
    void showSums(db::Table& sv);
    controls::Step onEvent(const ui::Event& ev);

    StocktakeApp& app_;
    const fs::path chosen_;
    const uint32_t liveCount_;
    const bool reopen_;  // end() opens the stocktaking file again (not when an open waits for the viewer)
    Date fileDate_;
    ui::Static* bar_ = nullptr;
    ui::PushButton* backBtn_ = nullptr;
    ui::PushButton* activateBtn_ = nullptr;
    st::BackupForView shown_;
    std::vector<ui::Ref<ui::Window>> disabledMenus_;
    bool reactivate_ = false;
    std::optional<ui::Event> closeEvent_;
};

void BackupViewer::build() {
    if (oSplash) app_.shell.removeSplash();
    if (app_.state.mainWindow.hBrowse) app_.state.mainWindow.hBrowse->hide();
    ui::Window* panel =
        app_.state.mainWindow.oxbp1
            ? app_.state.mainWindow.oxbp1
            : (app_.state.mainWindow.MDIALOG ? static_cast<ui::Window*>(app_.state.mainWindow.MDIALOG->drawingArea())
                                             : nullptr);
    ui::Window* buttonBar = app_.state.mainWindow.pbgrp ? app_.state.mainWindow.pbgrp : panel;
    bar_ = panel ? new ui::Static(panel, {0, 23}, {panel->size().width, 20}) : nullptr;
    if (bar_) bar_->setColorBG(ui::rgb(0, 0, 120));
    if (app_.state.mainWindow.statsle) app_.state.mainWindow.statsle->setCaption(cp(u8"  Sicherungs Datei !!"));
    if (buttonBar) {
        backBtn_ = new ui::PushButton(buttonBar, {2, 1}, {108, 20}, cp(u8"zurück ESC"));
        backBtn_->postsKey(ui::key::Esc);
        activateBtn_ = new ui::PushButton(buttonBar, {112, 1}, {108, 20}, cp(u8"Aktivieren F4"));
        activateBtn_->postsKey(ui::key::F4);
    }
}

bool BackupViewer::open() {
    fileDate_ = db::fileDate(chosen_);
    // A backup held elsewhere, or one that cannot be read after all, is reported below.
    const st::ViewOpenResult shown = shown_.open(chosen_);
    const bool opened = shown.outcome == st::ViewOpenOutcome::Opened;
    viewedBackup() = chosen_;

    // Every menu but the last one (the help menu) is closed to the user while the backup is shown.
    ui::MenuBar* menus = program::APPMENU();
    if (!menus && app_.state.mainWindow.MDIALOG && app_.state.mainWindow.MDIALOG->hasMenuBar())
        menus = app_.state.mainWindow.MDIALOG->menuBar();
    if (menus) {
        for (int i = 1; i < menus->count(); ++i)
            if (ui::Menu* m = menus->menu(i); m && m->isEnabled()) {
                m->setEnabled(false);
                disabledMenus_.emplace_back(m);
            }
    }
    if (!opened)
        ui::messageBox(app_.state.mainWindow.MDIALOG, shown.status.text, chooseTitle(), ui::mb::Ok | ui::mb::IconStop);
    return opened;
}

void BackupViewer::showSums(db::Table& sv) {
    if (app_.state.mainWindow.MDIALOG) {
        app_.state.mainWindow.MDIALOG->setFocus();
        Bytes shown = st::backupDisplayName(chosen_);
        if (shown.size() >= 4 && shown.compare(shown.size() - 4, 4, ".DBF") == 0) shown.resize(shown.size() - 4);
        app_.state.mainWindow.MDIALOG->setTitle(cp(u8" Sicherungs- Datei   ") + shown + cp(u8"  vom ") +
                                                dtoc(fileDate_) + cp(u8"  mit ") + std::to_string(sv.recCount()) +
                                                cp(u8"  Sätzen"));
    }
    app_.SBROWSE();
    if (app_.state.stocktakeFile.rbrowse) app_.state.stocktakeFile.rbrowse->show();
    const Value sums = app_.RSUMMS();
    const double value = sums.isArray() && sums.items().size() == 2 ? sums.items()[0].num() : 0;
    const double quantity = sums.isArray() && sums.items().size() == 2 ? sums.items()[1].num() : 0;
    if (bar_) {
        auto* q = new ui::Static(bar_, {360, 2}, {150, 14}, ui::statictype::Text, ui::textopt::Right);
        q->setColorFG(ui::rgb(255, 255, 255));
        q->setCaption(cp(u8"Artikelmenge: ") + ltrim(str(plainNumber(quantity, 2))));
        auto* v = new ui::Static(bar_, {848, 2}, {150, 14}, ui::statictype::Text, ui::textopt::Right);
        v->setColorFG(ui::rgb(255, 255, 255));
        v->setCaption(cp(u8"Warenwert: ") + ltrim(str(plainNumber(value, 2))));
    }
    if (app_.state.stocktakeFile.rbrowse) {
        // The sums walked the table: the grid starts again on the first record.
        app_.state.stocktakeFile.rbrowse->goTop();
        app_.state.stocktakeFile.rbrowse->refreshAll();
        app_.state.stocktakeFile.rbrowse->setFocus();
    }
}

controls::Step BackupViewer::onEvent(const ui::Event& ev) {
    ui::Browse* grid = app_.state.stocktakeFile.rbrowse;
    int lastKey = ev.code;
    if (ev.code == ui::event::Keyboard) {
        if (grid) grid->setFocus();
        lastKey = ev.key();
        if (grid) controls::MOVBROW(lastKey, *grid);
    }
    if (lastKey == ui::key::Esc) return controls::Step::End;
    if (lastKey != ui::key::F4) return controls::Step::Continue;
    const int answer = ui::messageBox(
        app_.state.mainWindow.MDIALOG,
        cp(u8"Achtung! Didavero mit ") + std::to_string(liveCount_) + cp(u8" Sätzen bereits vorhanden!") + "\r\r" +
            cp(u8"wollen die bestehende Didavero wirklich überschreiben?"),
        cp(u8"Sicherungs Datei reaktivieren:"), ui::mb::YesNo | ui::mb::IconWarning | ui::mb::DefButton2);
    if (app_.state.stocktakeFile.rbrowse) app_.state.stocktakeFile.rbrowse->setFocus();
    reactivate_ = answer == ui::mb::IdYes;
    return reactivate_ ? controls::Step::End : controls::Step::Continue;
}

void BackupViewer::run() {
    // A failure while the backup is shown has been through the error handler when it breaks out
    // here; end() puts the main window and the stocktaking file back all the same.
    sequence([&] {
        if (db::Table* sv = st::shownBackup()) showSums(*sv);
        // The viewer ends first on a close request; passOnClose gives it to the main window after.
        controls::ModalLoop how;
        how.before = [this](const ui::Event& ev) {
            if (ev.code == ui::event::Close) closeEvent_ = ev;
        };
        how.deliver = [](const ui::Event& ev) {
            if (ev.code != ui::event::Close) ui::handleEvent(ev);
        };
        how.close = controls::CloseGoes::Nowhere;
        controls::runModal([this](const ui::Event& ev) { return onEvent(ev); }, how);
    });
}

void BackupViewer::end() {
    if (bar_) bar_->destroy();
    if (backBtn_) backBtn_->destroy();
    if (activateBtn_) activateBtn_->destroy();
    if (reactivate_ && st::shownBackup()) sequence([&] { app_.SAVAKTIV(); });
    if (app_.state.stocktakeFile.rbrowse) {
        app_.state.stocktakeFile.rbrowse->destroy();
        app_.state.stocktakeFile.rbrowse = nullptr;
    }
    viewedBackup().clear();
    if (reopen_) app_.OPEN();
    if (reactivate_) app_.resetMonitorTotals();
    for (auto& r : disabledMenus_)
        if (ui::Window* m = r.get()) m->setEnabled(true);
    if (app_.state.mainWindow.hBrowse) app_.state.mainWindow.hBrowse->show();
}

}  // namespace

namespace {

void runBackupViewer(StocktakeApp& app, bool reopen) {
    const std::optional<fs::path> chosen = READSAVE(app.state.mainWindow.MDIALOG);
    db::Table* live = st::stocktaking();
    const uint32_t liveCount = live ? live->recCount() : 0;
    std::vector<ui::Ref<ui::Window>> hidden;
    for (ui::Window* b : mainButtons(app))
        if (b->isVisible()) {
            b->hide();
            hidden.emplace_back(b);
        }
    ScopeExit showButtons([&hidden] {
        for (auto& r : hidden)
            if (ui::Window* w = r.get()) w->show();
    });
    if (!chosen) return;
    BackupViewer viewer(app, *chosen, liveCount, reopen);
    viewer.build();
    if (viewer.open()) viewer.run();
    viewer.end();
    showButtons.now();
    viewer.passOnClose();
}

}  // namespace

Value StocktakeApp::RESAVE() {
    KORVAN_FRAME("DIDAVERO:RESAVE");
    runBackupViewer(*this, true);
    return {};
}

void StocktakeApp::showBackupsOfDamagedFile() {
    KORVAN_FRAME("DIDAVERO:RESAVE");
    runBackupViewer(*this, false);
}

Value StocktakeApp::SBROWSE(Value, Value, Value, Value) {
    KORVAN_FRAME("DIDAVERO:SBROWSE");
    ui::Window* parent =
        state.mainWindow.oxbp1
            ? state.mainWindow.oxbp1
            : (state.mainWindow.MDIALOG ? static_cast<ui::Window*>(state.mainWindow.MDIALOG->drawingArea()) : nullptr);
    if (!parent) return {};
    const ui::Size drawing = state.mainWindow.area ? state.mainWindow.area->size() : parent->size();
    auto* b = new BackupBrowse(parent, {2, 47}, {drawing.width, drawing.height - 70});
    b->setFontName("8.Arial");
    b->setCursorMode(true);
    auto t = [] { return st::shownBackup(); };
    b->nav.skip = [t](int n) { return t() ? skipRecords(*t(), n) : 0; };
    b->nav.goTop = [t] {
        if (t()) t()->goTop();
    };
    b->nav.goBottom = [t] {
        if (t()) t()->goBottom();
    };
    b->nav.physicalPos = [t] { return t() ? long(t()->recNo()) : 0L; };
    b->nav.logicalPos = [t] { return t() ? long(t()->recNo()) : 0L; };
    b->nav.firstPos = [] { return 1L; };
    b->nav.lastPos = [t] { return t() ? long(t()->recCount()) : 0L; };

    auto field = [t](const char* name) -> Value {
        db::Table* table = t();
        return table && table->fieldPos(name) ? table->get(name) : Value();
    };
    auto text = [field](const char* name) { return trim(field(name).text()); };
    auto price = [field](const char* name) { return val(str(field(name).num(), 10, 2)); };
    struct Col {
        const char8_t* heading;
        int width;
        std::function<Value()> value;
    };
    const std::vector<Col> cols = {
        {u8" Artikelnummer", 100, [text] { return Value(text("ARTNUM")); }},
        {u8" Bezeichnung", 262, [text] { return Value(trim(domain::settings::CONV(text("ARTBEZ")))); }},
        {u8" Vk.Preis", 72, [price] { return price("PREIS"); }},
        {u8"St", 22,
         [field] {
             return Value(Bytes(field("STINK").isLogical() && field("STINK").logical() ? "B" : "N") +
                          str(field("STSATZ").num(), 1));
         }},
        {u8"Menge ", 55, [field] { return field("IVSTK"); }},
        {u8"Korrektur", 55, [field] { return field("IVKOR"); }},
        {u8"Zählung", 55, [field] { return field("IZAEH"); }},
        {u8"Zugang", 55, [field] { return field("ZUGA"); }},
        {u8"Abgang", 55, [field] { return field("ABGA"); }},
        {u8"W.Gruppe", 66, [field] { return Value(domain::settings::CONV(field("WGRUPP").text())); }},
        {u8"Bild", 70, [text] { return Value(text("IBILD1")); }},
        {u8" Lagerort ", 60, [field] { return field("LAORT"); }},
        {u8" Ek.Preis", 72, [price] { return price("EKPR"); }},
        {u8"Vj.Abgang", 63, [field] { return field("VJABGA"); }},
        {u8"Ek.Datum", 63, [field] { return Value(dtoc(field("DATUM").date())); }},
        {u8"Lieferant", 80, [field] { return field("LIFERANT"); }},
    };
    for (const Col& c : cols) {
        ui::BrowseColumn col;
        col.heading = cp(c.heading);
        col.value = c.value;
        const int n = b->addColumn(std::move(col));
        b->setColumnWidth(n, c.width);
    }
    b->setFrozenLeft(1);
    state.stocktakeFile.rbrowse = b;
    return {};
}

Value StocktakeApp::RSUMMS() {
    KORVAN_FRAME("DIDAVERO:RSUMMS");
    db::Table* t = st::shownBackup();
    if (!t) return Value::array({Value(0.0, 2), Value(0.0, 2)});
    ProgressWindow progress(state.mainWindow.MDIALOG, cp(u8" Summen Sicherungs-Datei  ..."), 140,
                            cp(u8"Summen werden ermittelt  ....."), t->recCount());
    controls::ProgressCaption captionScope(progress.caption);
    controls::PROGRESSBAR* bar = progress.bar;
    const st::BackupSums sums = st::sumBackup(*t, [bar](uint32_t n) { bar->INCREMENT(double(n)); });
    // Rounded once, at the decimals shown.
    return Value::array({Value(sums.value.rounded(2).toDouble(), 2), Value(sums.quantity.rounded(2).toDouble(), 2)});
}

Value StocktakeApp::SAVAKTIV() {
    KORVAN_FRAME("DIDAVERO:SAVAKTIV");
    db::Table* t = st::shownBackup();
    if (!t) return Value(false);
    const fs::path picked = viewedBackup().empty() ? t->path() : viewedBackup();
    st::ReactivateResult result;
    {
        ProgressWindow progress(state.mainWindow.MDIALOG, cp(u8" Sicherungs-Datei:"), 110,
                                cp(u8"Sicherungs-Datei wird aktiviert ..."), t->recCount());
        controls::ProgressCaption captionScope(progress.caption);
        controls::PROGRESSBAR* bar = progress.bar;
        result =
            st::reactivateShownBackup(*t, picked, liveDataFolder(), [bar](uint32_t n) { bar->INCREMENT(double(n)); });
        bar->DESTROY();
        progress.bar = nullptr;
    }
    if (result.outcome == st::ReactivateOutcome::Replaced) return Value(true);
    ui::messageBox(state.mainWindow.MDIALOG, result.status.text, cp(u8"Sicherungs Datei reaktivieren:"),
                   ui::mb::Ok | ui::mb::IconStop);
    return Value(false);
}

}  // namespace korvan
