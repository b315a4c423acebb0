// INVEXPO: the exchange dialog. The export writes the stocktaking file into TEMP/ZELVANOR.INV of
// the start folder and copies it to a file the user chooses; the import adds the counts of a
// chosen exchange file to the stocktaking file (or, with its option, starts the file anew from it)
// and marks the file as imported. What the runs do to files is in domain/exchange/exchangerun.h.
#include <memory>

#include "controls/dialogframe.h"
#include "controls/entryfield.h"
#include "controls/keyboard.h"
#include "controls/modalloop.h"
#include "controls/progressbar.h"
#include "controls/sound.h"
#include "domain/exchange/exchangerun.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "env/environment.h"
#include "exchange/copyprogress.h"
#include "exchange/exchange.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "state/appstate.h"
#include "state/program.h"

namespace korvan::exchange {

namespace st = domain::stocktake;

namespace {

// Used for the re-import question and for the faulty-line prompt of the import.
constexpr int kErrorStyle = ui::mb::IconStop | ui::mb::Foreground;  // 65552

// Handles both directions, and export_ picks the texts, colours and run. run builds the dialog,
// waits for F2, performs the run, and then waits once more for the user to close the dialog.
class ExchangeDialog {
public:
    explicit ExchangeDialog(bool exportMode) : export_(exportMode) {}
    void run();
    // An import took effect: the stocktaking file holds it.
    bool changed() const { return changed_; }

private:
    void build();
    // One wait of the dialog's loop: Esc ends it with ret false, F2 with ret true (reading the
    // option when asked), a close ends it at once.
    void wait(bool readOption);
    void exportRun();
    void importRun();
    void fail(const Bytes& text);

    bool export_;
    bool changed_ = false;
    // Becomes false after Esc, after a close, or after a "No" to re-importing a file. No run
    // happens and no further wait is entered while it is false.
    bool ret_ = true;
    // Value of the option checkbox. On export it means "only records with stock", and on import it
    // means "start the stocktaking file anew".
    bool lbest_ = false;
    // Once set, every later wait returns at once.
    bool closed_ = false;
    // Last non-zero key seen. A cancelled faulty line sets it to Esc, and a close sets it to the
    // close event. run uses it to skip the final wait.
    int lastKey_ = 0;
    controls::FramedDialog framed_;
    ui::Static* headline_ = nullptr;
    ui::Static* caption_ = nullptr;
    ui::Static* result_ = nullptr;
    ui::CheckBox* option_ = nullptr;
    ui::PushButton* cancel_ = nullptr;
    ui::PushButton* start_ = nullptr;
    controls::PROGRESSBAR* bar_ = nullptr;
    std::unique_ptr<controls::ProgressCaption> scope_;
};

// Null when theApp is absent. It serves as owner both for the dialog and for the message that
// settleAfterExchange failures produce.
ui::Window* mainWindow() { return theApp ? static_cast<ui::Window*>(theApp->mainWindow.MDIALOG) : nullptr; }

void ExchangeDialog::build() {
    controls::setInsertMode(false);
    const ui::Size size{480, 320};
    framed_ = controls::openDialog({.owner = mainWindow(),
                                    .pos = controls::centredIn(mainWindow(), size),
                                    .size = size,
                                    .title = cp(export_ ? u8"Didavero-Export" : u8"Didavero-Import") +
                                             cp(u8"     aktuelle Währung = ") + domain::settings::INVWSYM(),
                                    .font = "10.Arial",
                                    .background = ui::rgb(180, 180, 210),
                                    .helpTopic = "invent1.html#import"});
    // A close through the frame marks the run as cancelled, just as Esc does.
    framed_.dialog->onClose = [this] { ret_ = false; };
    ui::Window* area = framed_.area;
    auto* frame = new ui::Static(area, {5, 190}, {460, 88}, ui::statictype::RecessedBox);
    auto* info = new ui::Static(frame, {3, 3}, {454, 82}, ui::statictype::Text,
                                ui::textopt::Center | ui::textopt::VCenter | ui::textopt::WordBreak);
    info->setColorBG(ui::rgb(240, 240, 180));
    info->setColorFG(ui::color::Red);
    info->setFontName("9.Arial");
    info->setCaption(export_ ? cp(u8"Achtung! Beim Export beachten Sie bitte die aktuelle Währung.\r\r"
                                  u8"Die Option [nur Datensätze mit Bestand] dient auschließlich zum\r"
                                  u8"zusammenführen mehrerer Didaveroerfassungs-Dateien und \r"
                                  u8"bedeutet [ABSCHLUSS] der Didavero auf der aktuellen Station.")
                             : cp(u8"Achtung! Beim Import beachten Sie bitte die aktuelle Währung.\r\r"
                                  u8"Die Option [Didavero neu] überschreibt die vorhandenen Daten\r"
                                  u8"und erzeugt eine neue Didaverodatei. Ohne die Option werden\r"
                                  u8"die Import-Daten zu den vorhandenen Beständen addiert"));
    const int colour = export_ ? ui::color::DarkBlue : ui::color::DarkRed;
    headline_ = new ui::Static(area, {0, 135}, {468, 20}, ui::statictype::Text, ui::textopt::Center);
    headline_->setFontName("9.Arial Fett");
    headline_->setColorFG(colour);
    option_ = new ui::CheckBox(
        area, {export_ ? 70 : 40, 160}, {290, 18},
        cp(export_ ? u8"nur Datensätze mit Bestand exportieren! " : u8" Didavero neu, Import-Daten nicht addieren! "));
    option_->setTabStop(true);
    // setData copies lbest_ into the checkbox, and wait(true) reads it back on F2.
    option_->dataLink = {[this] { return Value(lbest_); }, [this](const Value& v) { lbest_ = v.logical(); }};
    option_->setData();
    caption_ = new ui::Static(area, {8, 120}, {456, 16});
    caption_->setFontName("9.Arial");
    scope_ = std::make_unique<controls::ProgressCaption>(caption_);
    bar_ = new controls::PROGRESSBAR(area, {3, 100}, {462, 16});
    // The bar starts at 1, redraws every 10th step, and is scaled to the record count of the open
    // stocktaking area, which the export follows record by record. The import rescales the bar
    // from the file size.
    bar_->setCurrent(Value(1));
    bar_->every = 10;
    if (db::used(st::kStocktakingArea)) bar_->setMaximum(double(db::area(st::kStocktakingArea).recCount()));
    bar_->CREATE();
    result_ =
        new ui::Static(area, {3, 55}, {466, 16}, ui::statictype::Text, ui::textopt::Center | ui::textopt::VCenter);
    result_->setFontName("9.Arial Fett");
    result_->setColorFG(colour);
    cancel_ = new ui::PushButton(area, {3, 3}, {170, 24}, cp(u8"Abbruch  ESC"));
    cancel_->setTabStop(true);
    cancel_->setFontName("10.Arial");
    cancel_->postsKey(ui::key::Esc);
    start_ = new ui::PushButton(area, {297, 3}, {170, 24}, cp(export_ ? u8"Export starten  F2" : u8"Import   F2"));
    start_->setTabStop(true);
    start_->setFontName("10.Arial");
    // Like Esc on cancel_, the press posts F2, so the button and the key take the same path
    // through wait.
    start_->onActivate = [this] {
        framed_.dialog->setFocus();
        ui::postAppEvent(ui::key::F2, {}, {}, start_);
    };
    framed_.dialog->setFocus();
    option_->setFocus();
}

void ExchangeDialog::wait(bool readOption) {
    if (closed_) return;
    const controls::LoopEnd end = controls::runModal([&](const ui::Event& ev) {
        const int key = ev.key();
        // Events without a key are ignored and leave lastKey_ unchanged.
        if (key == 0) return controls::Step::Continue;
        lastKey_ = key;
        if (key == ui::key::Esc) {
            ret_ = false;
            return controls::Step::End;
        }
        if (key == ui::key::F2) {
            ret_ = true;
            if (readOption) lbest_ = option_->getData();
            return controls::Step::End;
        }
        return controls::Step::Continue;
    });
    // A close of the window ends the loop with LoopEnd::Closed. Recording it keeps run and
    // importRun from waiting again on a dialog that is gone.
    if (end == controls::LoopEnd::Closed) {
        closed_ = true;
        ret_ = false;
        lastKey_ = ui::event::Close;
    }
}

void ExchangeDialog::fail(const Bytes& text) {
    controls::PLAYSOUND(4);
    ui::messageBox(framed_.dialog.get(), text, cp(export_ ? u8"Didavero-Export:" : u8"Didavero-Import:"),
                   ui::mb::Ok | ui::mb::IconWarning | ui::mb::Foreground);
}

void ExchangeDialog::exportRun() {
    // The start button stays disabled for the rest of the dialog, so each dialog exports only
    // once.
    start_->setEnabled(false);
    domain::exchange::ExportRunHooks hooks;
    hooks.writing = [this](const fs::path& folder) {
        headline_->setCaption(cp(u8"Daten werden nach ") + pathText(folder) + cp(u8" gepackt!"));
    };
    hooks.record = [this](uint32_t recno) { bar_->INCREMENT(double(recno)); };
    // Cancel is disabled only while the target is asked for. asked records that this happened, so
    // cancel is enabled again only when it was actually disabled.
    bool asked = false;
    hooks.target = [this, &asked](uint64_t bytes) {
        result_->setColorFG(ui::color::DarkRed);
        // The size is shown in kilobytes, computed as bytes / 1024.
        result_->setCaption(cp(u8"Bitte warten Export mit  ") + ltrim(str(double(bytes) / 1024.0, 7)) +
                            cp(u8" Kbytes wird ausgeführt ..."));
        cancel_->setEnabled(false);
        asked = true;
        return DIREXP(framed_.dialog.get(), result_);
    };
    const domain::exchange::ExportRun r =
        exportStocktaking(db::area(st::kStocktakingArea), program::startFolder(), lbest_, domain::settings::INVSTNR(),
                          domain::exchange::now(), hooks);
    if (asked) cancel_->setEnabled(true);
    // Empty gets a sound and a headline but no message box. Write and copy failures show their
    // status text. A declined target only writes the abort line.
    switch (r.outcome) {
    case domain::exchange::ExportOutcome::Empty:
        controls::PLAYSOUND(0);
        headline_->setCaption(cp(u8"keine Daten zum Export vorhanden!"));
        break;
    case domain::exchange::ExportOutcome::NotWritten:
    case domain::exchange::ExportOutcome::NotCopied:
        fail(r.status.text);
        result_->setCaption(cp(u8"Export wurde abgebrochen ..."));
        break;
    case domain::exchange::ExportOutcome::NoTarget: result_->setCaption(cp(u8"Export wurde abgebrochen ...")); break;
    case domain::exchange::ExportOutcome::Exported:
        result_->setCaption(cp(u8"Export wurde mit ") + ltrim(str(double(r.bytes) / 1024.0, 12, 2)) +
                            cp(u8" KB  ausgeführt ..."));
        break;
    }
}

void ExchangeDialog::importRun() {
    // The chooser comes first. With no file chosen, or a file that gives no preview, the method
    // stops with the abort line and ret_ unchanged, so run still enters its final wait.
    const std::optional<fs::path> chosen = DIRIMP(framed_.dialog.get(), result_);
    const std::optional<domain::exchange::ImportPreview> preview =
        chosen ? domain::exchange::previewImport(*chosen) : std::nullopt;
    if (!preview) {
        result_->setCaption(cp(u8"Import wurde abgebrochen  ..."));
        return;
    }
    const fs::path file = *chosen;
    const uint64_t size = preview->size;
    bar_->setCurrent(Value(1));
    // The line progress uses the file size divided by 90 as its maximum. For example, a 9000-byte
    // file gives a maximum of 100.
    bar_->setMaximum(double(size / 90));
    headline_->setCaption(
        ansiToCp850(preview->header.description + " vom " + substr(preview->header.key, 2) + "  importieren?"));
    // A file already imported needs a confirmation, and No is the default button. Answering No
    // sets ret_ false, so neither the second wait nor the import happens.
    if (preview->earlier) {
        const Bytes text = ansiToCp850("Achtung:    [" + *preview->earlier + "]  wurde bereits importiert!");
        caption_->setColorFG(ui::color::DarkRed);
        caption_->setFontName("9.Arial Fett");
        caption_->setCaption(text);
        const int answer =
            ui::messageBox(framed_.dialog.get(), text + "\n\n" + cp(u8"Sollen die Daten trotzdem Importiert werden ?"),
                           cp(u8"Invenur Import:"), ui::mb::YesNo | kErrorStyle | ui::mb::DefButton2);
        if (answer == ui::mb::IdNo) ret_ = false;
    }
    start_->setCaption(cp(u8"Import start F2"));
    // The second wait lets the user confirm with F2 after seeing the headline, and it reads the
    // option again. Esc or a close here cancels the import.
    if (ret_) {
        wait(true);
        if (ret_) {
            caption_->setColorFG(ui::color::Blue);
            caption_->setFontName("9.Arial");
        }
    }
    start_->setEnabled(false);
    if (!ret_) return;

    domain::exchange::ExchangeImportHooks hooks;
    // The copy into the backup generation, and the copy of the stocktaking file that takes the
    // import, show in the bar by blocks; then the bar follows the lines.
    hooks.copying = [this](uint64_t copied, uint64_t fileSize) { showBlocks(*bar_, copied, fileSize); };
    hooks.staging = hooks.copying;
    // Switches the bar back to the line scale. It runs at backupEnded and again on the first line,
    // because staging may rescale the bar by blocks after backupEnded.
    const auto toLines = [this, size] {
        bar_->setCurrent(Value(1));
        bar_->setMaximum(double(size / 90));
    };
    hooks.backupEnded = toLines;
    bool reading = false;
    hooks.reading.line = [this, &reading, toLines](uint32_t line) {
        if (!reading) toLines();
        reading = true;
        bar_->INCREMENT(double(line));
    };
    // Cancel stops the import by returning false and sets lastKey_ to Esc, so run skips its final
    // wait. OK continues with the next line.
    hooks.reading.faultyLine = [this](const Bytes& text, const Bytes& title) {
        if (ui::messageBox(framed_.dialog.get(), text, title, ui::mb::OkCancel | kErrorStyle) == ui::mb::IdCancel) {
            lastKey_ = ui::key::Esc;
            return false;
        }
        return true;
    };
    const domain::exchange::ExchangeImport r =
        importIntoStocktaking(file, lbest_, program::startFolder(), st::dataFolder(domain::settings::INVPFAD()), hooks);
    // Only the Imported outcome counts as a change. INVEXPO uses that result for its return value.
    changed_ = r.outcome == domain::exchange::ImportOutcome::Imported;
    if (!changed_) {
        // Nothing of the file was taken in.
        fail(r.status.text);
        result_->setCaption(cp(u8"Import wurde abgebrochen  ..."));
        return;
    }
    // After a successful import the bar is set to full, scaled to the number of imported records.
    bar_->every = 1;
    bar_->setMaximum(double(r.records));
    bar_->INCREMENT(double(r.records));
    caption_->setCaption(str(double(r.records), 10) + cp(u8" Datensätze wurden importiert  ..."));
    result_->setCaption(cp(u8"Daten-Import ausgeführt ... ") + utf8ToCp850(file.u8string()));
    // The data was taken in, but a non-OK status is still shown as a warning.
    if (!r.status) fail(r.status.text);
}

void ExchangeDialog::run() {
    build();
    // The first wait reads the option before any run. Nothing runs after Esc or a close.
    wait(true);
    framed_.dialog->setFocus();
    if (ret_ && !closed_) {
        if (export_) exportRun();
        else importRun();
        // The final wait, with cancel relabelled "Beenden", is skipped after Esc or a close.
        if (lastKey_ != ui::key::Esc && !closed_) {
            controls::PLAYSOUND(0);
            cancel_->setCaption(cp(u8"Beenden  ESC"));
            wait(false);
        }
    }
    // Teardown goes from the caption scope to the bar to the dialog. settleAfterExchange runs only
    // after the dialog is gone, so a failure is shown over the main window.
    scope_.reset();
    bar_->DESTROY();
    framed_.dialog->setHelpLink(nullptr);
    framed_.dialog->destroy();
    framed_.dialog.reset();
    if (const Status settled = domain::exchange::settleAfterExchange(); !settled) {
        controls::PLAYSOUND(4);
        ui::messageBox(mainWindow(), settled.text, cp(export_ ? u8"Didavero-Export:" : u8"Didavero-Import:"),
                       ui::mb::Ok | ui::mb::IconWarning | ui::mb::Foreground);
    }
    controls::DELKEY();
}

}  // namespace

bool INVEXPO(bool lExport) {
    // An environment hook, when set, replaces the dialog entirely, and the call then reports true.
    if (env().exchangeDialog) {
        env().exchangeDialog(lExport);
        return true;
    }
    // Without an open stocktaking area there is nothing to exchange, and the call returns true
    // without showing a dialog.
    if (!db::used(st::kStocktakingArea)) return true;
    ExchangeDialog dialog(lExport);
    dialog.run();
    // A stocktaking file that is not open after the run is opened the program's way.
    return lExport || dialog.changed() || !db::used(st::kStocktakingArea);
}

}  // namespace korvan::exchange
