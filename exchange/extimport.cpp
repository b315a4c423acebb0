// EXTIMPORT: the CSV article import dialog. The user chooses the source file and the separator,
// pages through the file's lines in the preview, gives each of six fields of the stocktaking record
// a column number and starts the import with F2. What the preview and the import do to files is in
// csvimport.h; the settings live in EXTIMPO.XPF.
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#include "controls/dialogframe.h"
#include "controls/entryfield.h"
#include "controls/filtercount.h"
#include "controls/keyboard.h"
#include "controls/modalloop.h"
#include "controls/progressbar.h"
#include "controls/xbpget.h"
#include "domain/exchange/csvimport.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocksums.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "exchange/copyprogress.h"
#include "exchange/exchange.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/workarea.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "state/program.h"

namespace korvan::exchange {

namespace {

namespace k = ui::key;

constexpr int kFaultStyle = ui::mb::OkCancel | ui::mb::IconStop | ui::mb::Foreground;  // 65553

// One mapping row: caption, its position and size, the frame's position, the display's size.
struct MappingRow {
    const char8_t* label;
    ui::Point labelPos;  // y counted from the top of the drawing area (H - y)
    int labelWidth;
    ui::Point framePos;
    int displayHeight;
};
constexpr MappingRow kRows[6] = {
    {u8"Artikelnummer:", {5, 330}, 85, {90, 330}, 18}, {u8"Bezeichnung:", {5, 355}, 80, {90, 355}, 16},
    {u8"Artikel Text1:", {5, 380}, 80, {90, 380}, 16}, {u8"Ek. Preis: ", {405, 330}, 80, {490, 330}, 16},
    {u8"Vk. Preis:", {405, 355}, 80, {490, 355}, 16},  {u8"Warengruppe:", {405, 380}, 80, {490, 380}, 16},
};

Value& xi(std::string_view name) {
    Value* v = memvars().find(name);
    if (!v) {
        memvars().set(name, Value());
        v = memvars().find(name);
    }
    return *v;
}

Array& astruc() {
    Value& v = xi("_XI_ASTRUC");
    if (!v.isArray()) v = Value::array(Array(10, Value(0)));
    if (v.items().size() < 10) v.items().resize(10, Value(0));
    return v.items();
}

fs::path sourcePath() { return fs::path(cp850ToUtf8(trim(xi("_XI_SOURCE").text()))); }

// The link of a check box to a logical setting.
ui::DataLink logicalSetting(std::string_view name) {
    const std::string var(name);
    return {[var] { return xi(var); }, [var](const Value& v) { xi(var) = Value(v.logical()); }};
}

bool sourceExists() {
    const fs::path p = sourcePath();
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

// A spin button of a mapping row: PgUp and PgDn page the preview and leave its number alone.
class MappingSpin : public ui::SpinButton {
public:
    using ui::SpinButton::SpinButton;
    void keyboard(int key) override {
        if (key == k::PgUp || key == k::PgDn) ui::Window::keyboard(key);
        else ui::SpinButton::keyboard(key);
    }
};

// A text field of the dialog. The field keeps its text padded with blanks to its buffer length, and
// its source path field is far longer than it is wide, so a marking run to the end of the padding
// would scroll the text out of view and leave the caret behind it: its marking keys reach the end
// of the text only and a typed character replaces a marked text (the field marks its text, as the
// settings' path fields do), and a field that loses the focus shows its text from the start.
class CsvTextField : public controls::XBPGET {
public:
    using controls::XBPGET::XBPGET;
    void killInputFocus() override {
        controls::XBPGET::killInputFocus();
        setFirstChar(1);
    }
};

class CsvImportDialog {
public:
    CsvImportDialog(ui::Window* owner, const std::function<void()>& reopen) : owner_(owner), reopen_(reopen) {}
    // Runs the dialog until it is left; true when an import ran.
    bool run();

private:
    void build();
    void openWindow();
    void addHeading();
    void addSource();
    void chooseSource();
    void addMapping();
    void addMappingRow(int r);
    void addOptions();
    void addHint();
    void addProgress();
    void navigate(ui::Window* w);
    controls::XBPGET* addEntry(ui::Point pos, ui::Size size, const char* picture, int length, const char* name);
    ui::CheckBox* addCheck(ui::Window* parent, ui::Point pos, ui::Size size, std::u8string_view caption,
                           ui::DataLink link, bool navigated);
    void LEDIT(int key, int n);
    void focusField(int n);
    void tabTo(int step);
    void focusArrived(int n);
    void FILGET1(const Bytes& start);
    void FILREAD(int nRec);
    void DISPL();
    void IMPORT();
    void takeAll();
    void keepSettings(const fs::path& start);
    void showSpin(int row);
    ui::Window* field(int n) const { return aedits_[std::size_t(n - 1)]; }
    // How the previewed file's texts are shown: as the import stores them.
    domain::exchange::CsvTexts texts() const { return domain::exchange::csvTexts(utf8_, choices_.convert); }
    // The settings and the dialog's two options, as the import uses them.
    domain::exchange::CsvOptions options() const;

    ui::Window* owner_;
    const std::function<void()>& reopen_;
    CsvImportChoices& choices_ = csvImportChoices();
    controls::FramedDialog framed_;
    int width_ = 0, height_ = 0;  // of the drawing area
    std::vector<ui::Window*> aedits_;
    std::optional<std::vector<Bytes>> adata_;
    bool utf8_ = false;  // the previewed file is read as UTF-8
    bool imported_ = false;
    bool settingsUnsavedTold_ = false;  // a failed save of EXTIMPO.XPF is told once per dialog
    controls::XBPGET* source_ = nullptr;
    controls::XBPGET* csep_ = nullptr;
    ui::Static* info_ = nullptr;
    ui::Static* grp1_ = nullptr;
    ui::Static* grp2_ = nullptr;
    std::array<ui::Static*, 6> dsp_{};
    std::array<ui::SpinButton*, 6> spins_{};
    ui::Static* caption_ = nullptr;
    controls::PROGRESSBAR* bar_ = nullptr;
    std::unique_ptr<controls::ProgressCaption> scope_;
};

// The dialog is built row by row from the top. Its fields join the navigation list (Enter, Tab) in
// the order they are made, so the order of the steps is the order of the fields.
void CsvImportDialog::build() {
    openWindow();
    addHeading();
    addSource();
    addMapping();
    addOptions();
    addHint();
    addProgress();
}

void CsvImportDialog::openWindow() {
    const ui::Size size{800, 600};
    const ui::Size desk = ui::desktopSize();
    framed_ = controls::openDialog({.owner = owner_,
                                    .pos = {(desk.width - size.width) / 2, (desk.height - size.height) / 2},
                                    .size = size,
                                    .title = cp(u8"Didavero  Daten-Import"),
                                    .border = 11,
                                    .font = "9.Arial",
                                    .background = ui::rgb(225, 255, 225)});
    width_ = framed_.area->size().width;
    height_ = framed_.area->size().height;
    aedits_.clear();
}

// The title and the box that tells what the import does.
void CsvImportDialog::addHeading() {
    ui::Window* area = framed_.area;
    const int W = width_, H = height_;
    auto* title = new ui::Static(area, {0, H - 20}, {W, 18}, ui::statictype::Text, ui::textopt::Center);
    title->setCaption(cp(u8"Didavero externer CSV-Datenimport"));
    title->setFontName("9.Arial Fett");
    title->setColorFG(ui::color::Red);
    new ui::Static(area, {0, H - 24}, {W, 2}, ui::statictype::RaisedLine);
    auto* box = new ui::Static(area, {5, H - 74}, {W - 10, 50}, ui::statictype::Text,
                               ui::textopt::VCenter | ui::textopt::WordBreak);
    box->setColorBG(ui::rgb(255, 250, 220));
    box->setCaption(
        cp(u8"Artikel-Import:  mit dieser Funktion können Sie Artikeldaten im CSV-Format (z.B. Excel) "
           u8"importieren. Andere Dateiformate können mit Excel nach CSV konvertiert werden.  Bereits "
           u8"vorhandene Datensätze werden nicht überschrieben.   Bitte nur das Trennzeichen [ ; ] "
           u8"verwenden!\nMit dieser Funktion können Sie auch bequem Artikel in Ihre Warenwirtschaft "
           u8"importieren."));
    new ui::Static(area, {0, H - 76}, {W, 2}, ui::statictype::RaisedLine);
}

// The source file with its folder button, the umlaut option, the file's info and the separator.
void CsvImportDialog::addSource() {
    ui::Window* area = framed_.area;
    const int W = width_, H = height_;
    (new ui::Static(area, {0, H - 98}, {120, 18}))->setCaption(cp(u8" CSV Daten Quelle:"));
    // The whole path is kept, in the letter case it was typed in.
    source_ = addEntry({130, H - 98}, {W - 170, 20}, "", 255, "_XI_SOURCE");
    auto* folder = new ui::PushButton(area, {W - 35, H - 98}, {30, 20});
    folder->setBitmap(200);
    folder->onActivate = [this] { chooseSource(); };
    const ui::DataLink convert = {[this] { return Value(choices_.convert); },
                                  [this](const Value& v) { choices_.convert = v.logical(); }};
    auto* conv = addCheck(area, {5, H - 120}, {110, 18}, u8"Umlaut Konvert.", convert, false);
    conv->onSelected = [this, conv](bool) {
        conv->getData();
        DISPL();
        FILREAD(choices_.line);
    };
    info_ = new ui::Static(area, {130, H - 122}, {W - 270, 20});
    (new ui::Static(area, {W - 115, H - 120}, {80, 16}))->setCaption(cp(u8"Trennzeichen:"));
    csep_ = addEntry({W - 35, H - 120}, {30, 18}, "", 3, "_XI_CSEP");
}

// The folder button: the file dialog starts at the source typed in, then the focus goes to the
// separator.
void CsvImportDialog::chooseSource() {
    source_->GETDATA();
    const Bytes s = trim(xi("_XI_SOURCE").text());
    FILGET1(s.empty() ? Bytes("*.*") : s);
    LEDIT(1, 2);
}

// The group the preview is drawn into, and over it the six fields of the record, each with the
// display of its column and the spin button of its column number.
void CsvImportDialog::addMapping() {
    grp1_ = new ui::Static(framed_.area, {0, height_ - 300}, {width_, 175}, ui::statictype::BgndFrame);
    for (int r = 0; r < 6; ++r) addMappingRow(r);
}

void CsvImportDialog::addMappingRow(int r) {
    ui::Window* area = framed_.area;
    const int H = height_;
    const MappingRow& m = kRows[r];
    (new ui::Static(area, {m.labelPos.x, H - m.labelPos.y}, {m.labelWidth, 18}))->setCaption(cp(m.label));
    auto* frame = new ui::Static(area, {m.framePos.x, H - m.framePos.y}, {270, 20}, ui::statictype::BgndFrame);
    frame->setColorBG(ui::rgb(255, 255, 255));
    dsp_[std::size_t(r)] = new ui::Static(frame, {1, 1}, {228, m.displayHeight});
    if (r == 5) dsp_[5]->setColorBG(ui::rgb(255, 255, 255));
    auto* spin = new MappingSpin(frame, {230, 1}, {40, 18});
    spin->setTabStop(true);
    spin->onSelected = [this, r](int v) {
        astruc()[std::size_t(r)] = Value(v);
        DISPL();
    };
    spin->onKeyboard = [this, r](int) {
        astruc()[std::size_t(r)] = Value(spins_[std::size_t(r)]->value());
        DISPL();
    };
    spins_[std::size_t(r)] = spin;
    aedits_.push_back(spin);
    showSpin(r);
}

// The tax code, the prices' tax option, the default product group and the online option.
void CsvImportDialog::addOptions() {
    ui::Window* area = framed_.area;
    const int H = height_;
    (new ui::Static(area, {5, H - 405}, {75, 18}))->setCaption(cp(u8"Steuersatz:"));
    addEntry({80, H - 405}, {40, 18}, "9", 2, "_XI_STSATZ");
    addCheck(area, {130, H - 405}, {150, 18}, u8" Vk.Preise inkl.Steuer ", logicalSetting("_XI_STINK"), true);
    (new ui::Static(area, {310, H - 405}, {220, 18}))->setCaption(cp(u8"Vorgabe Warengruppe falls nicht belegt:"));
    addEntry({535, H - 405}, {100, 18}, "@!", 30, "_XI_WGRUPP");
    auto* online = addCheck(area, {675, H - 405}, {100, 18}, u8" Online ", logicalSetting("_XI_ONLINE"), true);
    online->onSelected = [online](bool) { online->getData(); };
}

// The hint to page through the file before the import, with the overwrite option in it.
void CsvImportDialog::addHint() {
    const int W = width_;
    auto* hint = new ui::Static(framed_.area, {5, height_ - 470}, {W - 10, 20}, ui::statictype::BgndFrame);
    hint->setColorBG(ui::rgb(255, 250, 220));
    auto* hintText = new ui::Static(hint, {1, 1}, {W - 125, 18}, ui::statictype::Text, ui::textopt::VCenter);
    hintText->setColorBG(ui::rgb(255, 255, 220));
    hintText->setCaption(cp(u8" Bitte kontrollieren Sie vor Import mehrere Sätze mit Hilfe von Blättern,") + space(27) +
                         cp(u8" fehlerhaften Import gegebenenfalls "));
    auto* overwrite = addCheck(
        hint, {W - 125, 1}, {110, 18}, u8" überschreiben.",
        {[this] { return Value(choices_.overwrite); }, [this](const Value& v) { choices_.overwrite = v.logical(); }},
        true);
    overwrite->onSelected = [overwrite](bool) { overwrite->getData(); };
}

// The import's caption and bar, and the buttons that start it and leave the dialog.
void CsvImportDialog::addProgress() {
    ui::Window* area = framed_.area;
    const int W = width_;
    caption_ = new ui::Static(area, {5, 47}, {W - 10, 16}, ui::statictype::Text, ui::textopt::Center);
    scope_ = std::make_unique<controls::ProgressCaption>(caption_);
    bar_ = new controls::PROGRESSBAR(area, {5, 30}, {W - 10, 16});
    bar_->setCurrent(Value(1));
    bar_->every = 10;
    if (db::used(domain::stocktake::kStocktakingArea))
        bar_->setMaximum(double(db::area(domain::stocktake::kStocktakingArea).recCount()));
    bar_->CREATE();
    (new ui::PushButton(area, {2, 2}, {100, 25}, cp(u8"Import Start  F2")))->postsKey(k::F2);
    (new ui::PushButton(area, {W - 102, 2}, {100, 25}, cp(u8"Abbruch   ESC")))->postsKey(k::Esc);
}

// A control of the navigation list: Enter moves on along the list, and a control that takes the
// focus is made the current one.
void CsvImportDialog::navigate(ui::Window* w) {
    const int n = int(aedits_.size()) + 1;
    w->onKeyboard = [this, n](int key) { LEDIT(key, n); };
    w->onSetInputFocus = [this, n] { focusArrived(n); };
    aedits_.push_back(w);
}

// An entry field of the navigation list, bound to a setting.
controls::XBPGET* CsvImportDialog::addEntry(ui::Point pos, ui::Size size, const char* picture, int length,
                                            const char* name) {
    auto* e = new CsvTextField(framed_.area, pos, size);
    e->field().marksText = true;
    e->Picture = picture;
    e->field().bufferLength = length;
    e->setTabStop(true);
    const std::string var = name;
    // A text is shown padded to the field's length, so that the field can take as much as its
    // length allows (typing at the end of a shorter text would overwrite its last character).
    const bool padded = Bytes(picture) != "9";
    e->dataLink = {[var, length, padded] {
                       const Value& v = xi(var);
                       return padded && v.isText() ? Value(padr(v.text(), length)) : v;
                   },
                   [var](const Value& v) { xi(var) = v; }};
    navigate(e);
    e->CREATE();
    e->SETDATA();
    return e;
}

// A check box bound to an option; a navigated one is in the navigation list.
ui::CheckBox* CsvImportDialog::addCheck(ui::Window* parent, ui::Point pos, ui::Size size, std::u8string_view caption,
                                        ui::DataLink link, bool navigated) {
    auto* c = new ui::CheckBox(parent, pos, size, cp(caption));
    c->dataLink = std::move(link);
    c->setTabStop(true);
    if (navigated) navigate(c);
    c->setData();
    return c;
}

// The spin button shows its setting; the range reaches from 0 to the previewed line's column
// count, and further up to the setting when that is larger, so that a number kept in the settings
// is shown and given back unchanged until the user spins it.
void CsvImportDialog::showSpin(int row) {
    ui::SpinButton* s = spins_[std::size_t(row)];
    const int stored = std::max(0, int(astruc()[std::size_t(row)].num()));
    const int columns = adata_ ? int(adata_->size()) : 0;
    s->setValue(0);
    s->setRange(0, std::max(columns, stored));
    s->setValue(stored);
}

void CsvImportDialog::focusField(int n) {
    if (n < 1 || n > int(aedits_.size())) return;
    ui::Window* w = field(n);
    if (!w->hasFocus()) w->setFocus();
    if (auto* e = dynamic_cast<controls::XBPGET*>(w)) {
        controls::setInsertMode(false);
        e->SETFIRST();
        e->HOME();
    }
}

// Tab and Shift+Tab move through the tab stops in the order of the navigation list (the source
// path, the separator, the six column numbers, the tax code, the tax check box, the default group,
// the online and the overwrite check box), around from the last to the first. From a control
// outside the list Tab goes to the first field and Shift+Tab to the last.
void CsvImportDialog::tabTo(int step) {
    const int count = int(aedits_.size());
    if (count == 0) return;
    ui::Window* focused = ui::Window::focusWindow();
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (aedits_[std::size_t(i)] == focused) n = i + 1;
    if (n == 0) n = step > 0 ? 1 : count;
    else n = (n - 1 + step + count) % count + 1;
    focusField(n);
}

// The focus callback of a navigated control. Keys typed quickly (Tab, Shift+Tab) move the focus
// again before the news of the first move is handled: news for a control that no longer holds the
// focus is passed over, or the two controls would take the focus from each other without end.
void CsvImportDialog::focusArrived(int n) {
    if (field(n)->hasFocus()) LEDIT(1, n);
}

void CsvImportDialog::LEDIT(int key, int n) {
    switch (key) {
    case 1:
    case k::Up: focusField(n); break;
    case k::Enter:
        if (n == 2) {
            csep_->GETDATA();
            FILREAD(choices_.line);
            DISPL();
            focusField(2);
        } else if (n == 13) {
            focusField(1);
        } else {
            focusField(n + 1);
        }
        break;
    default: break;
    }
}

void CsvImportDialog::takeAll() {
    for (ui::Window* w : aedits_) {
        if (auto* e = dynamic_cast<controls::XBPGET*>(w)) {
            e->GETDATA();
        } else if (auto* c = dynamic_cast<ui::CheckBox*>(w)) {
            c->getData();
        } else if (auto* s = dynamic_cast<ui::SpinButton*>(w)) {
            const auto r = std::size_t(std::find(spins_.begin(), spins_.end(), s) - spins_.begin());
            astruc()[r] = Value(s->value());
        }
    }
}

void CsvImportDialog::FILGET1(const Bytes& start) {
    framed_.dialog->setEnabled(false);
    const fs::path proposed(cp850ToUtf8(trim(start)));
    ui::FileDialogRequest req;
    req.title = cp(u8"Suche Vururar Daten-Ordner ");
    std::error_code ec;
    if (fs::is_directory(proposed, ec)) {
        req.folder = proposed.string();
    } else {
        req.folder = proposed.parent_path().string();
        req.proposedName = proposed.filename().string();
    }
    const std::optional<std::string> chosen = ui::fileOpenDialog(framed_.dialog.get(), req);
    if (chosen) {
        source_->SETDATA(Value(utf8ToCp850(utf8Of(*chosen))));
        source_->GETDATA();
        keepSettings(program::startFolder());
        if (sourceExists()) {
            choices_.line = 1;
            FILREAD(1);
        }
    }
    framed_.dialog->setEnabled(true);
    framed_.dialog->setFocus();
}

void CsvImportDialog::FILREAD(int nRec) {
    if (!sourceExists()) return;
    const std::optional<domain::exchange::CsvPreview> p =
        domain::exchange::previewCsvLine(sourcePath(), nRec, trim(xi("_XI_CSEP").text()));
    if (!p) return;
    choices_.line = p->line;  // past the last line: the last one
    adata_ = p->columns;
    utf8_ = p->utf8;
    for (int r = 0; r < 6; ++r) showSpin(r);

    const int w = grp1_->size().width, h = grp1_->size().height;
    if (grp2_) grp2_->destroy();
    grp2_ = new ui::Static(grp1_, {1, 1}, {w - 2, h - 2});
    grp2_->setColorBG(ui::rgb(255, 255, 255));
    int x = 1, y = h - 44;
    auto* heading = new ui::Static(grp2_, {x + 25, y + 20}, {w - 2, 18});
    heading->setFontName("9.Arial Fett");
    heading->setColorFG(ui::color::Red);
    heading->setCaption(cp(u8"Satz ") + std::to_string(p->line) +
                        cp(u8".  Blättern mit Tasten Bild-auf und Bild-ab.   ") +
                        cp(u8"    Zur Übernahme bitte die gewünschte Feldnummer im Zielfeld auswählen!"));
    info_->setCaption(cp(u8"Datei Info:  Grösse ") + std::to_string(p->size) + cp(u8" Bytes  ") +
                      std::to_string(adata_->size()) + cp(u8" Felder.  ") +
                      cp(u8"Maximal 28 Felder pro Datensatz möglich."));
    for (std::size_t i = 0; i < adata_->size(); ++i) {
        (new ui::Static(grp2_, {x, y}, {25, 18}, ui::statictype::Text, ui::textopt::Right))
            ->setCaption(std::to_string(i + 1) + ". ");
        auto* frame = new ui::Static(grp2_, {x + 25, y}, {163, 18}, ui::statictype::BgndFrame);
        (new ui::Static(frame, {1, 1}, {161, 16}))->setCaption(domain::exchange::csvText((*adata_)[i], texts()));
        x += 195;
        if (x > 600) {
            x = 1;
            y -= 20;
        }
    }
    DISPL();
}

void CsvImportDialog::DISPL() {
    const std::size_t count = adata_ ? adata_->size() : 0;
    for (int r = 0; r < 6; ++r) {
        const int n = int(astruc()[std::size_t(r)].num());
        Bytes shown = "?";
        if (n > 0 && std::size_t(n) <= count) {
            const Bytes& column = (*adata_)[std::size_t(n) - 1];
            shown = (r == 3 || r == 4) ? str(domain::exchange::csvPrice(column), 10, 2)
                                       : domain::exchange::csvText(column, texts());
        }
        dsp_[std::size_t(r)]->setCaption(shown);
    }
}

domain::exchange::CsvOptions CsvImportDialog::options() const {
    domain::exchange::CsvOptions o = domain::exchange::csvOptions();
    o.overwrite = choices_.overwrite;
    o.convert = choices_.convert;
    return o;
}

void CsvImportDialog::IMPORT() {
    domain::exchange::CsvImportHooks hooks;
    hooks.start = [this](uint64_t size) {
        bar_->setCurrent(Value(1));
        bar_->setMaximum(double(size / 256));
    };
    hooks.line = [this](uint32_t n, uint64_t next, uint64_t total) {
        bar_->INCREMENT(double(n));
        if (n % 20 == 0 && next > 0) bar_->setMaximum(double(total) / (double(next) / double(n)));
    };
    hooks.faultyLine = [this](const Bytes& text, const Bytes& title) {
        return ui::messageBox(framed_.dialog.get(), text, title, kFaultStyle) != ui::mb::IdCancel;
    };
    // The copy of the stocktaking file that takes the import moves the bar by blocks of 64 KB.
    hooks.staging = [this](uint64_t copied, uint64_t size) { showBlocks(*bar_, copied, size); };
    const domain::exchange::CsvRun r = importCsvIntoStocktaking(sourcePath(), program::startFolder(), options(),
                                                                adata_ ? adata_->size() : 0, today(), hooks);
    if (!r.ran) return;
    imported_ = true;
    bar_->every = 1;
    bar_->setMaximum(double(r.records));
    bar_->INCREMENT(double(r.records));
    // A run that did not end well took nothing in.
    caption_->setCaption(!r.status ? cp(u8"Import wurde abgebrochen  ...")
                                   : str(double(r.records), 10) + cp(u8" Datensätze wurden importiert  ..."));
    if (!r.status)
        ui::messageBox(framed_.dialog.get(), r.status.text, cp(u8"Didavero  Daten-Import"),
                       ui::mb::Ok | ui::mb::IconStop | ui::mb::Foreground);
    // A stocktaking file that could not be opened again after the run is opened the program's way.
    if (r.reopen && reopen_) reopen_();
}

// Saves the import's settings; a save that fails (a full disk) is told once per dialog, so that the
// choices are not taken for kept. The import itself does not depend on it.
void CsvImportDialog::keepSettings(const fs::path& start) {
    const Status saved = domain::exchange::saveCsvSettings(start);
    if (saved || settingsUnsavedTold_) return;
    settingsUnsavedTold_ = true;
    ui::messageBox(framed_.dialog.get(),
                   cp(u8"Die Einstellungen des Imports konnten nicht gespeichert werden:") + "\r" + saved.text,
                   cp(u8"Didavero  Daten-Import"), ui::mb::Ok | ui::mb::IconWarning | ui::mb::Foreground);
}

bool CsvImportDialog::run() {
    const fs::path start = program::startFolder();
    domain::exchange::loadCsvSettings(start);
    build();
    framed_.dialog->setFocus();
    LEDIT(1, 1);
    choices_.line = 1;
    FILREAD(1);
    controls::runModal([&](const ui::Event& ev) {
        const int key = ev.key();
        if (key == k::PgDn) {
            ++choices_.line;
            FILREAD(choices_.line);
        } else if (key == k::PgUp) {
            choices_.line = std::max(1, choices_.line - 1);
            FILREAD(choices_.line);
        } else if (key == k::Tab || key == k::ShiftTab) {
            tabTo(key == k::Tab ? 1 : -1);
        } else if (key == k::Enter) {
            takeAll();
            DISPL();
        } else if (key == k::F2) {
            takeAll();
            if (sourceExists()) IMPORT();
        } else if (key == k::Esc) {
            takeAll();
            return controls::Step::End;
        }
        return controls::Step::Continue;
    });
    keepSettings(start);
    scope_.reset();
    bar_->DESTROY();
    controls::closeDialog(framed_.dialog);
    controls::DELKEY();
    return imported_;
}

}  // namespace

CsvImportChoices& csvImportChoices() {
    static CsvImportChoices choices;
    return choices;
}

bool EXTIMPORT(ui::Window* oParent, const std::function<void()>& reopen) {
    ui::Window* before = ui::Window::focusWindow();
    const uint64_t focused = before ? before->id() : 0;
    const bool imported = CsvImportDialog(oParent, reopen).run();
    if (ui::Window* w = focused ? ui::Window::find(focused) : nullptr) w->setFocus();
    return imported;
}

void showChangedFile(ui::Dialog* mainWindow, ui::Static* filterField, const domain::exchange::ShownAgain& shown) {
    if (shown.filtered && filterField) {
        const Bytes filter = domain::settings::INVCFILTER();
        filterField->setCaption(trim(filter));
        controls::showFilterCount(*filterField, filter, shown.visible);
    }
    if (mainWindow)
        mainWindow->setTitle(domain::stocktake::mainTitle(domain::settings::INVNAME(), today(), shown.records));
}

}  // namespace korvan::exchange
