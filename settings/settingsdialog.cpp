/*
 * INVENTPARS shows the program's settings in a modeless dialog built from the kFields table. Each
 * control is bound through a DataLink to a numbered setting, and the size radio group is bound as
 * field 25. Controls go into aEdits in creation order, so element n-1 is field n, and writeBack,
 * edit, sizeGroup and LEDIT all rely on that. CREATE builds the dialog, focuses field 2 and runs a
 * modal loop: Esc ends it without saving, while F2 ends it after LOCSAVE has written every control
 * back and saved the settings file. The folder buttons run a chooser with the dialog disabled and
 * the working folder restored, then store the padded folder and refresh its field.
 */
#include "settings/settingsdialog.h"

#include <QThread>
#include <algorithm>
#include <iterator>
#include <system_error>

#include "controls/dialogframe.h"
#include "controls/folderpicker.h"
#include "controls/help.h"
#include "controls/keyboard.h"
#include "controls/radiogroup.h"
#include "controls/xbpget.h"
#include "domain/settings/settings.h"
#include "env/environment.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"

namespace korvan::settings {

namespace {

// Get fields become XBPGET edits, and Check fields become check boxes.
enum class Kind { Get, Check };

// A layout row holds the setting number with its label and control geometry. The label positions
// count only when label is set, caption only for Check rows, and picture only for Get rows.
struct FieldLayout {
    int field;
    const char8_t* label;  // nullptr: none
    ui::Point labelPos;
    ui::Size labelSize;
    Kind kind;
    const char8_t* caption;  // check boxes
    ui::Point pos;
    ui::Size size;
    const char* picture;
};

// Fields 1 to 24 in creation order. The path fields (2, 3, 22) have no "@!": a folder on Linux must
// keep the letter case it was typed in.
const FieldLayout kFields[] = {
    {1, u8"Name Firma / Filale:", {9, 420}, {125, 16}, Kind::Get, nullptr, {140, 420}, {300, 20}, "@!"},
    {2, u8"Daten-Pfad Lager:", {9, 390}, {130, 16}, Kind::Get, nullptr, {140, 390}, {300, 20}, ""},
    {3, u8"Daten-Pfad Didavero:", {9, 365}, {130, 16}, Kind::Get, nullptr, {140, 365}, {300, 20}, ""},
    {4, u8"Name Lager-Datei:", {9, 340}, {130, 16}, Kind::Get, nullptr, {140, 340}, {120, 20}, "@!"},
    {5, u8"Didavero Station Nr.:", {280, 340}, {120, 16}, Kind::Get, nullptr, {400, 340}, {60, 20}, "!!!999"},
    {6,
     u8"Didavero neu:",
     {9, 320},
     {120, 16},
     Kind::Check,
     u8" Lagerbestand als Didaverobestand übernehmen ",
     {140, 320},
     {300, 18},
     nullptr},
    {7,
     u8"Didavero Abschluss:",
     {9, 300},
     {120, 16},
     Kind::Check,
     u8" Didaverobestand als Zugang (keine Abgangsrückstellung)",
     {140, 300},
     {340, 18},
     nullptr},
    {8, u8"Mehrwertsteuersatz 1:", {9, 280}, {130, 16}, Kind::Get, nullptr, {140, 280}, {40, 20}, "99.99"},
    {9, u8"Mehrwertsteuersatz 2:", {9, 260}, {130, 16}, Kind::Get, nullptr, {140, 260}, {40, 20}, "99.99"},
    {10, u8"Aktuelle Währung:", {9, 240}, {130, 16}, Kind::Get, nullptr, {140, 240}, {40, 20}, "!!!"},
    {11, u8"Präfix Schnellscan:", {9, 220}, {130, 16}, Kind::Get, nullptr, {140, 220}, {40, 20}, "!!!"},
    {12, u8"Maximale Zählmenge:", {9, 200}, {130, 16}, Kind::Get, nullptr, {140, 200}, {40, 20}, "999999"},
    {13,
     nullptr,
     {},
     {},
     Kind::Check,
     u8"Preise editieren und an Artikelstamm übergeben",
     {190, 280},
     {284, 18},
     nullptr},
    {14, nullptr, {}, {}, Kind::Check, u8"Vk. inclusive MwSt. bei Artikel- Neuanlage", {190, 260}, {280, 18}, nullptr},
    {15, nullptr, {}, {}, Kind::Check, u8"Lager-Ort aktivieren und abfragen", {190, 240}, {280, 18}, nullptr},
    {16, nullptr, {}, {}, Kind::Check, u8"Artikelpool aktivieren", {190, 220}, {130, 18}, nullptr},
    {17, nullptr, {}, {}, Kind::Check, u8"Artikelpool über Vururar", {330, 220}, {180, 18}, nullptr},
    {18, nullptr, {}, {}, Kind::Check, u8"Neuanlage Automatik aktivieren", {190, 200}, {280, 18}, nullptr},
    {19, nullptr, {}, {}, Kind::Check, u8"Eigene Indexe auf GH-Artikelstamm ", {140, 180}, {320, 18}, nullptr},
    {20, nullptr, {}, {}, Kind::Check, u8"EAN - Verknüpfung aktiv ", {140, 160}, {320, 18}, nullptr},
    {21, nullptr, {}, {}, Kind::Check, u8" Umlaut Anzeige konvertieren ", {140, 140}, {340, 18}, nullptr},
    {22, u8"Pfad Bilder:", {9, 120}, {130, 16}, Kind::Get, nullptr, {140, 120}, {300, 20}, ""},
    {23, nullptr, {}, {}, Kind::Check, u8" Bild anzeigen ", {480, 120}, {140, 18}, nullptr},
    {24, u8"Dezimalstellen", {9, 90}, {130, 16}, Kind::Get, nullptr, {140, 90}, {20, 20}, "9"},
};

// The path fields: far longer than they are wide, so Ctrl+A and Shift+End mark their text only.
constexpr int kPathFields[] = {2, 3, 22};

// This is the 24 table fields plus the radio group, which is created last and so sits at
// aEdits[24].
constexpr int kFieldCount = 25;
// A resource image for the folder buttons; when it is missing, the button shows "..." instead.
constexpr int kFolderButtonImage = 200;
constexpr std::size_t kPathWidth = 80;

// The link reads and writes setting n anew at each call, so a control always reflects the current
// stored value.
ui::DataLink linkOf(int n) {
    return {[n] { return domain::settings::fieldValue(n); },
            [n](const Value& v) { domain::settings::setFieldValue(n, v); }};
}

// The status line hook is optional; without it, the text is dropped.
void tellStatusLine(const Bytes& text) {
    if (env().statusLineText) env().statusLineText(text);
}

// A chosen folder as a path setting: padded to 80 characters, never cut.
Bytes paddedPath(const Bytes& folder) { return padr(folder, int(std::max(kPathWidth, folder.size()))); }

// The folders the program makes up for an empty setting from the start folder, written with a
// drive letter: the data folder is the start folder, the picture folder its "pics".
Bytes madeUpFolder(int field, const std::filesystem::path& startFolder) {
    // An empty start folder falls back to the working folder as it is at the moment of the call;
    // withChooser restores that folder after each chooser.
    const std::filesystem::path start = startFolder.empty() ? std::filesystem::current_path() : startFolder;
    // With start folder /data/inv, field 22 compares against programFolder("/data/inv/pics") and
    // field 3 against programFolder("/data/inv").
    return domain::settings::programFolder(field == 22 ? start / "pics" : start);
}

// How a path field names its setting: a made-up folder as the folder it is on this machine.
Bytes shownFolder(int field, const std::filesystem::path& startFolder) {
    // A stored folder other than the made-up one is shown as stored, trimmed.
    const Bytes folder = trim(domain::settings::fieldValue(field).text());
    if (folder != madeUpFolder(field, startFolder)) return folder;
    // The made-up folder goes from code page 850 to UTF-8, then to the host path form, and back to
    // code page 850.
    return utf8ToCp850(hostPath(cp850ToUtf8(folder)).u8string());
}

// The data and the picture folder fields show a made-up folder as the folder on this machine; the
// setting keeps the form it has unless the field is changed.
ui::DataLink folderLink(int field, const std::filesystem::path& startFolder) {
    // The getter returns the stored value untouched, padding included, unless it is text equal to
    // the made-up folder; only that case is padded and shown in host form.
    return {[field, startFolder] {
                const Value stored = domain::settings::fieldValue(field);
                if (!stored.isText() || trim(stored.text()) != madeUpFolder(field, startFolder)) return stored;
                return Value(paddedPath(shownFolder(field, startFolder)));
            },
            [field, startFolder](const Value& v) {
                // The setter writes nothing when the stored value is the made-up folder and the
                // field still shows its host form, so an unchanged field keeps the stored form.
                // Any edit writes the new value.
                const Value stored = domain::settings::fieldValue(field);
                const bool madeUp = stored.isText() && trim(stored.text()) == madeUpFolder(field, startFolder);
                if (madeUp && v.isText() && trim(v.text()) == shownFolder(field, startFolder)) return;
                domain::settings::setFieldValue(field, v);
            }};
}

}  // namespace

// This gives other callers the same rule that field 22 uses for the picture folder.
Bytes shownPictureFolder(const std::filesystem::path& startFolder) { return shownFolder(22, startFolder); }

INVENTPARS::INVENTPARS(std::filesystem::path startFolder) : startFolder_(std::move(startFolder)) {}

INVENTPARS::~INVENTPARS() { controls::closeDialog(oDlg_); }

// The result is nullptr when n is outside aEdits or when field n is not an edit; field 6, for
// example, is a check box.
controls::XBPGET* INVENTPARS::edit(int n) const {
    if (n < 1 || n > int(aEdits.size())) return nullptr;
    return dynamic_cast<controls::XBPGET*>(aEdits[std::size_t(n - 1)]);
}

// The result is nullptr before the radio group exists, or after CREATE has cleared aEdits.
controls::XBPRADIOGROUP* INVENTPARS::sizeGroup() const {
    if (int(aEdits.size()) < kFieldCount) return nullptr;
    return dynamic_cast<controls::XBPRADIOGROUP*>(aEdits[kFieldCount - 1]);
}

// The _L_QLM memory variable picks the pool's table name, but only while the pool is switched on.
Bytes INVENTPARS::headerText() {
    Bytes pool = " nicht aktiv";
    if (domain::settings::INVGHART()) pool = memvars().logical("_L_QLM") ? "QLMDBF" : "GHLAGER";
    return "Lagerdatei = " + trim(domain::settings::INVLNAME()) + "                     Artikelpool = " + pool;
}

// A control that is already in the list is not added again, which keeps the field-to-index mapping
// intact.
void INVENTPARS::ADDEDIT(std::vector<ui::Window*>& list, ui::Window* control) {
    if (std::find(list.begin(), list.end(), control) == list.end()) list.push_back(control);
}

void INVENTPARS::build() {
    // The ESC button sets ret_ to false, and the modal loop in CREATE ends on the next event
    // because it checks ret_.
    ret_ = true;
    const ui::Size desk = ui::desktopSize();
    const ui::Size size{640, 500};
    // The dialog is created hidden and shown only at the end of build, after every control exists.
    controls::FramedDialog framed =
        controls::openDialog({.pos = {(desk.width - size.width) / 2, (desk.height - size.height) / 2},
                              .size = size,
                              .title = " Didavero Parameter und Einstellungen:",
                              .modal = ui::modal::Modeless,
                              .background = ui::rgb(180, 255, 255),
                              .helpTopic = "invent1.html#param",
                              .show = false});
    oDlg_ = std::move(framed.dialog);
    help_ = std::move(framed.help);
    ui::Dialog& dlg = *oDlg_;
    oGroup = framed.area;

    header =
        new ui::Static(oGroup, {6, 444}, {614, 17}, ui::statictype::Text, ui::textopt::Center | ui::textopt::VCenter);
    header->setFontName("9.Arial");
    header->setColorBG(12);
    header->setColorFG(0);
    header->setCaption(headerText());

    escButton = new ui::PushButton(oGroup, {3, 3}, {150, 22}, "beenden   ESC");
    escButton->setFontName("10.Arial");
    escButton->setTabStop(true);
    escButton->onActivate = [this] { ret_ = false; };
    oButton = new ui::PushButton(oGroup, {473, 3}, {150, 22}, "OK u. speichern F2");
    oButton->setFontName("10.Arial");
    oButton->setTabStop(true);
    oButton->postsKey(ui::key::F2);

    // Folder buttons have no tab stop, so Tab and LEDIT step only through the fields in aEdits.
    auto folderButton = [this](ui::Point pos) {
        auto* b = new ui::PushButton(oGroup, pos, {30, 20});
        b->setTabStop(false);  // reached by the mouse only; Tab goes from field to field
        b->setBitmap(kFolderButtonImage);
        if (ui::resourceImage(kFolderButtonImage).isNull()) b->setCaption("...");
        return b;
    };

    for (const FieldLayout& f : kFields) {
        // otex is reused for every label and ends up holding the last one made.
        if (f.label) otex = new ui::Static(oGroup, f.labelPos, f.labelSize, ui::statictype::Text);
        if (f.label) otex->setCaption(cp(f.label));
        const int n = f.field;
        if (f.kind == Kind::Get) {
            auto* e = new controls::XBPGET(oGroup, f.pos, f.size);
            e->Picture = f.picture;
            e->field().marksText = std::ranges::find(kPathFields, n) != std::ranges::end(kPathFields);
            e->setTabStop(true);
            // Only fields 3 and 22 use folderLink's made-up-folder handling; field 2 is a path
            // field too but uses a plain link.
            e->dataLink = n == 3 || n == 22 ? folderLink(n, startFolder_) : linkOf(n);
            e->onKeyboard = [this, n](int key) { LEDIT(key, n); };
            // Gaining focus passes key 1, which LEDIT treats as "go to field n". That focuses the
            // same control and puts an edit's cursor at its start.
            e->onSetInputFocus = [this, n] { LEDIT(1, n); };
            e->CREATE();
            // CREATE makes the editor first, and SETDATA then fills it through the data link.
            e->SETDATA();
            // The firm name is shown only: the field is disabled and never takes the focus.
            if (n == 1) e->setEnabled(false);
            ADDEDIT(aEdits, e);
        } else {
            auto* c = new ui::CheckBox(oGroup, f.pos, f.size);
            c->dataLink = linkOf(n);
            c->setCaption(cp(f.caption));
            c->onKeyboard = [this, n](int key) { LEDIT(key, n); };
            c->onSetInputFocus = [this, n] { LEDIT(1, n); };
            c->setTabStop(true);
            c->setData();
            ADDEDIT(aEdits, c);
        }
        // Field 22's folder button is made right after its field. It runs FILGET4 and then puts
        // the focus back on field 22.
        if (n == 22) {
            pfbtn4 = folderButton({445, 120});
            pfbtn4->onActivate = [this] {
                FILGET4();
                LEDIT(1, 22);
            };
        }
    }
    // A hint beside field 24, the number of decimal places.
    otex = new ui::Static(oGroup, {165, 90}, {130, 16}, ui::statictype::Text);
    otex->setCaption(cp(u8"0-2 bei Zählung"));

    pfbtn1 = folderButton({445, 390});
    // Fields 2 and 4 are written back first, so INVQUELL and INVLNAME hold what is typed. The mask
    // is the storage file name plus ".DBF": "LAGER" gives "LAGER.DBF", and an empty name gives
    // "*.*".
    pfbtn1->onActivate = [this] {
        writeBack(2);
        writeBack(4);
        const Bytes name = trim(domain::settings::INVLNAME());
        FILGET1(name.empty() ? Bytes("*.*") : name + ".DBF");
        LEDIT(1, 2);
    };
    pfbtn3 = folderButton({445, 365});
    pfbtn3->onActivate = [this] {
        writeBack(3);
        FILGET3("*.*");
        LEDIT(1, 3);
    };

    // The radio group becomes field 25. Each selection writes back at once through GETDATA,
    // without waiting for F2.
    auto* group = new controls::XBPRADIOGROUP(oGroup, {415, 30}, {60, 300});
    group->setCaption(cp(u8"Größe bei Programm Start "));
    group->onKeyboard = [this](int key) { LEDIT(key, kFieldCount); };
    for (const char* c : {"800 x 600 Pixel", "1024 x 768 Pixel", "1152 x 864 Pixel "})
        group->captions.push_back(padr(c, 44));
    group->dataLink = linkOf(kFieldCount);
    group->selected = [](bool, int, controls::XBPRADIOGROUP& g) { g.GETDATA(); };
    group->CREATE();
    group->SETDATA();
    ADDEDIT(aEdits, group);

    dlg.show();
}

void INVENTPARS::CREATE() {
    KORVAN_FRAME("INVENTPARS:CREATE");
    build();
    // Field 1 is disabled, so the focus starts on field 2.
    LEDIT(1, 2);
    controls::runModal(
        [&](const ui::Event& ev) {
            const int key = ev.key();
            if (key == ui::key::Esc) {
                ret_ = false;
                return controls::Step::End;
            }
            if (key == ui::key::F2) {
                KORVAN_LINE();
                // The loop ends after the save even when the save failed; LOCSAVE has then shown
                // the error.
                LOCSAVE();
                return controls::Step::End;
            }
            if (key == kReservedKey) reservedKey();
            return ret_ ? controls::Step::Continue : controls::Step::End;
        },
        {.close = controls::CloseGoes::ToAppWindow});
    // The storage path is shown on the status line however the dialog was left.
    tellStatusLine(" Pfad  Lager = " + trim(domain::settings::INVQUELL()));
    controls::closeDialog(oDlg_);
    // With aEdits empty, edit and sizeGroup return nullptr from here on.
    aEdits.clear();
    controls::DELKEY();
}

void INVENTPARS::writeBack(int n) {
    // There is no range check here: callers pass a field from 1 to aEdits.size().
    ui::Window* w = aEdits[std::size_t(n - 1)];
    if (auto* e = dynamic_cast<controls::XBPGET*>(w)) e->GETDATA();
    else if (auto* c = dynamic_cast<ui::CheckBox*>(w)) c->getData();
    else if (auto* g = dynamic_cast<controls::XBPRADIOGROUP*>(w)) g->GETDATA();
}

void INVENTPARS::LOCSAVE() {
    KORVAN_FRAME("INVENTPARS:LOCSAVE");
    // Every control is written back, the disabled firm name included, before the file is saved.
    for (int n = 1; n <= int(aEdits.size()); ++n) writeBack(n);
    KORVAN_LINE();
    // A file that cannot be written (a full disk) is told here, and the program goes on; the file
    // keeps the settings it held.
    if (const Status saved = domain::settings::trySaveSettings(domain::settings::kSaveAll, startFolder_); !saved)
        ui::messageBox(oDlg_.get(), saved.text, "Fehler!", ui::mb::Ok | ui::mb::IconStop);
}

// Key 1 focuses field n. Enter, Down and Tab go to the next field and wrap around: with 25
// controls, n = 25 goes to 1. Up goes to the previous field.
void INVENTPARS::LEDIT(int key, int n) {
    const int count = int(aEdits.size());
    bool move = false;
    switch (key) {
    // PgDn leads to a save below, but it does not end the modal loop.
    case ui::key::PgDn: n = 0; break;
    case 1: move = true; break;
    case ui::key::Esc: n = 0; break;
    case ui::key::Enter:
    case ui::key::Down:
    case ui::key::Tab:
        n = n >= count ? 1 : n + 1;
        move = true;
        break;
    case ui::key::Up:
        n = n - 1;
        move = true;
        break;
    // Other keys are left to the control itself.
    default: return;
    }
    if (move && n > 0 && n <= count) {
        ui::Window* w = aEdits[std::size_t(n - 1)];
        if (auto* e = dynamic_cast<controls::XBPGET*>(w)) e->HOME();
        w->setFocus();
    }
    // A zero n saves for every key except Esc, which leaves without saving.
    if (n == 0 && key != ui::key::Esc) LOCSAVE();
}

template <class Fn>
void INVENTPARS::withChooser(Fn fn) {
    // The working folder is read before the chooser, because a chooser may change it. It is
    // restored only when that read succeeded.
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    // The dialog takes no input while the chooser is open.
    oDlg_->setEnabled(false);
    fn();
    if (!ec) std::filesystem::current_path(cwd, ec);
    oDlg_->setEnabled(true);
    oDlg_->setFocus();
}

void INVENTPARS::showChosenFolder(int field, const Bytes& folder) {
    // A folder of 95 characters is padded to 95, not 80. If the field's buffer holds only 80, the
    // editor is made anew so the whole folder fits.
    const Bytes padded = paddedPath(folder);
    domain::settings::setFieldValue(field, Value(padded));
    if (auto* e = edit(field)) {
        // A folder wider than the field gets a field of its width; otherwise the field keeps its
        // editor, and with it the folder shown at opening, which Ctrl+U goes back to.
        if (e->field().bufferLength < int(padded.size())) e->CREATE();
        e->SETDATA();
    }
}

void INVENTPARS::FILGET1(std::string_view mask) {
    withChooser([&] {
        ui::FileDialogRequest req;
        req.title = "Suche Vururar Daten-Ordner ";
        // The chooser starts in the storage path in host form. The same mask serves as the
        // filter's name and as its pattern.
        req.folder = hostPath(cp850ToUtf8(trim(domain::settings::INVQUELL()))).string();
        req.masks = {ui::FileMask{Bytes(mask), {narrowUtf8(cp850ToUtf8(mask))}}};
        const std::optional<std::string> chosen = ui::fileOpenDialog(oDlg_.get(), req);
        // On cancel, or an empty answer, nothing changes.
        if (!chosen || chosen->empty()) return;
        // The user picks a file, and its parent folder becomes the storage path.
        std::filesystem::path folder = std::filesystem::path(*chosen).parent_path();
        const Bytes text = utf8ToCp850(folder.u8string());
        if (text.empty()) return;
        tellStatusLine(" Pfad  Lager = " + trim(text));
        showChosenFolder(2, text);
    });
}

void INVENTPARS::FILGET3(std::string_view mask) {
    withChooser([&] {
        const Bytes chosen =
            controls::FILDIR(oDlg_.get(), {Bytes(mask)}, trim(domain::settings::INVPFAD()), "Didavero");
        if (!chosen.empty()) showChosenFolder(3, chosen);
    });
}

void INVENTPARS::FILGET4() {
    withChooser([&] {
        // The picture folder's chooser also starts in INVPFAD, with no mask.
        const Bytes chosen = controls::FILDIR(oDlg_.get(), {}, trim(domain::settings::INVPFAD()), "Bilder ");
        if (!chosen.empty()) showChosenFolder(22, chosen);
    });
}

void INVENTPARS::FILGET2(std::string_view mask) {
    // The picture folder is chosen starting at _INVPICTS; it goes into the picture folder field.
    withChooser([&] {
        const Bytes chosen = controls::FILDIR(oDlg_.get(), {Bytes(mask)}, trim(domain::settings::INVPICTS()), "Bitmap");
        if (!chosen.empty()) showChosenFolder(22, chosen);
    });
}

void INVENTPARS::reservedKey() {
    // The _L_QLM memory variable is copied into the setting before the save, so the file records
    // the pool the environment chose.
    domain::settings::setINVLQLM(Value(memvars().logical("_L_QLM")));
    // The OK button stays disabled through the save and 100 ms after it.
    oButton->setEnabled(false);
    LOCSAVE();
    QThread::msleep(100);
    oButton->setEnabled(true);
    const Bytes pool = domain::settings::INVLQLM() ? "QLMDBF" : "GHLAGER";
    // The pool table name is handed to the environment's hook when that hook is set.
    if (env().poolTableName) env().poolTableName(pool);
    header->setCaption("Lagerdatei = " + trim(domain::settings::INVLNAME()) + "                     GH-Artikelstamm =" +
                       (domain::settings::INVGHART() ? pool : Bytes(" nicht aktiv")));
}

void INVPARS(const std::filesystem::path& startFolder) {
    KORVAN_FRAME("INVPARS");
    {
        // The inner block ends the dialog object's life, so its destructor has run before DELKEY.
        INVENTPARS dialog(startFolder);
        dialog.CREATE();
    }
    controls::DELKEY();
}

}  // namespace korvan::settings
