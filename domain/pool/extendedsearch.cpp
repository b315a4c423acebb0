/*
 * Keeps the extended search's entries in named variables and turns them into a filter text stored
 * in seekfilt. runSearch empties the old filter and positions the pool by the index text or the
 * product group. It then sets seekfilt from the conditions whose variables are not empty and moves
 * to the first record that passes. livePosition repositions while keys are typed. PrivateVariables
 * saves and restores the variables around a scope; the filter reads them at each test, so it
 * depends on them for as long as it is set.
 */
#include "domain/pool/extendedsearch.h"

#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/expr/expression.h"
#include "platform/memvar/memvar.h"
#include "platform/table/context.h"

namespace korvan::domain::pool {

// Each old value is saved before the new one is set. A name given twice is saved twice: with X
// held, the first entry saves X and sets v1, and the second saves v1; the destructor then restores
// v1, then X.
PrivateVariables::PrivateVariables(std::initializer_list<std::pair<std::string_view, Value>> vars) {
    MemvarStore& m = memvars();
    for (const auto& [name, value] : vars) {
        Saved s;
        s.name = std::string(name);
        if (const Value* v = m.find(name)) {
            s.existed = true;
            s.value = *v;
        }
        saved_.push_back(std::move(s));
        m.set(name, value);
    }
}

PrivateVariables::~PrivateVariables() {
    MemvarStore& m = memvars();
    // Restoring in reverse leaves the earliest saved value in place.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->existed) m.set(it->name, it->value);
        else m.erase(it->name);
    }
}

// A value that is neither nil, text nor number never counts as empty.
bool isEmptyEntry(const Value& v) {
    if (v.isNil()) return true;
    if (v.isText()) return isEmptyText(v.text());
    if (v.isNumber()) return v.num() == 0;
    return false;
}

bool isEmptyVariable(std::string_view variable) {
    // An undeclared variable counts as empty.
    const Value* v = memvars().find(variable);
    return !v || isEmptyEntry(*v);
}

void resetSearchEntries() {
    MemvarStore& m = memvars();
    for (const char* name : {"wgrtx", "cIndex", "cTex1", "cTex2"}) m.set(name, Value(space(20)));
    m.set("abpreis", Value(0.0, 2));
}

// The variable becomes an empty text, not blanks; one that is empty already is left alone and
// gives false.
bool clearEntry(std::string_view variable) {
    if (isEmptyVariable(variable)) return false;
    memvars().set(variable, Value(Bytes()));
    return true;
}

bool searchFilterSet() { return !memvars().text("seekfilt").empty(); }

void clearSearchFilter(db::Table* pool) {
    memvars().set("seekfilt", Value(Bytes()));
    if (pool) pool->clearFilter();
}

void cancelSearchFilter(db::Table* pool) {
    if (pool) pool->clearFilter();
}

// An absent pool counts as having no filter.
bool keepSearchFilter(db::Table* pool) {
    if (pool && pool->hasFilter()) return true;
    memvars().set("seekfilt", Value(Bytes()));
    return false;
}

PositioningOrders positioningOrders(bool distributor) {
    return distributor ? PositioningOrders{1, 3} : PositioningOrders{2, 4};
}

const std::array<SearchCondition, 5>& searchConditions(bool distributor) {
    static const std::array<SearchCondition, 5> qlm = {
        SearchCondition{"cIndex", "FELD1=m->cIndex"},
        SearchCondition{"wgrtx", "FELD9=m->wgrtx"},
        SearchCondition{"cTex1", "m->cTex1$FELD2"},
        SearchCondition{"cTex2", "m->cTex2$FELD2"},
        SearchCondition{"abpreis", "VAL(FELD3) <= m->abpreis"},
    };
    // The wholesaler's description is FELD8, its product group FELD3 and its sales price the cent
    // text FELD13.
    static const std::array<SearchCondition, 5> gh = {
        SearchCondition{"cIndex", "FELD8=m->cIndex"},
        SearchCondition{"wgrtx", "FELD3=m->wgrtx"},
        SearchCondition{"cTex1", "m->cTex1$FELD8"},
        SearchCondition{"cTex2", "m->cTex2$FELD8"},
        SearchCondition{"abpreis", "VAL(FELD13)/100 <= m->abpreis"},
    };
    return distributor ? qlm : gh;
}

// Example: empty plus A gives A; A plus B gives A .and. B.
Bytes addFilter(Bytes filter, std::string_view condition) {
    if (!filter.empty()) filter += " .and. ";
    filter += condition;
    return filter;
}

// Conditions join in the array's order: index, group, the two texts, then the price.
Bytes searchFilterText(bool distributor) {
    Bytes filter;
    for (const SearchCondition& c : searchConditions(distributor))
        if (!isEmptyVariable(c.variable)) filter = addFilter(std::move(filter), c.text);
    return filter;
}

// cIndex stays untrimmed while the group is trimmed; the price is shown with two decimals,
// trimmed.
Bytes searchDisplayText() {
    const MemvarStore& m = memvars();
    Bytes text;
    if (!isEmptyVariable("cIndex")) text += m.text("cIndex");
    if (!isEmptyVariable("wgrtx")) text += trim(m.text("wgrtx"));
    auto part = [&text](const Bytes& p) {
        if (!text.empty()) text += " und ";
        text += p;
    };
    if (!isEmptyVariable("cTex1")) part(m.text("cTex1"));
    if (!isEmptyVariable("cTex2")) part(m.text("cTex2"));
    if (!isEmptyVariable("abpreis")) part(alltrim(str(m.number("abpreis"), 9, 2)));
    return text;
}

bool positionPool(db::Table& pool, int order, const Bytes& text, uint32_t back) {
    pool.setOrder(order);
    if (pool.seek(text)) return true;
    pool.goTo(back);
    return false;
}

namespace {

// Sets the filter of seekfilt and goes to the first record of the order that passes it, as the
// filtered goTop does, but walks the order itself so that the walk can be reported. The filter's
// condition is the same compiled text; the filter is set again on the record found (or at the end).
bool setFilterAndGoTop(db::Table& pool, const std::function<void(uint32_t, uint32_t)>& walking) {
    // When the filter cannot be set, the caller empties seekfilt.
    if (!db::setVariableFilter(pool, "seekfilt")) return false;
    if (!walking) {
        pool.goTop();
        return true;
    }
    // The text is compiled again here so that records can be tested one by one; if it does not
    // compile or bind, the plain filtered goTop is used.
    expr::Evaluator condition;
    db::WorkAreaContext& ctx = db::workAreaContext();
    if (!condition.setText(memvars().text("seekfilt")) || !condition.bind(&ctx, ctx.sourceOf(pool))) {
        pool.goTop();
        return true;
    }
    // The filter is cleared so that the walk visits every record and the test happens here.
    pool.clearFilter();
    const uint32_t records = pool.recCount();
    constexpr uint32_t kReportEvery = 4096;
    uint32_t visited = 0;
    for (pool.goTop(); !pool.eof(); pool.skip(1)) {
        bool passes = false;
        if (condition.test(passes) && passes) break;
        // Reported at 4096, 8192 and so on; a walk that passes fewer than 4096 records is never
        // reported.
        if (++visited % kReportEvery == 0) walking(visited, records);
    }
    // A 0 marks a walk that found no passing record, and the goTo is then skipped.
    const uint32_t first = pool.eof() ? 0 : pool.recNo();
    (void)db::setVariableFilter(pool, "seekfilt");
    if (first) pool.goTo(first);
    return true;
}

}  // namespace

// The entries take a fixed precedence: cIndex wins over wgrtx. Without either, order 2 at its top
// counts as positioned.
SearchResult runSearch(db::Table& pool, bool distributor, const SearchHooks& hooks) {
    MemvarStore& m = memvars();
    auto refresh = [&hooks] {
        if (hooks.refresh) hooks.refresh();
    };
    m.set("seekfilt", Value(Bytes()));
    pool.clearFilter();
    bool positioned = true;
    const PositioningOrders orders = positioningOrders(distributor);
    if (!isEmptyVariable("cIndex")) {
        positioned = positionPool(pool, orders.index, m.text("cIndex"), pool.recNo());
        refresh();
    } else if (!isEmptyVariable("wgrtx")) {
        positioned = positionPool(pool, orders.group, m.text("wgrtx"), pool.recNo());
        refresh();
    } else {
        pool.setOrder(2);
        pool.goTop();
    }
    SearchResult result = positioned ? SearchResult::Positioned : SearchResult::Unpositioned;
    if (positioned) {
        // The filter reads the entries through their variables; its text holds only the fixed
        // conditions and is compiled once.
        m.set("seekfilt", Value(searchFilterText(distributor)));
        if (!m.text("seekfilt").empty()) {
            // The buttons are off only while the filter is being set and the walk runs.
            if (hooks.buttons) hooks.buttons(false);
            if (setFilterAndGoTop(pool, hooks.walking)) {
                result = SearchResult::Filtered;
            } else {
                m.set("seekfilt", Value(Bytes()));
                pool.goTop();
            }
            if (hooks.buttons) hooks.buttons(true);
            if (!pool.eof()) refresh();
        }
    }
    // A pool at its end drops any filter whatever the outcome; only a Filtered result becomes
    // NothingPasses.
    if (pool.eof()) {
        m.set("seekfilt", Value(Bytes()));
        pool.clearFilter();
        refresh();
        if (result == SearchResult::Filtered) result = SearchResult::NothingPasses;
    }
    return result;
}

// Example: with oldseek ABC and typed AB, ABC begins with AB, so there is no seek; a typed ABD is
// sought and stored.
bool livePosition(db::Table& pool, bool distributor, int field, uint32_t back) {
    MemvarStore& m = memvars();
    const PositioningOrders orders = positioningOrders(distributor);
    if (field == 1) {
        if (isEmptyVariable("cIndex")) return false;
        const Bytes text = m.text("cIndex");
        // A text the last seek began with finds nothing new.
        if (prefixEquals(m.text("oldseek"), text)) return false;
        m.set("oldseek", Value(text));
        positionPool(pool, orders.index, text, back);
        return true;
    }
    // On a miss, field 2 goes back to the current record rather than to back, and it still answers
    // true; any other field gives false.
    if (field == 2) {
        if (isEmptyVariable("wgrtx")) return false;
        const uint32_t rec = pool.recNo();
        pool.setOrder(orders.group);
        pool.clearFilter();
        if (!pool.seek(m.text("wgrtx"))) pool.goTo(rec);
        return true;
    }
    return false;
}

}  // namespace korvan::domain::pool
