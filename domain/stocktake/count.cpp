#include "domain/stocktake/count.h"

#include <cmath>
#include <iterator>

#include "domain/stocktake/stocksums.h"
#include "platform/core/number.h"

namespace korvan::domain::count {

namespace {

// IVSTK and IVkor are numbers of 9 places with 2 decimals, izaeh of 8 places without.
constexpr int kCountWidth = 9;
constexpr int kCountDecimals = 2;
constexpr int kTallyWidth = 8;

Quantities after(const Quantities& before, const Change& c) {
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

double atCountDecimals(double n) { return roundHalfAway(n, 2); }

bool fitsField(double n, int width, int decimals) {
    // A number a whole digit short of the field, with room for a sign, fits however it rounds; the
    // rest is formatted as the field would take it.
    static constexpr double kPowers[] = {1,   1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const int room = width - (decimals > 0 ? decimals + 1 : 0) - 2;
    if (room > 0 && room < int(std::size(kPowers)) && std::fabs(n) < kPowers[room]) return true;
    return str(n, width, decimals).find('*') == Bytes::npos;
}

bool fitsCountField(double n) { return fitsField(atCountDecimals(n), kCountWidth, kCountDecimals); }

Quantities read(const db::Table& table, const Fields& f) {
    return {f.ivstk ? table.num(f.ivstk) : 0, f.ivkor ? table.num(f.ivkor) : 0, f.izaeh ? table.num(f.izaeh) : 0};
}

Change countOf(double q, Limits limits, bool monitor) {
    return {.counted = q, .counts = 1, .limits = limits, .monitor = monitor};
}

Change correctionOf(double q) { return {.correction = q, .counts = q != 0 ? 1.0 : 0.0, .limits = kCorrectionLimits}; }

Change zeroed() { return {.mode = Mode::Set}; }

Refusal check(const Quantities& before, const Change& c) {
    const Quantities a = after(before, c);
    if (c.limits.nonNegativeInput && (c.counted < 0 || c.correction < 0)) return Refusal::NegativeInput;
    if (c.limits.lower && atCountDecimals(a.ivstk) < atCountDecimals(a.ivkor)) return Refusal::NegativeStock;
    if (c.limits.upper && atCountDecimals(a.ivstk) > kMaxCount) return Refusal::TooLarge;
    if (c.limits.fieldWidth &&
        (!fitsCountField(a.ivstk) || !fitsCountField(a.ivkor) || !fitsField(a.izaeh, kTallyWidth, 0)))
        return Refusal::FieldTooSmall;
    return Refusal::None;
}

Outcome outcomeOf(const Quantities& before, const Change& c, double ekpr) {
    Outcome o;
    o.before = before.effective();
    o.izaeh = before.izaeh;
    o.after = o.before;
    o.refused = check(before, c);
    if (!o.stored()) return o;
    const Quantities a = after(before, c);
    o.after = a.effective();
    o.izaeh = a.izaeh;
    // The quantities are written at two decimals: the change at them, times the price.
    o.value = Decimal::ofDouble(c.mode == Mode::Add ? c.counted - c.correction : o.after - o.before, kCountDecimals) *
              Decimal::ofDouble(ekpr, Decimal::kMaxFieldDecimals);
    o.leftWithoutStock = o.before == 0 && o.after != 0;
    o.monitor = c.monitor;
    return o;
}

Outcome apply(db::Table& table, const Fields& f, const Change& c) {
    const Quantities before = read(table, f);
    Outcome o = outcomeOf(before, c, f.ekpr ? table.num(f.ekpr) : 0);
    if (!o.stored()) return o;
    const auto effective = [&table, &f] {
        return stocktake::exactField(table, f.ivstk) - stocktake::exactField(table, f.ivkor);
    };
    const Decimal exactBefore = effective();
    const Quantities a = after(before, c);
    // Adding writes only the fields the change moves; setting writes all three.
    const bool all = c.mode == Mode::Set;
    if (f.izaeh && (all || c.counts != 0)) table.putNum(f.izaeh, a.izaeh);
    if (f.ivstk && (all || c.counted != 0)) table.putNum(f.ivstk, a.ivstk);
    if (f.ivkor && (all || c.correction != 0)) table.putNum(f.ivkor, a.ivkor);
    // What the fields hold now, at their own decimals, less what they held.
    o.value = (effective() - exactBefore) * stocktake::exactField(table, f.ekpr);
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
    history.items().push_back(Value::array({o.artnum, o.artbez, Value(o.izaeh, 0)}));
    return true;
}

}  // namespace korvan::domain::count
