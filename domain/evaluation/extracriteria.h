#pragma once
// The extra filter of the evaluation screen, free of windows: up to five criteria (article
// number, name, a text the name contains, product group, a least net stock value) narrow the
// active evaluation. The criteria become " .and. " pieces of a condition (cFilt2) and a readable
// text (cFilt4); applied, the stocktaking file is filtered over cFilt3, the combination of cFilt1
// and cFilt2.
//
// The criteria reach the table only as quoted literals of the expression language: a criterion is
// put between double quotes, or between single quotes when it holds a double quote; a criterion
// holding both cannot be quoted and is refused.

#include <cstdint>
#include <functional>

#include "platform/core/decimal.h"
#include "platform/core/error.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::domain::evaluation {

// The criteria as the fields give them back (texts padded with blanks; trimmed before use).
struct Criteria {
    Bytes artnr;         // article number begins with
    Bytes abez;          // name begins with (the stored name upper-cased)
    Bytes jok;           // name contains (the stored name upper-cased)
    Bytes artgr;         // product group begins with (the stored group as it is)
    double maxwert = 0;  // least net stock value (purchase price x stock); 0: none
};

// ADDFILT: the condition pieces and the readable text (a blank first, ", " after each criterion).
struct ExtraCondition {
    Bytes condition;          // "" or " .and. ..." pieces
    Bytes readable;           // for cFilt4
    bool unquotable = false;  // a criterion holds both kinds of quotes: nothing may be applied
};
ExtraCondition ADDFILT(const Criteria& c);

// A text as a string literal of the expression language; false when it holds both quotes.
bool quoteLiteral(const Bytes& text, Bytes& out);

// NCFILT: whether the current record passes all five tests (the same selection as ADDFILT's
// condition; the value criterion is inclusive on both).
class CriteriaTest {
public:
    CriteriaTest(db::Table& iv, const Criteria& c);
    bool operator()() const;
    Decimal netValue() const;  // purchase price x (counted - correction) of the current record, exact

private:
    db::Table& iv_;
    Bytes artnr_, abez_, jok_, artgr_;
    double maxwert_;
    int fArtnum_, fArtbez_, fWgrupp_, fEkpr_, fIvstk_, fIvkor_;
};

// NCOUNT: from the first record in the current order through the filter in force to the end;
// `visit` gets the running number before each record, `taken` the count after each passing one.
struct CountResult {
    uint32_t records = 0;
    Decimal value;  // exact
};
CountResult countCriteria(db::Table& iv, const Criteria& c, const std::function<void(double)>& visit = {},
                          const std::function<void(uint32_t)>& taken = {});

// cFilt3: "(" + cFilt1 + ")" + cFilt2 (cFilt1 alone without pieces); without cFilt1 the pieces
// without their leading " .and. ".
Bytes combinedCondition(const Bytes& cFilt1, const Bytes& cFilt2);

// The screen's filter variables as they stand.
struct FilterState {
    Bytes cFilt2, cFilt3, cFilt4;
    static FilterState current();
    void restore() const;
};

// F2: cFilt2 := pieces, cFilt4 := readable, cFilt3 := the combined condition, and the table
// filtered over cFilt3 (cleared when it is empty), at its first record. A combined condition the
// evaluator refuses leaves the former filter in force and puts `before` back: Refused, the message
// for it (invalidConditionText) as the status's text, the evaluator's record as its failure.
struct ApplyOutcome {
    Bytes condition;  // the refused condition
    Status status;
    bool applied() const { return status.ok(); }
};
ApplyOutcome applyExtraFilter(db::Table& iv, const ExtraCondition& extra, const FilterState& before);

// Leaving without F2: cFilt4 := "" and the evaluation's own filter over cFilt1 again (cleared
// when cFilt1 is empty); the record stays where it is.
void dropExtraFilter(db::Table& iv);

// The dialog ends: the stocktaking file (its work area selected) back at `record`, then with
// `chosen` the extra filter applied (refused, the file stays at `record`), without it dropped.
// Nothing while the file is not open.
ApplyOutcome leaveExtraFilter(const ExtraCondition* chosen, const FilterState& before, uint32_t record);

// The message for a condition the evaluator refuses is invalidConditionText (conditions.h), title
// "Fehler!".
// The refusal of a criterion holding both quotes (code page 850), title "Auswertung Filter setzen:".
Bytes bothQuotesText();

}  // namespace korvan::domain::evaluation
