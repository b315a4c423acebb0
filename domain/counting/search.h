#pragma once
// The main window's searches without any window: the quick search over the first six orders of
// the stocktaking file and the Joker search that collects the names matching a pattern in the
// hand-filled order AJOKER. DIDAVERO:INVSEEK and DIDAVERO:JOKSEEK (counting/) wire them to the
// main window.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/core/status.h"
#include "platform/core/value.h"

namespace korvan::db {
class Table;
}

namespace korvan::domain::counting {

// The order of the hit list and its key.
inline constexpr int kJokerOrder = 7;
inline constexpr int kNameOrder = 2;

// Seeks the text as the beginning of a key in orders 1 to 6, in that order, and stays in the first
// order that has a match, on its first matching record; answers that order. Without a match the
// table stands at its end in order 6 (or the last order it has) and the answer is 0. The purchase
// date order compares the text with its key bytes yyyymmdd, so "2019" finds the purchases of 2019.
int seekFirstSixOrders(db::Table& table, std::string_view text);

// The Joker pattern of a typed text: blanks at both ends removed, then "*" put in front and at the
// end where missing. Empty for a text of blanks.
Bytes jokerPattern(std::string_view text);

// Replaces the hit list with an empty one while the stocktaking file stays open: its filter is
// cleared, AJOKER is created anew (empty) in the data folder and the eight orders are attached
// again, order 1 current, first record. When AJOKER cannot be created, the table keeps its former
// orders and the message names the file and the reason. When the eight cannot be attached and
// cannot be built anew either (an order file damaged meanwhile is built anew with all the others),
// the message names the folder; the table then keeps, from order 1 on and each in its place, the
// orders whose files can still be used or built anew on their own, up to the first that cannot
// (order 1 current, first record; the filter stays). The answer's text is what the main window
// tells; its failure record, when the table engine gave one, holds the engine's reason.
Status renewJokerList(db::Table& table, const std::filesystem::path& folder);

// Walks the name order with the wildcard pattern from its beginning and adds every matching
// record's key to the hit list; every hundredth hit is reported to progress (when set). The hit
// list is written to the disk at the end. Answers the number of hits; the table stands at its end
// in the name order afterwards.
long collectJokerHits(db::Table& table, std::string_view pattern, const std::function<void(long hits)>& progress = {});

// The table in the hit list's order, when it has that order (a renewal that failed may have left
// fewer orders); it stays on its record.
void showJokerList(db::Table& table);

// The hits shown: the hit list's order, on its first hit.
void showJokerHits(db::Table& table);

// After a renewal that failed: the name order, or the last order the table still has, on the
// record the search began on.
void backToNameOrder(db::Table& table, uint32_t record);

// The result line of the Joker search: n + " Joker [" + pattern + "] gefunden!" (no hits: three
// blanks before the 0).
Bytes jokerResultLine(long hits, std::string_view pattern);

}  // namespace korvan::domain::counting
