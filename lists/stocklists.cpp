#include "lists/stocklists.h"


#include "domain/settings/settings.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/text.h"

namespace korvan::lists {

namespace {

// The record's text as stored (blank when the file lacks the field).
std::string_view rawOf(const db::Table& t, int field) { return field ? t.raw(field) : std::string_view(); }

}  // namespace

void showOrderBuild(const domain::lists::OrderBuild& build) {
    if (build.status.failure) raiseError(*build.status.failure);
}

StockListPrint::StockListPrint(db::Table& table, const domain::lists::StockChoices& choices, fs::path startFolder,
                               fs::path dataFolder)
    : sel_(table, choices), startFolder_(std::move(startFolder)), dataFolder_(std::move(dataFolder)) {
    const domain::lists::StockChoices& c = sel_.choices();
    const int list = c.list;
    const bool differences = list == 3;
    const bool counting = list == 2;
    const bool bySupplier = list == 8;
    const int fWgrupp = table.fieldPos("WGRUPP");
    const int fLiferant = table.fieldPos("LIFERANT");
    auto wgrupp = [&table, fWgrupp] { return Bytes(rawOf(table, fWgrupp)); };
    auto liferant = [&table, fLiferant] { return Bytes(rawOf(table, fLiferant)); };
    const Bytes wsym = domain::settings::INVWSYM();

    records = domain::lists::stocktakingRecords(domain::lists::listOrder(c), [this] { return sel_.taken(true); });
    records.first = [this, &table, c] {
        showOrderBuild(domain::lists::startStockList(table, c, startFolder_, dataFolder_));
    };

    hooks.title = domain::lists::listTitleText(c);
    hooks.fileName = domain::lists::listTitle(list);
    hooks.countingSheet = counting;
    hooks.location = c.lort;

    hooks.resetSums = [this](PageRun&) {
        totals.start();
        headingDue = false;
        supplier = "ohne Lieferant";
    };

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
            if (c.lvk) price = "Vk.Preis netto";
            else if (c.lmek) price = Bytes(1, char(157)) + " Ek.";
            r.rightAt(1250, price);
            if (c.lsoll) r.rightAt(1400, "Soll");
            r.rightAt(1550, cp(u8"gezählt"));
            r.rightAt(1830, trim("Summe " + wsym));
        }
    };

    auto groupHeading = [this](PageRun& r, const Bytes& name) {
        r.space.setFont(r.boldFont);
        r.left(270, "Warengruppe:  " + name);
        r.y -= 50;
        if (r.grid) r.rule(r.y + 35);
    };

    if (c.wgsp) {
        hooks.pageHeading = [this, wgrupp, groupHeading](PageRun& r) {
            const Bytes g = wgrupp();
            if (!totals.inGroup(g)) totals.beginGroup(g);
            groupHeading(r, isEmptyText(g) ? Bytes("Diverse") : g);
        };
    }

    hooks.beforeRow = [this, c, bySupplier, wgrupp, liferant, groupHeading](PageRun& r) {
        if (bySupplier) {
            const Bytes l = liferant();
            if (r.rows == 0) {
                if (!isEmptyText(l)) supplier = l;
                r.space.setFont(r.boldFont);
                r.left(2, "Lieferant: " + supplier);
                r.y -= 50;
                if (r.grid) r.rule(r.y + 35);
            }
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
            const Bytes g = wgrupp();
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

    hooks.addToSums = [this](PageRun&) { totals.add(sel_.row()); };

    hooks.rowValues = [this, c, differences, counting, wgrupp](PageRun& r) {
        const domain::lists::RowFigures row = sel_.row();
        const double price = sel_.rowPrice();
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
            r.left(1280, trim(wgrupp()));
            r.space.setFont(r.normalFont);
        }
        if (c.lsoll) r.rightAt(1400, str(sel_.target(), 9, 0));
        r.rightAt(1550, str(row.quantity, 9, 0));
        r.space.setFont(r.boldFont);
        r.rightAt(1830, str(row.value, 12, 2));
    };

    auto pageSubtotal = [this](PageRun& r) {
        if (!totals.groupHasSums()) return;
        r.space.setFont(r.normalFont);
        r.left(270, "Summen Warengruppe: " + totals.group());
        r.rightAt(1550, str(totals.groupQuantity(), 12));
        r.rightAt(1830, str(totals.groupValue(), 12, 2));
        r.y -= 50;
        r.rule(r.y + 35);
    };
    if (c.wgsp) hooks.pageEndSubtotal = pageSubtotal;

    if (counting) {
        hooks.innerGrid = [](PageRun& r) {
            if (!r.grid) return;
            for (int dx : {260, 1440, 1680}) r.space.line({r.x + dx, r.top - 100}, {r.x + dx, r.y + 35});
        };
    }

    hooks.runningTotals = [this](PageRun& r) {
        r.rightAt(800, "Summen:");
        r.rightAt(1550, str(totals.quantity(), 9, 0));
        r.rightAt(1850, str(totals.value(), 12, 2));
    };

    hooks.closingSubtotals = [this, c, bySupplier, pageSubtotal](PageRun& r) {
        // A page the last record ended has its group subtotal already.
        if (c.wgsp && !r.endedByLast()) pageSubtotal(r);
        if (bySupplier) supplierSums(r);
    };

    hooks.grandTotals = [this](PageRun& r) {
        r.rightAt(800, "Summen:");
        if (totals.target() != 0) r.rightAt(1400, str(totals.target(), 9, 0));
        r.rightAt(1550, str(totals.quantity(), 9, 0));
        r.rightAt(1830, str(totals.value(), 12, 2));
    };
}

void StockListPrint::supplierSums(PageRun& r) {
    r.space.setFont(r.boldFont);
    r.left(2, "Summen: " + supplier);
    r.rightAt(1550, str(totals.groupQuantity(), 12));
    r.rightAt(1830, str(totals.groupValue(), 12, 2));
    r.y -= 50;
    if (r.grid) {
        r.rule(r.y + 35);
        r.y -= 25;
        r.rule(r.y + 35);
    }
    totals.clearGroupSums();
}

}  // namespace korvan::lists
