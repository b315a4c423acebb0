#pragma once
// The pool search over the open pool table: the type-ahead search that tries the five orders in
// turn, the search text's rules, the cells and details of the current pool record and its three
// edits in place (sales price, info text, delete mark). Window-free: a record lock is a hook the
// caller fills, and what the search dialog shows comes back as text (pool/ighseek.h).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "domain/pool/poolfile.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::domain::pool {

// The names of orders 1..5 of a layout as the order line shows them (code page 850).
const std::array<Bytes, 5>& poolOrderNames(bool distributor);

// " Artikelpool:" + 13 blanks + the count right-aligned in 6 + " Sätze".
Bytes poolTitle(uint32_t count);

// The start of a search over the pool: order 1 active, the first record current. Answers the
// window title for the pool's record count.
Bytes preparePoolSearch(db::Table& pool);

// The type-ahead search for text over orders 1..5 of the pool. A hit leaves the finding order
// active and its record current and answers that order; a miss makes `before` active again, goes
// to the record INT(count / 2) and answers 0. An empty text answers 0 and moves nothing.
int typeAhead(db::Table& pool, const Bytes& text, int before);

// The type-ahead search from the order active now, with what the dialog shows afterwards. An order
// file found damaged by the search is built anew (mendPoolOrders, with the progress given) and the
// search made once more; the error box never shows it.
struct TypeAheadResult {
    int order = 0;  // the order the dialog remembers: the finding order, else the one before
    bool found = false;
    Bytes missText;       // a miss: "<order name> = [<text>]  nicht gefunden!"
    Bytes nextText;       // a miss: the search text shortened (shortenedAfterMiss)
    bool mended = false;  // the pool's orders were built anew on the way
    // Unless ok, the damaged orders could not be built anew: the text says so, and the search ends.
    Status status;
};
TypeAheadResult searchPool(db::Table& pool, const Bytes& text, bool distributor, const IndexProgress& progress = {});

// The search text after a miss: without its trailing blanks, cut to one character less than it
// had (a text with trailing blanks loses only those).
Bytes shortenedAfterMiss(const Bytes& text);

// A typed key's character for the search text (upper case), or nothing when the key adds none:
// codes 32..122 and the characters that are, upper-cased, a blank, Ä, Ö, Ü or ß.
std::optional<char> searchCharacter(int key);

// The eight cells of the grid for the current pool record.
std::array<Value, 8> poolCells(db::Table& pool, bool distributor);

// The article number of the current pool record without trailing blanks (the picture's name).
Bytes poolArticleNumber(db::Table& pool);

// The details under the grid for the current pool record.
struct PoolDetails {
    double price = 0;  // the sales price
    Bytes info;        // the info text as stored (line breaks kept)
    Bytes letter;      // the price-basis letter
    Bytes status;      // the status line
    Bytes deleteCaption;
};
PoolDetails poolDetails(db::Table& pool, bool distributor);

// The text a sales price is stored as: distributor STR(x, 10, 2) in FELD3, wholesaler
// STRNULL(x * 100, 7) in FELD13. Nothing when the field cannot hold the amount.
std::optional<Bytes> poolPriceText(db::Table& pool, bool distributor, double price);

// The message for a sales price the field cannot hold (" Maximale Länge mit  [ x ]  überschritten!").
Bytes priceTooLargeText(double price);

// The edits of the current pool record. `lock` takes the record lock (true when granted); the
// lock is released afterwards, also after a write that failed. The answer: Ok when stored; InUse
// when the lock was not granted (the lock's own question has told the user, the text is empty);
// Refused for a price the field cannot hold (the text is priceTooLargeText); else the failure of
// the write.
Status storePoolPrice(db::Table& pool, bool distributor, double price, const std::function<bool()>& lock);
Status storePoolInfo(db::Table& pool, bool distributor, const Bytes& text, const std::function<bool()>& lock);
Status togglePoolDeleted(db::Table& pool, const std::function<bool()>& lock);
// Whether the info text (without the blanks at its end, which are the field's filling) is longer
// than the info field: storePoolInfo then stores it cut to the field's width.
bool poolInfoCut(db::Table& pool, bool distributor, const Bytes& text);
// The info text as the editor shows it: without the blanks that fill the field.
Bytes poolInfoForEdit(db::Table& pool, bool distributor);
// The message after an info text longer than its field was stored cut to `width` characters.
Bytes infoCutText(int width);
// The width of the info field.
int poolInfoWidth(db::Table& pool, bool distributor);

}  // namespace korvan::domain::pool
