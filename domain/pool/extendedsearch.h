#pragma once
// The extended search over the pool: an index text, a product group, two texts looked for in the
// description and a highest sales price position the pool and restrict it by a filter.
//
// The entries live in named variables that the pool search declares for its run (cIndex, wgrtx,
// cTex1, cTex2, abpreis, seekfilt; oldseek for one run of the extended search). The filter is the
// text in seekfilt, joined from fixed conditions that name the pool's fields and those variables;
// the pool evaluates it for every record it visits, so the variables' values at that moment count.
// What was typed never becomes part of the filter text.
//
// Window-free: the redraw, the dialog's buttons and the report of a long walk are hooks; the
// dialog (pool/exseek.h) wires its fields to these functions.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::domain::pool {

// Variables declared for a scope, like private variables: each gets its start value; at the end
// of the scope each takes back the value it had before, or is erased when it was new.
class PrivateVariables {
public:
    PrivateVariables(std::initializer_list<std::pair<std::string_view, Value>> vars);
    ~PrivateVariables();
    PrivateVariables(const PrivateVariables&) = delete;
    PrivateVariables& operator=(const PrivateVariables&) = delete;

private:
    struct Saved {
        std::string name;
        bool existed = false;
        Value value;
    };
    std::vector<Saved> saved_;
};

// A search variable counts as empty when it holds nothing, only blanks or 0.
bool isEmptyEntry(const Value& v);
bool isEmptyVariable(std::string_view variable);

// The entries as the extended search opens: the four texts 20 blanks, the price 0.
void resetSearchEntries();

// Empties an entry variable that is not empty; true when it was emptied (its field shows it again).
bool clearEntry(std::string_view variable);

// The orders the index text and the product group are looked up in: the wholesaler's description
// and product-group orders (2, 4); for the distributor the orders its conditions test, article
// number and product group (1, 3).
struct PositioningOrders {
    int index;
    int group;
};
PositioningOrders positioningOrders(bool distributor);

// One condition of the filter: its text, added when the variable is not empty.
struct SearchCondition {
    std::string_view variable;
    std::string_view text;
};
const std::array<SearchCondition, 5>& searchConditions(bool distributor);

// One condition appended to a filter text, after " .and. " when the text is not empty.
Bytes addFilter(Bytes filter, std::string_view condition);

// The filter text of the entries now: the layout's conditions whose variables are not empty.
Bytes searchFilterText(bool distributor);

// The display text of the entries: cIndex and the product group run together, then the two
// texts and the price, each after " und " when the text is not empty so far.
Bytes searchDisplayText();

// Whether a filter text is in seekfilt (the pool search's F6 then drops it).
bool searchFilterSet();

// Drops the search's filter: seekfilt emptied, the pool's filter cleared (pool may be null).
void clearSearchFilter(db::Table* pool);

// Esc in the extended search: the pool's filter goes (pool may be null); seekfilt follows when
// the search ends (keepSearchFilter).
void cancelSearchFilter(db::Table* pool);

// The end of the extended search: true when the pool keeps a filter; else seekfilt is emptied
// and the answer is false.
bool keepSearchFilter(db::Table* pool);

// Seeks text in the order; a miss goes back to the record `back` (the order stays switched).
// True when found.
bool positionPool(db::Table& pool, int order, const Bytes& text, uint32_t back);

// The search (F2) after the entries were read into their variables: seekfilt is emptied and the
// filter cleared; the pool is positioned (index text, else product group, else order 2 at its
// top); when that found something, the filter of the entries is set from seekfilt and the pool
// goes to its first record; a filter that no record passes is dropped at once.
struct SearchHooks {
    std::function<void()> refresh;         // redraw the grid
    std::function<void(bool on)> buttons;  // the dialog's buttons while the filter is set
    // The walk to the first record that passes the filter, reported every few thousand records:
    // records visited so far and the records of the pool. Without it the walk is not reported.
    std::function<void(uint32_t visited, uint32_t records)> walking;
};
enum class SearchResult {
    Unpositioned,   // the index text or group found nothing: no filter, the record kept
    Positioned,     // positioned, no entry for a filter
    Filtered,       // the filter is in force
    NothingPasses,  // the filter let no record through and was dropped (the pool stands at its end)
};
SearchResult runSearch(db::Table& pool, bool distributor, const SearchHooks& hooks);

// The live positioning of the field navigation for the field a key came from (1 or 2); the
// record to go back to on a miss is `back`. Field 1 seeks cIndex only when oldseek does not
// begin with it, and remembers it in oldseek; field 2 clears the filter and always seeks. True
// when the grid is to be redrawn.
bool livePosition(db::Table& pool, bool distributor, int field, uint32_t back);

}  // namespace korvan::domain::pool
