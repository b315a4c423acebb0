// DIDAVERO:INVFINI: finishing a stocktaking. The counted stock of every article (summed over its
// locations) goes back into the merchandise program's stock file, after a backup of that file,
// with the options for uncounted articles and prices; articles the stock file lacks are appended.
#include <memory>
#include <string>

#include "controls/dialogframe.h"
#include "controls/filtercount.h"
#include "controls/keyboard.h"
#include "controls/progressbar.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/finishing.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stockmessages.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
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

// The dialog around st::finishStocktaking: the options, the run with its progress, the end.
class FinishDialog {
public:
    // Copies two settings at construction: INVPREDI gives the starting state of the price box, and
    // INVABGX fixes for the dialog's whole life whether the issue-reset option is offered.
    explicit FinishDialog(StocktakeApp& app)
        : app_(app), lpre_(domain::settings::INVPREDI()), abgx_(domain::settings::INVABGX()) {}
    // Runs when the scope in INVFINI ends, whether the user cancelled, the run failed or it
    // finished, so DELKEY and the bar's DESTROY happen on every path; progress_ stays null if
    // build never made the bar.
    ~FinishDialog() {
        controls::DELKEY();
        if (progress_) progress_->DESTROY();
    }

    void build();
    // Answers whether the counts reached the stock file.
    bool run();

private:
    bool finish();

    StocktakeApp& app_;
    // Start false, so those boxes first show unchecked; run copies the boxes' states back into
    // these before finish turns them into FinishOptions.
    bool lnul_ = false, ldel_ = false, labg_ = false;
    bool lpre_;
    const bool abgx_;
    // Both stay 0 when no stocktaking table is open; fnum_ (count) sizes the bar, goes to
    // finishStocktaking and appears in the closing message, while records_ (recCount) only decides
    // whether F2 may start.
    uint32_t fnum_ = 0;
    uint32_t records_ = 0;
    controls::OwnedDialog dialog_;
    ui::PushButton* startBtn_ = nullptr;
    ui::PushButton* cancelBtn_ = nullptr;
    ui::CheckBox* nulBox_ = nullptr;
    ui::CheckBox* delBox_ = nullptr;
    ui::CheckBox* abgBox_ = nullptr;
    ui::CheckBox* preBox_ = nullptr;
    ui::Static* status_ = nullptr;
    controls::PROGRESSBAR* progress_ = nullptr;
    std::unique_ptr<controls::ProgressCaption> captionScope_;
};

void FinishDialog::build() {
    st::backToRecord();
    if (db::Table* iv = st::stocktaking()) {
        fnum_ = iv->count();
        records_ = iv->recCount();
    }

    const ui::Size size{360, 330};
    dialog_.open({.owner = app_.state.mainWindow.MDIALOG,
                  .pos = controls::centredIn(app_.state.mainWindow.MDIALOG, size),
                  .size = size,
                  .title = cp(u8" Didavero Abschluss:"),
                  .background = ui::rgb(160, 255, 255),
                  .helpTopic = "invent1.html#neu"});
    ui::Window* drawing = dialog_.area();

    startBtn_ = new ui::PushButton(drawing, {2, 1}, {195, 22}, cp(u8"Abschluss starten  F2"));
    startBtn_->postsKey(ui::key::F2);
    cancelBtn_ = new ui::PushButton(drawing, {199, 1}, {150, 22}, cp(u8"Abbruch ESC"));
    cancelBtn_->postsKey(ui::key::Esc);
    auto* filterLabel = new ui::Static(drawing, {10, 273}, {140, 16});
    filterLabel->setCaption(cp(u8"Achtung Filter gesetzt:"));
    filterLabel->setFontName("9.Arial Fett");
    filterLabel->setColorFG(9);
    auto* filterBox = new ui::Static(drawing, {150, 272}, {187, 18}, ui::statictype::RecessedBox);
    auto* filterText = new ui::Static(filterBox, {2, 2}, {183, 14});
    filterText->setFontName("9.Arial Fett");
    // The filter notice shows the INVCFILTER setting together with fnum_, the count taken after
    // backToRecord.
    controls::showFilterCount(*filterText, domain::settings::INVCFILTER(), fnum_);
    filterText->setColorBG(-57);
    auto* note = new ui::Static(drawing, {10, 200}, {332, 64}, ui::statictype::Text, ui::textopt::WordBreak);
    note->setCaption(cp(u8" Achtung!! Vor Abschluss der Didavero sollten Sie sicherstellen, daß") + "\r" +
                     cp(u8" alle Artikel aufgenommen und die Differenzenliste überprüft wurde.") + "\r" +
                     cp(u8" Korrekturen können Sie danach nur noch im Lager vornehmen.") + "\r" +
                     cp(u8" Entgültige Bestandsliste dann erst nach Korrektur aus Lager."));
    note->setFontName("8.Arial");
    note->setColorFG(9);
    note->setColorBG(ui::rgb(255, 255, 180));
    // The box's dataLink reads and writes the given member through a reference, so setData shows
    // the member's current value and getData in run returns what the user ticked.
    auto checkBox = [&](int y, int width, std::u8string_view caption, bool& option) {
        auto* box = new ui::CheckBox(drawing, {20, y}, {width, 18}, cp(caption));
        box->dataLink = {[&option] { return Value(option); }, [&option](const Value& v) { option = v.logical(); }};
        box->setTabStop(true);
        box->setData();
        return box;
    };
    nulBox_ = checkBox(180, 315, u8" Artikel die nicht in Didavero auf [Bestand = 0] setzen", lnul_);
    delBox_ = checkBox(160, 315, u8" Löschmarke auf Artikel die nicht in Didavero vorhanden", ldel_);
    abgBox_ = checkBox(140, 315, u8" Didavero mit Abgangsrückstellung im Lager", labg_);
    // With abgx_ set the box is disabled and run forces labg_ to false whatever the box shows;
    // abgx_ itself goes to the domain as receiptsOnly.
    if (abgx_) {
        abgBox_->setEnabled(false);
        auto* abgNote = new ui::Static(drawing, {0, 120}, {340, 16}, ui::statictype::Text, 5);
        abgNote->setCaption(cp(u8"Didavero-Neuanlage-Funktion nur Zugangskorrektur!"));
    }
    preBox_ = checkBox(100, 300, u8" Didavero-Preise an Lager übergeben ", lpre_);
    status_ = new ui::Static(drawing, {0, 75}, {340, 16}, ui::statictype::Text, 5);
    status_->setFontName("9.Arial Fett");
    status_->setColorFG(10);
    // With no records the caption warns, and run treats F2 like Esc.
    status_->setCaption(records_ == 0 ? cp(u8"keine Didaverowerte erfasst!")
                                      : cp(u8"Didaverowerte an Lager ") + st::stockFileText());
    captionScope_ = std::make_unique<controls::ProgressCaption>(new ui::Static(drawing, {10, 50}, {330, 16}));
    // The first maximum is fnum_; the restart hook later replaces the maximum and step for each
    // pass the domain reports.
    progress_ = controls::startProgressBar(drawing, {10, 30}, {330, 16}, double(fnum_), 10);
    dialog_->setFocus();
    delBox_->setFocus();
}

// Builds the options from the flags run has just filled and hands the domain hooks that drive the
// status text and the bar; it answers true only for the Finished outcome.
bool FinishDialog::finish() {
    auto stop = [&](const Bytes& text) {
        ui::messageBox(dialog_.get(), text, cp(u8"Didavero Neu:"), ui::mb::Ok | ui::mb::IconStop);
    };
    st::FinishOptions options;
    options.zeroUncounted = lnul_;
    options.deleteUncounted = ldel_;
    options.resetIssues = labg_;
    options.passPrices = lpre_;
    options.receiptsOnly = abgx_;
    st::FinishHooks hooks;
    hooks.step = [this](std::string_view caption) { status_->setCaption(Bytes(caption)); };
    // Each new pass puts the bar back at 1 with its own maximum and step, e.g. a pass of 800
    // records with every 10.
    hooks.restart = [this](uint32_t maximum, uint32_t every) {
        progress_->setCurrent(Value(1));
        progress_->every = every;
        progress_->setMaximum(double(maximum));
    };
    hooks.advance = [this](uint32_t n) { progress_->INCREMENT(double(n)); };
    const st::FinishResult result =
        st::finishStocktaking(st::stockFilePath(), st::dataFolder(domain::settings::INVPFAD()), program::startFolder(),
                              fnum_, options, hooks);
    // Every outcome but Finished shows its finishText and returns false, so run leaves both
    // buttons disabled and INVFINI reports false; the outcomes differ only in the message box's
    // title and flags.
    switch (result.outcome) {
    case st::FinishOutcome::NoStockFile:
    case st::FinishOutcome::Refused: stop(st::finishText(result)); return false;
    case st::FinishOutcome::NotSaved:
        ui::messageBox(dialog_.get(), st::finishText(result), cp(u8"Fehler bei Invenur neu"),
                       ui::mb::Ok | ui::mb::IconStop | ui::mb::Foreground);
        return false;
    case st::FinishOutcome::NoTempOrder:
    case st::FinishOutcome::Failed:
        // A step that failed (a full or refusing folder): the stock file is as it was, the
        // program goes on.
        ui::messageBox(dialog_.get(), st::finishText(result), cp(u8"Didavero Abschluss:"),
                       ui::mb::Ok | ui::mb::IconStop | ui::mb::Foreground);
        return false;
    case st::FinishOutcome::Finished: break;
    }
    // The step is set to 1 before the last increment by the transferred article count.
    progress_->every = 1;
    progress_->INCREMENT(double(result.transfer.articles));
    controls::DELKEY();
    // Problems reported by the transfer give a warning, yet the finish still counts as done and
    // true is returned.
    if (!result.transfer.problems.empty())
        ui::messageBox(dialog_.get(), st::problemsText(result.transfer.problems), cp(u8"Didavero Abschluss:"),
                       ui::mb::Ok | ui::mb::IconWarning);
    return true;
}

bool FinishDialog::run() {
    // With nothing counted F2 ends the dialog like Esc.
    const bool started = controls::waitForKey({ui::key::F2, ui::key::Esc}) == ui::key::F2 && records_ > 0;
    if (started) {
        lnul_ = nulBox_->getData();
        ldel_ = delBox_->getData();
        lpre_ = preBox_->getData();
        // The issue-reset box is read only when abgx_ is unset.
        labg_ = abgx_ ? false : abgBox_->getData();
    }
    // Both buttons are disabled on every path, so a cancelled or failed run ends with them
    // disabled.
    startBtn_->setEnabled(false);
    cancelBtn_->setEnabled(false);
    // finish runs only after F2 with records; on success Esc is re-enabled as the end button and
    // the dialog waits for it.
    if (!started || !finish()) return false;
    cancelBtn_->setEnabled(true);
    cancelBtn_->setCaption(cp(u8"Ende   ESC"));
    status_->setCaption(cp(u8"Didavero wurde mit ") + std::to_string(fnum_) + cp(u8" Sätzen an Lager übergeben!"));
    controls::waitForKey({ui::key::Esc});
    return true;
}

}  // namespace

Value StocktakeApp::INVFINI() {
    KORVAN_FRAME("DIDAVERO:INVFINI");
    shell.BTNDIS();
    bool done = false;
    {
        // The inner scope makes the dialog's destructor run before BTNENA and backToRecord.
        FinishDialog dialog(*this);
        dialog.build();
        done = dialog.run();
    }
    shell.BTNENA();
    st::backToRecord();
    if (state.mainWindow.hBrowse) state.mainWindow.hBrowse->setFocus();
    return Value(done);
}

}  // namespace korvan
