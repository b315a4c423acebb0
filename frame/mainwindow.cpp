// The main window: the application object's initialisation, the window's contents (search panels,
// sort-order, status and filter fields, picture check box, button bar, status boxes, menu, browse,
// splash) and the main event loop.
#include <QImage>
#include <memory>
#include <utility>

#include "controls/help.h"
#include "controls/keyboard.h"
#include "controls/mainplace.h"
#include "controls/xbpget.h"
#include "domain/counting/article.h"
#include "domain/counting/monitor.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/openfiles.h"
#include "env/environment.h"
#include "frame/commands.h"
#include "frame/didavero.h"
#include "frame/errorhandler.h"
#include "frame/frame.h"
#include "platform/core/codepage.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/menu.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "settings/settingsdialog.h"
#include "state/program.h"

namespace korvan::frame {

namespace fs = std::filesystem;

namespace {

std::unique_ptr<ui::Dialog> mainDialog;
std::unique_ptr<ui::HelpLabel> helpLabel;
bool rebuildPending = false;
bool stopPending = false;

Value pair(int a, int b) { return Value::array({Value(a), Value(b)}); }

ui::Ref<ui::Static> dataPathBox;

// A folder as this system writes it ("C:\\tmp\\daten" is shown as "/tmp/daten"); the settings keep
// what was typed.
Bytes shownPath(const Bytes& programPath) {
    const Bytes path = trim(programPath);
    if (path.empty()) return path;
    return utf8ToCp850(hostPath(cp850ToUtf8(path)).u8string());
}

// The status boxes of the data and the merchandise folder show the settings as they are now.
void showPathBoxes() {
    if (ui::Static* box = dataPathBox.get())
        box->setCaption(cp(u8"Pfad Didavero = ") + shownPath(domain::settings::INVPFAD()));
    if (oxbp3) oxbp3->setCaption(cp(u8" Pfad  Lager = ") + shownPath(domain::settings::INVQUELL()));
}

// Size and centred desktop position for _INVAUFLOES, recorded in asyspos and asysize.
void placeMainWindow() {
    const auto [w, h] = windowSize(domain::settings::INVAUFLOES());
    const ui::Size desk = ui::desktopSize();
    asysize = pair(w, h);
    asyspos = pair((desk.width - w) / 2, (desk.height - h) / 2);
}

ui::Point recordedPos() { return {int(asyspos.items()[0].num()), int(asyspos.items()[1].num())}; }
ui::Size recordedSize() { return {int(asysize.items()[0].num()), int(asysize.items()[1].num())}; }

void createMainDialog(DIDAVERO& app) {
    mainDialog = std::make_unique<ui::Dialog>(nullptr, nullptr, recordedPos(), recordedSize());
    ui::Dialog* d = mainDialog.get();
    d->setTitle(" Didavero ");
    d->onClose = [&app] { app.APPQUIT(); };
    // The monitor stands beside the main window: whenever the main window becomes the active one
    // (a dialog ended, the user clicked it), the monitor comes back in front of it.
    d->onSetDisplayFocus = [&app] {
        if (app.monitor.mondlg) app.monitor.mondlg->raise();
    };
    d->setBorder(12);
    // The contents are laid out once for the window's size, and the menu's size items build them
    // anew at another of the three sizes (800 x 600 to 1152 x 864): the user cannot drag the frame
    // to a size the contents do not fill.
    d->setMaxButton(false);
    d->setTaskList(true);
    d->setIcon(memvars().logical("_L_QLM") ? 110 : 120);
    d->drawingArea()->setColorBG(ui::rgb(220, 230, 240));
    if (helpLabel) d->setHelpLink(helpLabel.get());
    app.mainWindow.MDIALOG = d;
}

ui::Static* text(ui::Window* parent, ui::Point p, ui::Size s, std::u8string_view utf8, const char* font = nullptr,
                 int type = ui::statictype::Text, int options = 0) {
    auto* st = new ui::Static(parent, p, s, type, options);
    if (!utf8.empty()) st->setCaption(cp(utf8));
    if (font) st->setFontName(font);
    return st;
}

ui::PushButton* button(ui::Window* parent, ui::Point p, ui::Size s, std::u8string_view utf8) {
    return new ui::PushButton(parent, p, s, cp(utf8));
}

controls::XBPGET* searchField(DIDAVERO& app, ui::Window* parent) {
    auto* f = new controls::XBPGET(parent, {70, 14}, {120, 18});
    f->dataLink.get = [&app] { return Value(padr(app.mainSearch.cSeek, 20)); };
    f->dataLink.set = [&app](const Value& v) { app.mainSearch.cSeek = padr(v.text(), 20); };
    f->Picture = "@!";
    ui::Ref<controls::XBPGET> self(f);
    f->onSetInputFocus = [&app, self] {
        if (controls::XBPGET* field = self.get()) field->HOME();
        if (app.mainWindow.hBrowse) app.mainWindow.hBrowse->deHilite();
    };
    f->setTabStop(true);
    f->CREATE();
    f->SETDATA();
    return f;
}

}  // namespace

ui::Size mainAreaBeforeMenu(const ui::Dialog& main) {
    return {main.size().width - 2 * ui::kFrameBorder, main.size().height - 2 * ui::kFrameBorder - ui::kTitleBar};
}

namespace {

Bytes firstFilterEntry() {
    ArrayRef list = domain::settings::INVAFILTER();
    if (list && !list->empty()) return (*list)[0].text();
    return {};
}

}  // namespace

void initApplication(DIDAVERO& app) {
    MemvarStore& m = memvars();
    m.set("_cHelp", Value("didavero"));
    app.mainWindow.area = nullptr;
    app.monitor.mondlg = nullptr;
    app.monitor.mond1 = app.monitor.mond2 = app.monitor.mond3 = app.monitor.mond4 = 0;
    app.monitor.amond = domain::counting::startHistory(domain::counting::monitorFile());
    registerProgramImages();
    helpLabel = controls::makeHelpLabel(controls::IHELPOBJ(), {});
    domain::settings::INVWARS();
    const Bytes here = domain::settings::programFolder(fs::current_path());
    if (trim(domain::settings::INVPFAD()).empty()) domain::settings::setINVPFAD(Value(padr(here, 80)));
    if (trim(domain::settings::INVBMPFAD()).empty())
        domain::settings::setINVBMPFAD(Value(padr(domain::settings::programFolder(fs::current_path() / "pics"), 80)));
    // What a kill of the last run left of temporaries goes now that the settings are read: in the
    // start folder with its TEMP and INVSAVE (the start folder and TEMP a second time: the settling
    // of the steps cleared them before the settings were read) and in the folders the settings name.
    domain::settings::clearTemporariesOfLastRun(fs::current_path());
    app.pictureWindow.lshow = false;
    app.articleDialogs.lanew = false;
    placeMainWindow();
    app.mainWindow.hBrowse = nullptr;
    createMainDialog(app);
    ERRORSYS();
    domain::settings::setINVCFILTER(Value(Bytes()));
}

namespace {

// ---- The steps of the main window's build, in the order buildMainWindow takes them.

// A rebuild (or a first build without a window) destroys the old window with everything in it.
void makeMainDialogAnew(DIDAVERO& app) {
    controls::DELKEY();
    app.mainWindow.hBrowse = nullptr;
    app.mainWindow.oxbp1 = nullptr;
    // The splash goes with the old window; until the new one stands nothing may remove it
    // again (a build that breaks off before its splash would leave freed memory behind).
    oSplash = nullptr;
    program::APPMENU(nullptr);
    if (mainDialog) mainDialog->destroy();
    mainDialog.reset();
    createMainDialog(app);
}

// The drawing area the controls go in, with the search text and the button list empty.
ui::Window* prepareDrawingArea(DIDAVERO& app, ui::Dialog& main) {
    ui::Window* area = main.drawingArea();
    app.mainWindow.area = area;
    area->setColorBG(ui::rgb(200, 200, 240));
    app.mainWindow.abtns = Value::array();
    app.mainSearch.cSeek.clear();
    // The new window shows the quick search, so the dispatcher leaves the Joker mode with it.
    lJoker = false;
    return area;
}

// The top panel over the browse with its two key hints; answers the panel.
ui::Window* buildTopPanel(DIDAVERO& app, ui::Window* area, int W, int H) {
    auto* back = text(area, {0, 24}, {W, H - 20}, {}, nullptr, ui::statictype::RecessedBox);
    back->setColorBG(ui::rgb(180, 180, 200));
    auto* top = text(back, {0, 0}, {W, H - 44}, {});
    app.mainWindow.oxbp1 = top;
    text(top, {10, H - 61}, {60, 12}, u8"Menu F10", "8.Arial Fett");
    text(top, {370, H - 78}, {205, 14}, u8"Satz kopieren Taste [ Einfg ]", "8.Arial Fett");
    return top;
}

// The switch between the searches and the Joker and quick-search panels (the Joker one hidden).
void buildSearchPanels(DIDAVERO& app, ui::Window* top, int H) {
    app.mainSearch.seekbtn = button(top, {70, H - 64}, {92, 18}, u8"Joker F11");
    app.mainSearch.seekbtn->onActivate = [&app] { app.HANDLEKEY(ui::key::F11); };

    app.mainSearch.jokgrp = text(top, {165, H - 78}, {205, 32}, {});
    text(app.mainSearch.jokgrp, {0, 16}, {70, 14}, u8"Jokersuche:");
    auto* jok = searchField(app, app.mainSearch.jokgrp);
    jok->setColorBG(ui::rgb(255, 255, 160));
    jok->setFontName("8.Arial");
    app.mainSearch.joksle = jok;
    app.mainSearch.jokst =
        text(app.mainSearch.jokgrp, {0, 0}, {205, 14}, u8"Joker = [wort1*wort2*wort3) usw.", "8.Arial");
    app.mainSearch.jokst->setColorFG(ui::rgb(120, 50, 50));
    app.mainSearch.jokgrp->hide();

    app.mainSearch.seegrp = text(top, {165, H - 78}, {205, 32}, {});
    text(app.mainSearch.seegrp, {0, 16}, {70, 14}, u8"Schnellsuche:", "8.Arial");
    auto* seek = searchField(app, app.mainSearch.seegrp);
    seek->setColorBG(ui::rgb(160, 255, 255));
    app.mainSearch.seeksle = seek;
    app.mainSearch.seekst = text(app.mainSearch.seegrp, {0, 0}, {205, 14}, u8"Eingabe beliebige Zeichen", "8.Arial");
    app.mainSearch.seekst->setColorFG(ui::rgb(120, 50, 50));
}

// The picture check box, the filter button and the filter, sort-order and status fields.
void buildStatusFields(DIDAVERO& app, ui::Window* top, int H) {
    text(top, {370, H - 65}, {55, 16}, u8"Sortierung:");
    text(top, {535, H - 65}, {35, 16}, u8"Status:");

    app.pictureWindow.psle = new ui::CheckBox(top, {10, H - 78}, {200, 14}, " Bild anzeigen ");
    app.pictureWindow.psle->dataLink.get = [&app] { return Value(app.pictureWindow.lshow); };
    app.pictureWindow.psle->dataLink.set = [&app](const Value& v) { app.pictureWindow.lshow = v.logical(); };
    app.pictureWindow.psle->setTabStop(true);
    app.pictureWindow.psle->setData();
    app.pictureWindow.psle->onSelected = [&app](bool on) {
        app.pictureWindow.lshow = on;
        if (app.mainWindow.hBrowse) {
            app.mainWindow.hBrowse->refreshAll();
            app.mainWindow.hBrowse->setFocus();
        }
    };

    app.mainWindow.fbtn = button(top, {700, H - 65}, {34, 18}, u8"Filter");
    app.mainWindow.fbtn->onActivate = [&app] { app.HANDLEKEY(ui::key::altChar('F')); };
    auto* filterFrame = text(top, {736, H - 64}, {187, 18}, {}, nullptr, ui::statictype::RecessedBox);
    app.mainWindow.fsle = text(filterFrame, {2, 2}, {183, 14}, {});
    app.mainWindow.fsle->setColorBG(ui::color::SystemRows);
    auto* orderFrame = text(top, {425, H - 64}, {95, 18}, {}, nullptr, ui::statictype::RecessedBox);
    app.mainWindow.indxsle = text(orderFrame, {2, 2}, {91, 14}, {});
    app.mainWindow.indxsle->setColorBG(ui::color::SystemRows);
    app.mainWindow.indxsle->setCaption(" " + (aSortNames.isArray() && !aSortNames.items().empty()
                                                  ? aSortNames.items()[0].text()
                                                  : Bytes("Artikelnummer")));
    auto* statusFrame = text(top, {575, H - 64}, {120, 18}, {}, nullptr, ui::statictype::RecessedBox);
    app.mainWindow.statsle = text(statusFrame, {2, 2}, {119, 14}, {});
    app.mainWindow.statsle->setColorBG(ui::color::SystemRows);
}

// The button bar: eight buttons of an eighth of the width each, each posting its key.
void buildButtonBar(DIDAVERO& app, ui::Dialog& main, ui::Window* top, int W) {
    app.mainWindow.pbgrp = text(top, {1, 0}, {W, 22}, {});
    app.mainWindow.pbgrp->setColorBG(12);
    const int B = int(mainAreaBeforeMenu(main).width / 8.0 + 0.5);
    struct ButtonSpec {
        ui::PushButton** slot;
        const char8_t* caption;
        int x;
        int key;
    };
    const ButtonSpec buttons[] = {
        {&app.mainWindow.edibtn, u8"Eingabe ENTER", 2, ui::key::Enter},
        {&app.mainWindow.newbtn, u8"Satz Neuanlage  F5", B + 1, ui::key::F5},
        {&app.mainWindow.f5btn, u8"online  Alt + F5", 2 * B + 1, ui::key::alt(ui::key::F5)},
        {&app.mainWindow.ortbtn, u8"Lager-Ort  F6", 3 * B, ui::key::F6},
        {&app.mainWindow.sumbtn, u8"Summen  F7", 4 * B, ui::key::F7},
        {&app.mainWindow.delbtn, u8"löschen  F8", 5 * B, ui::key::F8},
        {&app.mainWindow.korbtn, u8"Korrektur  F9", 6 * B, ui::key::F9},
        {&app.mainWindow.picbtn, u8"Bild ALT+B", W - B, ui::key::altChar('B')},
    };
    for (const ButtonSpec& def : buttons) {
        ui::PushButton* b = button(app.mainWindow.pbgrp, {def.x, 1}, {B - 2, 20}, def.caption);
        b->postsKey(def.key);
        *def.slot = b;
        app.mainWindow.abtns.items().push_back(Value(long(b->id())));
        if (def.slot == &app.mainWindow.ortbtn && !domain::settings::INVLORT()) b->setEnabled(false);
    }
}

// The three status boxes in the top row: the data folder in the middle, the merchandise folder on
// the right, which the settings dialog's status line text reaches too.
void buildPathBoxes(ui::Window* area, int W) {
    const double S = W / 3.0;
    const int s = int(S);
    auto* middle = text(area, {int(S + 4), 2}, {s, 20}, {}, nullptr, ui::statictype::RecessedBox);
    auto* dataText = text(middle, {1, 1}, {s - 2, 18}, {}, nullptr, ui::statictype::Text,
                          ui::textopt::Center | ui::textopt::VCenter);
    dataText->setColorBG(9);
    dataText->setColorFG(0);
    text(area, {2, 2}, {s, 20}, {}, nullptr, ui::statictype::RecessedBox);
    auto* right = text(area, {int(2 * S + 4), 2}, {s, 20}, {}, nullptr, ui::statictype::RecessedBox);
    oxbp3 =
        text(right, {1, 1}, {s - 2, 18}, {}, nullptr, ui::statictype::Text, ui::textopt::Center | ui::textopt::VCenter);
    oxbp3->setColorBG(9);
    oxbp3->setColorFG(0);
    dataPathBox = ui::Ref<ui::Static>(dataText);
    showPathBoxes();
    ui::Ref<ui::Static> status(oxbp3);
    env().statusLineText = [status](std::string_view caption) {
        // The settings dialog tells the merchandise folder; the data folder may have changed too.
        const Bytes prefix = cp(u8" Pfad  Lager = ");
        if (ui::Static* st = status.get())
            st->setCaption(Bytes(caption).rfind(prefix, 0) == 0
                               ? prefix + shownPath(Bytes(caption.substr(prefix.size())))
                               : Bytes(caption));
        if (ui::Static* box = dataPathBox.get())
            box->setCaption(cp(u8"Pfad Didavero = ") + shownPath(trim(domain::settings::INVPFAD())));
    };
}

// The pool's table name, then the stocktaking file opened and shown from the top of order 1.
// False when the program is to end instead (the user's answer about damaged settings).
bool openStocktakingFile(DIDAVERO& app, ui::Dialog& main) {
    memvars().set("GHLAGER", Value(domain::settings::INVLQLM() ? "QLMDBF" : "GHLAGER"));
    env().poolTableName = [](std::string_view name) { memvars().set("GHLAGER", Value(Bytes(name))); };

    // A damaged settings file is answered before the stocktaking file is opened or made.
    if (!offerSettingsAfterDamagedFile(app)) return false;
    app.OPEN();
    // The open may have reset the merchandise folder or gone through the settings dialog.
    showPathBoxes();
    domain::stocktake::backToRecord();
    if (app.mainWindow.hBrowse) app.mainWindow.hBrowse->refreshAll();
    main.setFocus();
    return true;
}

// The start splash over the middle of the window.
void showSplash(DIDAVERO& app, ui::Dialog& main, int W, int H) {
    auto* splash = text(&main, {(W - 606) / 2, (H - 396) / 2 - 8}, {606, 396}, {}, nullptr, ui::statictype::BgndFrame);
    splash->setColorBG(ui::rgb(60, 60, 60));
    auto* inner = text(splash, {1, 1}, {604, 394}, {});
    inner->setColorBG(ui::rgb(120, 120, 120));
    app.splash.oxbp2 = text(inner, {2, 2}, {600, 390}, {}, nullptr, ui::statictype::Bitmap);
    app.splash.oxbp2->setColorBG(ui::rgb(60, 60, 120));
    if (!app.splash.oxbp2->loadBitmapFile((fs::current_path() / "zelvanor.qlm").string()))
        app.splash.oxbp2->setImage(splashImage());
    oSplash = splash;
}

// The sums are the start's first pass over a whole order of the file the open has just opened. An
// order file they find damaged is mended as the open mends one, without a question: the file is
// opened again, which builds the order the table engine has marked anew, and the sums are taken
// again.
void startSums(DIDAVERO& app) {
    if (!brokenByDamagedOrder([&app] { app.ISUMMS(true); })) return;
    // Nothing reads the damaged order while the file is opened again (the browse painting).
    domain::stocktake::closeOrders();
    app.IVOPEN(app.mainWindow.MDIALOG, false);
    app.ISUMMS(true);
}

// The storage location when locations are on and none is chosen, the sums, the supplier filter
// shown, the monitor.
void startCounting(DIDAVERO& app) {
    if (domain::settings::INVLORT() && lagort == 0) commands().LAGERORT(app);
    startSums(app);
    if (app.mainWindow.fsle) app.mainWindow.fsle->setCaption(firstFilterEntry());
    controls::DELKEY();
    lSplashGone = false;
    app.monitor.abrsize = pair(286, 316);
    commands().MONITOR(app);
}

}  // namespace

void buildMainWindow(DIDAVERO& app, bool rebuild) {
    memvars().set("GHLAGER", Value());
    if (!memvars().has("GAL")) memvars().set("GAL", Value());
    placeMainWindow();
    if (rebuild || !mainDialog) makeMainDialogAnew(app);
    ui::Dialog& main = *mainDialog;
    main.setPosAndSize(recordedPos(), recordedSize());
    main.show();

    ui::Window* area = prepareDrawingArea(app, main);
    // The layout is measured on the drawing area as it is before the menu bar takes its top rows
    // (the menu bar follows the controls); the controls keep their places from the bottom edge, so
    // the top row stays clear of the browse.
    const ui::Size drawing = mainAreaBeforeMenu(main);
    const int W = drawing.width;
    const int H = drawing.height;
    ui::Window* top = buildTopPanel(app, area, W, H);
    buildSearchPanels(app, top, H);
    buildStatusFields(app, top, H);
    buildButtonBar(app, main, top, W);
    buildPathBoxes(area, W);

    program::APPMENU(main.menuBar());
    app.SMENU(program::APPMENU());

    if (!openStocktakingFile(app, main)) return;
    showSplash(app, main, W, H);
    startCounting(app);
}

void closeMainWindow(DIDAVERO& app) {
    env().statusLineText = {};
    env().poolTableName = {};
    program::APPMENU(nullptr);
    oxbp3 = nullptr;
    oSplash = nullptr;
    app.FULLPICT(Value(Bytes()));
    if (mainDialog) mainDialog->destroy();
    mainDialog.reset();
    if (app.monitor.mondlg) app.monitor.mondlg->destroy();
    app.monitor.mondlg = nullptr;
    app.mainWindow.MDIALOG = nullptr;
    app.mainWindow.area = app.mainWindow.oxbp1 = nullptr;
    app.mainWindow.hBrowse = nullptr;
    app.mainSearch.seeksle = app.mainSearch.joksle = nullptr;
    app.mainSearch.seegrp = app.mainSearch.jokgrp = app.mainWindow.pbgrp = nullptr;
    app.mainWindow.fsle = app.mainWindow.indxsle = app.mainWindow.statsle = app.mainSearch.seekst =
        app.mainSearch.jokst = app.splash.oxbp2 = nullptr;
    app.pictureWindow.psle = nullptr;
    for (ui::PushButton** b :
         {&app.mainSearch.seekbtn, &app.mainWindow.fbtn, &app.mainWindow.delbtn, &app.mainWindow.korbtn,
          &app.mainWindow.picbtn, &app.mainWindow.sumbtn, &app.mainWindow.ortbtn, &app.mainWindow.edibtn,
          &app.mainWindow.newbtn, &app.mainWindow.f5btn})
        *b = nullptr;
    rebuildPending = false;
}

void requestRebuild() { rebuildPending = true; }

bool offerSettingsAfterDamagedFile(DIDAVERO& app) {
    if (domain::settings::damagedFileNotice.empty()) return true;
    const Bytes notice = std::exchange(domain::settings::damagedFileNotice, Bytes());
    // The data folder the file named is not known: nothing is opened or made before the user has
    // chosen one in the settings, taken the start folder of the defaults, or ended.
    const Bytes text = notice + "\r\r" + cp(u8"[Ja] öffnet die Einstellungen (Daten-Pfad Didavero),") + "\r" +
                       cp(u8"[Nein] arbeitet mit den Grundeinstellungen im Daten-Pfad ") +
                       shownPath(domain::settings::INVPFAD()) + cp(u8" und speichert sie,") + "\r" +
                       cp(u8"[Abbrechen] beendet Didavero.") + "\r\r" + cp(u8"Einstellungen jetzt öffnen?");
    for (;;) {
        const int answer = ui::messageBox(app.mainWindow.MDIALOG, text, cp(u8"Didavero Einstellungen:"),
                                          ui::mb::YesNoCancel | ui::mb::IconWarning);
        if (answer == ui::mb::IdYes) {
            app.BTNDIS();  // the open that follows shows them again
            settings::INVPARS();
            // Left without saving: the damaged file is still there and no folder was chosen.
            if (domain::settings::settingsFileSound()) return true;
            continue;
        }
        if (answer == ui::mb::IdNo) {
            domain::settings::saveSettings();
            return true;
        }
        program::QUITNOW();
        return false;
    }
}

void stopMainLoop() {
    stopPending = true;
    ui::postAppEvent(ui::event::User);
}

namespace {

// After a command that broke off, what the command had switched off for its dialog comes back:
// the main window's buttons (else the window would take no key or click any more), and the
// picture window, which follows the browse again as the check box shows (a new-article entry no
// longer runs).
void makeMainWindowUsable() {
    if (!theApp) return;
    DIDAVERO& app = *didavero();
    if (app.mainWindow.MDIALOG && !app.mainWindow.MDIALOG->isEnabled()) app.BTNENA();
    app.articleDialogs.lanew = false;
    if (app.pictureWindow.psle) app.pictureWindow.lshow = app.pictureWindow.psle->isChecked();
}

// One pass of the main loop: the next event goes to its target (a button, a menu item, the
// browse), then the dispatcher looks at its key; a size item's rebuild follows.
void handleNextEvent() {
    const ui::Event ev = ui::appEvent();
    ui::handleEvent(ev);
    if (stopPending || !theApp) return;
    didavero()->HANDLEKEY(ev.key(), ev.code);
    if (rebuildPending) {
        rebuildPending = false;
        buildMainWindow(*didavero(), true);
    }
}

}  // namespace

bool runCommand(const std::function<void()>& command) {
    const bool ran = sequence(command, [](const ErrorRecord&) { makeMainWindowUsable(); });
    // A damaged order file met by the command: the reorganisation, when the user asked for it. The
    // orders go first, so that nothing reads the damaged one meanwhile (keys typed behind the one
    // that met it, the browse painting under the progress window).
    if (takeReorganisationRequest() && theApp)
        sequence(
            [] {
                domain::stocktake::closeOrders();
                commands().IVOPEN(*didavero(), true);
            },
            [](const ErrorRecord&) { makeMainWindowUsable(); });
    return ran;
}

void runMainLoop() {
    stopPending = false;
    while (!stopPending) runCommand(handleNextEvent);
    stopPending = false;
}

}  // namespace korvan::frame

namespace korvan {

void DIDAVERO::removeSplash() { takeSplashAway(true); }

void DIDAVERO::takeSplashAway(bool clearPendingKeys) {
    if (lSplashGone) return;
    if (clearPendingKeys) controls::DELKEY();
    lSplashGone = true;
    if (oSplash) oSplash->destroy();
    oSplash = nullptr;
    if (clearPendingKeys) controls::DELKEY();
    if (mainWindow.hBrowse) mainWindow.hBrowse->refreshAll();
}

// The start-up's steps are commands like the keys of the main loop: an error that breaks one off
// has been shown, and the start goes on to the main loop, where the menu and Esc still serve.
Value DIDAVERO::INIT() {
    KORVAN_FRAME("DIDAVERO:INIT");
    frame::runCommand([this] { frame::initApplication(*this); });
    KORVAN_LINE();
    PSTART(false);
    return {};
}

// The size items of the menu rebuild the window through the main loop (requestRebuild), so that
// one loop serves the whole run instead of one more nested loop per change.
Value DIDAVERO::PSTART(bool lRebuild) {
    KORVAN_FRAME("DIDAVERO:PSTART");
    if (lRebuild) {
        frame::buildMainWindow(*this, true);
        return {};
    }
    frame::runCommand([this] { frame::buildMainWindow(*this, false); });
    KORVAN_LINE();
    frame::runMainLoop();
    return {};
}

}  // namespace korvan
