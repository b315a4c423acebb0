/*
 * Provides the evaluation list's selection. It covers the evaluation names and the fossil title,
 * the stock and value figures of a record read exactly from its fields, and the record callbacks
 * the list printer walks. It also covers the dialog's count and the build of the grouped order
 * IVTEMP. The count sets order 1 itself. The record callbacks walk whatever order is current,
 * which buildGroupedOrder can make IVTEMP.
 */
#include "domain/evaluation/listselection.h"

#include "domain/evaluation/evaluation.h"
#include "domain/lists/stockselection.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stocksums.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/path.h"
#include "platform/core/temporaries.h"
#include "platform/core/text.h"
#include "platform/table/ntxorder.h"

namespace korvan::domain::evaluation {

namespace fs = std::filesystem;

namespace {

// Groups records by product group regardless of case, and by article number within each group.
constexpr const char* kGroupKey = "UPPER(iv->WGRUPP)+iv->artnum";

}  // namespace

const std::array<Bytes, 14>& aEvalNames() {
    static const std::array<Bytes, 14> names = {
        Bytes("Artikel ohne Bestand"),
        Bytes("Artikel ohne Zugang"),
        Bytes("Artikel ohne Abgang"),
        Bytes("Artikel negativbestand"),
        Bytes("Artikel ohne Ek. Preis"),
        Bytes("Artikel netto Rendite"),
        Bytes("Fossile Artikel"),
        Bytes("Abgangs-Vergleich"),
        cp(u8"Artikel gelöscht"),
        Bytes("Artikel online"),
        Bytes("Macro 1"),
        Bytes("Macro 2"),
        Bytes("Macro 3"),
        Bytes("Macro 4"),
    };
    return names;
}

// Evaluation 9 reads index 8; 0 and 15 give the empty text.
Bytes evalName(int n) { return n >= 1 && n <= 14 ? aEvalNames()[size_t(n - 1)] : Bytes(); }

Bytes evaluationLineName(int n) {
    // Evaluations 11 to 14 show the titles of user conditions 1 to 4.
    if (n >= 11 && n <= 14) return macroTitle(n - 10);
    return evalName(n);
}

Bytes fossilTitle(Date day) {
    const Bytes d = dtoc(day);  // dd.mm.yyyy
    // With dtoc in the layout dd.mm.yyyy, the last two characters give the year and characters 3
    // and 4 give the month, so the title reads "Nr. yy-mm".
    return evalName(7) + ":  " + "Nr. " + d.substr(d.size() - 2) + "-" + d.substr(3, 2) + "     ";
}

// Field positions are looked up once; the getters read the table's current record.
EvalRow::EvalRow(const db::Table& iv)
    : iv_(iv),
      fIvstk_(iv.fieldPos("IVSTK")),
      fIvkor_(iv.fieldPos("IVKOR")),
      fEkpr_(iv.fieldPos("EKPR")),
      fPreis_(iv.fieldPos("PREIS")),
      fWgrupp_(iv.fieldPos("WGRUPP")) {}

Decimal EvalRow::stock() const { return stocktake::exactField(iv_, fIvstk_) - stocktake::exactField(iv_, fIvkor_); }
Decimal EvalRow::purchasePrice() const { return stocktake::exactField(iv_, fEkpr_); }

// A purchase price of 2.00 with 5 counted and a correction of 1 gives quantity 4 and value 8.00.
lists::RowFigures EvalRow::figures() const {
    const Decimal s = stock();
    return {.quantity = s, .value = purchasePrice() * s};
}

// The callbacks keep a pointer to iv, so the table must outlive the records. restore and first
// make the stocktaking file current before moving, because the printer may have switched work
// areas between calls.
lists::Records evaluationRecords(db::Table& iv, bool lbest) {
    db::Table* t = &iv;
    const int fArtnum = iv.fieldPos("ARTNUM"), fArtbez = iv.fieldPos("ARTBEZ");
    lists::Records records;
    records.position = [t] { return t->recNo(); };
    records.restore = [t](uint32_t rec) {
        stocktake::makeStocktakingCurrent();
        t->goTo(rec);
    };
    records.first = [t] {
        stocktake::makeStocktakingCurrent();
        t->goTop();
    };
    records.eof = [t] { return t->eof(); };
    records.next = [t] { t->skip(1); };
    // The EvalRow is held inside the callback and reads whatever record is current when accept
    // runs.
    records.accept = [row = EvalRow(iv), lbest] { return !lbest || stocktake::hasStock(row.stock()); };
    records.artnum = [t, fArtnum] { return Bytes(t->raw(fArtnum)); };
    records.artbez = [t, fArtbez] { return Bytes(t->raw(fArtbez)); };
    return records;
}

ListCount countList(db::Table& iv, bool lbest, const std::function<void(double)>& visit,
                    const std::function<void(uint32_t)>& taken) {
    ListCount r;
    const EvalRow row(iv);
    double running = 0;
    // Leaves the table in order 1, at its end, after the count.
    iv.setOrder(1);
    for (iv.goTop(); !iv.eof(); iv.skip(1)) {
        if (visit) visit(running);
        running += 1;
        const lists::RowFigures f = row.figures();
        if (lbest && !stocktake::hasStock(f.quantity)) continue;
        r.value += f.value;
        ++r.records;
        if (taken) taken(r.records);
    }
    return r;
}

lists::OrderBuild buildGroupedOrder(db::Table& iv, const fs::path& dataFolder,
                                    const std::function<void(uint32_t)>& progress) {
    // Before a rebuild, the eight orders are attached again, or rebuilt if attaching fails. A
    // failed rebuild returns its status with no orders attached.
    if (iv.orderNumber("IVTEMP") > 0) {
        // The attached order holds the file: the eight orders alone again, the filter stays.
        iv.clearOrders();
        if (!stocktake::attachStocktakingOrders(iv, dataFolder))
            if (Status rebuilt = stocktake::rebuildStocktakingOrders(iv, dataFolder); !rebuilt)
                return {.status = std::move(rebuilt)};
    }
    // Built beside the old file under a temporary name of ours (temporaries.h) and renamed over it,
    // so that IVTEMP.NTX is always a whole file and a build cut off before its rename leaves
    // nothing the next start does not clear.
    const fs::path target = hostPath((dataFolder / "IVTEMP.NTX").u8string());
    const fs::path building = temporaryBeside(target, TemporaryKind::Named);
    db::NtxProgress step;
    // Passes on only the record number of each step.
    if (progress) step = [&progress](size_t, uint32_t recno, uint32_t) { progress(recno); };
    db::OrderPtr order = db::NtxOrder::create(iv, {building, kGroupKey}, step);
    // An empty outcome means not built; the table reports its own error.
    if (!order) return {};
    return lists::attachReplacing(iv, std::move(order), building, target);
}

lists::OrderBuild buildGroupedOrder(const std::function<void(uint32_t)>& progress) {
    // An empty outcome when the file is not open; otherwise the data folder comes from INVPFAD
    // without surrounding blanks.
    db::Table* iv = stocktake::makeStocktakingCurrent();
    if (!iv) return {};
    return buildGroupedOrder(*iv, stocktake::dataFolder(trim(settings::INVPFAD())), progress);
}

}  // namespace korvan::domain::evaluation
