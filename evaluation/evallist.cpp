/*
 * Prints an evaluation list over the stocktaking file and runs the dialog that sets it up.
 * EvalListPrint fills the hooks of a page run with closures over its own totals and row reader;
 * with group separation it adds group headings and subtotals, closing a group in beforeRow or
 * afterNext when the group name changes. INFLISTE builds the dialog (header, filter text, two
 * check boxes, foot and button bar), counts the selection on request, and on print first builds
 * the grouped order when grouping is chosen, then prints through printSelection. INFLIST wraps
 * build and run in runListDialog, and run puts the stocktaking record back afterwards.
 */
#include "evaluation/evallist.h"

#include <system_error>

#include "controls/dialogframe.h"
#include "controls/modalloop.h"
#include "controls/progressbar.h"
#include "controls/sound.h"
#include "domain/evaluation/evaluation.h"
#include "domain/lists/stocktaking.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/openfiles.h"
#include "lists/stocklists.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"

namespace korvan::evaluation {

namespace {

// Twelve wide with two decimals, leading blanks removed, so the value sits right after the caption
// text.
Bytes valueText(const Decimal& v) { return ltrim(str(v, 12, 2)); }

}  // namespace

lists::PrintModule& evalListModule() {
    // One module shared by printEvalList and ARTLSPRINT for every evaluation.
    static lists::PrintModule module;
    return module;
}

void evaluationDialogHeader(ui::Window* area, int n, uint32_t records) {
    // The three items sit at y 222, 204 and 200 of the 310-wide area, above the filter text the
    // dialog places at 146.
    auto* total = new ui::Static(area, {0, 222}, {310, 18}, ui::statictype::Text, ui::textopt::Center);
    total->setCaption("Didavero Gesamt " + str(double(records), 6) + cp(u8"  Sätze"));
    total->setFontName("9.Arial Fett");
    total->setColorFG(2);
    auto* line = new ui::Static(area, {0, 204}, {310, 18}, ui::statictype::Text, ui::textopt::Center);
    line->setCaption("Auswertung  " + domain::evaluation::evaluationLineName(n));
    line->setFontName("9.Arial Fett");
    new ui::Static(area, {0, 200}, {310, 2}, ui::statictype::RaisedLine);
}

// ---- The list on the page run

EvalListPrint::EvalListPrint(db::Table& iv, int evaluation, bool wgsp, bool lbest)
    : records(domain::evaluation::evaluationRecords(iv, lbest)), row_(iv) {
    // day is a function object, so the fossil title reads the date when the page is printed, not
    // when the list is made.
    day = [] { return today(); };
    hooks.textFont = "8.Arial";
    hooks.frameOnFullPages = false;
    hooks.noGrid = true;
    // Evaluation 7 gets a title line built from the date; every other evaluation gets a fixed
    // title of its name.
    if (evaluation == 7) {
        hooks.titleLine = [this](lists::PageRun& r) { r.left(0, domain::evaluation::fossilTitle(day())); };
    } else {
        hooks.title = domain::evaluation::evalName(evaluation) + "   " + "      ";
    }
    hooks.fileName = domain::evaluation::evalName(evaluation);
    // Each reset starts the totals anew with a 13-blank group and drops any group heading still
    // due.
    hooks.resetSums = [this](lists::PageRun&) {
        totals.start(Bytes(13, ' '));
        headingDue = false;
    };
    // The currency symbol is read once here and copied into the closure; trim drops trailing
    // blanks of the heading.
    const Bytes wsym = domain::settings::INVWSYM();
    hooks.columnHeadings = [wsym](lists::PageRun& r) {
        r.rightAt(1150, "Vk.Preis");
        r.rightAt(1350, "Ek.Preis");
        r.rightAt(1550, "Bestand");
        r.rightAt(1830, trim("Warenwert " + wsym));
    };
    if (wgsp) {
        // The page heading names the current row's group, shown as "Diverse" when the name is
        // blank.
        hooks.pageHeading = [this](lists::PageRun& r) {
            totals.nameGroup(row_.group());
            const Bytes& group = totals.group();
            r.space.setFont(r.boldFont);
            r.left(270, "Warengruppe:  " + (isEmptyText(group) ? Bytes("Diverse") : group));
            r.y -= 50;
        };
        hooks.beforeRow = [this](lists::PageRun& r) {
            const Bytes g = row_.group();
            // A change of group closes the previous one only when it holds a positive quantity;
            // the new group's heading is then printed before this row.
            if (!totals.inGroup(g) && totals.groupQuantity().sign() > 0) {
                subtotal(r, false);
                headingDue = true;
                totals.beginGroup(g);
            }
            if (headingDue) {
                headingDue = false;
                r.y -= 20;
                r.space.setFont(r.boldFont);
                r.left(270, "Warengruppe:  " + g);
                r.y -= 50;
            }
        };
        // The record after a printed row closes the group, whether it is printed itself or not
        // (at the end of the file its blank group closes the last one).
        hooks.afterNext = [this](lists::PageRun& r) {
            const Bytes g = row_.group();
            if (totals.inGroup(g)) return;
            subtotal(r, false);
            headingDue = true;
            totals.beginGroup(g);
        };
        hooks.pageEndSubtotal = [this](lists::PageRun& r) {
            // A page that ends while the group holds sums gets that group's subtotal with a rule
            // under it.
            if (totals.groupHasSums()) subtotal(r, true);
        };
        hooks.closingSubtotals = [this](lists::PageRun& r) {
            // A page the last record ended has its subtotal already.
            if (!r.endedByLast() && totals.groupHasSums()) subtotal(r, true);
        };
    }
    // Every counted row adds its quantity and value figures to the totals.
    hooks.addToSums = [this](lists::PageRun&) { totals.add(row_.figures()); };
    hooks.rowValues = [this](lists::PageRun& r) {
        const domain::lists::RowFigures f = row_.figures();
        // Right edges of the columns: selling price 1150, purchase price 1350, stock 1550, value
        // 1830; the stock has no decimals.
        r.rightAt(1150, str(row_.sellingPrice(), 12, 2));
        r.rightAt(1350, str(row_.purchasePrice(), 12, 2));
        r.rightAt(1550, str(f.quantity, 9, 0));
        r.rightAt(1830, str(f.value, 12, 2));
    };
    hooks.runningTotals = [this](lists::PageRun& r) {
        r.space.setFont(r.smallFont);
        r.rightAt(800, "Summen:");
        r.rightAt(1550, str(totals.quantity(), 9, 0));
        r.rightAt(1850, str(totals.value(), 12, 2));
    };
    hooks.grandTotals = [this](lists::PageRun& r) {
        r.rightAt(800, "Summen:");
        r.rightAt(1550, str(totals.quantity(), 9, 0));
        r.rightAt(1830, str(totals.value(), 12, 2));
    };
}

void EvalListPrint::subtotal(lists::PageRun& r, bool withRule) {
    r.space.setFont(r.smallFont);
    r.left(270, "Summen Warengruppe: " + totals.group());
    r.rightAt(1550, str(totals.groupQuantity(), 12));
    r.rightAt(1830, str(totals.groupValue(), 12, 2));
    r.y -= 50;
    // After the 50-unit step down, the rule at y + 35 lies between the subtotal and the next line.
    if (withRule) r.rule(r.y + 35);
}

void printEvalList(ui::Window* owner, db::Table& iv, int evaluation, bool wgsp, bool lbest) {
    EvalListPrint print(iv, evaluation, wgsp, lbest);
    lists::printList(owner, evalListModule(), print.hooks, print.records, 1, {});
}

// ---- The dialog

INFLISTE::INFLISTE(ui::Window* parent, int evaluation) : parent_(parent), evaluation_(evaluation) {}

INFLISTE::~INFLISTE() { controls::closeDialog(oDlg_); }

void INFLISTE::build() {
    const ui::Size size{320, 280};
    const Bytes name = domain::evaluation::evalName(evaluation_);
    controls::FramedDialog framed = controls::openDialog({.owner = parent_,
                                                          .pos = belowParentTop(parent_),
                                                          .size = size,
                                                          .title = "Didavero  " + name,
                                                          .border = 11,
                                                          .show = false});
    oDlg_ = std::move(framed.dialog);
    ui::Window* area = framed.area;
    // Both options start off and the count at zero on every build, whatever an earlier dialog
    // chose.
    wgsp = lbest = false;
    nzahl = 0;
    db::Table* t = domain::stocktake::makeStocktakingCurrent();

    auto text = [area](ui::Point p, ui::Size s, const Bytes& caption, int options = 0) {
        auto* st = new ui::Static(area, p, s, ui::statictype::Text, options);
        st->setCaption(caption);
        return st;
    };
    // Without the stocktaking table the header shows zero records.
    const uint32_t records = t ? t->recCount() : 0;
    evaluationDialogHeader(area, evaluation_, records);
    // The filter description comes from the memory variable cFilt4; a blank one shows that no
    // filter is set.
    const Bytes desc = memvars().text("cFilt4");
    text({0, 146}, {310, 40}, isEmptyText(desc) ? Bytes("kein Filter gesetzt!") : "Filter: " + desc,
         ui::textopt::Center | ui::textopt::WordBreak);
    // A positive infmeng shows how many records will print; zero or less leaves the line empty.
    const double infmeng = memvars().number("infmeng");
    text({0, 120}, {310, 20}, infmeng > 0 ? ltrim(str(infmeng, 10, 0)) + cp(u8" Sätze werden gedruckt!") : Bytes(),
         ui::textopt::Center | ui::textopt::WordBreak);
    new ui::Static(area, {0, 108}, {310, 2}, ui::statictype::RaisedLine);

    auto check = [&](ui::Point p, const Bytes& caption, bool& var, int n) {
        auto* c = new ui::CheckBox(area, p, {280, 18}, caption);
        // The box reads and writes the bool by reference, so wgsp and lbest, both members, must
        // outlive it.
        c->dataLink = {[&var] { return Value(var); }, [&var](const Value& v) { var = v.logical(); }};
        c->setData();
        // Each box hands its number (1 or 2) to the navigation on a key, and joins its edits in
        // that order.
        c->onKeyboard = [this, n](int key) { nav.ARTEDIT(key, n); };
        nav.aedits.push_back(c);
        return c;
    };
    wgspchk_ = check({20, 88}, Bytes("  getrennt nach Warengruppen mit Summen"), wgsp, 1);
    bestchk_ = check({20, 70}, cp(u8"  nur Sätze mit Bestand"), lbest, 2);

    buildFoot(area, records);
    buildButtonBar(area, "Druck Start  F2", lists::StartSide::Right);

    showAtFirstField();
}

void INFLISTE::takeOver() {
    // Copies the boxes' states into wgsp and lbest; count and print call this first so they use
    // what is shown.
    wgspchk_->getData();
    bestchk_->getData();
}

Decimal INFLISTE::NCOUNT(ui::Static* oText) {
    db::Table* t = domain::stocktake::makeStocktakingCurrent();
    // Without the stocktaking table the value is a default Decimal and nzahl keeps its last value.
    if (!t) return {};
    const domain::evaluation::ListCount r = domain::evaluation::countList(*t, lbest, barStep(), [oText](uint32_t n) {
        if (oText) oText->setCaption("Satz " + std::to_string(n));
    });
    // The record count goes to nzahl for the caption count builds; the value is the return.
    nzahl = r.records;
    return r.value;
}

void INFLISTE::count() {
    runCount([this] { takeOver(); },
             [this] {
                 // The per-record text is shown only when the line is a Static; otherwise NCOUNT
                 // gets null and counts without it.
                 const Decimal wwert = NCOUNT(dynamic_cast<ui::Static*>(line_));
                 return std::to_string(nzahl) + cp(u8" Sätze ausgewählt         Warenwert: ") + valueText(wwert);
             },
             false);
}

void INFLISTE::ARTLSPRINT(int nCopies) {
    (void)nCopies;  // one copy, always
    db::Table* t = domain::stocktake::stocktaking();
    if (!t) return;
    EvalListPrint list(*t, evaluation_, wgsp, lbest);
    printSelection(evalListModule(), list.hooks, list.records, 1);
}

void INFLISTE::print() {
    takeOver();
    printStep([this] {
        // The grouped order is built only when grouping is chosen and the table is open, the
        // progress bar stepped by record number.
        if (wgsp && domain::stocktake::stocktaking()) {
            controls::ProgressCaption scope(caption_);
            lists::showOrderBuild(
                domain::evaluation::buildGroupedOrder([this](uint32_t recno) { progress_->INCREMENT(double(recno)); }));
        }
        ARTLSPRINT(1);
    });
}

void INFLISTE::run() {
    // The record in effect before the dialog is restored after the key loop, wherever count or
    // print moved it.
    const uint32_t remembered = domain::lists::stocktakingRecord();
    runKeys({.enter = [this] { takeOver(); },
             .count = [this] { count(); },
             .start =
                 [this] {
                     print();
                     return true;
                 }});
    domain::lists::backToRecord(remembered);
    // The destructor calls closeDialog on the same dialog as well.
    controls::closeDialog(oDlg_);
}

void INFLIST(ui::Window* oParent, int n) {
    lists::runListDialog([oParent, n] {
        INFLISTE dialog(oParent, n);
        dialog.build();
        dialog.run();
    });
}

}  // namespace korvan::evaluation
