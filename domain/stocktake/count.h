#pragma once
// The counted quantity of a stocktaking record, without any window: every path that changes
// IVSTK, IVkor or izaeh (the count entry, the correction, the quick and express scans, automatic
// creation from the pool, new and copied articles, zeroing, the exchange import) goes through
// apply(). What differs between those paths is said in the Change it passes: which limits are
// tested, whether the quantities are added or set, how izaeh moves, whether the monitor learns of
// the count. The answer is an Outcome: refused and why, or what the change did, so that a dialog
// can show its message and the monitor can add the count to its totals (addToMonitor).
//
// Quantities are exact decimals: what a record holds is read from its fields' texts, a typed or
// scanned quantity from its text, and a sum is worked out exactly and rounded once, into the field
// that holds it.

#include <cstdint>

#include "platform/core/decimal.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::domain::count {

// The positions (from 1) of the fields a change reads and writes, resolved once per open table.
// A field the table lacks has position 0: it reads as 0 and is not written.
struct Fields {
    int ivstk = 0;
    int ivkor = 0;
    int izaeh = 0;
    int ekpr = 0;
    int artnum = 0;
    int artbez = 0;

    static Fields of(const db::Table& table);
};

// The upper limit of a record's counted quantity IVSTK on the counting paths.
inline constexpr long long kMaxCount = 999999;

// A quantity as IVSTK and IVkor hold it, at their two decimals (half away from zero). The limits
// compare such values, so a count that lands exactly on a limit is refused for no digit beyond them.
Decimal atCountDecimals(const Decimal& n);

// Whether a number can be written into a numeric field of the given width and decimals.
bool fitsField(const Decimal& n, int width, int decimals);
// Whether a number fits IVSTK or IVkor (9 places, 2 decimals: -99999.99 to 999999.99).
bool fitsCountField(const Decimal& n);

// What a record holds before a change, exactly as its fields say.
struct Quantities {
    Decimal ivstk;
    Decimal ivkor;
    Decimal izaeh;

    // The effective (counted) quantity: IVSTK - IVkor.
    Decimal effective() const { return ivstk - ivkor; }
};
Quantities read(const db::Table& table, const Fields& fields);

// Why a change was refused. NegativeInput: a correction below 0; NegativeStock: the effective
// quantity would fall below 0; TooLarge: IVSTK would pass kMaxCount; FieldTooSmall: a sum would
// not fit its field.
enum class Refusal { None, NegativeInput, NegativeStock, TooLarge, FieldTooSmall };

// The limits a path tests, in this order: the quantity not below 0 (the correction), the effective
// quantity after the change not below 0, IVSTK after the change not above kMaxCount (all at two
// decimals), the three fields able to hold their new values.
struct Limits {
    bool nonNegativeInput = false;
    bool lower = false;
    bool upper = false;
    bool fieldWidth = false;
};
inline constexpr Limits kNoLimits{};
inline constexpr Limits kUpperOnly{.upper = true};
inline constexpr Limits kBothLimits{.lower = true, .upper = true};
inline constexpr Limits kCorrectionLimits{.nonNegativeInput = true, .lower = true};
inline constexpr Limits kFieldWidth{.fieldWidth = true};

enum class Mode {
    Add,  // the quantities are added to the record's
    Set,  // the quantities replace the record's
};

struct Change {
    Decimal counted;     // for IVSTK
    Decimal correction;  // for IVkor
    Decimal counts;      // for izaeh
    Mode mode = Mode::Add;
    Limits limits = kNoLimits;
    // Whether the change is a stored count the monitor adds to its totals and history: the outcome
    // then carries the article's number and name.
    bool monitor = false;
};

// One stored count: IVSTK + q, izaeh + 1, under the given limits.
Change countOf(const Decimal& q, Limits limits, bool monitor);
// A correction: IVkor + q under the correction's limits; izaeh + 1 unless q is 0.
Change correctionOf(const Decimal& q);
// IVSTK, IVkor and izaeh set to 0, without limits.
Change zeroed();

struct Outcome {
    Refusal refused = Refusal::None;
    Decimal before;  // effective quantity before the change
    Decimal after;   // effective quantity after it, as the fields hold it (= before when refused)
    // The value of the change at EKPR, exact: the change of the effective quantity as the fields
    // hold it, times EKPR at its own decimals.
    Decimal value;
    // The record had an effective quantity of exactly 0 before a stored change and has another one
    // now: the article is no longer among those without stock (a negative quantity before does not
    // count).
    bool leftWithoutStock = false;
    Decimal izaeh;  // izaeh after the change
    bool monitor = false;
    Value artnum;  // the article's number and name, for the monitor's history
    Value artbez;

    bool stored() const { return refused == Refusal::None; }
};

// The limits alone, on what a record holds (a record not written yet holds zeros).
Refusal check(const Quantities& before, const Change& change);
// The outcome of the change on what a record of the stocktaking layout holds (IVSTK and IVkor at
// two decimals, izaeh whole), without writing anything.
Outcome outcomeOf(const Quantities& before, const Change& change, const Decimal& ekpr);
// Checks the change on the table's current record and, unless refused, writes it there: each sum
// exactly, rounded once at its field's decimals.
Outcome apply(db::Table& table, const Fields& fields, const Change& change);

// The monitor's totals: value at purchase price, value at mean purchase price, articles without
// stock, number of counts; and its history of {article number, name, izaeh}.
struct Totals {
    Decimal value;  // exact, rounded where it is shown
    Decimal meanValue;
    int noStock = 0;
    int counts = 0;
};
// Adds a stored count to the totals and appends it to the history. A refused change, or one that
// is not meant for the monitor, changes nothing; answers whether anything changed.
bool addToMonitor(Totals& totals, Value& history, const Outcome& outcome);

}  // namespace korvan::domain::count
