#include "lists/stocklists.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "lists/printerchoice.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/table/ntxorder.h"
#include "platform/table/workarea.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stocksums.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"

namespace korvan::lists {

namespace {

constexpr const char8_t* kTitles[8] = {u8"Bestands Liste",      u8"Zähler Liste",           u8"Differenzen Liste",
                                    u8"Artikel ohne Bestand", u8"Liste Neuanlage",       u8"Liste gelöschte Artikel",
                                    u8"Liste Rücklieferung",  u8"Liste nach Lieferant"};

bool logicalField(std::string_view raw) {
    return !raw.empty() && (raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
}

int pos(db::Table& t, std::string_view name) { return t.fieldPos(name); }

// The record's text as stored (blank when the file lacks the field).
std::string_view rawOf(const db::Table& t, int field) { return field ? t.raw(field) : std::string_view(); }
double numOf(const db::Table& t, int field) { return field ? t.num(field) : 0.0; }

// The eight orders of the data folder attached again. The files are held exclusively, so the list
// is closed first; files that cannot be used then are built anew, so that the table never goes on
// with orders that its writes do not keep up to date.
bool reattachOrders(db::Table& table, const fs::path& dataFolder) {
    table.clearOrders();
    if (stocktake::attachStocktakingOrders(table, dataFolder)) return true;
    return stocktake::rebuildStocktakingOrders(table, dataFolder);
}

}  // namespace

const std::array<Bytes, 8>& aListTitles() {
    static const std::array<Bytes, 8> titles = [] {
        std::array<Bytes, 8> out;
        for (int i = 0; i < 8; ++i) out[size_t(i)] = cp(kTitles[i]);
        return out;
    }();
    return titles;
}

Bytes listTitle(int list) { return list >= 1 && list <= 8 ? aListTitles()[size_t(list - 1)] : Bytes(); }

StockChoices StockChoices::forList(int list) {
    StockChoices c;
    c.list = list;
    c.lobest = list != 1;
    c.lsoll = list == 3;
    return c;
}

bool reaches(double value, double limit) {
    const double scale = std::max({1.0, std::fabs(value), std::fabs(limit)});
    return value >= limit || std::fabs(value - limit) <= 1e-12 * scale;
}

Selection::Selection(db::Table& table, const StockChoices& choices)
    : Selection(table, choices, settings::INVSTS1(), settings::INVSTS2()) {}

Selection::Selection(db::Table& table, const StockChoices& choices, double rate1, double rate2)
    : table_(table),
      choices_(choices),
      artnr_(trim(choices.artnr)),
      artgr_(trim(choices.artgr)),
      rate1_(rate1),
      rate2_(rate2),
      fArtnum_(pos(table, "ARTNUM")),
      fWgrupp_(pos(table, "WGRUPP")),
      fLiferant_(pos(table, "LIFERANT")),
      fLaort_(pos(table, "LAORT")),
      fIvstk_(pos(table, "IVSTK")),
      fIvkor_(pos(table, "IVKOR")),
      fZuga_(pos(table, "ZUGA")),
      fAbga_(pos(table, "ABGA")),
      fMidlek_(pos(table, "MIDLEK")),
      fEkpr_(pos(table, "EKPR")),
      fPreis_(pos(table, "PREIS")),
      fStink_(pos(table, "STINK")),
      fStsatz_(pos(table, "STSATZ")),
      fIvneu_(pos(table, "IVNEU")) {}

double Selection::stock() const { return numOf(table_, fIvstk_) - numOf(table_, fIvkor_); }
double Selection::target() const { return numOf(table_, fZuga_) - numOf(table_, fAbga_); }

double Selection::purchaseBasis() const {
    if (choices_.lmek) {
        const double mean = numOf(table_, fMidlek_);
        if (mean != 0) return mean;
    }
    return numOf(table_, fEkpr_);
}

double Selection::vatRate() const {
    const double cls = numOf(table_, fStsatz_);
    if (cls == 0) return 0;
    if (cls == 1) return rate1_;
    return rate2_;
}

double Selection::netPrice() const {
    const double price = numOf(table_, fPreis_);
    if (!logicalField(rawOf(table_, fStink_))) return price;
    return price / (100 + vatRate()) * 100;
}

bool Selection::taken(bool printing) const {
    const StockChoices& c = choices_;
    if (printing && !c.lnolief && isEmptyText(rawOf(table_, fLiferant_))) return false;          // 1
    if (!reaches(purchaseValue(), c.maxwert)) return false;                                       // 2
    if (c.lort != 0 && double(c.lort) != numOf(table_, fLaort_)) return false;                    // 3
    if (!prefixEquals(rawOf(table_, fArtnum_), artnr_)) return false;                             // 4
    if (!prefixEquals(rawOf(table_, fWgrupp_), artgr_)) return false;                             // 5
    switch (c.list) {
    case 1:
        if (!c.lobest && stock() <= 0) return false;                                              // 6
        break;
    case 3:
        // Stock and target are differences of two-decimal fields: compared at those decimals, so
        // that 10.30 - 0.10 against 10.20 is no difference.
        if (roundHalfAway(stock(), 2) == roundHalfAway(target(), 2)) return false;                // 7
        break;
    case 4:
        if (stock() > 0) return false;                                                            // 8
        break;
    case 5:
        if (isEmptyText(rawOf(table_, fIvneu_))) return false;                                    // 9
        break;
    case 6:
        if (!table_.deleted()) return false;                                                      // 10
        break;
    default: break;
    }
    return true;
}

int listOrder(const StockChoices& choices) {
    int order = 1;
    if (choices.artsort) order = 2;
    if (choices.wgsp) order = 4;
    return order;
}

bool buildSupplierOrder(db::Table& table, const fs::path& startFolder, const fs::path& dataFolder) {
    const fs::path target = startFolder / "liefer.ntx";
    const bool attached = table.orderNumber("LIEFER") > 0;
    if (attached) {
        // The attached order holds the old file: drop it before the new one takes its name.
        if (!reattachOrders(table, dataFolder)) return false;
    }
    const fs::path building = attached ? startFolder / "liefer$.ntx" : target;
    db::OrderPtr order = db::NtxOrder::create(table, {building, "iv->liferant"});
    if (!order) return false;
    if (attached) return attachReplacing(table, std::move(order), building, target);
    table.setOrder(table.addOrder(std::move(order)));
    return true;
}

bool attachReplacing(db::Table& table, db::OrderPtr built, const fs::path& building, const fs::path& target) {
    built.reset();  // closes the new file before it is renamed
    std::error_code ec;
    fs::rename(building, target, ec);
    if (ec) {
        ErrorRecord rec;
        rec.genCode = gen::Create;
        rec.subSystem = "DBFNTX";
        rec.operation = "RENAME";
        rec.description = "Die Indexdatei kann nicht ersetzt werden";
        rec.fileName = target.string();  // a host path (UTF-8)
        rec.osCode = ec.value();
        rec.canDefault = true;
        raiseError(rec);
        fs::remove(building, ec);
        return false;
    }
    db::OrderPtr order = db::NtxOrder::open(table, target);
    if (!order) return false;
    table.setOrder(table.addOrder(std::move(order)));
    return true;
}

CountOutcome countSelection(db::Table& table, const StockChoices& choices, const CountHooks& hooks) {
    CountOutcome out;
    double running = 0;
    Selection sel(table, choices);
    table.setOrder(1);
    table.goTop();
    while (!table.eof()) {
        if (hooks.visit) hooks.visit(running);
        running += 1;
        if (sel.taken(false)) {
            out.value += sel.purchaseValue();
            ++out.records;
            if (hooks.taken) hooks.taken(out.records);
        }
        table.skip(1);
    }
    return out;
}

Bytes listTitleText(const StockChoices& c) {
    Bytes t = listTitle(c.list) + "   ";
    if (!isEmptyText(c.artgr)) t += "Warengruppe " + trim(c.artgr);
    t += "      ";
    if (!isEmptyText(c.artnr)) t += "Artikelnummern " + trim(c.artnr);
    t += " Lieferant: " + trim(settings::INVCFILTER());
    return t;
}

StockListPrint::StockListPrint(db::Table& table, const StockChoices& choices, fs::path startFolder,
                               fs::path dataFolder)
    : sel_(table, choices), startFolder_(std::move(startFolder)), dataFolder_(std::move(dataFolder)) {
    const StockChoices& c = sel_.choices();
    const int list = c.list;
    const bool differences = list == 3;
    const bool counting = list == 2;
    const bool bySupplier = list == 8;
    const int fWgrupp = table.fieldPos("WGRUPP");
    const int fLiferant = table.fieldPos("LIFERANT");
    auto wgrupp = [&table, fWgrupp] { return Bytes(rawOf(table, fWgrupp)); };
    auto liferant = [&table, fLiferant] { return Bytes(rawOf(table, fLiferant)); };
    const Bytes wsym = settings::INVWSYM();

    records = stocktakingRecords(listOrder(c), [this] { return sel_.taken(true); });
    records.first = [this, &table, bySupplier, c] {
        db::select(stocktake::kStocktakingArea);
        table.setOrder(1);
        if (c.artsort) table.setOrder(2);
        if (c.wgsp) table.setOrder(4);
        if (bySupplier) buildSupplierOrder(table, startFolder_, dataFolder_);
        table.goTop();
    };

    hooks.title = listTitleText(c);
    hooks.fileName = listTitle(list);
    hooks.countingSheet = counting;
    hooks.location = c.lort;

    hooks.resetSums = [this](PageRun&) {
        quantity = value = targetTotal = groupQuantity = groupValue = 0;
        group.clear();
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
            if (g != group) groupQuantity = groupValue = 0;
            group = g;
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
            if (g != group) {
                r.space.setFont(r.normalFont);
                r.rightAt(1550, str(groupQuantity, 12));
                r.rightAt(1830, str(groupValue, 12, 2));
                r.y -= 50;
                if (r.grid) r.rule(r.y + 35);
                headingDue = true;
                group = g;
                groupQuantity = groupValue = 0;
            }
            if (headingDue) {
                headingDue = false;
                r.y -= 20;
                groupHeading(r, g);
            }
        }
    };

    hooks.addToSums = [this, differences](PageRun&) {
        const double stock = sel_.stock();
        const double price = sel_.rowPrice();
        const double v = differences ? (stock - sel_.target()) * price : price * stock;
        quantity += stock;
        value += v;
        groupQuantity += stock;
        groupValue += v;
        if (differences) targetTotal += sel_.target();
    };

    hooks.rowValues = [this, c, differences, counting, wgrupp](PageRun& r) {
        const double stock = sel_.stock();
        const double price = sel_.rowPrice();
        if (counting) {
            r.rightAt(1420, str(price, 12, 2));
            return;
        }
        if (differences) {
            if (c.lsoll) r.rightAt(1400, str(sel_.target(), 9, 0));
            r.rightAt(1550, str(stock, 9, 0));
            r.rightAt(1830, str((stock - sel_.target()) * price, 12, 2));
            return;
        }
        r.rightAt(1250, str(price, 12, 2));
        if (c.wgsp) {
            r.space.setFont(r.smallFont);
            r.left(1280, trim(wgrupp()));
            r.space.setFont(r.normalFont);
        }
        if (c.lsoll) r.rightAt(1400, str(sel_.target(), 9, 0));
        r.rightAt(1550, str(stock, 9, 0));
        r.space.setFont(r.boldFont);
        r.rightAt(1830, str(price * stock, 12, 2));
    };

    auto pageSubtotal = [this](PageRun& r) {
        if (groupQuantity + groupValue <= 0) return;
        r.space.setFont(r.normalFont);
        r.left(270, "Summen Warengruppe: " + group);
        r.rightAt(1550, str(groupQuantity, 12));
        r.rightAt(1830, str(groupValue, 12, 2));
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
        r.rightAt(1550, str(quantity, 9, 0));
        r.rightAt(1850, str(value, 12, 2));
    };

    hooks.closingSubtotals = [this, c, bySupplier, pageSubtotal](PageRun& r) {
        // A page the last record ended has its group subtotal already.
        if (c.wgsp && !r.endedByLast()) pageSubtotal(r);
        if (bySupplier) supplierSums(r);
    };

    hooks.grandTotals = [this](PageRun& r) {
        r.rightAt(800, "Summen:");
        if (targetTotal != 0) r.rightAt(1400, str(targetTotal, 9, 0));
        r.rightAt(1550, str(quantity, 9, 0));
        r.rightAt(1830, str(value, 12, 2));
    };
}

void StockListPrint::supplierSums(PageRun& r) {
    r.space.setFont(r.boldFont);
    r.left(2, "Summen: " + supplier);
    r.rightAt(1550, str(groupQuantity, 12));
    r.rightAt(1830, str(groupValue, 12, 2));
    r.y -= 50;
    if (r.grid) {
        r.rule(r.y + 35);
        r.y -= 25;
        r.rule(r.y + 35);
    }
    groupQuantity = groupValue = 0;
}

void printStockList(ui::Window* owner, db::Table& table, const StockChoices& choices, int copies,
                    const std::function<void(int)>& copiesField) {
    std::error_code ec;
    StockListPrint print(table, choices, fs::current_path(ec),
                         stocktake::dataFolder(trim(settings::INVPFAD())));
    printList(owner, stockListModule(), print.hooks, print.records, copies, copiesField);
}

void restoreStocktakingFile(db::Table& table, const fs::path& dataFolder) {
    reattachOrders(table, dataFolder);
    table.setOrder(1);
    const Bytes filter = settings::INVCFILTER();
    stocktake::applySupplierFilter(table, stocktake::supplierFilterNumber(settings::INVAFILTER(), filter));
    table.goTop();
}

}  // namespace korvan::lists
