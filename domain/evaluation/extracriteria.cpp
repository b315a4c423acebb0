/*
 * Turns the extra-filter criteria into condition pieces and a readable text (ADDFILT), tests the
 * current record against the same criteria directly (CriteriaTest, countCriteria), and applies or
 * drops the combined filter through the named variables cFilt2, cFilt3 and cFilt4.
 * applyExtraFilter joins the pieces to cFilt1 and checks the result before any variable changes.
 * Only then does it set the variables and filter over cFilt3. Any refusal puts back the
 * FilterState taken before the dialog. leaveExtraFilter first returns the file to the dialog's
 * record, then applies or drops.
 */
#include "domain/evaluation/extracriteria.h"

#include "domain/evaluation/conditions.h"
#include "domain/evaluation/evaluation.h"
#include "domain/lists/stockselection.h"
#include "domain/lists/stocktaking.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stocksums.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/context.h"

namespace korvan::domain::evaluation {

namespace {

// Two decimals with leading blanks removed, so a value of 500 reads "500.00" in both the condition
// and the readable text.
Bytes valueText(double v) { return ltrim(str(v, 12, 2)); }

}  // namespace

// Chooses the quote kind the text lacks, with double quotes when it has neither: ABC gives "ABC",
// and a text holding a double quote is put in single quotes. When the text holds both, out is left
// untouched.
bool quoteLiteral(const Bytes& text, Bytes& out) {
    const bool dq = text.find('"') != Bytes::npos;
    const bool sq = text.find('\'') != Bytes::npos;
    if (dq && sq) return false;
    const char q = dq ? '\'' : '"';
    out = q + text + q;
    return true;
}

ExtraCondition ADDFILT(const Criteria& c) {
    ExtraCondition r;
    r.readable = " ";
    // Each criterion is trimmed and adds nothing when empty: an article number "  12 " gives "
    // .and. UPPER(iv->artnum) = "12"" and adds "Art.Nr.=12, " to the readable text.
    auto piece = [&r](const Bytes& criterion, const Bytes& before, const Bytes& after, const Bytes& label) {
        const Bytes t = trim(criterion);
        if (t.empty()) return;
        Bytes lit;
        // One unquotable criterion marks the whole result; applyExtraFilter refuses it before
        // building any condition.
        if (!quoteLiteral(t, lit)) {
            r.unquotable = true;
            lit = '"' + t + '"';  // never applied
        }
        r.condition += before + lit + after;
        r.readable += label + t + ", ";
    };
    piece(c.artnr, " .and. UPPER(iv->artnum) = ", "", "Art.Nr.=");
    piece(c.abez, " .and. UPPER(iv->artbez) = ", "", "Bezeichnung=");
    piece(c.jok, " .and.  AT(", ",UPPER(iv->artbez))>0", "Bezeichnung=");
    piece(c.artgr, " .and. iv->wgrupp = ", "", "W.Gruppe=");
    if (c.maxwert > 0) {
        // At least the value, as the field says "ab Warenwert" (the count takes it inclusively too).
        r.condition += " .and. iv->ekpr*(iv->ivstk-iv->ivkor)>=" + valueText(c.maxwert);
        r.readable += "Warenwert>=" + valueText(c.maxwert) + ", ";
    }
    return r;
}

// The criteria are trimmed and the field positions looked up once, so each test reads fields by
// position only.
CriteriaTest::CriteriaTest(db::Table& iv, const Criteria& c)
    : iv_(iv),
      artnr_(trim(c.artnr)),
      abez_(trim(c.abez)),
      jok_(trim(c.jok)),
      artgr_(trim(c.artgr)),
      maxwert_(c.maxwert),
      fArtnum_(iv.fieldPos("ARTNUM")),
      fArtbez_(iv.fieldPos("ARTBEZ")),
      fWgrupp_(iv.fieldPos("WGRUPP")),
      fEkpr_(iv.fieldPos("EKPR")),
      fIvstk_(iv.fieldPos("IVSTK")),
      fIvkor_(iv.fieldPos("IVKOR")) {}

// Exact decimals: a price of 2.50 with 10 counted and a correction of 2 gives 2.50 x 8 = 20.00.
Decimal CriteriaTest::netValue() const {
    return stocktake::exactField(iv_, fEkpr_) *
           (stocktake::exactField(iv_, fIvstk_) - stocktake::exactField(iv_, fIvkor_));
}

bool CriteriaTest::operator()() const {
    bool pass = true;
    // All five tests, every time.
    if (!jok_.empty() || !abez_.empty()) {
        // The name is read and upper-cased once and shared by tests 1 and 2; the criteria
        // themselves are compared as stored.
        const Bytes name = upper(iv_.raw(fArtbez_));
        if (!jok_.empty() && name.find(jok_) == Bytes::npos) pass = false;  // 1
        if (!prefixEquals(name, abez_)) pass = false;                       // 2
    }
    if (!artnr_.empty() && !prefixEquals(upper(iv_.raw(fArtnum_)), artnr_)) pass = false;  // 3
    // The product group is compared as stored, without upper-casing.
    if (!prefixEquals(iv_.raw(fWgrupp_), artgr_)) pass = false;                            // 4
    if (maxwert_ > 0 && !lists::reaches(netValue(), maxwert_)) pass = false;               // 5
    return pass;
}

CountResult countCriteria(db::Table& iv, const Criteria& c, const std::function<void(double)>& visit,
                          const std::function<void(uint32_t)>& taken) {
    CountResult r;
    const CriteriaTest test(iv, c);
    // Counts every visited record, passing or not; visit sees 0 before the first.
    double running = 0;
    for (iv.goTop(); !iv.eof(); iv.skip(1)) {
        if (visit) visit(running);
        running += 1;
        if (test()) {
            r.value += test.netValue();
            ++r.records;
            if (taken) taken(r.records);
        }
    }
    return r;
}

// Both texts empty give "". An empty cFilt1 with " .and. b" gives "b", and a non-empty cFilt1 "a"
// with the same pieces gives "(a) .and. b".
Bytes combinedCondition(const Bytes& cFilt1, const Bytes& cFilt2) {
    // The evaluation's condition in parentheses: the criteria narrow it whatever its connectives
    // (a user condition "a .or. b" followed by " .and. c" would otherwise read a .or. (b .and. c)).
    if (!cFilt1.empty()) return cFilt2.empty() ? cFilt1 : "(" + cFilt1 + ")" + cFilt2;
    static const Bytes lead = " .and. ";
    // Strips the lead only when cFilt2 begins with exactly " .and. "; any other text is returned
    // as it is.
    if (cFilt2.compare(0, lead.size(), lead) == 0) return cFilt2.substr(lead.size());
    return cFilt2;
}

// Holds cFilt2 to cFilt4 only; the dialog never changes cFilt1.
FilterState FilterState::current() {
    MemvarStore& m = memvars();
    return {m.text("cFilt2"), m.text("cFilt3"), m.text("cFilt4")};
}

void FilterState::restore() const {
    MemvarStore& m = memvars();
    m.set("cFilt2", Value(cFilt2));
    m.set("cFilt3", Value(cFilt3));
    m.set("cFilt4", Value(cFilt4));
}

ApplyOutcome applyExtraFilter(db::Table& iv, const ExtraCondition& extra, const FilterState& before) {
    ApplyOutcome r;
    MemvarStore& m = memvars();
    // Checked first, so a criterion holding both quotes leaves the table and its filter untouched.
    if (extra.unquotable) {
        before.restore();
        r.status = Status::error(Status::Code::Refused, bothQuotesText());
        return r;
    }
    const Bytes condition = combinedCondition(m.text("cFilt1"), extra.condition);
    auto refused = [&](ErrorRecord why) {
        r.condition = condition;
        r.status = Status::error(Status::Code::Refused, invalidConditionText(condition));
        r.status.failure = std::move(why);
        before.restore();
        return r;
    };
    // The filter in force may read cFilt3: check the new text before the variable changes.
    if (!condition.empty())
        if (Status checked = db::checkCondition(iv, condition); !checked)
            return refused(checked.failure.value_or(ErrorRecord{}));
    // Sets cFilt3 last, just before the filter is set over it. If that filter is refused, refused
    // puts back all three variables.
    m.set("cFilt2", Value(extra.condition));
    m.set("cFilt4", Value(extra.readable));
    m.set("cFilt3", Value(condition));
    if (Status filtered = applyScreenFilter(iv, "cFilt3"); !filtered)
        return refused(filtered.failure.value_or(ErrorRecord{}));
    // Only a filter that has been applied moves the table to its first record.
    iv.goTop();
    return r;
}

void dropExtraFilter(db::Table& iv) {
    // Only cFilt4 is emptied; cFilt2 and cFilt3 keep their texts, but the filter is again the one
    // over cFilt1.
    memvars().set("cFilt4", Value(Bytes()));
    applyEvaluationFilter(iv);
}

ApplyOutcome leaveExtraFilter(const ExtraCondition* chosen, const FilterState& before, uint32_t record) {
    db::Table* iv = stocktake::stocktaking();
    // An empty outcome has an ok status, so it reads as applied.
    if (!iv) return {};
    // Runs first so that the stocktaking work area is current and the file is at record before the
    // filter changes.
    lists::backToRecord(record);
    if (!chosen) {
        dropExtraFilter(*iv);
        return {};
    }
    ApplyOutcome out = applyExtraFilter(*iv, *chosen, before);
    // Puts the file back at record after a refusal, as the header states.
    if (!out.applied()) iv->goTo(record);
    return out;
}

Bytes bothQuotesText() { return cp(u8"Anführungszeichen \" und ' nicht zugleich verwenden!"); }

}  // namespace korvan::domain::evaluation
