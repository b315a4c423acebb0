#pragma once
// The article's record in the stocktaking file, without any window: finding it for a scanned code
// (per storage location, through its second code), storing a count on it with the monitor's
// totals, the label request, the margin and the quantity picture. The arithmetic of a count is the
// count module's (domain/stocktake/count.h); the dialogs of counting/ show what these answer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/stocktake/count.h"
#include "platform/core/decimal.h"
#include "platform/core/status.h"
#include "platform/core/value.h"

namespace korvan::db {
class Table;
}

namespace korvan::domain::counting {

// The stocktaking file (work area 25); raises an error when it is not open.
db::Table& iv();
// Writes the stocktaking file's buffers to the disk (nothing when it is not open).
Status commitStocktaking();

// The limits and the arithmetic of a count are the count module's.
using count::Refusal;
inline constexpr long long kMaxCount = count::kMaxCount;
// The limits of the count entry on a record holding ivstk and ivkor: adding q may not leave a
// counted quantity below 0, nor IVSTK above kMaxCount (compared at two decimals).
inline Refusal checkCount(const Decimal& ivstk, const Decimal& ivkor, const Decimal& q) {
    return count::check({ivstk, ivkor, Decimal()}, count::countOf(q, count::kBothLimits, true));
}
inline Decimal atCountDecimals(const Decimal& n) { return count::atCountDecimals(n); }

// A message a dialog shows for a refused change: its text and title (code page 850).
struct RefusalMessage {
    Bytes text;
    Bytes title;
};
// The message of a count refused by the count entry's limits: a negative counted quantity or a
// quantity too large; empty for any other answer.
RefusalMessage countRefusalMessage(Refusal refusal);
// The message of a refused correction: a negative input, or else a negative counted quantity.
RefusalMessage correctionRefusalMessage(Refusal refusal);

// The positions of the counted fields in the stocktaking file as it is open now.
count::Fields ivFields();

// What storing a change did: the count module's outcome, and whether the monitor's totals and
// history took the count (the caller then saves and shows them).
struct Stored {
    count::Outcome outcome;
    bool monitorChanged = false;
    Status status;  // the write failed: the monitor took nothing
};
// Applies a change to the current record of the stocktaking file; a stored change meant for the
// monitor is added to totals and history.
Stored storeCount(const count::Fields& fields, const count::Change& change, count::Totals& totals, Value& history);

// A correction of q on the record given, wherever the file stands: that record becomes current
// and the correction is checked there under the correction's limits; stored, it reaches the disk at
// once.
struct Corrected {
    count::Outcome outcome;
    Status status;  // the write failed
};
Corrected storeCorrection(uint32_t record, const count::Fields& fields, const Decimal& q);

// The editing picture of counted quantities under _INVDECI.
Bytes DECPICT();
// The margin per piece: the sales price without VAT (by the current record's Stink and Stsatz)
// minus the purchase price.
double RENDITE(double salesPrice, double purchasePrice);

// The title of the label request's messages.
Bytes labelMessageTitle();
// Appends a label request for the current record to LLABEL.DBF in the merchandise folder and
// counts it in the record's ETIKETT. A missing file (NotFound), one that cannot be opened (InUse)
// or a write that failed is told in the answer; the queue is closed again and the stocktaking file
// stays the selected work area, its record not touched unless the request was appended.
Status requestLabel();

// Copies the current record of the stocktaking file for the storage location given: the copy is
// appended, becomes current and has IVSTK, IVkor and izaeh 0. A write that fails is answered.
Status copyForLocation(double location);

// The article's record for a storage location: order 1 is selected and the record for the
// location made current when there is one (answers true). Without one the article's first record
// is current and the answer is false. The article must exist.
bool seekLocationRecord(const Bytes& artnum20, double location);

// The exact lookup of an article number in order 1. Found, the article's record is current; with
// storage locations on (_INVLORT) it is the record for the location given: a record without a
// location takes this one, an article counted only at other locations gets a copy for it (zero
// counts). Answers whether the article exists; after a miss the file stands where the seek left it.
// A seek or write the file refuses (the location put on the record, the copy for it) is answered in
// status, found false; the article's record may then be current without the location.
struct ArticleSeek {
    bool found = false;
    Status status;
};
ArticleSeek seekArticle(const Bytes& code, double location);

// The current record's second code EANCD2, when it names another article: that code is sought,
// padded to width, in the current order. Found, that record is current and the answer is the code
// as the field holds it; otherwise the record stays current and the answer is empty.
std::optional<Bytes> followSecondCode(int width);

// The quantity a quantity barcode adds: the number the (at most) ten characters after the prefix
// begin with, exactly as written (any number of decimals); leading blanks skipped, a sign and a
// decimal point allowed; 0 without a number.
Decimal prefixQuantity(const Bytes& code, std::size_t prefixLength);

// A quantity typed into a count field (the count entry, the correction, the new article's count),
// exactly as the field shows it: its digits with the decimal point, negative when a minus stands
// anywhere among them (as the field reads its own text); blanks and any other character count for
// nothing, and a text without a digit is 0.
Decimal typedQuantity(std::string_view shown);

}  // namespace korvan::domain::counting
