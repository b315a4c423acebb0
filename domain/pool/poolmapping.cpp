#include "domain/pool/poolmapping.h"

#include <algorithm>

#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/table/order.h"
#include "platform/table/workarea.h"

namespace korvan::domain::pool {

namespace {

// A field's text whatever its type (a memo field reads its memo).
Bytes fieldText(db::Table& t, int pos) {
    if (pos <= 0) return {};
    if (t.field(pos).type == 'C') return Bytes(t.raw(pos));
    return t.get(pos).text();
}

double number(std::string_view text) {
    const Value v = val(text);
    return v.isNumber() ? v.num() : 0;
}

// The pool's field positions for one layout, looked up once per table.
struct PoolFields {
    int artnum, group, name, text, ekpr, vat, preis, basis, search, orderNo;
    PoolFields(const db::Table& p, bool distributor) {
        auto f = [&](const char* name) { return p.fieldPos(name); };
        artnum = f("FELD1");
        if (distributor) {
            group = f("FELD9"), name = f("FELD2"), text = f("FELD7"), ekpr = f("FELD4"), vat = f("FELD12");
            preis = f("FELD3"), basis = 0, search = f("FELD8"), orderNo = f("FELD13");
        } else {
            group = f("FELD3"), name = f("FELD8"), text = f("FELD17"), ekpr = f("FELD12"), vat = f("FELD10");
            preis = f("FELD13"), basis = f("FELD11"), search = f("FELD2"), orderNo = f("FELD7");
        }
    }
};

// The mapped values of the current pool record.
struct Mapped {
    Bytes artnum, group, name, text;
    double ekpr = 0, vat = 1, preis = 0;
    bool stink = true;
};

Mapped mapRecord(db::Table& p, const PoolFields& f, bool distributor) {
    Mapped m;
    m.artnum = left(fieldText(p, f.artnum), 20);
    m.group = left(fieldText(p, f.group), 13);
    m.name = left(fieldText(p, f.name), 50);
    m.text = left(fieldText(p, f.text), 50);
    const double scale = distributor ? 1 : 100;
    m.ekpr = number(fieldText(p, f.ekpr)) / scale;
    const Bytes vat = fieldText(p, f.vat);
    m.vat = alltrim(vat).empty() ? 1 : number(vat);
    m.preis = number(fieldText(p, f.preis)) / scale;
    m.stink = distributor ? true : !fieldText(p, f.basis).starts_with('N');
    return m;
}

struct IvFields {
    int ivneu, artnum, wgrupp, artbez, tex1, ekpr, stsatz, preis, stink, laort;
    explicit IvFields(const db::Table& t) {
        auto f = [&](const char* name) { return t.fieldPos(name); };
        ivneu = f("ivneu"), artnum = f("ARTNUM"), wgrupp = f("WGRUPP"), artbez = f("ARTBEZ"), tex1 = f("TEX1");
        ekpr = f("EKPR"), stsatz = f("Stsatz"), preis = f("PREIS"), stink = f("Stink"), laort = f("LAORT");
    }
};

void writeMapped(db::Table& iv, const IvFields& f, const Mapped& m, double laort) {
    iv.putText(f.ivneu, "J");
    iv.putText(f.artnum, m.artnum);
    iv.putText(f.wgrupp, m.group);
    iv.putText(f.artbez, m.name);
    iv.putText(f.tex1, m.text);
    iv.putNum(f.ekpr, m.ekpr);
    iv.putNum(f.stsatz, m.vat);
    iv.putNum(f.preis, m.preis);
    iv.put(f.stink, Value(m.stink));
    iv.putNum(f.laort, laort);
}

// Whether the stocktaking file holds the article number at any storage location, whatever its
// filter lets through: the seek goes to order 1 itself, which knows no filter. The table stays on
// its record.
bool holdsArticle(db::Table& iv, const Bytes& artnum) {
    iv.goTo(iv.recNo());  // a record just written reaches the orders first
    db::Order* o = iv.order(1);
    return o && o->seek(padr(trim(artnum), 20)) != 0;
}

}  // namespace

// ---- Mapping

void fillFromPool(db::Table& stocktaking, db::Table& pool, bool distributor, double laort) {
    writeMapped(stocktaking, IvFields(stocktaking), mapRecord(pool, PoolFields(pool, distributor), distributor), laort);
}

Value pickResult(db::Table& pool, bool distributor) {
    const PoolFields f(pool, distributor);
    const Mapped m = mapRecord(pool, f, distributor);
    Array a;
    a.reserve(11);
    a.emplace_back(m.artnum);
    a.emplace_back(m.group);
    a.emplace_back(m.name);
    a.emplace_back(m.text);
    a.emplace_back(m.ekpr, 2);
    a.emplace_back(m.vat, 0);
    a.emplace_back(m.preis, 2);
    a.emplace_back(m.stink);
    if (!distributor) {
        a.emplace_back(fieldText(pool, f.search));
        a.emplace_back(fieldText(pool, f.orderNo));
        a.resize(11);  // the empty last value
    }
    return Value::array(std::move(a));
}

// ---- Automatic creation

PoolCreation createFromPool(db::Table& p, db::Table& iv, int stocktakingArea, const Bytes& code, bool distributor,
                            double laort) {
    PoolCreation r;
    p.setOrder(1);
    const Bytes wanted = trim(code);
    // Only a code of at most 13 characters can be a pool article number; the seek key is the code
    // padded or cut to 13 (shorter when the order's keys are shorter).
    if (wanted.size() > 13 || wanted.empty()) return r;
    db::Order* o = p.order(1);
    const int keyLength = o ? o->keyLength() : 13;
    const Bytes key = trim(left(padr(wanted, 13), std::min(13, keyLength)));
    if (!p.seek(padr(key, std::min(13, keyLength))) || trim(fieldText(p, p.fieldPos("FELD1"))) != wanted) return r;
    p.goTo(p.recNo());
    const Bytes artnum = left(fieldText(p, p.fieldPos("FELD1")), 20);
    // An article the stocktaking file holds, also one its filter hides, is never appended a second
    // time.
    if (holdsArticle(iv, artnum)) return r;
    db::select(stocktakingArea);
    r.status = quietly([&] {
        iv.appendBlank();
        fillFromPool(iv, p, distributor, laort);
    });
    r.created = r.status.ok();
    return r;
}

// ---- Import

PoolImport importPool(db::Table& pool, db::Table& stocktaking, bool distributor, double laort,
                      const std::function<void(uint32_t)>& advance) {
    PoolImport r;
    uint32_t count = 0;
    // The import starts from a commit: the stocktaking file goes back there when it cannot take it.
    r.status = quietly([&] {
        stocktaking.clearFilter();
        stocktaking.setOrder(1);
        stocktaking.commit();
        pool.setOrder(0);
        count = pool.recCount();
    });
    const PoolFields pf(pool, distributor);
    const IvFields sf(stocktaking);
    const auto take = [&](uint32_t rec) {
        pool.goTo(rec);
        const Bytes artnum = left(fieldText(pool, pf.artnum), 20);
        if (holdsArticle(stocktaking, artnum)) return;
        stocktaking.appendBlank();
        ++r.imported;
        writeMapped(stocktaking, sf, mapRecord(pool, pf, distributor), laort);
    };
    for (uint32_t rec = 1; rec <= count && r.status.ok(); ++rec) {
        if (advance) advance(rec);
        r.status = quietly([&take, rec] { take(rec); });
    }
    if (r.status.ok()) r.status = quietly([&] { stocktaking.commit(); });
    if (!r.status.ok()) {
        // Back to the commit the import started from; a revert that fails itself leaves asBefore false.
        bool reverted = false;
        r.asBefore = quietly([&] { reverted = stocktaking.revert(); }).ok() && reverted;
    }
    // The pool's place only; the import's outcome is r.status.
    static_cast<void>(quietly([&] { pool.goTop(); }));
    return r;
}

}  // namespace korvan::domain::pool
