// IDATASAVE: the backup dialog on leaving the program. Enter copies the stocktaking file into
// INVSAVE, packs the folder's tables into TEMP/INVyddd.ZIP, asks for the target and copies the
// archive there (backUpStocktaking in backuparchive.h).
#include <chrono>
#include <memory>

#include "controls/dialogframe.h"
#include "controls/keyboard.h"
#include "controls/modalloop.h"
#include "controls/progressbar.h"
#include "controls/sound.h"
#include "domain/exchange/backuparchive.h"
#include "domain/exchange/exchangefile.h"
#include "exchange/exchange.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "state/appstate.h"
#include "state/program.h"

namespace korvan::exchange {

namespace {

// One instance per IDATASAVE call. run builds the controls, then waits in a modal loop. Each
// counted Enter calls backup, and the dialog stays open until backup reports a saved archive or
// the user presses Esc.
class BackupDialog {
public:
    explicit BackupDialog(ui::Window* owner) : owner_(owner) {}
    void run();

private:
    void build();
    // The backup steps of Enter; true when the dialog is done.
    bool backup();
    void failed(const Bytes& text);

    ui::Window* owner_;
    // Taken once at construction, so the archive name built in build and the date passed to
    // backUpStocktaking come from the same moment.
    domain::exchange::Moment when_ = domain::exchange::now();
    // The proposed archive name is shown in archiveLine_, repeated in the packing caption, and
    // handed to EXPDIR when the target is asked for.
    Bytes proposed_;
    controls::FramedDialog framed_;
    ui::Static* archiveLine_ = nullptr;
    ui::Static* caption_ = nullptr;
    controls::PROGRESSBAR* bar_ = nullptr;
    ui::PushButton* save_ = nullptr;
    ui::PushButton* cancel_ = nullptr;
    std::unique_ptr<controls::ProgressCaption> scope_;
};

void BackupDialog::build() {
    proposed_ = domain::exchange::proposedArchiveName(when_.date, when_.hour);
    const ui::Size size{400, 160};
    const ui::Size desk = ui::desktopSize();
    // Centred horizontally and placed 80 pixels below the vertical centre. On a 1920x1080 desktop
    // this gives x = (1920-400)/2 = 760 and y = (1080-160)/2 + 80 = 540.
    framed_ = controls::openDialog({.owner = owner_,
                                    .pos = {(desk.width - size.width) / 2, (desk.height - size.height) / 2 + 80},
                                    .size = size,
                                    .title = cp(u8"Datensicherung: "),
                                    .font = "10.Arial",
                                    .background = ui::rgb(160, 225, 225)});
    ui::Window* area = framed_.area;
    archiveLine_ = new ui::Static(area, {3, 100}, {370, 16}, ui::statictype::Text, ui::textopt::Center);
    archiveLine_->setColorFG(ui::color::DarkRed);
    archiveLine_->setFontName("9.Arial Fett");
    archiveLine_->setCaption(cp(u8"Datensicherung in Archiv: ") + proposed_);
    caption_ = new ui::Static(area, {10, 60}, {370, 18});
    // run resets scope_ before the dialog is closed, so the caption scope never outlives caption_.
    scope_ = std::make_unique<controls::ProgressCaption>(caption_);
    bar_ = new controls::PROGRESSBAR(area, {10, 40}, {370, 16});
    bar_->CREATE();
    save_ = new ui::PushButton(area, {250, 2}, {140, 24}, cp(u8"Sichern ENTER"));
    save_->setTabStop(true);
    save_->setFontName("10.Arial");
    // A press does not start the backup itself. It posts Enter aimed at save_, and the modal loop
    // treats that posted event as the Enter that counts.
    save_->onActivate = [this] {
        framed_.dialog->setFocus();
        ui::postAppEvent(ui::key::Enter, {}, {}, save_);
    };
    cancel_ = new ui::PushButton(area, {2, 2}, {140, 24}, cp(u8" Abbruch ESC"));
    cancel_->setTabStop(true);
    cancel_->setFontName("10.Arial");
    cancel_->postsKey(ui::key::Esc);
    framed_.dialog->setFocus();
    save_->setFocus();
}

// Plays the warning sound and shows the status text. It then puts the dialog back into the same
// ready state as the NoTarget branch, so the user can retry or cancel.
void BackupDialog::failed(const Bytes& text) {
    controls::PLAYSOUND(4);
    ui::messageBox(framed_.dialog.get(), text, cp(u8"Datensicherung:"),
                   ui::mb::Ok | ui::mb::IconWarning | ui::mb::Foreground);
    caption_->setColorFG(ui::color::DarkRed);
    caption_->setFontName("9.Arial Fett");
    caption_->setCaption(cp(u8"Achtung!  Sicherung wurde abgebrochen ..."));
    save_->setEnabled(true);
    cancel_->setEnabled(true);
    save_->setFocus();
}

bool BackupDialog::backup() {
    caption_->setColorFG(ui::color::Blue);
    caption_->setFontName("9.Arial");
    // Both buttons stay disabled while the run lasts and are enabled again only by the NoTarget
    // branch or by failed.
    save_->setEnabled(false);
    cancel_->setEnabled(false);
    auto last = std::chrono::steady_clock::now();
    domain::exchange::BackupRunHooks hooks;
    // Copying into INVSAVE moves the bar by blocks and redraws it every 10th step. The maximum is
    // the block count that the hook reports.
    hooks.archive.copyStart = [this](uint64_t blocks) {
        bar_->setCurrent(Value(0));
        bar_->every = 10;
        bar_->setMaximum(double(blocks));
    };
    hooks.archive.copyBlock = [this](uint64_t block) { bar_->INCREMENT1(double(block)); };
    // Packing has no known length, so the bar is reset to a fixed scale of 30 and only animated.
    hooks.archive.packStart = [this] {
        bar_->setCurrent(Value(0));
        bar_->every = 1;
        bar_->setMaximum(30);
        caption_->setCaption(cp(u8"Bitte warten Daten werden gepackt nach  ") + proposed_);
    };
    // Throttles the animation to at most one step per 100 ms. last is captured by reference and is
    // valid because the hooks are used only during the backUpStocktaking call below.
    hooks.archive.tick = [this, &last] {
        const auto t = std::chrono::steady_clock::now();
        if (t - last < std::chrono::milliseconds(100)) return;
        last = t;
        bar_->ANIMATE();
    };
    hooks.target = [this] { return EXPDIR(owner_, archiveLine_, proposed_); };
    hooks.copy.start = [this](uint64_t blocks) {
        bar_->setCurrent(Value(0));
        bar_->every = 10;
        bar_->setMaximum(double(blocks));
    };
    hooks.copy.block = [this](uint64_t block) { bar_->INCREMENT1(double(block)); };
    const domain::exchange::BackupRun r = backUpStocktaking(program::startFolder(), when_.date, hooks);
    // Saved closes the dialog. NoTarget resets the dialog without a message. The three failure
    // outcomes show their status text, and the dialog stays open in every case except Saved.
    switch (r.outcome) {
    case domain::exchange::BackupOutcome::Saved: return true;
    case domain::exchange::BackupOutcome::NoTarget:
        caption_->setColorFG(ui::color::DarkRed);
        caption_->setFontName("9.Arial Fett");
        caption_->setCaption(cp(u8"Achtung!  Sicherung wurde abgebrochen ..."));
        save_->setEnabled(true);
        cancel_->setEnabled(true);
        save_->setFocus();
        return false;
    case domain::exchange::BackupOutcome::NotOpen:
    case domain::exchange::BackupOutcome::NoArchive:
    case domain::exchange::BackupOutcome::NotCopied: failed(r.status.text); return false;
    }
    // Reached only for an outcome value outside the listed enumerators.
    return false;
}

void BackupDialog::run() {
    build();
    controls::ModalLoop how;
    how.close = controls::CloseGoes::Nowhere;  // a close ends the backup dialog only
    controls::runModal(
        [&](const ui::Event& ev) {
            const int key = ev.key();
            // Enter typed on the focused button presses it, and the press posts the Enter that counts.
            if (ev.isKey() && key == ui::key::Enter && ev.target() == save_) return controls::Step::Continue;
            // Esc, typed or posted by cancel_, ends the dialog without a backup.
            if (key == ui::key::Esc) return controls::Step::End;
            // Any other Enter runs backup; the loop ends only when backup returns true.
            if (key == ui::key::Enter && backup()) return controls::Step::End;
            return controls::Step::Continue;
        },
        how);
    // owner_ may be null, so focus returns to it only when it exists.
    if (owner_) owner_->setFocus();
    scope_.reset();
    controls::closeDialog(framed_.dialog);
    controls::DELKEY();
}

}  // namespace

// The dialog object lives only for this call, and oOwner may be null.
void IDATASAVE(ui::Window* oOwner) { BackupDialog(oOwner).run(); }

}  // namespace korvan::exchange
