// The scan dialog (DIDAVERO:ISCAN) with the lookup of one code (EANSEEK) and the exact lookup per
// storage location (IVSEEK).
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
#include "domain/stocktake/openfiles.h"
#include "platform/core/number.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "platform/ui/window.h"

namespace korvan {

using domain::counting::iv;

bool CountingApp::IVSEEK(const Bytes& code) {
    KORVAN_FRAME("DIDAVERO:IVSEEK");
    const domain::counting::ArticleSeek sought = domain::counting::seekArticle(code, lagort);
    counting::tellFailure(state.mainWindow.MDIALOG, sought.status);
    return sought.found;
}

ScanLookup CountingApp::EANSEEK(ui::Dialog* dialog, const Bytes& code, ui::Window* panel) {
    KORVAN_FRAME("DIDAVERO:EANSEEK");
    // An empty code looks nothing up and changes nothing: the answer is the one that stands.
    if (isEmptyText(code)) return {.found = lFound};
    ScanLookup answer;
    lFound = false;
    lLinked = false;
    const domain::counting::ScannedCode scanned =
        domain::counting::lookupScanned(code, lagort, counting::scanHooks(*this));
    nSeekOrder = scanned.order;
    if (!scanned.status.ok()) {
        // The article's record could not be made ready for the location: nothing is counted and
        // no new article is offered.
        counting::tellFailure(dialog, scanned.status);
    } else if (scanned.found == domain::counting::Found::Yes) {
        controls::PLAYSOUND(0);
        lFound = answer.found = true;
        if (scanned.linked) {
            controls::PLAYSOUND(4);
            state.mainSearch.cSeek = padr(scanned.mainCode, 13);
            lLinked = answer.linked = true;
        }
    } else if (scanned.found == domain::counting::Found::Created) {
        // The creation has been signalled by the hook.
        answer.fromPool = true;
        IVEDIT(panel);
        answer.countEntryRan = true;
        lFound = answer.found = true;
    }
    if (answer.found) {
        answer.record = scanned.record;
        answer.location = scanned.location;
    } else if (scanned.status.ok()) {
        controls::PLAYSOUND(4);
        if (panel) panel->setColorBG(ui::color::Pink);
        const int reply =
            ui::messageBox(dialog,
                           cp(u8"Suchbegriff = [") + code + cp(u8"]  nicht gefunden!") + "\r\r" +
                               cp(u8"wollen sie den Artikel neu anlegen!"),
                           cp(u8"Artikel Suche:"), ui::mb::YesNo | ui::mb::IconQuestion | ui::mb::DefButton2);
        if (reply == ui::mb::IdYes) {
            IVNEW(Value(code));
            if (domain::counting::iv().eof() && state.mainWindow.hBrowse) state.mainWindow.hBrowse->goTop();
        }
        if (panel) panel->setColorBG(ui::color::SystemRows);
    }
    domain::stocktake::showInOrder(nSeekOrder);
    if (state.mainWindow.hBrowse) state.mainWindow.hBrowse->setFocus();
    return answer;
}

namespace {

Bytes plainDigits(double n) { return alltrim(str(n, 12)); }

// The scan dialog: a panel that the count entry (IVEDIT) fills. Mode 1 counts the current row once;
// mode 2 asks for codes until Esc, a close or a code that is not found.
class ScanDialog {
public:
    ScanDialog(CountingApp& app, int mode) : app_(app), mode_(mode) {}

    void build();
    void run();

private:
    void askCodes();
    // The lookup and count entry of the code typed; false when the dialog ends.
    bool countCode();

    CountingApp& app_;
    const int mode_;
    controls::OwnedDialog dialog_;
    ui::Static* panel_ = nullptr;
    ui::Static* label_ = nullptr;
    ui::Static* notice_ = nullptr;
    ui::Static* prompt_ = nullptr;
    controls::XBPGET* field_ = nullptr;
    // Set once the dialog is open: counts it among the open counting dialogs while it is. Last
    // member, so it runs before the dialog closes.
    std::optional<ScopeExit> current_;
};

void ScanDialog::build() {
    const counting::Placement at = counting::centred(360, 220);
    dialog_.open(
        {.owner = app_.state.mainWindow.MDIALOG,
         .pos = {at.x, at.y},
         .size = {360, 220},
         .title = cp(u8" Didavero erfassen:        ") +
                  (domain::settings::INVLORT() ? cp(u8" Lager-Ort = ") + plainDigits(lagort) : cp(u8"ohne Lager-Ort")) +
                  " " + plainDigits(nSeekOrder),
         .icon = 0,
         .background = ui::rgb(160, 255, 255),
         .helpTopic = "invent1.html#erfassen",
         .show = false});

    app_.shell.BTNDIS();
    if (mode_ == 1)
        app_.state.mainSearch.cSeek =
            domain::counting::iv().eof() ? Bytes() : domain::counting::iv().get("ARTNUM").text();
    cStatusText = cp(u8" Didavero erfassen");
    app_.shell.STATSET();
    dialog_->show();
    auto* box = new ui::Static(dialog_.area(), {2, 2}, {346, 188}, ui::statictype::RecessedBox);
    panel_ = new ui::Static(box, {1, 1}, {344, 186});
    panel_->setColorFG(9);
    panel_->setColorBG(ui::rgb(160, 255, 255));

    current_.emplace([] { --counting::openDialogs; });
    ++counting::openDialogs;
}

void ScanDialog::run() {
    if (mode_ == 2) {
        askCodes();
        return;
    }
    const Bytes code = app_.state.mainSearch.cSeek;
    lFound = false;
    const ScanLookup lookup = app_.EANSEEK(dialog_.get(), code, panel_);
    // The count entry runs on the row whatever the lookup reported (a row without an article
    // number is counted too). An empty file has no row to count; a code the lookup created
    // through the pool has had its count entry already.
    if (!lookup.countEntryRan && !domain::counting::iv().eof()) app_.IVEDIT(panel_);
}

void ScanDialog::askCodes() {
    const bool autoOn = domain::settings::INVAUTOA();
    label_ = new ui::Static(panel_, {10, 160}, {100, 18});
    label_->setCaption("Artikel-Nummer:");
    notice_ = new ui::Static(panel_, {2, 90}, {326, 18}, ui::statictype::Text, ui::textopt::Center);
    notice_->setColorFG(10);
    notice_->setFontName("9.Arial Fett");
    const Bytes noticeText = cp(u8"automatische Artikel-Neuanlage ist aktiv!");
    notice_->setCaption(autoOn ? noticeText : Bytes());
    prompt_ = new ui::Static(panel_, {10, 50}, {326, 18}, ui::statictype::Text, ui::textopt::Center);
    prompt_->setCaption(cp(u8"Artikel wählen"));
    field_ = new controls::XBPGET(panel_, {110, 160}, {105, 20});
    field_->Picture = "!!!!!!!!!!!!!";
    field_->field().bufferLength = 20;
    CountingApp* app = &app_;
    field_->dataLink = {[app] { return Value(alltrim(app->state.mainSearch.cSeek)); },
                        [app](const Value& v) { app->state.mainSearch.cSeek = alltrim(v.text()); }};
    field_->CREATE();
    field_->SETDATA();
    field_->setFocus();

    controls::runModal(
        [&](const ui::Event& ev) {
            const int key = ev.key();
            if (key == ui::key::Esc) return controls::Step::End;
            if (key != ui::key::Enter) return controls::Step::Continue;
            if (!countCode()) return controls::Step::End;
            prompt_->show();
            label_->show();
            field_->show();
            notice_->show();
            notice_->setCaption(domain::settings::INVAUTOA() ? noticeText : Bytes());
            prompt_->setCaption(cp(u8"Artikel wählen"));
            app_.state.mainSearch.cSeek.clear();
            field_->SETDATA();
            field_->HOME();
            field_->setFocus();
            return controls::Step::Continue;
        },
        counting::routedTo({field_}, field_));
}

bool ScanDialog::countCode() {
    ui::Dialog* dlg = dialog_.get();
    notice_->setCaption("");
    notice_->hide();
    label_->hide();
    prompt_->setCaption("");
    field_->GETDATA();
    // The count entry shows its article line where the code field stands: the field makes
    // room until the next code is asked for.
    field_->hide();
    const ScanLookup lookup = app_.EANSEEK(dlg, app_.state.mainSearch.cSeek, panel_);
    dlg->setFocus();
    if (!lookup.found) return false;
    prompt_->hide();
    if (!lookup.countEntryRan) {
        if (domain::counting::standsOnArticle(app_.state.mainSearch.cSeek)) {
            dlg->setFocus();
            app_.IVEDIT(panel_);
        } else {
            app_.INVSEEK(app_.state.mainWindow.MDIALOG, app_.state.mainSearch.cSeek, app_.state.mainSearch.seeksle,
                         false);
            return false;
        }
    }
    dlg->setFocus();
    return true;
}

}  // namespace

void CountingApp::ISCAN(int nMode) {
    KORVAN_FRAME("DIDAVERO:ISCAN");
    const int mode = nMode == 1 ? 1 : 2;
    if (!domain::stocktake::stocktaking()) return;
    const int oldOrder = domain::stocktake::currentOrder();
    const bool oldShow = state.pictureWindow.lshow;
    {
        ScanDialog scan(*this, mode);
        scan.build();
        scan.run();
    }
    cStatusText.clear();
    shell.STATSET();
    controls::DELKEY();
    shell.BTNENA();
    domain::stocktake::showInOrder(oldOrder);
    if (state.mainWindow.hBrowse) state.mainWindow.hBrowse->setFocus();
    state.pictureWindow.lshow = oldShow;
}

}  // namespace korvan
