#pragma once
// The evaluation screen's work on the stocktaking file, free of windows: the evaluation pass
// (repairs empty purchase dates, stores every record's age, counts the ten fixed evaluations), the
// fourteen evaluations (a filter over the variable cFilt1 and an order), the column sums of the
// active evaluation, and the article search by number and name under that evaluation.
//
// The evaluation state lives in named variables (platform/memvar) because the print, extra-filter
// and settings dialogs share it: cFilt1 (condition of the active evaluation), cFilt2 (extra
// conditions), cFilt3 (cFilt1 + cFilt2 as applied), cFilt4 (description of the extra filter), ifn
// (number of the active evaluation) and infmeng (records of the last column-sum run).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/decimal.h"
#include "platform/core/error.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace korvan::domain::evaluation {

constexpr int kEvaluations = 14;
constexpr int kFixedEvaluations = 10;
constexpr int kDeletedEvaluation = 9;  // the deleted articles: F8 changes its count
constexpr int kOnlineEvaluation = 10;  // the articles online: Alt+F5 changes its count

// Declares the evaluation state afresh: cFilt1 to cFilt4 empty, ifn 0, infmeng 0.
void resetState();

// Pads the setting _INVMACRO to four {title, condition} pairs (the padding stays in force). A
// setting that is no list becomes four empty pairs.
void padMacros();
// Title and condition of user condition k (1 to 4), trailing blanks removed; an entry that is not a
// pair of texts reads as two empty texts.
Bytes macroTitle(int k);
Bytes macroCondition(int k);
// Part `part` (0 title, 1 condition) of user condition k (1 to 4) in _INVMACRO as the settings
// dialog edits it: the setting is made a list, the entry a pair of texts first where they are not.
Value& macroSlot(int k, int part);

// Results of the evaluation pass.
struct PassResult {
    uint32_t nrecs = 0;
    uint32_t nobest = 0, nozuga = 0, noabga = 0, negativ = 0, noek = 0, netto = 0, nfosil = 0, nvjabga = 0, ndel = 0,
             nonline = 0;
    Decimal nwert;               // value of the positive stock at purchase price, exact
    Decimal nmenge;              // positive stock, exact
    double nold = 0;             // largest age in days
    double nrend = 0;            // margin factor (100 + _INVMINREND) / 100
    double nsts = 0;             // 100 + _INVSTS1
    std::vector<Bytes> filters;  // the ten fixed conditions
    // Failed: a record could not be written (the pass ends there, its figures are incomplete).
    Status status;
};

// Walks every record of the table in record order, deleted ones included, without filter (the
// filter is cleared and order 0 set): an empty DATUM becomes today - 3650 days, NSORT := today -
// DATUM on every record, and the counts are taken. `progress` gets the number of records walked.
// The writes run quietly: a failed one ends the pass in its status, never in the error box.
PassResult runPass(db::Table& iv, Date today, const std::function<void(uint32_t)>& progress = {});

// The ten fixed conditions for the given divisor and margin factor.
std::vector<Bytes> fixedFilters(double nsts, double nrend);

// Caption of evaluation button k (1 to 14) after a pass.
Bytes buttonCaption(int k, const PassResult& pass);
// The three summary labels of the screen: total quantity, stock value, oldest purchase.
Bytes totalQuantityLabel(const PassResult& pass);
Bytes stockValueLabel(const PassResult& pass);
Bytes oldestPurchaseLabel(const PassResult& pass, Date today);

// Outcome of an activation. A user condition that does not compile, names unknown fields or does
// not give a logical is refused: the status's text is the message for it (refusedConditionText),
// its failure the evaluator's record, and the evaluation runs as an empty one.
struct Activation {
    Bytes condition;  // the refused condition
    Status status;
    bool refused() const { return !status.ok(); }
};

// Activates evaluation n (1 to 14): ifn := n, cFilt2 to cFilt4 emptied, cFilt1 := its condition,
// the table's filter set over cFilt1 with order 6 for evaluation 7 and order 1 otherwise, and the
// table at the first record that passes. An empty user condition clears the filter and keeps
// order and record.
Activation activate(db::Table& iv, int n, const std::vector<Bytes>& filters);

// Puts the active evaluation's filter back on the table: the filter over the variable cFilt1, or
// none when cFilt1 is empty (or cannot be used). Order and record stay as they are.
void applyEvaluationFilter(db::Table& iv);

// The message for a refused user condition (code page 850): the condition and why.
Bytes refusedConditionText(const Bytes& condition, const ErrorRecord& why);

// Sets the table's filter over the named variable (cFilt1 or cFilt3), or clears it when the
// variable holds no text (a filter is never set over an empty text). Refused, with the evaluator's
// record and its description as the text, and the former filter left in force, when the text is
// refused.
Status applyScreenFilter(db::Table& iv, std::string_view variable);

// Column sums of the records the active evaluation lets through, in its order, exact.
struct Sums {
    uint32_t count = 0;
    Decimal wert;   // purchase price x positive stock
    Decimal menge;  // stock, negative included
    Decimal abga;
    Decimal vjabga;
};
// Walks from the first record that passes to the end; `progress` gets the count so far. The
// global infmeng := the count; the table stands at the first record afterwards.
Sums columnSums(db::Table& iv, const std::function<void(uint32_t)>& progress = {});
Bytes sumsCountText(uint32_t n, bool running);  // "Zähle n Sätze" / "n Sätze" (code page 850)
Bytes sumsValueText(const Decimal& value);      // picture 999,999,999.99, rounded once
Bytes sumsNumberText(const Decimal& value);     // whole number, leading blanks removed

// The search of the screen: the text without trailing blanks as the beginning of a key in order 1,
// then order 2, among the records the filter lets through.
enum class SeekOutcome { Empty, Found, Missed };
struct SeekResult {
    SeekOutcome outcome = SeekOutcome::Empty;
    int order = 0;  // the order current afterwards
};
// A miss puts the order and record of before back.
SeekResult seekArticle(db::Table& iv, const Bytes& text);
// The text of the miss message (code page 850 with the text as given).
Bytes seekMissText(const Bytes& text);

// Deletion and online flags of the current record, toggled (F8, Alt+F5); the counts follow. The
// write runs quietly: when it fails, the status says why and the counts stay.
Status toggleDeleted(db::Table& iv, PassResult& pass);
Status toggleOnline(db::Table& iv, PassResult& pass);

// Leaving the screen: the stocktaking file (when open) in its work area without filter, in order
// 1 at its first record, and the filter setting saying that every record is shown again.
void showWholeFile(db::Table* iv);

// Captions of the delete and online buttons for the current record.
Bytes deleteCaption(db::Table& iv);
Bytes onlineCaption(db::Table& iv);

}  // namespace korvan::domain::evaluation
