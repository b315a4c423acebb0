#pragma once
// The record of the new-article entry without its window: whether an article number exists, the
// record an existing article's entry writes, and the writing of the entered values. DIDAVERO:IVNEW
// (counting/newarticle.cpp) is the dialog over them.

#include <cstdint>

#include "domain/stocktake/count.h"
#include "platform/core/status.h"
#include "platform/core/value.h"

namespace korvan::domain::counting {

// Whether the article number exists in the stocktaking file (order 1, the whole number). Found,
// its first record is current; otherwise the file stands where the seek left it.
bool articleExists(const Bytes& number);

// The record an entry writes.
struct ArticleTarget {
    // An existing article's record is written; otherwise a new record is appended.
    bool takenOver = false;
    // The taken-over article has no record at the current storage location yet: saving copies
    // this record for it (with zero counts) and writes the copy.
    uint32_t copyFrom = 0;
    // The taken-over article's record: saving writes there, wherever the file stands by then.
    uint32_t record = 0;

    // Whether the record is still to be made (new, or copied for the location): it starts from zero.
    bool fresh() const { return !takenOver || copyFrom != 0; }
};

// The existing article whose record is current becomes the one the entry writes: with storage
// locations on (_INVLORT), its record for the location given, which becomes current (one without
// location is taken over for it); when it has none yet, saving makes one. An article's other
// locations keep their records and counts.
ArticleTarget takeOverArticle(double location);

// The values of the entry as its fields hold them (the name as shown, converted back by CONV).
struct ArticleEntry {
    Value artnum, wgrupp, artbez, tex1, ekpr, stsatz, preis, stink;
};

// Checks the entered count against what the target holds under the count entry's limits; refused,
// nothing is written and the answer says why. Otherwise the target's record is made or taken and
// gets the values, the storage location (while one is set), IVNEU "J" and, when it has none, today
// as its date; it is current afterwards. The count itself is left to the caller (storeChange). A
// write that fails ends the storing and is answered in status.
struct ArticleStored {
    count::Refusal refused = count::Refusal::None;
    Status status;
};
ArticleStored storeArticle(const ArticleTarget& target, const ArticleEntry& entry, const count::Change& entered,
                           double location);

}  // namespace korvan::domain::counting
