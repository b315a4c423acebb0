// The pool update dialog GHUPDATE: the interface list's window and keys over the window-free list
// (domain/pool/interfacelist.h), and the start of the update.
#include "pool/iupdate.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>

#include "controls/dialogframe.h"
#include "controls/infobox.h"
#include "controls/keyboard.h"
#include "controls/modalloop.h"
#include "controls/xbpget.h"
#include "domain/pool/interfacelist.h"
#include "domain/pool/poolfile.h"
#include "env/environment.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/sound.h"
#include "platform/ui/window.h"
#include "pool/pool.h"
#include "pool/update.h"

namespace korvan::pool {

namespace {

constexpr double kToneLength = 10;  // hundredths of a second

fs::path startFolder() { return fs::current_path(); }

class GHUPDATE {
public:
    GHUPDATE() = default;
    void CREATE();

private:
    // The steps of CREATE(): the window made the application window (the one before is answered),
    // its buttons, the fields of the row's path, the list of interfaces, the loop until the end.
    ui::Window* openWindow();
    void addButtons(ui::Window* area);
    void addPathFields();
    void addInterfaceList();
    void runUntilEnd();
    Array& rows() { return domain::pool::interfaceRows(); }
    Value& current() { return rows()[size_t(nRecno - 1)]; }
    Value& element(int n) { return current().items()[size_t(n - 1)]; }
    void save();
    void tellUnsaved(const Status& saved);
    void load();
    int SKIP(int n);
    void AHANDLEKEY(int key);
    void EEDIT(controls::XBPGET* field);
    void NEWSST();
    void DELSST();
    void UPDATE();
    void FILGET1();
    void message(const Bytes& text);
    void refresh();
    // The dialog passes the input focus on to the list view.
    void focusDialog() {
        if (oDlg) oDlg->setFocus();
        if (rbrowse) rbrowse->setFocus();
    }

    std::unique_ptr<ui::Dialog> oDlg;
    ui::Static* oGroup = nullptr;
    ui::Static* oEdits = nullptr;
    int nLastrec = 0;
    int nRecno = 1;
    ui::Browse* rbrowse = nullptr;
    ui::PushButton* delBtn = nullptr;
    ui::PushButton* escButton = nullptr;
    ui::PushButton* oButton = nullptr;
    ui::PushButton* pfadbtn = nullptr;
    ui::PushButton* newbtn = nullptr;
    controls::XBPGET* oSle1 = nullptr;
    controls::XBPGET* oSle2 = nullptr;
    ui::PushButton* pfbtn1 = nullptr;
    int beepBudget_ = 0;
    // The row whose path is being edited (nothing: the path field is read-only). The typed path
    // goes only into that row; moving the list to another row ends the edit without storing.
    std::optional<int> pathRow_;
    void takePath();  // skips that may beep: the first one after a navigation key
};

// The list view: a navigation key lets the first skip it causes beep at the ends of the list (the
// skips of painting never beep).
class ListView : public ui::Browse {
public:
    using ui::Browse::Browse;
    std::function<void()> beforeKey;
    void keyboard(int key) override {
        if (beforeKey && (key == ui::key::Up || key == ui::key::Down || key == ui::key::PgUp || key == ui::key::PgDn))
            beforeKey();
        ui::Browse::keyboard(key);
    }
};

void GHUPDATE::save() { tellUnsaved(domain::pool::saveInterfaceList(startFolder())); }

// A list that could not be written is told; what the rows show stays for the next save.
void GHUPDATE::tellUnsaved(const Status& saved) {
    if (!saved.ok())
        ui::messageBox(oDlg.get(), saved.text, cp(u8"GH Artikelstamm - Update"),
                       ui::mb::Ok | ui::mb::Foreground | ui::mb::IconWarning);
}

void GHUPDATE::load() {
    domain::pool::loadInterfaceList(startFolder(), [this](const Status& damage) {
        ui::messageBox(oDlg.get(), damage.text, cp(u8"GH Artikelstamm - Update"), ui::mb::Ok | ui::mb::IconWarning);
    });
    nLastrec = int(rows().size());
}

int GHUPDATE::SKIP(int n) {
    int moved = n;
    int frequency = 0;
    if (nRecno + n < 1) {
        moved = 1 - nRecno;
        frequency = 1000;
    } else if (nRecno + n > nLastrec) {
        moved = nLastrec - nRecno;
        frequency = 500;
    }
    if (beepBudget_ > 0) {
        --beepBudget_;
        if (frequency) ui::tone(frequency, kToneLength);
    }
    nRecno += moved;
    return moved;
}

void GHUPDATE::refresh() {
    nLastrec = int(rows().size());
    nRecno = std::clamp(nRecno, 1, nLastrec);
    if (rbrowse) rbrowse->refreshAll();
}

void GHUPDATE::takePath() {
    if (pathRow_ && *pathRow_ == nRecno) oSle1->GETDATA();
}

void GHUPDATE::EEDIT(controls::XBPGET* field) {
    if (field == oSle1) pathRow_ = nRecno;
    field->setEditable(true);
    field->setFocus();
    field->HOME();
}

void GHUPDATE::NEWSST() {
    const Bytes fresh = domain::pool::unlistedInterface(startFolder());
    if (fresh.empty()) {
        std::vector<int> size{240, 40};
        controls::CENTERBOX(oDlg.get(), size, cp(u8"keine weitere Schnittstelle gefunden !"), 90);
    } else if (ui::messageBox(
                   oDlg.get(),
                   cp(u8"Schnittstelle ") + domain::pool::interfaceName(fresh) + cp(u8" gefunden  Installieren ?"),
                   cp(u8"Neue Schittstelle"),
                   ui::mb::YesNo | ui::mb::Foreground | ui::mb::IconQuestion) == ui::mb::IdYes) {
        tellUnsaved(domain::pool::addInterface(startFolder(), fresh, nLastrec));
        refresh();
    }
    controls::DELKEY();
    rbrowse->setFocus();
}

void GHUPDATE::DELSST() {
    const Bytes name = domain::pool::interfaceName(element(1).text());
    if (!name.empty() && ui::messageBox(oDlg.get(), cp(u8"Schnittstelle  ") + name + cp(u8" wirklich löschen !?"),
                                        cp(u8" Schittstelle löschen"),
                                        ui::mb::YesNo | ui::mb::Foreground | ui::mb::IconWarning) == ui::mb::IdYes) {
        tellUnsaved(domain::pool::removeInterface(startFolder(), nRecno));
        // After the last row went, the row above it becomes current.
        refresh();
    }
}

void GHUPDATE::message(const Bytes& text) {
    ui::messageBox(oDlg.get(), text, cp(u8"GH Artikelstamm - Update"),
                   ui::mb::Ok | ui::mb::Foreground | ui::mb::IconInformation);
}

void GHUPDATE::UPDATE() {
    oButton->setEnabled(false);
    const domain::pool::InterfaceCheck check = domain::pool::checkInterface(current());
    if (!check.ready()) {
        message(check.status.text);
    } else {
        QLM01IFS(check.package);
        laktiv = false;
        tellUnsaved(domain::pool::recordInterfaceUpdate(startFolder(), nRecno, today()));
    }
    focusDialog();
    oSle2->SETDATA();
    oButton->setEnabled(true);
    rbrowse->setFocus();
    controls::DELKEY();
}

void GHUPDATE::FILGET1() {
    oDlg->setEnabled(false);
    ui::FileDialogRequest req;
    req.title = cp(u8"Artikelpool-Daten:");
    req.masks = {{cp(u8"QLM-Pool Dateien"), {"*.QLM"}}, {cp(u8"Alle Dateien"), {"*.*"}}};
    const Bytes preset = alltrim(element(2).text());
    const fs::path presetHost = hostPath(cp850ToUtf8(preset));
    std::error_code ec;
    if (fs::is_directory(presetHost.parent_path(), ec)) req.folder = presetHost.parent_path().string();
    req.proposedName = presetHost.filename().string();
    const std::optional<std::string> chosen = ui::fileOpenDialog(oDlg.get(), req);
    oDlg->setEnabled(true);
    if (chosen) {
        element(2) = Value(padr(utf8ToCp850(utf8Of(*chosen)), 50));
        oSle1->SETDATA();
        oSle1->GETDATA();
        rbrowse->refreshAll();
        save();
    }
    focusDialog();
}

void GHUPDATE::AHANDLEKEY(int key) {
    switch (key) {
    case ui::key::Esc: laktiv = false; break;
    case ui::key::F2:
        UPDATE();
        controls::DELKEY();
        rbrowse->setFocus();
        laktiv = false;
        controls::DELKEY();
        break;
    case ui::key::F6: EEDIT(oSle1); break;
    case ui::key::F7:
        NEWSST();
        controls::DELKEY();
        rbrowse->setFocus();
        break;
    case ui::key::F8:
        DELSST();
        controls::DELKEY();
        rbrowse->setFocus();
        break;
    default: break;
    }
}

void GHUPDATE::CREATE() {
    ui::Window* previousApp = openWindow();
    ui::Window* area = oDlg->drawingArea();
    addButtons(area);
    nRecno = 1;
    load();
    addPathFields();
    addInterfaceList();
    runUntilEnd();

    save();
    controls::DELKEY();
    ui::setAppWindow(previousApp);
    oDlg->destroy();
    oDlg.reset();
    domain::pool::dropInterfaceList();  // the list lives as long as the dialog
    laktiv = false;
}

ui::Window* GHUPDATE::openWindow() {
    const ui::Size size{500, 264};
    // Centred in the application window, the desktop while no dialog has made itself that window.
    ui::Window* owner = ui::appWindow();
    const ui::Size desk = ui::desktopSize();
    const ui::Point pos = owner ? controls::centredIn(owner, size)
                                : ui::Point{(desk.width - size.width) / 2, (desk.height - size.height) / 2};
    controls::FramedDialog framed = controls::openDialog({.owner = owner,
                                                          .pos = pos,
                                                          .size = size,
                                                          .title = cp(u8" Artikelpool Update"),
                                                          .sysMenu = true,
                                                          .border = 11,
                                                          .font = {},
                                                          .show = false});
    oDlg = std::move(framed.dialog);
    oDlg->onSetInputFocus = [this] {
        if (rbrowse) rbrowse->setFocus();
    };
    ui::Window* previousApp = ui::setAppWindow(oDlg.get());
    oDlg->show();
    return previousApp;
}

void GHUPDATE::addButtons(ui::Window* area) {
    oGroup = new ui::Static(area, {3, 63}, {484, 166}, ui::statictype::GroupBox);
    oEdits = new ui::Static(area, {3, 6}, {484, 52}, ui::statictype::GroupBox);
    oEdits->setFontName("8.Arial");
    oEdits->setCaption(cp(u8"Letztes Update  Pfad und Dateiname"));
    delBtn = new ui::PushButton(oGroup, {328, 130}, {150, 22}, cp(u8"Schnittstelle löschen   F8"));
    delBtn->onActivate = [this] { DELSST(); };
    newbtn = new ui::PushButton(oGroup, {328, 100}, {150, 22}, cp(u8"Neue Schnittstelle   F7"));
    newbtn->onActivate = [this] { NEWSST(); };
    pfadbtn = new ui::PushButton(oGroup, {328, 70}, {150, 22}, cp(u8"Pfad/Datei ändern   F6"));
    pfadbtn->onActivate = [this] { EEDIT(oSle1); };
    escButton = new ui::PushButton(oGroup, {328, 6}, {150, 22}, cp(u8"Beenden   ESC"));
    escButton->onActivate = [this] {
        escButton->setEnabled(false);
        laktiv = false;
    };
    oButton = new ui::PushButton(oGroup, {328, 36}, {150, 22}, cp(u8"Update Start   F2"));
    oButton->onActivate = [this] { UPDATE(); };
}

// The row's import path (edited on F6 or a click) with its file button, and the date of the last
// update.
void GHUPDATE::addPathFields() {
    oSle1 = new controls::XBPGET(oEdits, {81, 9}, {365, 22});
    oSle1->setFontName("9.Arial");
    oSle1->Picture = "@!";
    oSle1->dataLink = {[this] { return element(2); }, [this](const Value& v) { element(2) = v; }};
    oSle1->onKillInputFocus = [this] {
        takePath();
        pathRow_.reset();
        oSle1->setEditable(false);
        if (rbrowse) rbrowse->refreshAll();
    };
    oSle1->onLbClick = [this](ui::Point) { EEDIT(oSle1); };
    oSle1->CREATE();
    oSle1->SETDATA();
    oSle1->setEditable(false);
    pfbtn1 = new ui::PushButton(oEdits, {450, 9}, {26, 22});
    pfbtn1->setBitmap(200);
    pfbtn1->onActivate = [this] { FILGET1(); };
    oSle2 = new controls::XBPGET(oEdits, {9, 9}, {70, 22});
    oSle2->setFontName("9.Arial");
    oSle2->dataLink = {[this] { return element(3); }, [](const Value&) {}};
    oSle2->CREATE();
    oSle2->SETDATA();
    oSle2->setEditable(false);
}

void GHUPDATE::addInterfaceList() {
    auto* view = new ListView(oGroup, {6, 6}, {314, 148});
    view->beforeKey = [this] { beepBudget_ = 1; };
    rbrowse = view;
    rbrowse->nav.skip = [this](int n) { return SKIP(n); };
    rbrowse->nav.goTop = [this] { nRecno = 1; };
    rbrowse->nav.goBottom = [this] { nRecno = nLastrec; };
    rbrowse->nav.physicalPos = [this] { return long(nRecno); };
    rbrowse->nav.logicalPos = [this] { return long(nRecno); };
    rbrowse->nav.firstPos = [] { return 1L; };
    rbrowse->nav.lastPos = [this] { return long(nLastrec); };
    rbrowse->onStable = [this] {
        if (pathRow_ && *pathRow_ != nRecno) {
            pathRow_.reset();
            if (oSle1) oSle1->setEditable(false);
        }
        if (oSle1 && !pathRow_) oSle1->SETDATA();
        if (oSle2) oSle2->SETDATA();
    };
    rbrowse->onItemSelected = [](const Value&, const Value&) {};  // the loop starts the update
    rbrowse->setScrollBars(false, false);
    rbrowse->setFontName("8.Arial");
    rbrowse->setColorBG(-57);
    rbrowse->addColumn(
        {cp(u8" Schnittstelle"), 72, [this] { return Value(domain::pool::interfaceColumn(element(1).text())); }});
    rbrowse->addColumn({cp(u8" Pfad Importdatei"), 220, [this] { return Value(alltrim(element(2).text())); }});
    rbrowse->refreshAll();
    rbrowse->setFocus();
}

// Runs while the list is active (AHANDLEKEY and the update end it); a close goes on to the
// application window.
void GHUPDATE::runUntilEnd() {
    controls::runModal(
        [this](const ui::Event& ev) {
            const int key = ev.key();
            if (ev.code == ui::event::LbDblClick) {
                UPDATE();
            } else if (ev.isKey() && ev.target() == rbrowse) {
                AHANDLEKEY(key);
            } else if (key == ui::key::Enter && oSle1->hasFocus()) {
                // The typed path goes into the row it was typed for; the list view takes the keys again.
                takePath();
                rbrowse->refreshAll();
                rbrowse->setFocus();
            }
            return laktiv ? controls::Step::Continue : controls::Step::End;
        },
        {.close = controls::CloseGoes::ToAppWindow});
}

}  // namespace

void IUPDATE() {
    if (env().poolUpdate) return env().poolUpdate();
    const ui::Ref<ui::Window> focus(ui::Window::focusWindow());
    if (laktiv) return;
    laktiv = true;
    {
        GHUPDATE dialog;
        dialog.CREATE();
    }
    laktiv = false;
    // The update may have left another area current; the pool's search and grid read the pool's.
    domain::pool::makePoolCurrent();
    if (focus) focus->setFocus();
}

}  // namespace korvan::pool
