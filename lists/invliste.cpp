/*
 * Builds and runs the stock list dialog. build opens a centred window over the list's table and
 * adds the controls top to bottom, pushing each navigable one onto nav.aedits with its position,
 * then adds the foot and the button bar. run loops over the keys: Enter takes the controls over
 * into choices, F3 counts the selection through NCOUNT, and F2 takes over, calls printer
 * (ARTLSPRINT unless replaced) and ends the loop. leave then puts the stocktaking file back and
 * closes the window. INVLIST records the list number and runs the dialog inside runListDialog.
 */
#include "lists/invliste.h"

#include <system_error>

#include "controls/dialogframe.h"
#include "controls/entryfield.h"
#include "controls/filtercount.h"
#include "controls/modalloop.h"
#include "controls/progressbar.h"
#include "controls/sound.h"
#include "controls/xbpget.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stocktakefile.h"
#include "platform/core/decimal.h"
#include "platform/core/number.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"

namespace korvan::lists {

namespace {

// Set by INVLIST before each dialog is built, so nListType() answers the list of the dialog opened
// last, even after it has closed.
int gListType = 1;

// A count or sum right-aligned in at least len characters, widened to its own digits where len is
// too narrow (a file of a million records, a sum of ten digits before the point): never stars.
Bytes strWhole(double n, int len, int dec = 0) {
    // str gives a field of stars when n does not fit len; n is then formatted again in 40
    // characters and left-trimmed, so 1000000 with len 6 comes out as "1000000", seven wide.
    const Bytes s = str(n, len, dec);
    return s.empty() || s[0] != '*' ? s : ltrim(str(n, 40, dec));
}

ui::Static* caption(ui::Window* area, ui::Point p, ui::Size s, const Bytes& text, int options = 0) {
    auto* st = new ui::Static(area, p, s, ui::statictype::Text, options);
    st->setCaption(text);
    return st;
}

void emphasised(ui::Static* st, int colour) {
    st->setFontName("9.Arial Fett");
    st->setColorFG(colour);
}

// The box reads and writes var by reference through its data link, so var must outlive the
// control; setData shows var's current value at once.
ui::CheckBox* checkBox(ui::Window* area, ui::Point p, ui::Size s, std::u8string_view text, bool& var) {
    auto* c = new ui::CheckBox(area, p, s, cp(text));
    c->dataLink = {[&var] { return Value(var); }, [&var](const Value& v) { var = v.logical(); }};
    c->setData();
    return c;
}

}  // namespace

int nListType() { return gListType; }

INVLISTE::INVLISTE(int list) : choices(domain::lists::StockChoices::forList(list)) {
    printer = [](INVLISTE& dlg, int copies) { dlg.ARTLSPRINT(copies); };
}

INVLISTE::~INVLISTE() {
    if (oDlg_) oDlg_->destroy();
}

void INVLISTE::build() {
    const int list = choices.list;
    // t may be null; the counts are then zero and the bar's maximum is zero.
    db::Table* t = domain::lists::openStockList(list);

    const ui::Size size{320, 420};
    const ui::Size desk = ui::desktopSize();
    // Centred on the desktop: a 1920×1080 desktop puts the 320×420 dialog at (800, 330). It stays
    // hidden until showAtFirstField runs, after every control exists.
    controls::FramedDialog framed =
        controls::openDialog({.owner = ui::appWindow(),
                              .pos = {(desk.width - size.width) / 2, (desk.height - size.height) / 2},
                              .size = size,
                              .title = "Didavero  " + domain::lists::listTitle(list),
                              .border = 11,
                              .show = false});
    oDlg_ = std::move(framed.dialog);
    ui::Window* area = framed.area;

    // The controls in the order of their tabbing and of the keys' navigation.
    const uint32_t records = t ? t->recCount() : 0;
    const domain::lists::VisibleRecords visible =
        t ? domain::lists::visibleRecords(*t) : domain::lists::VisibleRecords{};
    // The order of these calls is the navigation order: each call pushes its controls onto
    // nav.aedits, and the position each control passes to ARTEDIT must equal its index plus one
    // (the box 1, the fields 2 to 6, the options from 7).
    addRecordCounts(area, records, visible);
    addFilterBox(area, visible);
    addSelectionFields(area);
    addCopiesField(area);
    addOptions(area);

    buildFoot(area, records);
    buildButtonBar(area, "Druck Start  F2", StartSide::Left);

    showAtFirstField();
}

void INVLISTE::navigateWith(ui::Window* w, int n) {
    w->onKeyboard = [this, n](int key) { nav.ARTEDIT(key, n); };
}

controls::XBPGET* INVLISTE::entryField(ui::Window* area, ui::Point p, ui::Size s, const char* picture,
                                       ui::DataLink link, int n) {
    // The push makes the field the aedits.size()-th control, so callers pass n equal to that
    // count.
    auto* e = new controls::XBPGET(area, p, s);
    e->Picture = picture;
    e->dataLink = std::move(link);
    e->onKeyboard = [this, n](int key) { nav.ARTEDIT(key, n); };
    e->CREATE();
    e->SETDATA();
    nav.aedits.push_back(e);
    return e;
}

// The file's records and those without a supplier, with the box that prints them too.
void INVLISTE::addRecordCounts(ui::Window* area, uint32_t records, const domain::lists::VisibleRecords& visible) {
    emphasised(caption(area, {0, 364}, {320, 18}, "Didavero Gesamt " + strWhole(double(records), 6) + cp(u8"  Sätze"),
                       ui::textopt::Center),
               2);
    // 170 wide, up to the box beside it: a count of seven digits fits.
    emphasised(caption(area, {30, 340}, {170, 18}, cp(u8"Sätze ohne Lieferant ") + std::to_string(visible.noSupplier)),
               2);
    // liefchk_ is control 1, the one showAtFirstField focuses; takeOver leaves it out, so only the
    // F2 handler reads it back into choices.lnolief.
    liefchk_ = checkBox(area, {200, 340}, {100, 18}, u8"mit drucken", choices.lnolief);
    nav.aedits.push_back(liefchk_);
    navigateWith(liefchk_, 1);
}

// The filter in force with the records it lets through (the supplier list applies none).
void INVLISTE::addFilterBox(ui::Window* area, const domain::lists::VisibleRecords& visible) {
    emphasised(caption(area, {2, 312}, {130, 16}, "Achtung Filter gesetzt:"), 9);
    auto* box = new ui::Static(area, {132, 311}, {175, 18}, ui::statictype::RecessedBox);
    // Inside the box's frame (the box is 175 wide): what the text shows is what can be seen.
    const char* filterFont = "9.Arial Fett";
    auto* filter = new ui::Static(box, {2, 2}, {171, 14});
    filter->setFontName(filterFont);
    filter->setColorBG(-57);
    // List 8 shows a fixed text instead of a count; every other list shows the settings' filter
    // with visible.all.
    if (choices.list == 8) filter->setCaption("Filter wird nicht angewant!");
    else controls::showFilterCount(*filter, domain::settings::INVCFILTER(), visible.all);
    new ui::Static(area, {0, 302}, {310, 2}, ui::statictype::RaisedLine);
    caption(area, {10, 280}, {80, 18}, "Filter nach:");
}

// Goods group, article number, least value and location the list is restricted to.
void INVLISTE::addSelectionFields(ui::Window* area) {
    auto textLink = [](Bytes& var) {
        // Written back padded on the right to 13 characters, so "AB" is stored as "AB" followed by
        // eleven spaces.
        return ui::DataLink{[&var] { return Value(var); }, [&var](const Value& v) { var = padr(v.text(), 13); }};
    };
    caption(area, {90, 280}, {100, 18}, "Warengruppe");
    artgrsle_ = entryField(area, {200, 280}, {100, 20}, "@!", textLink(choices.artgr), 2);
    caption(area, {90, 258}, {100, 18}, "Artikelnummer");
    artnrsle_ = entryField(area, {200, 258}, {100, 20}, "@!", textLink(choices.artnr), 3);
    // 110 wide, up to its field: the caption does not fit into 100 pixels of the dialog's font.
    caption(area, {90, 236}, {110, 18}, "ab Warenwert netto");
    maxwsle_ = entryField(area, {200, 236}, {100, 20}, "@9999999",
                          {[this] {
                               // The least value shows with two decimals; the number the field
                               // gives back is stored as it is.
                               return Value(Number{choices.maxwert, 2});
                           },
                           [this](const Value& v) { choices.maxwert = v.num(); }},
                          4);
    caption(area, {90, 214}, {100, 18}, "Lager-Ort ");
    // Shown as a trimmed three-wide number (7 as "7"); a text answer is parsed with val, any other
    // value is formatted first, and the result is truncated to int, so "12" gives 12.
    lortsle_ = entryField(area, {200, 214}, {40, 20}, "999",
                          {[this] { return Value(alltrim(str(double(choices.lort), 3))); },
                           [this](const Value& v) { choices.lort = int(val(v.isText() ? v.text() : str(v)).num()); }},
                          5);
    // A field that gains the focus by a click reports key 1 with its own position, so nav.position
    // follows the mouse and the field gets overwrite mode; the focus that ARTEDIT sets itself is
    // ignored through moving_.
    for (auto [e, n] : {std::pair{artgrsle_, 2}, {artnrsle_, 3}, {maxwsle_, 4}, {lortsle_, 5}})
        e->onSetInputFocus = [this, n = n] { nav.ARTEDIT(1, n); };
}

void INVLISTE::addCopiesField(ui::Window* area) {
    new ui::Static(area, {0, 210}, {310, 2}, ui::statictype::RaisedLine);
    caption(area, {45, 188}, {200, 18}, "Anzahl zu druckende Listen 1 - 9 ");
    // One digit by its picture; the answer is truncated to int into nList.
    nListsle_ = entryField(area, {20, 189}, {13, 18}, "9",
                           {[this] {
                                return Value(Number{double(nList), 0});
                            },
                            [this](const Value& v) { nList = int(v.num()); }},
                           6);
}

// Sorting, group sums and what the list evaluates; the lists that have no use for a choice show it
// greyed and leave it out of the keys' navigation.
void INVLISTE::addOptions(ui::Window* area) {
    const int list = choices.list;
    const bool first = list == 1;
    // inList gives the box the next position (aedits.size() after the push); enabled greys it out;
    // a tab stop is only ever switched on here.
    auto option = [&](ui::Point p, std::u8string_view text, bool& var, bool inList, bool enabled, bool tabStop) {
        ui::CheckBox* c = checkBox(area, p, {280, 18}, text, var);
        if (tabStop) c->setTabStop(true);
        c->setEnabled(enabled);
        if (inList) {
            nav.aedits.push_back(c);
            navigateWith(c, int(nav.aedits.size()));
        }
        return c;
    };
    // List 8 greys out the sorting and the group sums but keeps them in the navigation.
    const bool sorting = list != 8;
    sortchk_ = option({20, 168}, u8"  Sortiert nach Artikel-Bezeichnung", choices.artsort, true, sorting, false);
    wgspchk_ = option({20, 148}, u8"  getrennt nach Warengruppen mit Summen", choices.wgsp, true, sorting, false);
    // These join the navigation only where they are enabled: stock, both price bases and the set
    // stock in list 1, the set stock also in list 2; in list 1 they take positions 9 to 12.
    bstchk_ = option({20, 128}, u8"  Artikel ohne Bestand mit ausdrucken  ", choices.lobest, first, first, true);
    mdlchk_ = option({20, 108}, u8"  Mittlerer Ek. auswerten  ", choices.lmek, first, first, true);
    vkchk_ = option({20, 88}, u8"  Vk.Preise netto auswerten ", choices.lvk, first, first, true);
    sollchk_ = option({20, 68}, u8"  Sollbestand ausdrucken ", choices.lsoll, list <= 2, list <= 2, true);
    // The two price bases exclude each other.
    mdlchk_->onSelected = [this](bool on) {
        if (!on) return;
        choices.lvk = false;
        vkchk_->setData();
    };
    vkchk_->onSelected = [this](bool on) {
        if (!on) return;
        choices.lmek = false;
        mdlchk_->setData();
    };
}

void INVLISTE::takeOver() {
    // Reads every control except liefchk_ back into choices through its data link.
    artgrsle_->GETDATA();
    artnrsle_->GETDATA();
    sortchk_->getData();
    wgspchk_->getData();
    nListsle_->GETDATA();
    bstchk_->getData();
    mdlchk_->getData();
    maxwsle_->GETDATA();
    lortsle_->GETDATA();
    sollchk_->getData();
    vkchk_->getData();
}

Decimal INVLISTE::NCOUNT(ui::Static* oText) {
    // Without a current stocktaking file the count answers an empty Decimal and leaves nzahl
    // unchanged.
    db::Table* t = domain::stocktake::makeStocktakingCurrent();
    if (!t) return {};
    const domain::lists::CountOutcome out =
        countSelection(*t, choices, {.visit = barStep(), .taken = [oText](int n) {
                                         if (oText) oText->setCaption("Satz " + std::to_string(n));
                                     }});
    nzahl = out.records;
    return out.value;
}

void INVLISTE::count() {
    runCount([this] { takeOver(); },
             [this] {
                 // line_ is the rule built by buildFoot and takes the running "Satz n". A sum of
                 // 1234.567 is rounded to 1234.57 and right-aligned in twelve places after "Summe
                 // ".
                 const Decimal value = NCOUNT(dynamic_cast<ui::Static*>(line_));
                 return std::to_string(nzahl) + cp(u8" Sätze ausgewählt    Summe ") +
                        strWhole(value.rounded(2).toDouble(), 12, 2);
             },
             true);
}

void INVLISTE::ARTLSPRINT(int nCopies) {
    // Without a stocktaking file nothing is printed.
    db::Table* t = domain::stocktake::stocktaking();
    if (!t) return;
    std::error_code ec;
    StockListPrint print(*t, choices, fs::current_path(ec),
                         domain::stocktake::dataFolder(trim(domain::settings::INVPFAD())));
    // Each copy reports the copies left, counting the one that is starting, so three copies show
    // 3, 2 and 1 in the copies field.
    printSelection(stockListModule(), print.hooks, print.records, nCopies, [this](int left) {
        nList = left;
        nListsle_->SETDATA();
    });
}

void INVLISTE::run() {
    controls::ProgressCaption scope(caption_);
    runKeys({.enter =
                 [this] {
                     // When either field's buffer differs from the taken-over choice by
                     // prefixEquals, the caption with the last count's answer is cleared before
                     // the new take-over.
                     if (!prefixEquals(artgrsle_->buffer(), choices.artgr) ||
                         !prefixEquals(artnrsle_->buffer(), choices.artnr))
                         caption_->setCaption({});
                     takeOver();
                 },
             .count = [this] { count(); },
             .start =
                 [this] {
                     // Only this handler reads liefchk_; it answers true, so F2 always ends the
                     // loop after the print.
                     takeOver();
                     liefchk_->getData();
                     printStep([this] { printer(*this, nList); });
                     return true;
                 }});
    leave();
}

void INVLISTE::leave() {
    // Orders that can be neither attached again nor built anew leave the file without them: the
    // user reads why.
    if (const Status restored = domain::lists::restoreStocktakingFile(); !restored)
        ui::messageBox(nullptr, restored.text, "Fehler!", ui::mb::Ok | ui::mb::IconStop);
    controls::closeDialog(oDlg_);
}

void INVLIST(int nList) {
    // gListType is set before the dialog is built; the dialog lives inside the run, so
    // runListDialog gives the focus back only after the dialog is destroyed.
    runListDialog([nList] {
        gListType = nList;
        INVLISTE dialog(nList);
        dialog.build();
        dialog.run();
    });
}

}  // namespace korvan::lists
