// DIDAVERO:INVCONVERT: converts the prices of the stocktaking file into another currency after a
// backup copy named after the old currency.
#include <memory>

#include "controls/dialogframe.h"
#include "controls/keyboard.h"
#include "controls/progressbar.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/conversion.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "state/program.h"
#include "stocktake/stocktakeapp.h"

namespace korvan {

namespace st = domain::stocktake;

namespace {

// The dialog around st::convertPrices: the choice of a conversion, the run, the end.
class ConvertDialog {
public:
    // The currency, the data path and the backup name, text and file are all taken from the
    // settings once, here. They stay const, so the messages after a conversion still name the
    // backup of the currency the dialog began with.
    explicit ConvertDialog(StocktakeApp& app)
        : app_(app),
          current_(domain::settings::INVWSYM()),
          pfad_(trim(domain::settings::INVPFAD())),
          backupName_(st::conversionBackupName(current_)),
          backupText_(filePathText(pfad_, backupName_)),
          backupFile_(st::conversionBackupFile(st::dataFolder(pfad_), current_)) {}
    // Runs when INVCONVERT's inner block ends, before the buttons are enabled again. It clears the
    // keys left pending and destroys the progress bar and caption before the members themselves
    // go.
    ~ConvertDialog() {
        controls::DELKEY();
        if (bar_) bar_->DESTROY();
        if (caption_) caption_->destroy();
    }

    void build();
    // Answers whether the prices were converted.
    bool run();
    // The record the stocktaking table stood on when build() ran, or 0 when no table was open;
    // INVCONVERT goes back to it afterwards.
    uint32_t recno() const { return recno_; }

private:
    // INVWSYM is read afresh on each call, so the same function gives the new currency for the
    // title once convert() has succeeded.
    static Bytes titleText() {
        return cp(u8" Währungskonvertierung:      aktuelle Währung = ") + trim(domain::settings::INVWSYM());
    }
    bool choose();
    bool convert();

    StocktakeApp& app_;
    const Bytes title_ = cp(u8"Preiskonvertierung:");
    const Bytes current_;
    const Bytes pfad_;
    const Bytes backupName_;
    const Bytes backupText_;
    const fs::path backupFile_;
    st::ConversionChoice choice_;
    db::Table* table_ = nullptr;
    uint32_t recno_ = 0;
    controls::OwnedDialog dialog_;
    ui::PushButton* startBtn_ = nullptr;
    ui::PushButton* cancelBtn_ = nullptr;
    ui::Static* status_ = nullptr;
    ui::ListBox* list_ = nullptr;
    ui::Static* caption_ = nullptr;
    controls::PROGRESSBAR* bar_ = nullptr;
    std::unique_ptr<controls::ProgressCaption> captionScope_;
};

void ConvertDialog::build() {
    const ui::Size size{360, 260};
    dialog_.open({.owner = app_.state.mainWindow.MDIALOG,
                  .pos = controls::centredIn(app_.state.mainWindow.MDIALOG, size),
                  .size = size,
                  .title = titleText(),
                  .background = -57,
                  .helpTopic = "invent1.html#konvert"});
    ui::Window* drawing = dialog_.area();

    // Both buttons post their keys, so a click reaches the choose() loop as F2 or Esc, exactly
    // like the key.
    startBtn_ = new ui::PushButton(drawing, {2, 1}, {195, 22}, cp(u8"Konvertierung starten  F2"));
    startBtn_->postsKey(ui::key::F2);
    cancelBtn_ = new ui::PushButton(drawing, {199, 1}, {150, 22}, cp(u8"Abbruch ESC"));
    cancelBtn_->postsKey(ui::key::Esc);
    auto* warning = new ui::Static(drawing, {0, 190}, {350, 34}, ui::statictype::Text, 17);
    warning->setCaption(cp(u8"Achtung!! Vor Konvertierung wird eine Sicherungs-Datei erstellt.") + "\r" +
                        cp(u8"Eine eventuell vorhandene Sicherungs-Datei wird überschrieben."));
    warning->setFontName("8.Arial");
    warning->setColorFG(9);
    // The notice of an older backup appears only when a backup for the current currency is already
    // on disk, and it shows that file's date.
    if (const st::BackupOnDisk older = st::backupOnDisk(backupFile_); older.present) {
        auto* olderText = new ui::Static(drawing, {0, 170}, {350, 16}, ui::statictype::Text, 5);
        olderText->setCaption(cp(u8"Sicherung vom ") + dtoc(older.date) + " " + backupText_ + cp(u8" vorhanden!"));
        olderText->setColorFG(9);
    }
    status_ = new ui::Static(drawing, {0, 75}, {350, 16}, ui::statictype::Text, 5);
    status_->setCaption(cp(u8"Sicherung wird als  ") + backupText_ + cp(u8" abgelegt!"));
    status_->setFontName("9.Arial Fett");
    status_->setColorFG(10);
    auto* label = new ui::Static(drawing, {20, 145}, {85, 18});
    label->setCaption(cp(u8"Währung neu:"));
    list_ = new ui::ListBox(drawing, {110, 98}, {210, 66});
    list_->setTabStop(true);
    list_->setFontName("8.Fixedsys");
    for (const Bytes& l : st::conversionLines(domain::settings::INVCONV())) list_->addItem(l);
    // The list is 1-based: the first line is preselected when there is at least one, and
    // selected() answers 0 when nothing is marked.
    if (list_->count() > 0) list_->setSelected(1);

    caption_ = new ui::Static(drawing, {30, 50}, {300, 16});
    captionScope_ = std::make_unique<controls::ProgressCaption>(caption_);
    table_ = st::stocktaking();
    // The bar's maximum is the table's record count, or 0 without a table; convertStocktaking's
    // callback advances it by the count it reports.
    bar_ = controls::startProgressBar(drawing, {10, 30}, {330, 16}, table_ ? double(table_->recCount()) : 0, 10);
    // Taken now because convert() replaces the table, and its record position with it.
    recno_ = table_ ? table_->recNo() : 0;
    dialog_->setFocus();
    list_->setFocus();
}

// Choosing: nothing changes until a line is chosen and confirmed.
bool ConvertDialog::choose() {
    bool confirmed = false;
    // Esc ends the loop with confirmed still false, and every key but F2 is ignored. F2 parses the
    // marked line (empty text when none) and checks it against the current currency. A refusal is
    // shown and the loop goes on; only a Yes to the question, whose default button is No, ends it
    // with confirmed set.
    controls::runModal([&](const ui::Event& ev) {
        const int key = ev.key();
        if (key == ui::key::Esc) return controls::Step::End;
        if (key != ui::key::F2) return controls::Step::Continue;
        const int marked = list_->selected();
        choice_ = st::parseConversionLine(marked > 0 ? list_->item(marked) : Bytes());
        const st::ConversionRefusal refusal = st::checkConversion(choice_, domain::settings::INVWSYM());
        if (refusal != st::ConversionRefusal::None) {
            ui::messageBox(dialog_.get(), st::refusalText(refusal, choice_, domain::settings::INVWSYM()), title_,
                           ui::mb::Ok | ui::mb::IconStop);
            list_->setFocus();
            return controls::Step::Continue;
        }
        const int answer = ui::messageBox(dialog_.get(),
                                          cp(u8"Preis-Konvertierung von ") + trim(domain::settings::INVWSYM()) +
                                              "\r\r" + cp(u8"nach ") + choice_.to + cp(u8" mit Faktor  / ") +
                                              ltrim(str(choice_.factor, 9, 5)) + "\r\r" + cp(u8"wirklich durchführen?"),
                                          title_, ui::mb::YesNo | ui::mb::IconQuestion | ui::mb::DefButton2);
        if (answer == ui::mb::IdYes) {
            confirmed = true;
            return controls::Step::End;
        }
        list_->setFocus();
        return controls::Step::Continue;
    });
    return confirmed;
}

bool ConvertDialog::convert() {
    // Disabled so the button cannot post another F2 while the file is being converted.
    startBtn_->setEnabled(false);
    st::ConversionResult result;
    // The filter state is read before the conversion, so the reopened file can be shown under the
    // same supplier filter.
    const bool filtered = st::filterOn();
    // Without a table, nothing is converted and the result carries a NotFound status that names
    // the stocktaking file.
    if (table_)
        result = st::convertStocktaking(program::startFolder(), choice_.factor, choice_.to, backupFile_,
                                        [this](uint32_t n) { bar_->INCREMENT(double(n)); });
    else result.status = Status::error(Status::Code::NotFound, Bytes(st::kStocktakingFile));
    // The old pointer is not used again; the code below asks st::stocktaking() afresh whether a
    // table is open.
    table_ = nullptr;
    // The converted file is opened in the place of the old one, under the supplier filter the main
    // window had.
    if (!st::stocktaking()) {
        app_.IVOPEN(dialog_.get());
        if (filtered)
            if (const std::optional<st::SupplierFilterShown> shown = st::showBySupplier()) app_.showMainFilter(*shown);
    }
    // Only the Converted outcome counts as success; every other outcome leaves the old currency
    // and shows the failure text.
    const bool converted = result.outcome == st::ConversionOutcome::Converted;
    if (converted) {
        // The new currency is set and saved with the prices.
        dialog_->setTitle(titleText());
        status_->setCaption(cp(u8"Preise wurden nach  ") + choice_.to + cp(u8"  konvertiert !"));
    } else {
        status_->setCaption(cp(u8"Preise wurden nicht konvertiert !"));
        // The currency is still the one the dialog began with.
        ui::messageBox(dialog_.get(), st::conversionFailureText(result, backupText_, domain::settings::INVWSYM()),
                       title_, ui::mb::Ok | ui::mb::IconStop);
    }
    // The dialog stays open after either outcome until Esc is pressed, and the cancel button is
    // renamed to say so.
    cancelBtn_->setCaption(cp(u8"Ende   ESC"));
    controls::waitForKey({ui::key::Esc});
    return converted;
}

// convert() runs only when choose() ended with a confirmation.
bool ConvertDialog::run() { return choose() && convert(); }

}  // namespace

Value StocktakeApp::INVCONVERT() {
    KORVAN_FRAME("DIDAVERO:INVCONVERT");
    // The buttons stay disabled for the whole life of the dialog; the inner block makes its
    // destructor run before BTNENA.
    shell.BTNDIS();
    bool converted = false;
    uint32_t recno = 0;
    {
        ConvertDialog dialog(*this);
        dialog.build();
        converted = dialog.run();
        recno = dialog.recno();
    }
    shell.BTNENA();
    // The monitor totals are reset only after a successful conversion, because the sums held there
    // are in the old currency's prices.
    if (converted) resetMonitorTotals();
    st::backToRecord(recno);
    // The browse is refreshed and focused whether or not the prices changed, since the table may
    // have been reopened.
    if (state.mainWindow.hBrowse) {
        state.mainWindow.hBrowse->refreshAll();
        state.mainWindow.hBrowse->setFocus();
    }
    return Value(converted);
}

}  // namespace korvan
