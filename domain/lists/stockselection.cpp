/*
 * Selects and prices the records of the stock lists, and prepares the stocktaking file for them.
 * Selection reads the current record through field positions looked up once. Its taken applies the
 * list's tests in a fixed order, and row turns a taken record into the RowFigures a list adds up.
 * startStockList sets the list's order and, for list 8, builds the supplier order; a later copy
 * rebuilds it under a temporary name and renames it over the attached file. restoreStocktakingFile
 * undoes this when the dialog closes: the data folder's orders come back, followed by the supplier
 * filter of the settings.
 */
#include "domain/lists/stockselection.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "domain/settings/settings.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stocksums.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/temporaries.h"
#include "platform/core/text.h"
#include "platform/table/ntxorder.h"

namespace korvan::domain::lists {

namespace {

constexpr const char8_t* kTitles[8] = {u8"Bestands Liste",       u8"Zähler Liste",        u8"Differenzen Liste",
                                       u8"Artikel ohne Bestand", u8"Liste Neuanlage",     u8"Liste gelöschte Artikel",
                                       u8"Liste Rücklieferung",  u8"Liste nach Lieferant"};

// Reads a logical field from its stored text: only a first character of T, t, Y or y is true, so
// an empty or blank view counts as false.
bool logicalField(std::string_view raw) {
    return !raw.empty() && (raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
}

int pos(db::Table& t, std::string_view name) { return t.fieldPos(name); }

// The record's text as stored (blank when the file lacks the field).
std::string_view rawOf(const db::Table& t, int field) { return field ? t.raw(field) : std::string_view(); }
// A position of 0 stands for a field the file lacks and reads as 0, like the blank text of rawOf.
double numOf(const db::Table& t, int field) { return field ? t.num(field) : 0.0; }
Decimal exactOf(const db::Table& t, int field) { return stocktake::exactField(t, field); }

// 100 + rate: the divisor of a net price.
Decimal grossFactor(double rate) { return Decimal::whole(100) + Decimal::ofDouble(rate, Decimal::kMaxFieldDecimals); }

// The eight orders of the data folder attached again. The files are held exclusively, so the list
// is closed first; files that cannot be used then are built anew, so that the table never goes on
// with orders that its writes do not keep up to date.
Status reattachOrders(db::Table& table, const fs::path& dataFolder) {
    table.clearOrders();
    // Rebuilding is tried only when the existing order files cannot be attached.
    if (stocktake::attachStocktakingOrders(table, dataFolder)) return Status::okay();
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

// Only list 1 starts without the articles that lack stock, and only the differences list (3)
// starts with the target column.
StockChoices StockChoices::forList(int list) {
    StockChoices c;
    c.list = list;
    c.lobest = list != 1;
    c.lsoll = list == 3;
    return c;
}

// The tolerance is 1e-12 of the largest magnitude, at least 1. For example, 99.99999999999999
// against 100 differs by about 1.4e-14, which is within 1e-10, so it reaches; 99.995 differs by
// 0.005 and does not.
bool reaches(double value, double limit) {
    const double scale = std::max({1.0, std::fabs(value), std::fabs(limit)});
    return value >= limit || std::fabs(value - limit) <= 1e-12 * scale;
}

// The limit becomes a Decimal at the most field decimals and is compared exactly, with no
// tolerance.
bool reaches(const Decimal& value, double limit) {
    return value >= Decimal::ofDouble(limit, Decimal::kMaxFieldDecimals);
}

Selection::Selection(db::Table& table, const StockChoices& choices)
    : Selection(table, choices, settings::INVSTS1(), settings::INVSTS2()) {}

// The field positions are looked up once here, and every later read uses them; the entries are
// trimmed so that the prefix tests compare the trimmed text.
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

Decimal Selection::stock() const { return exactOf(table_, fIvstk_) - exactOf(table_, fIvkor_); }
Decimal Selection::target() const { return exactOf(table_, fZuga_) - exactOf(table_, fAbga_); }

Decimal Selection::purchaseBasis() const {
    if (choices_.lmek) {
        const Decimal mean = exactOf(table_, fMidlek_);
        if (mean.sign() != 0) return mean;
    }
    return exactOf(table_, fEkpr_);
}

double Selection::vatRate() const {
    const double cls = numOf(table_, fStsatz_);
    if (cls == 0) return 0;
    if (cls == 1) return rate1_;
    return rate2_;
}

// Example: preis 119.00 with stink true and rate 19 gives 11900 / 119 = 100 at 12 decimals; with
// stink false, preis is returned unchanged.
Decimal Selection::netPrice() const {
    const Decimal price = exactOf(table_, fPreis_);
    if (!logicalField(rawOf(table_, fStink_))) return price;
    return (price * Decimal::whole(100)).dividedBy(grossFactor(vatRate()), kNetDecimals);
}

// The quantity is the stock even on list 3, while the value there uses stock minus target. With
// lvk and stink, the multiplication comes before a single division: counted 3, preis 10 and rate
// 19 give 3000 / 119 once, rather than 3 times a net price already cut at 12 decimals. With lvk
// but no stink, rowPrice gives netPrice, which is preis.
RowFigures Selection::row() const {
    const Decimal s = stock();
    const Decimal t = choices_.list == 3 ? target() : Decimal();
    const Decimal counted = choices_.list == 3 ? s - t : s;
    Decimal value;
    if (choices_.lvk && logicalField(rawOf(table_, fStink_)))
        value =
            (counted * exactOf(table_, fPreis_) * Decimal::whole(100)).dividedBy(grossFactor(vatRate()), kNetDecimals);
    else value = counted * rowPrice();
    return {.quantity = s, .value = value, .target = t};
}

// The common tests run first in their numbered order, then the list's own; other lists, 2 and 8
// among them, add none. Because reaches compares with maxwert even at 0, a negative purchase value
// fails step 2, for example stock -2 at ekpr 5.
bool Selection::taken(bool printing) const {
    const StockChoices& c = choices_;
    if (printing && !c.lnolief && isEmptyText(rawOf(table_, fLiferant_))) return false;  // 1
    if (!reaches(purchaseValue(), c.maxwert)) return false;                              // 2
    if (c.lort != 0 && double(c.lort) != numOf(table_, fLaort_)) return false;           // 3
    if (!prefixEquals(rawOf(table_, fArtnum_), artnr_)) return false;                    // 4
    if (!prefixEquals(rawOf(table_, fWgrupp_), artgr_)) return false;                    // 5
    switch (c.list) {
    case 1:
        if (!c.lobest && !stocktake::hasStock(stock())) return false;  // 6
        break;
    case 3:
        // Stock and target compared exactly at the decimals of their fields: 10.30 - 0.10 against
        // 10.20 is no difference.
        if (stock() == target()) return false;  // 7
        break;
    case 4:
        if (stocktake::hasStock(stock())) return false;  // 8
        break;
    case 5:
        if (isEmptyText(rawOf(table_, fIvneu_))) return false;  // 9
        break;
    case 6:
        if (!table_.deleted()) return false;  // 10
        break;
    default: break;
    }
    return true;
}

// wgsp is checked last, so with both flags set order 4 is chosen.
int listOrder(const StockChoices& choices) {
    int order = 1;
    if (choices.artsort) order = 2;
    if (choices.wgsp) order = 4;
    return order;
}

// Only the supplier list drops the filter; the other lists walk under it.
db::Table* openStockList(int list) {
    db::Table* t = stocktake::makeStocktakingCurrent();
    if (t && list == 8) t->clearFilter();
    return t;
}

// The orders are set in the same sequence as listOrder, so the last one wins. goTop comes after
// the supplier build, so the list starts at the first record of the order finally in control.
OrderBuild startStockList(db::Table& table, const StockChoices& c, const fs::path& startFolder,
                          const fs::path& dataFolder) {
    stocktake::makeStocktakingCurrent();
    table.setOrder(1);
    if (c.artsort) table.setOrder(2);
    if (c.wgsp) table.setOrder(4);
    OrderBuild built;
    if (c.list == 8) built = buildSupplierOrder(table, startFolder, dataFolder);
    table.goTop();
    return built;
}

OrderBuild buildSupplierOrder(db::Table& table, const fs::path& startFolder, const fs::path& dataFolder) {
    const fs::path target = startFolder / "liefer.ntx";
    // The temporary name and the rename are used only when LIEFER is attached already; a first
    // build writes the target name directly.
    const bool attached = table.orderNumber("LIEFER") > 0;
    if (attached) {
        // The attached order holds the old file: drop it before the new one takes its name.
        if (Status reattached = reattachOrders(table, dataFolder); !reattached)
            return {.status = std::move(reattached)};
    }
    // Built under a temporary name of ours (temporaries.h), so that a build cut off before its
    // rename leaves nothing the next start does not clear.
    const fs::path building = attached ? temporaryBeside(target, TemporaryKind::Named) : target;
    db::OrderPtr order = db::NtxOrder::create(table, {building, "iv->liferant"});
    // A failed create answers built false with a default status; the error itself goes to the
    // table's handler.
    if (!order) return {};
    if (attached) return attachReplacing(table, std::move(order), building, target);
    table.setOrder(table.addOrder(std::move(order)));
    return {.built = true};
}

OrderBuild attachReplacing(db::Table& table, db::OrderPtr built, const fs::path& building, const fs::path& target) {
    built.reset();  // closes the new file before it is renamed
    // The order file's data is on the disk already (the build flushes it).
    if (const Status placed = replaceFile(building, target, {.flush = ReplaceRules::Flush::None, .keepMode = false});
        !placed) {
        // Without a failure record, the error number is EIO.
        const OrderBuild failed{
            .status = Status::of(notReplacedError(target, placed.failure ? placed.failure->osCode : EIO))};
        // The removal reports through ec and its failure is ignored, so the rename's error is what
        // is returned.
        std::error_code ec;
        fs::remove(building, ec);
        return failed;
    }
    // It is opened again under the target name, so the attached order reads the renamed file.
    db::OrderPtr order = db::NtxOrder::open(table, target);
    if (!order) return {};
    table.setOrder(table.addOrder(std::move(order)));
    return {.built = true};
}

ErrorRecord notReplacedError(const fs::path& file, int osCode) {
    ErrorRecord rec;
    rec.genCode = gen::Create;
    rec.subSystem = "DBFNTX";
    rec.operation = "RENAME";
    rec.description = "Die Indexdatei kann nicht ersetzt werden";
    rec.fileName = file.string();  // a host path (UTF-8)
    rec.osCode = osCode;
    rec.canDefault = true;
    return rec;
}

// Walks order 1 whatever the choices. visit gets the count of records before the current one (0
// for the first), and taken gets the new total; either hook may be empty.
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

// With no LIFERANT field, noSupplier stays 0. The walk moves the pointer, so the record number is
// taken first and gone back to afterwards.
VisibleRecords visibleRecords(db::Table& t) {
    VisibleRecords v;
    const int field = t.fieldPos("LIFERANT");
    const uint32_t recno = t.recNo();
    for (t.goTop(); !t.eof(); t.skip(1)) {
        ++v.all;
        if (field && isEmptyText(t.raw(field))) ++v.noSupplier;
    }
    t.goTo(recno);
    return v;
}

// The spacers are added even for blank entries. For example, list 3 with group AB and no article
// number gives the title, three blanks, Warengruppe AB, six blanks, then Lieferant: and the
// trimmed filter setting.
Bytes listTitleText(const StockChoices& c) {
    Bytes t = listTitle(c.list) + "   ";
    if (!isEmptyText(c.artgr)) t += "Warengruppe " + trim(c.artgr);
    t += "      ";
    if (!isEmptyText(c.artnr)) t += "Artikelnummern " + trim(c.artnr);
    t += " Lieferant: " + trim(settings::INVCFILTER());
    return t;
}

// Order 1 is asked for only when the orders are back. The filter and goTop follow either way, and
// the reattach status is what is returned.
Status restoreStocktakingFile(db::Table& table, const fs::path& dataFolder) {
    Status reattached = reattachOrders(table, dataFolder);
    if (reattached) table.setOrder(1);  // without orders there is no order 1 to ask for
    const Bytes filter = settings::INVCFILTER();
    stocktake::applySupplierFilter(table, stocktake::supplierFilterNumber(settings::INVAFILTER(), filter));
    table.goTop();
    return reattached;
}

Status restoreStocktakingFile() {
    db::Table* t = stocktake::makeStocktakingCurrent();
    if (!t) return Status::okay();
    return restoreStocktakingFile(*t, stocktake::dataFolder(trim(settings::INVPFAD())));
}

}  // namespace korvan::domain::lists
