/*
 * StockListPrint turns the stock-list choices into the hooks and records a PageRun prints with.
 * The constructor fills them in order: records, title and reset, headings, breaks, row values,
 * sums. The hooks share the object's totals, current supplier and headingDue flag: resetSums sets
 * these back for each copy, and beforeRow and the sum hooks change them as groups or suppliers
 * end. c.list picks the form (2 the counting sheet, 3 the difference list, 8 the supplier list,
 * other values the plain list), and wgsp adds group headings and subtotals.
 */
#include "lists/stocklists.h"

#include "domain/settings/settings.h"
#include "platform/core/decimal.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/text.h"

namespace korvan::lists {

namespace {

// The record's text as stored (blank when the file lacks the field).
std::string_view rawOf(const db::Table& t, int field) { return field ? t.raw(field) : std::string_view(); }

}  // namespace

void showOrderBuild(const domain::lists::OrderBuild& build) {
    // Nothing happens when the order was built; a stored failure is raised as an error.
    if (build.status.failure) raiseError(*build.status.failure);
}

StockListPrint::StockListPrint(db::Table& table, const domain::lists::StockChoices& choices, fs::path startFolder,
                               fs::path dataFolder)
    : sel_(table, choices),
      startFolder_(std::move(startFolder)),
      dataFolder_(std::move(dataFolder)),
      table_(table),
      groupField_(table.fieldPos("WGRUPP")),
      supplierField_(table.fieldPos("LIFERANT")) {
    // The choices are read back from sel_, which keeps its own copy built from the constructor's
    // argument.
    const domain::lists::StockChoices& c = sel_.choices();
    takeRecords(c);
    describeList(c);
    putHeadings(c);
    putBreaks(c);
    putRows(c);
    putSums(c);
}

Bytes StockListPrint::groupOf() const { return Bytes(rawOf(table_, groupField_)); }

Bytes StockListPrint::supplierOf() const { return Bytes(rawOf(table_, supplierField_)); }

void StockListPrint::takeRecords(const domain::lists::StockChoices& c) {
    records = domain::lists::stocktakingRecords(domain::lists::listOrder(c), [this] { return sel_.taken(true); });
    // c is captured by value, so the first step uses the choices as they stood when the list was
    // built.
    records.first = [this, c] { showOrderBuild(domain::lists::startStockList(table_, c, startFolder_, dataFolder_)); };
}

void StockListPrint::describeList(const domain::lists::StockChoices& c) {
    hooks.title = domain::lists::listTitleText(c);
    hooks.fileName = domain::lists::listTitle(c.list);
    hooks.countingSheet = c.list == 2;
    hooks.location = c.lort;
    // Runs for each copy: an empty group sum, no pending group heading, and "ohne Lieferant" as
    // the supplier until a record names one.
    hooks.resetSums = [this](PageRun&) {
        totals.start();
        headingDue = false;
        supplier = "ohne Lieferant";
    };
}

void StockListPrint::groupHeading(PageRun& r, const Bytes& name) {
    r.space.setFont(r.boldFont);
    r.left(270, "Warengruppe:  " + name);
    // At y 2000 the heading prints at 2000, y becomes 1950, and the grid rule lies at 1985, just
    // under the heading.
    r.y -= 50;
    if (r.grid) r.rule(r.y + 35);
}

void StockListPrint::putHeadings(const domain::lists::StockChoices& c) {
    const bool differences = c.list == 3;
    const bool counting = c.list == 2;
    const Bytes wsym = domain::settings::INVWSYM();
    // The heading offsets match those rowValues prints its values at, so each heading sits flush
    // right above its column.
    hooks.columnHeadings = [c, wsym, differences, counting](PageRun& r) {
        if (counting) {
            r.rightAt(1420, trim("Ek. netto  " + wsym));
            r.rightAt(1650, "Menge");
            r.rightAt(1830, "Lager Ort");
        } else if (differences) {
            if (c.lsoll) r.rightAt(1400, "Soll");
            r.rightAt(1550, "Ist");
            r.rightAt(1830, trim("Dif.netto  " + wsym));
        } else {
            Bytes price = "Ek.Preis";
            // A sales price takes precedence over lmek; the three prices are exclusive.
            if (c.lvk) price = "Vk.Preis netto";
            else if (c.lmek) price = Bytes(1, char(157)) + " Ek.";
            r.rightAt(1250, price);
            if (c.lsoll) r.rightAt(1400, "Soll");
            r.rightAt(1550, cp(u8"gezählt"));
            r.rightAt(1830, trim("Summe " + wsym));
        }
    };
    if (c.wgsp) {
        hooks.pageHeading = [this](PageRun& r) {
            const Bytes g = groupOf();
            // On a new page the record's group is begun first if it differs from the running one;
            // a blank group is headed "Diverse".
            if (!totals.inGroup(g)) totals.beginGroup(g);
            groupHeading(r, isEmptyText(g) ? Bytes("Diverse") : g);
        };
    }
}

// Before a row: the supplier list's supplier line and the sums of the supplier that ended, the
// group's sums and the next group's heading.
void StockListPrint::putBreaks(const domain::lists::StockChoices& c) {
    const bool bySupplier = c.list == 8;
    hooks.beforeRow = [this, c, bySupplier](PageRun& r) {
        if (bySupplier) {
            const Bytes l = supplierOf();
            // On a page's first row the supplier line is repeated; a blank supplier keeps the name
            // of the one before.
            if (r.rows == 0) {
                if (!isEmptyText(l)) supplier = l;
                r.space.setFont(r.boldFont);
                r.left(2, "Lieferant: " + supplier);
                r.y -= 50;
                if (r.grid) r.rule(r.y + 35);
            }
            // A supplier change first closes the ended supplier's sums and then heads the new one;
            // for records A, A, B the sums of A print just before the line "Lieferant: B".
            if (l != supplier) {
                supplierSums(r);
                r.space.setFont(r.boldFont);
                r.left(2, "Lieferant: " + l);
                r.y -= 50;
                if (r.grid) r.rule(r.y + 35);
                supplier = l;
            }
        }
        if (c.wgsp) {
            const Bytes g = groupOf();
            // A new group first gets the ended group's quantity and value without a label, then
            // its heading 20 units lower.
            if (!totals.inGroup(g)) {
                r.space.setFont(r.normalFont);
                r.rightAt(1550, str(totals.groupQuantity(), 12));
                r.rightAt(1830, str(totals.groupValue(), 12, 2));
                r.y -= 50;
                if (r.grid) r.rule(r.y + 35);
                headingDue = true;
                totals.beginGroup(g);
            }
            if (headingDue) {
                headingDue = false;
                r.y -= 20;
                groupHeading(r, g);
            }
        }
    };
}

void StockListPrint::putRows(const domain::lists::StockChoices& c) {
    const bool differences = c.list == 3;
    const bool counting = c.list == 2;
    hooks.addToSums = [this](PageRun&) { totals.add(sel_.row()); };
    hooks.rowValues = [this, c, differences, counting](PageRun& r) {
        // The plain list takes its target from sel_.target(), while the difference list uses the
        // row's own.
        const domain::lists::RowFigures row = sel_.row();
        const Decimal price = sel_.rowPrice();
        if (counting) {
            r.rightAt(1420, str(price, 12, 2));
            return;
        }
        if (differences) {
            if (c.lsoll) r.rightAt(1400, str(row.target, 9, 0));
            r.rightAt(1550, str(row.quantity, 9, 0));
            r.rightAt(1830, str(row.value, 12, 2));
            return;
        }
        r.rightAt(1250, str(price, 12, 2));
        if (c.wgsp) {
            r.space.setFont(r.smallFont);
            r.left(1280, trim(groupOf()));
            r.space.setFont(r.normalFont);
        }
        if (c.lsoll) r.rightAt(1400, str(sel_.target(), 9, 0));
        r.rightAt(1550, str(row.quantity, 9, 0));
        r.space.setFont(r.boldFont);
        // The value is set in bold as the last column of the row.
        r.rightAt(1830, str(row.value, 12, 2));
    };
}

void StockListPrint::groupSubtotal(PageRun& r) {
    // A group without sums prints nothing; otherwise its rule is drawn even without grid lines.
    if (!totals.groupHasSums()) return;
    r.space.setFont(r.normalFont);
    r.left(270, "Summen Warengruppe: " + totals.group());
    r.rightAt(1550, str(totals.groupQuantity(), 12));
    r.rightAt(1830, str(totals.groupValue(), 12, 2));
    r.y -= 50;
    r.rule(r.y + 35);
}

// The page's group subtotal, the counting sheet's inner grid, the running and the closing sums.
void StockListPrint::putSums(const domain::lists::StockChoices& c) {
    const bool bySupplier = c.list == 8;
    // Only lists with groups get a subtotal at the end of a page.
    if (c.wgsp) hooks.pageEndSubtotal = [this](PageRun& r) { groupSubtotal(r); };

    if (c.list == 2) {
        hooks.innerGrid = [](PageRun& r) {
            if (!r.grid) return;
            // Three column lines run from 100 above the page top down to 35 above the base line,
            // the same span as the frame.
            for (int dx : {260, 1440, 1680}) r.space.line({r.x + dx, r.top - 100}, {r.x + dx, r.y + 35});
        };
    }

    hooks.runningTotals = [this](PageRun& r) {
        r.rightAt(800, "Summen:");
        r.rightAt(1550, str(totals.quantity(), 9, 0));
        // The running value stands at 1850, 20 units further right than the grand total's value.
        r.rightAt(1850, str(totals.value(), 12, 2));
    };

    hooks.closingSubtotals = [this, c, bySupplier](PageRun& r) {
        // A page the last record ended has its group subtotal already.
        if (c.wgsp && !r.endedByLast()) groupSubtotal(r);
        if (bySupplier) supplierSums(r);
    };

    hooks.grandTotals = [this](PageRun& r) {
        r.rightAt(800, "Summen:");
        // A target total of zero is left blank.
        if (totals.target().sign() != 0) r.rightAt(1400, str(totals.target(), 9, 0));
        r.rightAt(1550, str(totals.quantity(), 9, 0));
        r.rightAt(1830, str(totals.value(), 12, 2));
    };
}

// The group sums double as the supplier's sums and are cleared afterwards, so the next supplier
// counts from zero.
void StockListPrint::supplierSums(PageRun& r) {
    r.space.setFont(r.boldFont);
    r.left(2, "Summen: " + supplier);
    r.rightAt(1550, str(totals.groupQuantity(), 12));
    r.rightAt(1830, str(totals.groupValue(), 12, 2));
    r.y -= 50;
    // With grid lines, two rules 25 apart close the block: from y 1000, y drops to 950 with a rule
    // at 985, then to 925 with a rule at 960.
    if (r.grid) {
        r.rule(r.y + 35);
        r.y -= 25;
        r.rule(r.y + 35);
    }
    totals.clearGroupSums();
}

}  // namespace korvan::lists
