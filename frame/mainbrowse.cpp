// The main article browse over the stocktaking file: seventeen columns, the row colours of deleted
// and online articles, and what happens when the browse comes to rest on a row.
#include "domain/counting/article.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "frame/commands.h"
#include "frame/didavero.h"
#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/style.h"

namespace korvan {

namespace {

// The navigation callbacks below find the stocktaking table by this area number, while the column
// readers find it through its alias in iv().
constexpr int kArea = domain::stocktake::kStocktakingArea;

// Gives null when the stocktaking table is not open, so each reader below checks it.
db::Table* iv() { return db::find(domain::stocktake::kStocktakingAlias); }

// Gives an empty Value when no table is open.
Value field(const char* name) {
    db::Table* t = iv();
    return t ? t->get(name) : Value();
}

// Reads item i of a position or size pair as an int, with 0 for a non-array or a short array: aPos
// {10} gives x 10 and y 0.
int element(const Value& a, size_t i) { return a.isArray() && a.items().size() > i ? int(a.items()[i].num()) : 0; }

// A row counts as deleted only while a table is open and not past its end.
bool rowDeleted() {
    db::Table* t = iv();
    return t && !t->eof() && t->deleted();
}

// The number goes out to text of width 10 with 2 decimals and is read back, so the cell shows the
// value as that text writes it.
Value price(const char* name) {
    const Value v = field(name);
    return Value(val(trim(str(v.num(), 10, 2))).num(), 2);
}

// cellWidth goes into the column on creation; displayWidth is set after the column is added.
// online marks the one column whose colour follows the WebArtikel field.
struct ColumnSpec {
    const char8_t* heading;
    int cellWidth;
    int displayWidth;
    std::function<Value()> value;
    bool online = false;
};

// The order of this list is the browse's column order, so the frozen first column is the article
// number.
std::vector<ColumnSpec> columnSpecs() {
    return {
        {u8" Artikelnummer", 92, 100, [] { return Value(trim(field("ARTNUM").text())); }},
        {u8"Online", 2, 40, [] { return field("WebArtikel"); }, true},
        {u8" Bezeichnung", 204, 262, [] { return Value(trim(domain::settings::CONV(field("ARTBEZ").text()))); }},
        {u8" Vk.Preis", 64, 72, [] { return price("PREIS"); }},
        {u8"St", 64, 22,
         [] { return Value(Bytes(field("Stink").logical() ? "B" : "N") + str(field("Stsatz").num(), 1)); }},
        {u8"Menge ", 60, 55, [] { return field("IVSTK"); }},
        {u8"Korrektur", 60, 55, [] { return field("IVkor"); }},
        {u8"Zählung", 60, 55, [] { return field("izaeh"); }},
        {u8"Zugang", 60, 55, [] { return field("ZUGA"); }},
        {u8"Abgang", 60, 55, [] { return field("ABGA"); }},
        {u8"W.Gruppe", 60, 66, [] { return Value(domain::settings::CONV(field("WGRUPP").text())); }},
        {u8"Bild", 60, 70, [] { return Value(trim(field("IBild1").text())); }},
        {u8" Lagerort ", 60, 60, [] { return field("LAORT"); }},
        {u8" Ek.Preis", 64, 72, [] { return price("EKPR"); }},
        {u8"Vj.Abgang", 60, 63, [] { return field("VjABGA"); }},
        {u8"Ek.Datum", 60, 63, [] { return Value(dtoc(field("DATUM").date())); }},
        {u8"Lieferant", 60, 80, [] { return Value(trim(field("Liferant").text())); }},
    };
}

int skipRows(int n) { return db::skipRows(db::find(kArea), n); }

}  // namespace

Value DIDAVERO::IBROWSE(ui::Window* oParent, ui::Window*, Value aPos, Value aSize) {
    KORVAN_FRAME("DIDAVERO:IBROWSE");
    // Without a parent nothing is built and hBrowse keeps the browse it had.
    if (!oParent) return {};
    // The caller that builds a new browse (the file's open) destroys the one it replaces.
    auto* b = new ui::Browse(oParent, {element(aPos, 0), element(aPos, 1)}, {element(aSize, 0), element(aSize, 1)});
    // Kept hidden until all columns are in place.
    b->hide();
    mainWindow.hBrowse = b;

    b->nav.skip = skipRows;
    b->nav.goTop = [] {
        if (db::Table* t = db::find(kArea)) t->goTop();
    };
    b->nav.goBottom = [] {
        if (db::Table* t = db::find(kArea)) t->goBottom();
    };
    b->nav.physicalPos = [] {
        db::Table* t = db::find(kArea);
        return t ? long(t->recNo()) : 0L;
    };
    b->nav.logicalPos = [] {
        db::Table* t = db::find(kArea);
        return t ? long(t->keyNo()) : 0L;
    };
    b->nav.lastPos = [] {
        db::Table* t = db::find(kArea);
        return t ? long(t->recCount()) : 0L;
    };
    // Physical positions run from 1 to the record count; with no table open the callbacks answer
    // 0.
    b->nav.firstPos = [] { return 1L; };

    // Each handler reaches the browse only through self.get() and does nothing when that gives
    // null.
    ui::Ref<ui::Browse> self(b);
    b->onStable = [this, self] {
        STATSET();
        FULLPICT(field("IBild1"));
        if (ui::Browse* g = self.get()) g->setFocus();
        // The button names the opposite state: an online article offers "offline".
        if (mainWindow.f5btn)
            mainWindow.f5btn->setCaption(field("WebArtikel").logical() ? "offline  Alt + F5" : "online  Alt + F5");
    };
    // The row marking follows the focus: marked while the browse has it, removed when it goes.
    b->onSetInputFocus = [self] {
        // The stocktaking table is made current before the rows are marked and repainted.
        domain::stocktake::makeStocktakingCurrent();
        if (ui::Browse* g = self.get()) {
            g->hilite();
            g->refreshAll();
        }
    };
    b->onKillInputFocus = [self] {
        if (ui::Browse* g = self.get()) g->deHilite();
    };
    b->onLbClick = [self](ui::Point) {
        if (ui::Browse* g = self.get()) g->refreshAll();
    };
    // Item selected (double click): the browse posts Enter with itself as target, which the main
    // loop hands to the dispatcher; Enter typed on the browse reaches the loop once as a key.
    b->setCursorMode(true);
    b->setFontName("8.Arial");
    // The browse starts unmarked; marking comes only with input focus.
    b->deHilite();

    for (const ColumnSpec& def : columnSpecs()) {
        ui::BrowseColumn c;
        c.heading = cp(def.heading);
        c.width = def.cellWidth;
        c.value = def.value;
        if (def.online)
            c.colors = [] {
                // A deleted row takes BG1 in every column; otherwise this column shows BG3 for a
                // web article and BG2 for others.
                if (rowDeleted()) return std::pair{ui::color::Default, nColorBG1};
                return std::pair{ui::color::Default, field("WebArtikel").logical() ? nColorBG3 : nColorBG2};
            };
        else c.colors = [] { return std::pair{ui::color::Default, rowDeleted() ? nColorBG1 : nColorBG2}; };
        // addColumn answers the column's position, which the display width is then set on.
        const int pos = b->addColumn(std::move(c));
        b->setColumnWidth(pos, def.displayWidth);
    }
    b->setFrozenLeft(1);
    b->show();
    // Unmarked again after showing, so the browse is not marked until it gets the focus.
    b->deHilite();
    return {};
}

}  // namespace korvan
