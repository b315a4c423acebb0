// DIDAVERO:INVNEU: a new stocktaking from the merchandise program's stock file, all articles or one
// product group, with net purchase prices, the optional book stock and the supplier list.
#include <memory>
#include <vector>

#include "controls/dialogframe.h"
#include "controls/keyboard.h"
#include "controls/progressbar.h"
#include "controls/xbpget.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stockmessages.h"
#include "domain/stocktake/stocksums.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "state/program.h"
#include "stocktake/stocktakeapp.h"

namespace korvan {

namespace st = domain::stocktake;
namespace fs = std::filesystem;

namespace {

// The product-group field puts its cursor to the first position whenever it gets the focus.
class GroupField : public controls::XBPGET {
public:
    using XBPGET::XBPGET;
    // The base handler runs first, then HOME.
    void setInputFocus() override {
        XBPGET::setInputFocus();
        HOME();
    }
};

// The dialog around st::newStocktaking: the options (currency, product group), then the run with
// its progress, then the end.
class NewDialog {
public:
    // lsoll_ comes from the INVLSOLL setting and decides whether book stock is taken over; it also
    // picks the info line and the closing caption.
    explicit NewDialog(StocktakeApp& app) : app_(app), lsoll_(domain::settings::INVLSOLL()) {}
    // Runs on every path out of run when INVNEU's scope ends, so the stock file is closed before
    // INVNEU calls OPEN; the caption scope is reset only after the bar is destroyed.
    ~NewDialog() {
        controls::DELKEY();
        st::closeStockFile();
        controls::DELKEY();
        if (progress_) progress_->DESTROY();
        captionScope_.reset();
    }

    void build();
    // Answers whether the new file was made.
    bool run();

private:
    bool chooseOptions();
    bool make();
    void fail(const Bytes& text) {
        ui::messageBox(dialog_.get(), text, cp(u8"Didavero Neu:"), ui::mb::Ok | ui::mb::IconStop);
    }

    StocktakeApp& app_;
    const bool lsoll_;
    // Starts as 13 spaces while the field's buffer takes 15; the value is passed to newStocktaking
    // as typed.
    Bytes wgr_ = space(13);
    controls::OwnedDialog dialog_;
    ui::PushButton* startBtn_ = nullptr;
    ui::PushButton* cancelBtn_ = nullptr;
    controls::XBPGET* currency_ = nullptr;
    controls::XBPGET* group_ = nullptr;
    ui::Static* status_ = nullptr;
    controls::PROGRESSBAR* progress_ = nullptr;
    std::unique_ptr<controls::ProgressCaption> captionScope_;
};

void NewDialog::build() {
    const ui::Size size{320, 230};
    dialog_.open({.owner = app_.state.mainWindow.MDIALOG,
                  .pos = controls::centredIn(app_.state.mainWindow.MDIALOG, size),
                  .size = size,
                  .title = cp(u8" Didavero neu:"),
                  .background = ui::rgb(160, 255, 255),
                  .helpTopic = "invent1.html#neu"});
    ui::Window* drawing = dialog_.area();

    startBtn_ = new ui::PushButton(drawing, {2, 1}, {195, 22}, cp(u8"Didavero neu starten  F2"));
    startBtn_->postsKey(ui::key::F2);
    startBtn_->setTabStop(true);
    cancelBtn_ = new ui::PushButton(drawing, {199, 1}, {110, 22}, cp(u8"Abbruch ESC"));
    cancelBtn_->postsKey(ui::key::Esc);
    cancelBtn_->setTabStop(true);
    for (auto [y, text] : {std::pair{170, u8" Achtung !! Didavero wird neu erstellt, vorhandene Datei wird"},
                           std::pair{155, u8" gesichert. Ihre bisher erfassten Bestände gehen verloren!"}}) {
        auto* line = new ui::Static(drawing, {6, y}, {298, 16});
        line->setCaption(cp(text));
        line->setFontName("8.Arial");
        line->setColorFG(9);
        line->setColorBG(ui::rgb(255, 255, 180));
    }
    (new ui::Static(drawing, {10, 130}, {55, 18}))->setCaption(cp(u8"Währung:"));
    currency_ = new controls::XBPGET(drawing, {65, 130}, {40, 20});
    // The currency field is bound to the INVWSYM setting itself; the setting changes only when
    // GETDATA runs and is saved only on F2.
    currency_->dataLink = {[] { return Value(domain::settings::INVWSYM()); },
                           [](const Value& v) { domain::settings::setINVWSYM(v); }};
    currency_->Picture = "!!!";
    currency_->setBufferLength(3);
    currency_->setFontName("8.Fixedsys");
    currency_->setTabStop(true);
    // CREATE comes before SETDATA, which loads the current setting into the field.
    currency_->CREATE();
    currency_->SETDATA();
    (new ui::Static(drawing, {115, 130}, {85, 18}))->setCaption(cp(u8"Warengruppe:"));
    group_ = new GroupField(drawing, {200, 130}, {100, 20});
    // The group field reads and writes wgr_ through this dialog.
    group_->dataLink = {[this] { return Value(wgr_); }, [this](const Value& v) { wgr_ = v.text(); }};
    group_->Picture = "@!";
    group_->setBufferLength(15);
    group_->setFontName("8.Fixedsys");
    group_->setTabStop(true);
    group_->CREATE();
    group_->SETDATA();
    (new ui::Static(drawing, {10, 100}, {300, 18}))
        ->setCaption(cp(lsoll_ ? u8"Lagerbestand wird als Didaverobestand übernommen"
                               : u8"Lagerbestände werden nicht übernommen"));
    status_ = new ui::Static(drawing, {0, 75}, {310, 16}, ui::statictype::Text, 5);
    status_->setCaption(cp(u8"Didavero von Lager ") + st::stockFileText());
    // Tab and Down go on to the next tab stop, Shift+Tab and Up back: currency, product group, the
    // start button, the cancel button and round again.
    const std::vector<ui::Window*> stops{currency_, group_, startBtn_, cancelBtn_};
    // Each handler holds its own copy of the list and its index; with 4 stops, Tab on the cancel
    // button (i 3) goes to (3+1)%4 = 0, the currency, and Up on the currency goes to (0+4-1)%4 =
    // 3.
    for (std::size_t i = 0; i < stops.size(); ++i)
        stops[i]->onKeyboard = [stops, i](int key) {
            const std::size_t n = stops.size();
            if (key == ui::key::Tab || key == ui::key::Down) stops[(i + 1) % n]->setFocus();
            else if (key == ui::key::ShiftTab || key == ui::key::Up) stops[(i + n - 1) % n]->setFocus();
        };
    dialog_->setFocus();
    currency_->setFocus();
}

// Options: Tab and Enter take the fields' contents, F2 starts, Esc and the close button cancel.
bool NewDialog::chooseOptions() {
    // Tab and Enter store both fields and load them back, so each field shows the value now held;
    // F2 stores them, saves the settings so the currency persists, and ends with start set; Esc
    // ends with start false; any other event keeps the loop going.
    bool start = false;
    controls::runModal([&](const ui::Event& ev) {
        const int key = ev.key();
        if (key == ui::key::Tab || key == ui::key::Enter) {
            currency_->GETDATA();
            currency_->SETDATA();
            group_->GETDATA();
            group_->SETDATA();
        } else if (key == ui::key::F2) {
            group_->GETDATA();
            currency_->GETDATA();
            domain::settings::saveSettings();
            start = true;
            return controls::Step::End;
        } else if (key == ui::key::Esc) {
            return controls::Step::End;
        }
        return controls::Step::Continue;
    });
    return start;
}

bool NewDialog::make() {
    ui::Window* drawing = dialog_.area();
    st::NewStocktakingHooks hooks;
    // One bar for the whole run: the stock records, then the price pass.
    auto bar = [this, drawing](double maximum) {
        if (!progress_) {
            captionScope_ = std::make_unique<controls::ProgressCaption>(new ui::Static(drawing, {10, 50}, {300, 16}));
            progress_ = controls::startProgressBar(drawing, {10, 30}, {290, 16}, maximum, 100);
            dialog_->setFocus();
        } else if (progress_->maximum() != maximum) {
            progress_->setCurrent(Value(1));
            progress_->setMaximum(maximum);
        }
        return progress_;
    };
    // The new file is opened once it has taken the old one's place.
    hooks.open = [this] { app_.IVOPEN(dialog_.get(), false); };
    hooks.copying = [bar](uint32_t records) { bar(double(records)); };
    // computing and advance use progress_ directly, so they count on copying having created the
    // bar first.
    hooks.computing = [this](uint32_t records) {
        status_->setCaption(cp(u8"Didaverodaten werden berechnet ..."));
        progress_->setCurrent(Value(1));
        progress_->setMaximum(double(records));
    };
    hooks.advance = [this](uint32_t recno) { progress_->INCREMENT(double(recno)); };
    // The browse is refreshed before each bad record's message.
    hooks.badRecord = [this](const Bytes& artnum, const ErrorRecord& e) {
        if (app_.state.mainWindow.hBrowse) app_.state.mainWindow.hBrowse->refreshAll();
        ui::messageBox(dialog_.get(), st::badRecordMessage(artnum, e), cp(u8"Fehler bei Invenur neu"),
                       ui::mb::Ok | ui::mb::IconStop | ui::mb::Foreground);
    };
    const fs::path folder = st::dataFolder(domain::settings::INVPFAD());
    const st::NewStocktakingResult result =
        st::newStocktaking(st::stockFilePath(), folder, program::startFolder(), wgr_, lsoll_, hooks);
    // Any outcome but Made shows its text and gives false; the destructor still closes the stock
    // file.
    if (result.outcome != st::NewOutcome::Made) {
        fail(st::newStocktakingText(result));
        return false;
    }

    status_->setFontName("9.Arial Fett");
    status_->setCaption(cp(u8"Neue Didavero wurde erstellt"));
    if (app_.state.mainWindow.hBrowse) app_.state.mainWindow.hBrowse->refreshAll();
    if (app_.state.mainWindow.MDIALOG)
        app_.state.mainWindow.MDIALOG->setTitle(st::mainTitle(domain::settings::INVNAME(), today(), result.records));

    // bar makes sure the bar exists even if no hook created it, then it is brought to the final
    // record count with a step of 1.
    bar(double(result.records));
    progress_->every = 1;
    progress_->setMaximum(double(result.records));
    progress_->INCREMENT(double(result.records));
    status_->setCaption(cp(lsoll_ ? u8"Didavero mit Soll-Bestand wurde erstellt!" : u8"Didavero wurde erstellt!"));
    cancelBtn_->setCaption(cp(u8"Ende   ESC"));
    dialog_->setFocus();
    // make returns true only after Esc ends this wait.
    controls::waitForKey({ui::key::Esc});
    return true;
}

bool NewDialog::run() {
    const bool start = chooseOptions();
    // The start button is disabled whether or not the user chose to start, and make runs only
    // after F2.
    startBtn_->setEnabled(false);
    controls::DELKEY();
    return start && make();
}

}  // namespace

Value StocktakeApp::INVNEU() {
    KORVAN_FRAME("DIDAVERO:INVNEU");
    shell.BTNDIS();
    bool made = false;
    {
        NewDialog dialog(*this);
        dialog.build();
        made = dialog.run();
    }
    // OPEN closes every work area before it opens the filled file.
    OPEN();
    // The file was opened empty before it was filled: the monitor's totals are those of the filled one.
    resetMonitorTotals();
    shell.BTNENA();
    if (state.mainWindow.hBrowse) {
        state.mainWindow.hBrowse->goTop();
        state.mainWindow.hBrowse->refreshAll();
    }
    // The title is set again from the opened table's record count, replacing the one make set, and
    // only when both the window and the table exist.
    if (db::Table* t = st::stocktaking(); state.mainWindow.MDIALOG && t)
        state.mainWindow.MDIALOG->setTitle(st::mainTitle(domain::settings::INVNAME(), today(), t->recCount()));
    if (state.mainWindow.hBrowse) state.mainWindow.hBrowse->setFocus();
    return Value(made);
}

}  // namespace korvan
