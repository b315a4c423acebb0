// DIDAVERO:INVDEL and DIDAVERO:INVNULL: deleting the stocktaking data after a backup, and zeroing
// every count after a backup generation.
#include <memory>

#include "controls/dialogframe.h"
#include "controls/keyboard.h"
#include "controls/progressbar.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/path.h"
#include "platform/core/status.h"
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

enum class LoopEnd { Start, Cancel };

// Takes events until F2 or Esc, or a close event (which is put back for the main window).
LoopEnd deletionLoop() {
    return controls::waitForKey({ui::key::F2, ui::key::Esc}) == ui::key::F2 ? LoopEnd::Start : LoopEnd::Cancel;
}

}  // namespace

namespace {

// The controls of the deletion dialog that change while it runs.
struct DeletionControls {
    ui::PushButton* start = nullptr;
    ui::PushButton* cancel = nullptr;
    ui::Static* status = nullptr;
};

// The buttons and texts of the deletion dialog: the warning, an older backup with its date when
// there is one, and where the backup goes.
DeletionControls addDeletionControls(ui::Window* drawing, const Bytes& backupName, const st::BackupOnDisk& older) {
    DeletionControls c;
    c.start = new ui::PushButton(drawing, {289, 1}, {150, 22}, cp(u8"Löschen starten  F2"));
    c.start->postsKey(ui::key::F2);
    c.cancel = new ui::PushButton(drawing, {2, 1}, {150, 22}, cp(u8"Abbruch ESC"));
    c.cancel->postsKey(ui::key::Esc);
    auto* warning = new ui::Static(drawing, {0, 170}, {440, 44}, ui::statictype::Text, 17);
    warning->setCaption(cp(u8"Achtung!  Vor löschen der Daten wird eine Sicherungs-Datei erstellt.") + "\r" +
                        cp(u8"Eine eventuell vorhandene Sicherungs-Datei wird überschrieben.") + "\r" +
                        cp(u8"Datei kann über [Sicherung zeigen] mit F4 wieder aktiviert werden."));
    warning->setFontName("8.Arial Fett");
    warning->setColorFG(9);
    if (older.present) {
        auto* olderText = new ui::Static(drawing, {0, 140}, {440, 16}, ui::statictype::Text, 5);
        olderText->setCaption(cp(u8"Sicherung vom ") + dtoc(older.date) + " " + backupName + cp(u8" vorhanden!"));
        olderText->setFontName("8.Arial Fett");
        olderText->setColorFG(9);
    }
    c.status = new ui::Static(drawing, {0, 100}, {440, 16}, ui::statictype::Text, 5);
    c.status->setCaption(cp(u8"Sicherung wird als  ") + backupName + cp(u8" abgelegt!"));
    c.status->setFontName("9.Arial Fett");
    c.status->setColorFG(10);
    return c;
}

// The backup that could not be made: nothing is deleted.
void tellNotSaved(ui::Dialog* dialog, const DeletionControls& c, const Bytes& backupName, const Status& why) {
    c.status->setCaption(cp(u8"Sicherungs-Datei konnte nicht erzeugt werden!"));
    ui::messageBox(dialog,
                   cp(u8"Die Sicherungs-Datei ") + backupName + cp(u8" konnte nicht erzeugt werden.") + "\r\r" +
                       cp(u8"Die Didavero-Daten werden nicht gelöscht.") +
                       (why.text.empty() ? Bytes() : "\r" + why.text),
                   cp(u8"Didavero-Daten löschen:"), ui::mb::Ok | ui::mb::IconStop);
}

// The second step's buttons: the deletion itself is asked for once more.
void offerDeletion(const DeletionControls& c) {
    c.start->setEnabled(true);
    c.status->setCaption(cp(u8"Jetzt Daten löschen ?"));
    c.cancel->setCaption(cp(u8"Abbruch   ESC"));
    c.start->setCaption(cp(u8"Jetzt Daten Löschen F2"));
    c.start->setFontName("9.Arial Fett");
}

}  // namespace

bool StocktakeApp::INVDEL() {
    KORVAN_FRAME("DIDAVERO:INVDEL");
    shell.BTNDIS();
    if (oSplash) shell.removeSplash();
    st::makeStocktakingCurrent();
    const Bytes pfad = trim(domain::settings::INVPFAD());
    const Bytes backupName = filePathText(pfad, "INVSAVE\\INVENTSS.DBF");
    const auto dataFolder = st::dataFolder(pfad);
    const st::BackupOnDisk older = st::backupOnDisk(st::deletionBackupFile(dataFolder));

    const ui::Size size{450, 260};
    auto [dialog, drawing, help] = controls::openDialog({.owner = state.mainWindow.MDIALOG,
                                                         .pos = controls::centredIn(state.mainWindow.MDIALOG, size),
                                                         .size = size,
                                                         .title = cp(u8" Didavero-Daten löschen!"),
                                                         .background = -57});
    const DeletionControls live = addDeletionControls(drawing, backupName, older);
    auto* oPrgTx = new ui::Static(drawing, {30, 50}, {390, 16});
    controls::ProgressCaption captionScope(oPrgTx);
    db::Table* table = st::stocktaking();
    auto* oProgress =
        controls::startProgressBar(drawing, {10, 30}, {420, 16}, table ? double(table->recCount()) : 0, 10);
    dialog->setFocus();

    const bool started = deletionLoop() == LoopEnd::Start;
    if (started) {
        live.start->setEnabled(false);
        // The backup, then the question; the deletion itself is the domain's one step.
        st::DeletionHooks hooks;
        hooks.copying = [oProgress](uint32_t recno) { oProgress->INCREMENT(double(recno)); };
        hooks.backedUp = [&live] {
            live.status->setCaption(cp(u8"Sicherungs-Datei wurde erzeugt!"));
            live.cancel->setCaption(cp(u8"Ende   ESC"));
        };
        hooks.confirm = [&live] {
            controls::DELKEY();
            offerDeletion(live);
            return deletionLoop() == LoopEnd::Start;
        };
        const st::DeletionResult r = st::deleteStocktaking(dataFolder, program::startFolder(), hooks);
        if (r.outcome == st::DeletionOutcome::NotSaved || r.outcome == st::DeletionOutcome::NoFile)
            tellNotSaved(dialog.get(), live, backupName, r.status);
        else if (r.outcome == st::DeletionOutcome::Failed)
            ui::messageBox(dialog.get(), r.status.text, cp(u8"Didavero-Daten löschen:"), ui::mb::Ok | ui::mb::IconStop);
    }

    controls::DELKEY();
    oProgress->DESTROY();
    controls::closeDialog(dialog);
    shell.BTNENA();
    IVOPEN(state.mainWindow.MDIALOG);
    if (state.mainWindow.hBrowse) {
        state.mainWindow.hBrowse->refreshAll();
        state.mainWindow.hBrowse->setFocus();
    }
    return started;
}

StocktakeApp& StocktakeApp::INVNULL() {
    KORVAN_FRAME("DIDAVERO:INVNULL");
    const Bytes title = cp(u8"Bestände löschen:");
    if (ui::messageBox(state.mainWindow.MDIALOG, cp(u8"Wollen Sie alle gezählten Bestandswerte auf Null setzen?"),
                       title, ui::mb::YesNo | ui::mb::IconQuestion) != ui::mb::IdYes)
        return *this;
    const auto start = program::startFolder();
    if (ui::messageBox(state.mainWindow.MDIALOG,
                       cp(u8"Aktuelle Didavero-Datei wird nach  ") + pathText(start / "INVSAVE") + cp(u8" gesichert!") +
                           "\r\r" + cp(u8"wirklich alle gezählten Bestandswerte auf Null setzen?"),
                       title, ui::mb::YesNo | ui::mb::IconQuestion) != ui::mb::IdYes)
        return *this;
    // The newest backup generation, the zeroed file and its orders are one step of the open: all
    // of it or, with the file as it was, nothing (the open tells why).
    IVOPEN(state.mainWindow.MDIALOG, false, true);
    return *this;
}

}  // namespace korvan
