// DIDAVERO:IVOPEN, DIDAVERO:OPEN and DIDAVERO:EXPO: every open of the stocktaking file, with its
// progress dialog, the supplier filter, the title and the main browse.
#include <memory>

#include "controls/dialogframe.h"
#include "controls/filtercount.h"
#include "controls/progressbar.h"
#include "controls/progresswindow.h"
#include "domain/common/common.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/merchandisefolder.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stocksums.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/msgbox.h"
#include "state/program.h"
#include "stocktake/stocktakeapp.h"

namespace korvan {

namespace st = domain::stocktake;

namespace {

Bytes firstSupplierEntry() {
    ArrayRef list = domain::settings::INVAFILTER();
    if (list && !list->empty() && (*list)[0].isText()) return (*list)[0].text();
    return {};
}

// The small window that shows what the open is doing. It only shows progress: it neither blocks
// the other windows nor takes the keyboard, so keys typed during a reopen (a scanner does not wait)
// stay with the dialog they were typed into.
struct OpenProgressDialog : controls::ProgressWindow {
    OpenProgressDialog(ui::Window* owner, bool reorg) {
        open({.owner = owner,
              .pos = controls::overMainWindow({320, 110}, 80),
              .size = {320, 110},
              .title = (reorg ? cp(u8" Reorganisiere") : cp(u8" Öffne")) + cp(u8" Didavero-Datei ..."),
              .modal = ui::modal::Modeless,
              .takesFocus = false,
              .declaresCaption = false});
    }
    st::OpenProgress progress() {
        st::OpenProgress p;
        p.step = [this](std::string_view text) { step(text); };
        p.restart = [this](uint32_t maximum) { restart(maximum); };
        p.advance = [this](uint32_t position) { advance(position); };
        return p;
    }
};

// What the user reads when the open failed for another reason than a missing folder or a file
// held elsewhere, with what each answer does. A damaged file offers its backups too.
Bytes openFailureText(const st::OpenResult& r, const std::filesystem::path& dataFolder) {
    Bytes text = st::openFailureText(r, program::startFolder(), dataFolder);
    if (r.damaged())
        text += cp(u8"[Ja] zeigt die Sicherungen; mit F4 wird die gezeigte wieder aktiviert;") + "\r" +
                cp(u8"[Nein] öffnet die Einstellungen;") + "\r" + cp(u8"danach wird die Datei erneut geöffnet.") + "\r";
    else text += cp(u8"[OK] öffnet die Einstellungen, danach wird die Datei erneut geöffnet;") + "\r";
    return text + cp(u8"[Abbrechen] beendet Didavero, die Daten bleiben unverändert.");
}

// The question about a data folder that is not there, with what each answer does.
// The folder as this machine names it, whatever way the setting is written.
Bytes missingFolderText(const Bytes& folderSetting) {
    return cp(u8"Verzeichnis  ") + pathText(hostPath(cp850ToUtf8(trim(folderSetting)))) + cp(u8"  nicht gefunden!") +
           "\r\r" + cp(u8"bitte  Laufwerk und Daten-Pfad Didavero überprüfen.") + "\r\r" +
           cp(u8"[Ja] sucht das Verzeichnis noch einmal,") + "\r" + cp(u8"[Nein] öffnet die Einstellungen,") + "\r" +
           cp(u8"[Abbrechen] beendet Didavero.");
}

}  // namespace

void StocktakeApp::applyMainFilter(db::Table& t) { showMainFilter(st::filterBySupplier(t)); }

void StocktakeApp::showMainFilter(const st::SupplierFilterShown& shown) {
    if (state.mainWindow.fsle) controls::showFilterCount(*state.mainWindow.fsle, shown.filter, shown.visible);
}

namespace {

// What the user chose after an open that did not give the file.
enum class AfterFailure { Retry, Settings, Backups, Quit };

// Asks what to do after an open that did not give the file, with the question its outcome calls
// for; nothing has been changed in the data folder.
AfterFailure askAfterFailedOpen(ui::Window* owner, const st::OpenResult& r, const Bytes& folderSetting) {
    if (r.outcome == st::OpenOutcome::FolderMissing) {
        // The data folder is not there (a server share not mounted): nothing has been made
        // anywhere. The user may connect the drive and try again, correct the folder in the
        // settings, or end; the folder setting stays as it is unless the settings dialog saves
        // another one.
        const int answer = ui::messageBox(owner, missingFolderText(folderSetting), cp(u8"Didavero öffnen:"),
                                          ui::mb::YesNoCancel | ui::mb::IconStop);
        if (answer == ui::mb::IdYes) return AfterFailure::Retry;
        return answer == ui::mb::IdNo ? AfterFailure::Settings : AfterFailure::Quit;
    }
    if (r.outcome == st::OpenOutcome::InUse) {
        // The file is held elsewhere: the user may end the other program and try again, or leave.
        const Bytes text = r.status.text + "\r\r" +
                           cp(u8"Bitte das Programm auf der anderen Station beenden und [Wiederholen] wählen;") + "\r" +
                           cp(u8"[Abbrechen] beendet Didavero, die Daten bleiben unverändert.");
        const int answer =
            ui::messageBox(owner, text, cp(u8"Didavero öffnen:"), ui::mb::RetryCancel | ui::mb::IconStop);
        return answer == ui::mb::IdRetry ? AfterFailure::Retry : AfterFailure::Quit;
    }
    // A file step failed or the file is damaged: nothing was changed. As for a missing folder the
    // settings can be reached from here (another data folder), and the open is tried again; for a
    // damaged file so can the backups, one of which may take its place.
    const Bytes text = openFailureText(r, st::dataFolder(folderSetting));
    if (r.damaged()) {
        const int answer =
            ui::messageBox(owner, text, cp(u8"Didavero öffnen:"), ui::mb::YesNoCancel | ui::mb::IconStop);
        if (answer == ui::mb::IdYes) return AfterFailure::Backups;
        return answer == ui::mb::IdNo ? AfterFailure::Settings : AfterFailure::Quit;
    }
    const int answer = ui::messageBox(owner, text, cp(u8"Didavero öffnen:"), ui::mb::OkCancel | ui::mb::IconStop);
    return answer == ui::mb::IdOk ? AfterFailure::Settings : AfterFailure::Quit;
}

// The main window after the file is open: a rebuilt, zeroed or replaced file starts the browse,
// the article pool and the monitor's running totals afresh; the title shows the file's date.
void showOpenedFile(StocktakeApp& app, const st::OpenResult& r, const Bytes& folderSetting, bool rebuilt) {
    app.state.stocktakeFile.idatei = filePathText(folderSetting, st::kStocktakingFile);
    if (rebuilt) {
        if (app.state.mainWindow.hBrowse) {
            app.state.mainWindow.hBrowse->goTop();
            app.state.mainWindow.hBrowse->refreshAll();
        }
        app.openArticlePool(true);
        // The monitor's running totals start afresh from the file, or a count would go on from the
        // totals of the file before.
        app.resetMonitorTotals();
        st::backToRecord();
    }
    db::Table* t = st::makeStocktakingCurrent();
    if (app.state.mainWindow.MDIALOG && t)
        app.state.mainWindow.MDIALOG->setTitle(st::mainTitle(domain::settings::INVNAME(), r.fileDate, t->recCount()));
}

// The supplier filter the main window had before a reopen, set again on the file; without one the
// filter field shows the first entry of the supplier list.
void restoreMainFilter(StocktakeApp& app, bool filtered) {
    const std::optional<st::SupplierFilterShown> shown = filtered ? st::showBySupplier() : std::nullopt;
    if (shown) {
        app.showMainFilter(*shown);
        st::showFromTop();
        if (app.state.mainWindow.hBrowse) {
            app.state.mainWindow.hBrowse->goTop();
            app.state.mainWindow.hBrowse->refreshAll();
        }
        st::makeStocktakingCurrent();
    } else if (app.state.mainWindow.fsle) {
        app.state.mainWindow.fsle->setCaption(firstSupplierEntry());
    }
}

}  // namespace

bool StocktakeApp::IVOPEN(ui::Window* oParent, std::optional<bool> lReorgArg, std::optional<bool> lZeroArg) {
    KORVAN_FRAME("DIDAVERO:IVOPEN");
    const bool lReorg = lReorgArg.value_or(false);
    bool lZero = lZeroArg.value_or(false);
    // A reopen keeps the supplier filter the main window had set (an import, a reorganisation).
    const bool filtered = st::filterOn();
    shell.BTNDIS();
    // Each round opens the file of the data folder the settings name now; a refused open is tried
    // again as the user answers, or the program ends.
    for (;;) {
        const Bytes folderSetting = trim(domain::settings::INVPFAD());
        OpenProgressDialog progressDialog(oParent, lReorg);
        ui::Static* oPrgTx = progressDialog.caption();
        controls::ProgressCaption captionScope(oPrgTx);
        const st::OpenResult r =
            st::openStocktaking(st::dataFolder(folderSetting), lReorg, lZero, progressDialog.progress());
        progressDialog.close();
        if (r.outcome == st::OpenOutcome::Opened) {
            // A zeroing or a pack that did not go through left the file as it was.
            showOpenedFile(*this, r, folderSetting, (lReorg || lZero) && r.notDone.ok());
            if (!r.notDone && state.mainWindow.hBrowse) {
                state.mainWindow.hBrowse->goTop();
                state.mainWindow.hBrowse->refreshAll();
                st::makeStocktakingCurrent();
            }
            // What the open mended (a header counting records the file does not hold).
            if (!r.note.empty())
                ui::messageBox(state.mainWindow.MDIALOG, r.note, cp(u8"Didavero öffnen:"),
                               ui::mb::Ok | ui::mb::IconWarning);
            // A zeroing or a pack that did not go through: the file is open as it was.
            if (!r.notDone)
                ui::messageBox(state.mainWindow.MDIALOG, r.notDone.text,
                               cp(lZero ? u8"Bestände löschen:" : u8"Didavero öffnen:"), ui::mb::Ok | ui::mb::IconStop);
            break;
        }
        const AfterFailure next = askAfterFailedOpen(state.mainWindow.MDIALOG, r, folderSetting);
        if (next == AfterFailure::Retry) continue;
        if (next == AfterFailure::Backups) {
            // The damaged file's bytes are kept aside before a backup may take its place.
            domain::common::keepDamagedCopy(r.file);
            showBackupsOfDamagedFile();
            lZero = false;
            continue;
        }
        if (next == AfterFailure::Quit) {
            program::QUITNOW();
            break;
        }
        program::INVPARS();
        // The settings may name another data folder: the counts are zeroed only in the folder whose
        // file the caller has just backed up, never in another one.
        lZero = false;
    }
    restoreMainFilter(*this, filtered);
    shell.BTNENA();
    return true;
}

StocktakeApp& StocktakeApp::OPEN() {
    KORVAN_FRAME("DIDAVERO:OPEN");
    const ui::Size drawing = state.mainWindow.area ? state.mainWindow.area->size() : ui::Size{};
    const Bytes folderSetting = trim(domain::settings::INVPFAD());
    state.stocktakeFile.idatei = filePathText(folderSetting, st::kStocktakingFile);
    const auto file = st::stocktakingFile(st::dataFolder(folderSetting));
    Date date = db::fileDate(file);

    const st::MerchandiseFolderCheck source = st::checkMerchandiseFolder(domain::settings::INVQUELL());
    if (source.reset()) {
        ui::messageBox(state.mainWindow.MDIALOG, source.status.text, cp(u8"Didavero öffnen:"),
                       ui::mb::OkCancel | ui::mb::IconStop);
        domain::settings::setINVQUELL(Value(space(80)));
    }

    // The open decides the order of the file steps; the window opens the file with its questions,
    // shows it and looks at the pool when it is asked to.
    st::CountingOpenSteps steps;
    steps.openFile = [this] { IVOPEN(state.mainWindow.MDIALOG); };
    steps.shown = [&](db::Table& t, const st::SupplierFilterShown& filter) {
        // A file the open has just created had no date before it; an open that went through the
        // settings dialog (a missing data folder) may have opened the file of another folder.
        const auto opened = st::stocktakingFile(st::dataFolder(trim(domain::settings::INVPFAD())));
        if (date.empty() || opened != file) date = db::fileDate(opened);
        showMainFilter(filter);
        if (state.mainWindow.MDIALOG)
            state.mainWindow.MDIALOG->setTitle(st::mainTitle(domain::settings::INVNAME(), date, t.recCount()));

        ui::Browse* previous = state.mainWindow.hBrowse;
        shell.IBROWSE(state.mainWindow.oxbp1, nullptr, Value::array({Value(2), Value(23)}),
                      Value::array({Value(drawing.width), Value(drawing.height - 82)}));
        if (previous && previous != state.mainWindow.hBrowse) previous->destroy();
        if (state.mainWindow.hBrowse) {
            state.mainWindow.hBrowse->setFocus();
            state.mainWindow.hBrowse->goTop();
            state.mainWindow.hBrowse->refreshAll();
        }
    };
    steps.openPool = [this] { openArticlePool(false); };
    // Not ok only when the open ended without the file: there is nothing to show then.
    static_cast<void>(st::openForCounting(steps));
    return *this;
}

}  // namespace korvan
