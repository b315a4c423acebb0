/*
 * Runs the evaluation pass over the stocktaking file and keeps the evaluation screen's state in
 * memory variables. runPass walks every record in natural order, fills empty purchase dates,
 * writes each record's age into NSORT and counts the fixed evaluations, whose condition texts
 * fixedFilters builds from the same settings; buttonCaption turns these counts into captions.
 * activate picks one of the fixed conditions or a user condition from _INVMACRO, stores it in
 * cFilt1 and sets the table's filter from that variable, which applyEvaluationFilter sets again
 * later. columnSums, seekArticle and the two toggles work on the table as the screen leaves it,
 * and the toggles keep the PassResult counters in step with the record they change.
 */
#include "domain/evaluation/evaluation.h"

#include <algorithm>
#include <cmath>

#include "domain/settings/settings.h"
#include "domain/stocktake/stocksums.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/context.h"
#include "platform/table/dbfio.h"
#include "platform/table/workarea.h"

namespace korvan::domain::evaluation {

namespace {

// Less-than that ignores the noise of binary fractions, as the conditions compare numbers.
bool numLess(double a, double b) {
    // Differences within 1e-12 of the larger magnitude (at least 1) count as equal: numLess(0.3,
    // 0.1 + 0.2) is false although 0.3 is below the sum by about 5.5e-17.
    const double scale = std::max({1.0, std::fabs(a), std::fabs(b)});
    return a < b && std::fabs(a - b) > 1e-12 * scale;
}

Value macroEntry(int k) {
    // k counts from 1; a missing or non-array variable, or a k out of range, gives an empty Value.
    const Value all = memvars().get("_INVMACRO");
    if (!all.isArray() || k < 1 || size_t(k) > all.items().size()) return {};
    return all.items()[size_t(k - 1)];
}

Bytes macroPart(int k, size_t part) {
    const Value e = macroEntry(k);
    // An entry that is not an array of two texts gives an empty title and condition, so
    // buttonCaption shows an empty caption for it.
    if (!e.isArray() || e.items().size() < 2) return {};
    const Value& title = e.items()[0];
    const Value& cond = e.items()[1];
    if (!title.isText() || !cond.isText()) return {};
    return trim((part == 0 ? title : cond).text());
}

// A condition the evaluator refused: the message for it and the evaluator's record.
Status refusal(Bytes text, ErrorRecord why) {
    Status s = Status::error(Status::Code::Refused, std::move(text));
    s.failure = std::move(why);
    return s;
}

// The count is right-aligned in the given width: 42 with width 8 becomes six blanks and "42".
Bytes countText(double n, int width) { return padl(str(n, width, 0), width); }

// The default number text of the runtime, leading blanks removed.
Bytes numberText(double n, int decimals) { return ltrim(str(n, 10, decimals)); }

// The lambdas in runPass treat position 0 as a field the table does not have.
int fieldAt(db::Table& t, const char* name) { return t.fieldPos(name); }

}  // namespace

void resetState() {
    MemvarStore& m = memvars();
    // Empties the four filter variables and zeroes the evaluation number and the counted quantity.
    for (const char* name : {"cFilt1", "cFilt2", "cFilt3", "cFilt4"}) m.set(name, Value(Bytes()));
    m.set("ifn", Value(0));
    m.set("infmeng", Value(0));
}

// Four user slots, matching the captions 11 to 14 of buttonCaption.
void padMacros() {
    Value all = memvars().get("_INVMACRO");
    if (!all.isArray()) {
        all = Value::array();
        memvars().set("_INVMACRO", all);
    }
    while (all.items().size() < 4) all.items().push_back(Value::array({Value(Bytes()), Value(Bytes())}));
}

Bytes macroTitle(int k) { return macroPart(k, 0); }

// k counts from 1 and part is 0 for the title, 1 for the condition; missing entries are filled
// with two empty texts and a part that is not text becomes an empty text.
Value& macroSlot(int k, int part) {
    Value all = memvars().get("_INVMACRO");
    if (!all.isArray()) {
        all = Value::array();
        memvars().set("_INVMACRO", all);
    }
    Array& items = all.items();
    while (items.size() < size_t(k)) items.push_back(Value::array({Value(Bytes()), Value(Bytes())}));
    Value& e = items[size_t(k - 1)];
    if (!e.isArray()) e = Value::array();
    while (e.items().size() < 2) e.items().push_back(Value(Bytes()));
    Value& v = e.items()[size_t(part)];
    if (!v.isText()) v = Value(Bytes());
    return v;
}
Bytes macroCondition(int k) { return macroPart(k, 1); }

// Evaluation n uses the list's element n - 1. A rate factor of 1.25 is written "1.25" into
// condition 6, and nsts enters with its default number text without leading blanks.
std::vector<Bytes> fixedFilters(double nsts, double nrend) {
    const Bytes sts = ltrim(str(Value::number(nsts)));
    const Bytes rend = numberText(nrend, 2);
    return {
        "(iv->ivstk-iv->ivkor)=0",
        "iv->zuga = 0",
        "iv->zuga > 0 .and. iv->abga=0",
        "(iv->ivstk-iv->ivkor) < 0",
        "iv->ekpr=0",
        "IIF(iv->stink,(iv->preis/" + sts + ")*100,iv->preis) < (iv->ekpr*" + rend + ")",
        "iv->nsort > m->_INVFOSSIL",
        "iv->abga > 0 .and. iv->vjabga > 0",
        "deleted()",
        "iv->webartikel",
    };
}

PassResult runPass(db::Table& iv, Date today, const std::function<void(uint32_t)>& progress) {
    PassResult r;
    const double fossil = settings::INVFOSSIL();
    r.nrend = (100 + settings::INVMINREND()) / 100;
    r.nsts = 100 + settings::INVSTS1();
    r.filters = fixedFilters(r.nsts, r.nrend);

    // Without a filter and in order 0 the walk visits the records in record order; deleted records
    // it reaches are counted in ndel.
    iv.clearFilter();
    iv.setOrder(0);
    iv.goTop();
    const int fWeb = fieldAt(iv, "WEBARTIKEL"), fDatum = fieldAt(iv, "DATUM"), fStk = fieldAt(iv, "IVSTK"),
              fKor = fieldAt(iv, "IVKOR"), fZuga = fieldAt(iv, "ZUGA"), fAbga = fieldAt(iv, "ABGA"),
              fEk = fieldAt(iv, "EKPR"), fPreis = fieldAt(iv, "PREIS"), fStink = fieldAt(iv, "STINK"),
              fSort = fieldAt(iv, "NSORT"), fVj = fieldAt(iv, "VJABGA");
    // An empty purchase date is replaced by the day 3650 days before today, so its age becomes
    // 3650 and it counts as fossil whenever INVFOSSIL is below that.
    const Date repaired{today.julian - 3650};
    // Each number is read from its field's text, the exact ones at their fields' decimals taken
    // once: a record costs the reading of its texts and little more.
    auto decimalsOf = [&iv](int pos) { return pos ? iv.field(pos).decimals : 0; };
    // The decimals are fetched once per pass, not once per record.
    const int dStk = decimalsOf(fStk), dKor = decimalsOf(fKor), dEk = decimalsOf(fEk);
    auto exact = [&iv](int pos, int decimals) { return pos ? Decimal::ofField(iv.raw(pos), decimals) : Decimal(); };
    auto number = [&iv](int pos) { return db::io::parseNumber(iv.raw(pos)); };  // as Table::num reads it
    // An error during the walk ends it and is returned in status instead of being shown; the
    // counters keep what was counted up to then.
    r.status = quietly([&] {
        while (!iv.eof()) {
            ++r.nrecs;
            if (iv.get(fWeb).logical()) ++r.nonline;
            Date datum = iv.get(fDatum).date();
            if (datum.empty()) {
                iv.put(fDatum, Value(repaired));
                datum = repaired;
            }
            // The stock is IVSTK minus IVKOR in exact decimals, so 3.0 minus 1.5 gives exactly 1.5
            // without binary noise.
            const Decimal s = exact(fStk, dStk) - exact(fKor, dKor);
            // The price's text is read once: exactly for the value, as a double as the conditions
            // read it.
            const std::string_view ekText = iv.raw(fEk);
            const Decimal exactEk = Decimal::ofField(ekText, dEk);
            const double zuga = number(fZuga), abga = number(fAbga), ek = db::io::parseNumber(ekText);
            if (s.sign() == 0) ++r.nobest;
            if (zuga == 0) ++r.nozuga;
            if (zuga > 0 && abga == 0) ++r.noabga;
            if (s.sign() < 0) ++r.negativ;
            if (ek == 0) ++r.noek;
            // Value and quantity take only what stocktake::hasStock accepts, while nobest and
            // negativ count every record.
            if (stocktake::hasStock(s)) {
                r.nwert += exactEk * s;
                r.nmenge += s;
            }
            const double preis = number(fPreis);
            // With STINK set the price is turned into a net price by nsts: a price of 119 with
            // nsts 119 gives 100, as condition 6 computes it.
            const double net = iv.get(fStink).logical() ? preis / r.nsts * 100 : preis;
            // Compared with numLess so that this counter matches what the filter of condition 6
            // selects.
            if (numLess(net, ek * r.nrend)) ++r.netto;
            // The age in days goes into NSORT, which condition 7 compares with _INVFOSSIL; nold
            // keeps the largest age for oldestPurchaseLabel.
            const double age = double(today.julian - datum.julian);
            iv.putNum(fSort, age);
            r.nold = std::max(r.nold, age);
            if (age > fossil) ++r.nfosil;
            if (abga > 0 && number(fVj) > 0) ++r.nvjabga;
            if (iv.deleted()) ++r.ndel;
            if (progress) progress(r.nrecs);
            iv.skip();
        }
        // Writes the changed DATUM and NSORT fields once the walk is over.
        iv.commit();
    });
    return r;
}

Bytes buttonCaption(int k, const PassResult& p) {
    // 1 to 10 are the fixed evaluations, 11 to 14 show the titles of user conditions 1 to 4, any
    // other k gives an empty caption.
    switch (k) {
    case 1: return "Artikel ohne Bestand:  " + countText(p.nobest, 8);
    case 2: return "Artikel ohne Zugang:  " + countText(p.nozuga, 8);
    case 3: return "Artikel ohne Abgang:  " + countText(p.noabga, 8);
    case 4: return "Artikel Negativbestand:  " + countText(p.negativ, 8);
    case 5: return "Artikel ohne EkPreis:  " + countText(p.noek, 8);
    case 6:
        return "Rendite netto unter " + ltrim(str(Value::number(settings::INVMINREND()))) + " %" +
               countText(p.netto, 8);
    case 7:
        return cp(u8"Fossile älter ") + ltrim(str(Value::number(settings::INVFOSSIL()))) + " Tage" +
               countText(p.nfosil, 10);
    case 8: return "Abgangs Vergleich " + countText(p.nvjabga, 10);
    case 9: return cp(u8"Artikel gelöscht ") + countText(p.ndel, 10);
    case 10: return "Artikel online " + countText(p.nonline, 10);
    default: return k >= 11 && k <= 14 ? macroTitle(k - 10) : Bytes();
    }
}

Bytes totalQuantityLabel(const PassResult& p) {
    return "Gesamtanzahl Artikel: " + ltrim(str(p.nmenge, 10, 0)) + " Stk.";
}

Bytes stockValueLabel(const PassResult& p) {
    return "Warenwert:  " + settings::INVWSYM() + " netto: " + ltrim(str(p.nwert, 13, 2));
}

Bytes oldestPurchaseLabel(const PassResult& p, Date today) {
    // With nold 400 the date shown is the one 400 days before today.
    return cp(u8"Ältester Einkauf vom: ") + dtoc(Date{today.julian - int32_t(p.nold)}) + "  " +
           ltrim(str(p.nold, 10, 0)) + " Tage";
}

Activation activate(db::Table& iv, int n, const std::vector<Bytes>& filters) {
    Activation a;
    MemvarStore& m = memvars();
    m.set("ifn", Value(n));
    // cFilt2 to cFilt4 are emptied on each activation; cFilt1 receives the chosen condition below.
    for (const char* name : {"cFilt2", "cFilt3", "cFilt4"}) m.set(name, Value(Bytes()));
    Bytes condition;
    if (n <= kFixedEvaluations) {
        // Evaluation n takes filters[n - 1] and a number beyond the list gives an empty condition;
        // above kFixedEvaluations n - 10 names the user condition, so n 12 takes user condition 2.
        condition = size_t(n) <= filters.size() ? filters[size_t(n - 1)] : Bytes();
    } else {
        condition = macroCondition(n - 10);
        // An empty user condition skips the check; a refused one is reported with its text and
        // then dropped, so the table is shown whole.
        if (Status checked = condition.empty() ? Status::okay() : db::checkCondition(iv, condition); !checked) {
            ErrorRecord why = checked.failure.value_or(ErrorRecord{});
            a.condition = condition;
            a.status = refusal(refusedConditionText(condition, why), std::move(why));
            condition.clear();
        }
    }
    m.set("cFilt1", Value(condition));
    if (condition.empty()) {
        iv.clearFilter();
        return a;
    }
    // Evaluation 7 is shown in order 6, all others in order 1.
    iv.setOrder(n == 7 ? 6 : 1);
    // The filter is set from the variable, not the text, so applyEvaluationFilter can set it again
    // from cFilt1 later.
    if (Status filtered = db::setVariableFilter(iv, "cFilt1"); !filtered) {
        // A fixed condition is always usable; keep the table whole should one ever be refused.
        ErrorRecord err = filtered.failure.value_or(ErrorRecord{});
        iv.clearFilter();
        a.condition = condition;
        a.status = refusal(refusedConditionText(condition, err), std::move(err));
        // cFilt1 is emptied so that a later applyEvaluationFilter leaves the table unfiltered as
        // well.
        m.set("cFilt1", Value(Bytes()));
    }
    // Positions on the first record in the new order and filter.
    iv.goTop();
    return a;
}

void applyEvaluationFilter(db::Table& iv) {
    // A refused filter leaves the table unfiltered.
    if (!applyScreenFilter(iv, "cFilt1")) iv.clearFilter();
}

Bytes refusedConditionText(const Bytes& condition, const ErrorRecord& why) {
    return "Die Bedingung [" + condition + "] ist fehlerhaft:\r\r" + utf8ToCp850(utf8Of(why.description));
}

Status applyScreenFilter(db::Table& iv, std::string_view variable) {
    // An empty variable means no filter, which is not a refusal.
    if (memvars().text(variable).empty()) {
        iv.clearFilter();
        return Status::okay();
    }
    // Refused with the evaluator's description as the text and its record.
    return db::setVariableFilter(iv, variable);
}

Sums columnSums(db::Table& iv, const std::function<void(uint32_t)>& progress) {
    Sums s;
    const int fStk = fieldAt(iv, "IVSTK"), fKor = fieldAt(iv, "IVKOR"), fEk = fieldAt(iv, "EKPR"),
              fAbga = fieldAt(iv, "ABGA"), fVj = fieldAt(iv, "VJABGA");
    // Sums whatever the current filter lets through, in the current order; infmeng receives the
    // number of records counted, and the table ends on its first record.
    for (iv.goTop(); !iv.eof(); iv.skip()) {
        ++s.count;
        if (progress) progress(s.count);
        const Decimal q = stocktake::exactField(iv, fStk) - stocktake::exactField(iv, fKor);
        s.menge += q;
        // The value counts only what stocktake::hasStock accepts, while the quantity takes every
        // record's stock.
        if (stocktake::hasStock(q)) s.wert += stocktake::exactField(iv, fEk) * q;
        s.abga += stocktake::exactField(iv, fAbga);
        s.vjabga += stocktake::exactField(iv, fVj);
    }
    memvars().set("infmeng", Value(long(s.count)));
    iv.goTop();
    return s;
}

Bytes sumsCountText(uint32_t n, bool running) {
    return (running ? cp(u8"Zähle ") : Bytes()) + std::to_string(n) + cp(u8" Sätze");
}

// Rounded to two decimals before the conversion to double, then formatted with thousands
// separators.
Bytes sumsValueText(const Decimal& value) { return transform(Value(value.rounded(2).toDouble(), 2), "999,999,999.99"); }

Bytes sumsNumberText(const Decimal& value) { return ltrim(str(value, 12, 0)); }

SeekResult seekArticle(db::Table& iv, const Bytes& text) {
    SeekResult r;
    const uint32_t recno = iv.recNo();
    const int before = iv.currentOrder();
    r.order = before;
    const Bytes key = trim(text);
    // A blank search text changes neither order nor record and keeps the default outcome.
    if (key.empty()) return r;
    // Tries order 1, then order 2; a hit stays in that order on the found record.
    for (int k = 1; k <= 2; ++k) {
        iv.setOrder(k);
        if (iv.seek(key)) {
            r.outcome = SeekOutcome::Found;
            r.order = k;
            return r;
        }
    }
    r.outcome = SeekOutcome::Missed;
    // On a miss the former order and record are restored.
    iv.setOrder(before);
    iv.goTo(recno);
    return r;
}

Bytes seekMissText(const Bytes& text) { return "Suchbegriff = [" + trim(text) + "]  nicht gefunden!\r\r"; }

Status toggleDeleted(db::Table& iv, PassResult& pass) {
    // At the end of the file nothing changes; otherwise ndel follows the record's state, so the
    // caption is right without a new pass.
    if (iv.eof()) return Status::okay();
    return quietly([&] {
        if (iv.deleted()) {
            iv.recall();
            --pass.ndel;
        } else {
            iv.deleteRecord();
            ++pass.ndel;
        }
    });
}

Status toggleOnline(db::Table& iv, PassResult& pass) {
    // nonline follows the WEBARTIKEL flag as it is switched, like ndel in toggleDeleted.
    if (iv.eof()) return Status::okay();
    const int f = fieldAt(iv, "WEBARTIKEL");
    return quietly([&] {
        if (iv.get(f).logical()) {
            iv.put(f, Value(false));
            --pass.nonline;
        } else {
            iv.put(f, Value(true));
            ++pass.nonline;
        }
    });
}

// Without a table only the filter label is set; with one, the stocktaking area is selected and
// shown unfiltered in order 1 from its first record.
void showWholeFile(db::Table* iv) {
    if (iv) {
        db::select(stocktake::kStocktakingArea);
        iv->clearFilter();
        iv->setOrder(1);
        iv->goTop();
    }
    settings::setINVCFILTER(Value(cp(u8"Alle Datensätze")));
}

// The caption names the action the key performs: a deleted record offers undeletion.
Bytes deleteCaption(db::Table& iv) { return cp(iv.deleted() ? u8"entlöschen F8" : u8"löschen F8"); }

Bytes onlineCaption(db::Table& iv) {
    const int f = fieldAt(iv, "WEBARTIKEL");
    return iv.get(f).logical() ? "offline  Alt + F5" : "online   Alt + F5";
}

}  // namespace korvan::domain::evaluation
