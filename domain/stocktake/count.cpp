#include "domain/stocktake/count.h"

#include "domain/stocktake/stocksums.h"
#include "platform/table/dbfio.h"

namespace korvan::domain::count {

namespace {

// IVSTK and IVkor are numbers of 9 places with 2 decimals, izaeh of 8 places without.
constexpr int kCountWidth = 9;
constexpr int kCountDecimals = 2;
constexpr int kTallyWidth = 8;

// What a change makes of the quantities, exactly: the sums, or the new values.
Quantities sums(const Quantities& before, const Change& c) {
    if (c.mode == Mode::Set) return {c.counted, c.correction, c.counts};
    return {before.ivstk + c.counted, before.ivkor + c.correction, before.izaeh + c.counts};
}

}  // namespace

Fields Fields::of(const db::Table& table) {
    return {.ivstk = table.fieldPos("IVSTK"),
            .ivkor = table.fieldPos("IVKOR"),
            .izaeh = table.fieldPos("IZAEH"),
            .ekpr = table.fieldPos("EKPR"),
            .artnum = table.fieldPos("ARTNUM"),
            .artbez = table.fieldPos("ARTBEZ")};
}

Decimal atCountDecimals(const Decimal& n) { return n.rounded(kCountDecimals); }

bool fitsField(const Decimal& n, int width, int decimals) {
    // As the field would take it: its text, rounded once at its decimals, in its width.
    char text[256];
    return width > 0 && width < int(sizeof text) && db::io::formatNumber(n, width, decimals, text);
}

bool fitsCountField(const Decimal& n) { return fitsField(n, kCountWidth, kCountDecimals); }

Quantities read(const db::Table& table, const Fields& f) {
    return {stocktake::exactField(table, f.ivstk), stocktake::exactField(table, f.ivkor),
            stocktake::exactField(table, f.izaeh)};
}

Change countOf(const Decimal& q, Limits limits, bool monitor) {
    return {.counted = q, .counts = Decimal::whole(1), .limits = limits, .monitor = monitor};
}

Change correctionOf(const Decimal& q) {
    return {.correction = q, .counts = Decimal::whole(q.sign() != 0 ? 1 : 0), .limits = kCorrectionLimits};
}

Change zeroed() { return {.mode = Mode::Set}; }

Refusal check(const Quantities& before, const Change& c) {
    const Quantities a = sums(before, c);
    if (c.limits.nonNegativeInput && (c.counted.sign() < 0 || c.correction.sign() < 0)) return Refusal::NegativeInput;
    if (c.limits.lower && atCountDecimals(a.ivstk) < atCountDecimals(a.ivkor)) return Refusal::NegativeStock;
    if (c.limits.upper && atCountDecimals(a.ivstk) > Decimal::whole(kMaxCount)) return Refusal::TooLarge;
    if (c.limits.fieldWidth &&
        (!fitsCountField(a.ivstk) || !fitsCountField(a.ivkor) || !fitsField(a.izaeh, kTallyWidth, 0)))
        return Refusal::FieldTooSmall;
    return Refusal::None;
}

Outcome outcomeOf(const Quantities& before, const Change& c, const Decimal& ekpr) {
    Outcome o;
    o.before = before.effective();
    o.izaeh = before.izaeh;
    o.after = o.before;
    o.refused = check(before, c);
    if (!o.stored()) return o;
    // The sums as the stocktaking layout's fields hold them: rounded once, at their decimals.
    const Quantities a = sums(before, c);
    o.after = atCountDecimals(a.ivstk) - atCountDecimals(a.ivkor);
    o.izaeh = a.izaeh.rounded(0);
    o.value = (o.after - o.before) * ekpr;
    o.leftWithoutStock = o.before.sign() == 0 && o.after.sign() != 0;
    o.monitor = c.monitor;
    return o;
}

Outcome apply(db::Table& table, const Fields& f, const Change& c) {
    const Quantities before = read(table, f);
    const Decimal ekpr = stocktake::exactField(table, f.ekpr);
    Outcome o = outcomeOf(before, c, ekpr);
    if (!o.stored()) return o;
    const Quantities a = sums(before, c);
    // Adding writes only the fields the change moves; setting writes all three. Each sum is
    // written from its exact value, rounded once at its field's decimals.
    const bool all = c.mode == Mode::Set;
    if (f.izaeh && (all || c.counts.sign() != 0)) table.putDecimal(f.izaeh, a.izaeh);
    if (f.ivstk && (all || c.counted.sign() != 0)) table.putDecimal(f.ivstk, a.ivstk);
    if (f.ivkor && (all || c.correction.sign() != 0)) table.putDecimal(f.ivkor, a.ivkor);
    // What the fields hold now, at their own decimals.
    const Quantities now = read(table, f);
    o.after = now.effective();
    o.izaeh = now.izaeh;
    o.value = (o.after - o.before) * ekpr;
    o.leftWithoutStock = o.before.sign() == 0 && o.after.sign() != 0;
    if (o.monitor) {
        if (f.artnum) o.artnum = table.get(f.artnum);
        if (f.artbez) o.artbez = table.get(f.artbez);
    }
    return o;
}

bool addToMonitor(Totals& totals, Value& history, const Outcome& o) {
    if (!o.stored() || !o.monitor) return false;
    totals.value += o.value;
    totals.meanValue += o.value;
    if (o.leftWithoutStock) totals.noStock -= 1;
    totals.counts += 1;
    if (!history.isArray()) history = Value::array();
    history.items().push_back(Value::array({o.artnum, o.artbez, Value(o.izaeh.toDouble(), 0)}));
    return true;
}

}  // namespace korvan::domain::count
