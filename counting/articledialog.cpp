// The window, fields and links shared by the article information and edit dialogs.
#include "counting/articledialog.h"

#include "controls/dialogframe.h"
#include "controls/entryfield.h"
#include "controls/xbpget.h"
#include "counting/counting.h"
#include "counting/countingapp.h"
#include "domain/settings/settings.h"
#include "platform/core/codepage.h"
#include "platform/core/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"
#include "platform/ui/style.h"

namespace korvan::counting {

namespace {

// The values are, in order: label, label position and size, field position and size, data field,
// picture, buffer length, and the caption of a check box. A null picture makes a check box, "" an
// edit of the plain text form, and "#" the counting quantity picture.
constexpr ArticleField kNumber{u8"Artikelnummer", {10, 200}, {75, 18}, {85, 200}, {110, 20}, "ARTNUM", "", 20};
constexpr ArticleField kGroup{u8" Warengruppe", {200, 200}, {70, 18}, {270, 200}, {110, 20}, "WGRUPP", "", 13};
constexpr ArticleField kCode2{u8"Eancode 2", {10, 180}, {75, 18}, {85, 180}, {110, 20}, "EANCD2", "", 13};
constexpr ArticleField kSearchCode{u8" Suchcode", {200, 180}, {70, 18}, {270, 180}, {110, 20}, "SUCHCOD", "", 13};
constexpr ArticleField kName{u8"Bezeichnung", {10, 160}, {75, 18}, {85, 160}, {295, 20}, "ARTBEZ", "", 50};
constexpr ArticleField kText{u8"Beschreibung", {10, 140}, {75, 18}, {85, 140}, {295, 20}, "TEX1", "", 50};
constexpr ArticleField kPurchase{u8"Ek. Preis ", {10, 115}, {75, 18}, {85, 115}, {110, 20}, "EKPR", "9999999.99", 10};
constexpr ArticleField kVat{u8"Mehrwert-Steuersatz", {220, 115}, {120, 18}, {340, 115}, {20, 20}, "STSATZ", "9", 10};
constexpr ArticleField kSales{u8"Vk. Preis ", {10, 95}, {70, 18}, {85, 95}, {110, 20}, "PREIS", "9999999.99", 10};
// No label and no picture: the two ticks are check boxes with their own caption.
constexpr ArticleField kGross{
    nullptr, {}, {}, {220, 95}, {200, 18}, "STINK", nullptr, 0, " inklusive Mehrwert-Steuer "};
constexpr ArticleField kOnline{nullptr, {}, {}, {220, 75}, {200, 18}, "WEBARTIKEL", nullptr, 0, " Artikel online "};
constexpr ArticleField kNumber2{u8"Art.Nummer 2", {10, 75}, {75, 18}, {85, 75}, {110, 20}, "IVART", "", 13};
constexpr ArticleField kCounted{u8"Menge gezählt", {10, 28}, {75, 18}, {85, 28}, {110, 20}, "IVSTK", "#", 13};
constexpr ArticleField kCorrection{u8"Korrektur", {200, 28}, {50, 18}, {255, 28}, {106, 20}, "IVKOR", "#", 13};

}  // namespace

// The order gives the field numbers from 1 that buildArticleFields hands to the key callback; the
// article number is field 1.
const std::vector<ArticleField>& infoFields() {
    static const std::vector<ArticleField> fields{kNumber,   kGroup, kCode2, kSearchCode, kName,   kText,
                                                  kPurchase, kVat,   kSales, kGross,      kNumber2};
    return fields;
}

// The same first ten fields as the info dialog. Online, counted quantity and correction are added,
// for 14 in all.
const std::vector<ArticleField>& editFields() {
    static const std::vector<ArticleField> fields{kNumber, kGroup,    kCode2,   kSearchCode, kName,
                                                  kText,   kPurchase, kVat,     kSales,      kGross,
                                                  kOnline, kNumber2,  kCounted, kCorrection};
    return fields;
}

// The buttons post Esc, or F2 or Enter, as keys, so a click goes through the same key handling as
// typing. The panel returned is the parent for the fields.
ArticleDialog openArticleDialog(CountingApp& app, ui::Point pos, bool edit) {
    ArticleDialog d;
    d.dialog = controls::openDialog({.owner = app.state.mainWindow.MDIALOG,
                                     .pos = pos,
                                     .size = {400, 260},
                                     .title = edit ? " Artikel-Edit:" : " Artikel-Info",
                                     .icon = 0,
                                     .font = "8.Arial"})
                   .dialog;
    auto* frame = new ui::Static(d.dialog->drawingArea(), {0, 0}, {390, 232}, ui::statictype::GroupBox);
    auto* panel = new ui::Static(frame, {1, 1}, {388, 230});
    panel->setColorBG(ui::rgb(180, 230, 240));
    auto* cancel = new ui::PushButton(panel, {2, 1}, {98, 20}, "Abbruch ESC");
    cancel->postsKey(ui::key::Esc);
    auto* action = new ui::PushButton(panel, {288, 1}, {98, 20}, edit ? "Speichern  F2" : "Edit   Enter");
    action->postsKey(edit ? ui::key::F2 : ui::key::Enter);
    if (edit) action->setFontName("8.Arial Fett");
    new ui::Static(panel, {0, 22}, {386, 2}, ui::statictype::RaisedLine);
    d.panel = panel;
    return d;
}

// Each control is linked to the field of record recno and pushed onto `list` in the order of
// `defs`. Its number from 1 goes with every key to onKey.
void buildArticleFields(ui::Window* panel, const std::vector<ArticleField>& defs, bool edit, uint32_t recno,
                        const std::function<void(int key, int n)>& onKey, std::vector<ui::Window*>& list) {
    int n = 0;
    for (const ArticleField& f : defs) {
        ++n;
        if (f.label) {
            Bytes caption = cp(f.label);
            // The price labels get the currency symbol from the settings.
            if (std::string_view(f.field) == "EKPR" || std::string_view(f.field) == "PREIS")
                caption += domain::settings::INVWSYM();
            (new ui::Static(panel, f.labelPos, f.labelSize))->setCaption(caption);
        }
        if (!f.picture) {
            auto* c = new ui::CheckBox(panel, f.pos, f.size, f.checkCaption);
            c->dataLink = articleLink(f.field, recno);
            c->setTabStop(true);
            if (onKey) c->onKeyboard = [onKey, n](int key) { onKey(key, n); };
            c->setData();
            list.push_back(c);
            continue;
        }
        auto* e = new controls::XBPGET(panel, f.pos, f.size);
        // "#" stands for the quantity picture from the counting settings, not for a literal mask.
        const bool quantity = std::string_view(f.picture) == "#";
        e->Picture = quantity ? domain::counting::DECPICT() : Bytes(f.picture);
        e->field().bufferLength = f.length;
        // Alignment and buffer length must be set before CREATE, which hands them to the widget.
        // Any non-empty picture gives right alignment and a fixed-width font.
        if (*f.picture) {
            e->field().alignment = 2;
            e->setFontName("8.Fixedsys");
        }
        // Field 1 is not a tab stop and is read-only. A click makes it editable, reloads its value
        // and focuses it.
        e->setTabStop(n != 1);
        e->dataLink = articleLink(f.field, recno);
        if (onKey) e->onKeyboard = [onKey, n](int key) { onKey(key, n); };
        e->CREATE();
        e->SETDATA();
        // In the info dialog every field is read-only. This is set after SETDATA, so the value is
        // shown first.
        if (n == 1 || !edit) e->setEditable(false);
        if (n == 1) {
            e->onLbClick = [e](ui::Point) {
                e->setEditable(true);
                e->SETDATA();
                e->setFocus();
            };
        }
        list.push_back(e);
    }
}

// For each edit or check box its data is taken (GETDATA/getData) and then shown again from its
// link (SETDATA/setData); other windows in the list are skipped.
void writeArticleFields(const std::vector<ui::Window*>& list) {
    for (ui::Window* w : list) {
        if (auto* e = dynamic_cast<controls::XBPGET*>(w)) {
            e->GETDATA();
            e->SETDATA();
        } else if (auto* c = dynamic_cast<ui::CheckBox*>(w)) {
            c->getData();
            c->setData();
        }
    }
}

}  // namespace korvan::counting
