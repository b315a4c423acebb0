/*
 * The extra filter dialog of one evaluation: five entry fields bound to criteria, a filter line
 * previewing the condition they make, F3 counting the records they select with their value, and F2
 * taking them over. build opens the framed dialog, empties criteria, nzahl and cFilt4, and saves
 * the screen's filter state first. takeOver reads all five fields into criteria, and both preview
 * and count call it before using them. run loops on the keys, closes the window, then hands the
 * chosen condition (or none, after Esc), the saved state and the remembered record to
 * leaveExtraFilter.
 */
#include "evaluation/extrafilter.h"

#include "controls/dialogframe.h"
#include "controls/modalloop.h"
#include "controls/progressbar.h"
#include "controls/xbpget.h"
#include "domain/evaluation/evaluation.h"
#include "domain/lists/stocktaking.h"
#include "domain/stocktake/openfiles.h"
#include "evaluation/evallist.h"
#include "lists/stocklists.h"
#include "platform/core/decimal.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"

namespace korvan::evaluation {

namespace {

// The value formatted 12 wide with two decimals, then cut of its leading blanks.
Bytes valueText(const Decimal& v) { return ltrim(str(v, 12, 2)); }

}  // namespace

// ---- The dialog

INFFILT::INFFILT(ui::Window* parent, int evaluation) : parent_(parent), evaluation_(evaluation) {}

INFFILT::~INFFILT() { controls::closeDialog(oDlg_); }

void INFFILT::build() {
    MemvarStore& m = memvars();
    // Taken before cFilt4 is emptied below, so leaveExtraFilter can compare against or restore the
    // screen's filter as it stood when the dialog opened.
    before_ = domain::evaluation::FilterState::current();
    const ui::Size size{320, 280};
    controls::FramedDialog framed = controls::openDialog({.owner = parent_,
                                                          .pos = belowParentTop(parent_),
                                                          .size = size,
                                                          .title = "Auswertung Filter setzen:  ",
                                                          .border = 11});
    oDlg_ = std::move(framed.dialog);
    ui::Window* area = framed.area;
    // Each text criterion starts as 13 blanks, the same width textLink pads typed text to, and the
    // value limit starts at 0.
    criteria = domain::evaluation::Criteria{Bytes(13, ' '), Bytes(13, ' '), Bytes(13, ' '), Bytes(13, ' '), 0};
    nzahl = 0;
    // An empty cFilt4 is what infset on the screen shows as "Filter nicht gesetzt!".
    m.set("cFilt4", Value(Bytes()));
    // The table may be null; the header then shows 0 records.
    db::Table* t = domain::stocktake::makeStocktakingCurrent();

    auto text = [area](ui::Point p, ui::Size s, const Bytes& caption, int options = 0) {
        auto* st = new ui::Static(area, p, s, ui::statictype::Text, options);
        st->setCaption(caption);
        return st;
    };
    const uint32_t records = t ? t->recCount() : 0;
    evaluationDialogHeader(area, evaluation_, records);
    text({10, 178}, {80, 18}, "Filter nach:");

    // The link captures the criterion by reference (the member outlives the fields); whatever is
    // typed is padded or cut to 13 characters.
    auto textLink = [](Bytes& var) {
        return ui::DataLink{[&var] { return Value(var); }, [&var](const Value& v) { var = padr(v.text(), 13); }};
    };
    auto field = [&](ui::Point p, const char* picture, ui::DataLink link, int n) {
        auto* e = new controls::XBPGET(area, p, {100, 20});
        e->Picture = picture;
        e->dataLink = std::move(link);
        // Keys and focus go to the shared navigation with the field's number 1 to 5; gaining focus
        // passes key 1.
        e->onKeyboard = [this, n](int key) { nav.ARTEDIT(key, n); };
        e->onSetInputFocus = [this, n] { nav.ARTEDIT(1, n); };
        e->CREATE();
        e->SETDATA();
        // aedits keeps the fields in their numbered order, 1 to 5.
        nav.aedits.push_back(e);
        return e;
    };
    // The captions that need it are 110 wide, up to their fields: 100 pixels of the dialog's font
    // cut "Bezeichnung enthält" and "ab Warenwert netto".
    text({90, 178}, {100, 18}, "Artikelnummer");
    artnrsle_ = field({200, 178}, "@!", textLink(criteria.artnr), 1);
    text({90, 156}, {100, 18}, "Bezeichnung");
    abezsle_ = field({200, 156}, "@!", textLink(criteria.abez), 2);
    text({90, 134}, {110, 18}, cp(u8"Bezeichnung enthält"));
    joksle_ = field({200, 134}, "@!", textLink(criteria.jok), 3);
    text({90, 112}, {100, 18}, "Warengruppe");
    artgrsle_ = field({200, 112}, "@!", textLink(criteria.artgr), 4);
    text({90, 90}, {110, 18}, "ab Warenwert netto");
    // The value is shown as a number with two decimals and read back as a plain number.
    maxwsle_ = field({200, 90}, "@9999999",
                     {[this] {
                          return Value(Number{criteria.maxwert, 2});
                      },
                      [this](const Value& v) { criteria.maxwert = v.num(); }},
                     5);
    new ui::Static(area, {0, 86}, {310, 2}, ui::statictype::RaisedLine);
    // Shows cFilt1 + cFilt2 as they stood on opening; cFilt2 is then emptied and set again only by
    // F2, so after Esc it stays empty, as the foot's text warns.
    filterLine_ =
        text({0, 68}, {310, 18}, m.text("cFilt1") + m.text("cFilt2"), ui::textopt::Center | ui::textopt::WordBreak);
    m.set("cFilt2", Value(Bytes()));
    buildFoot(area, records, cp(u8"[Abbruch  ESC]    löscht bestehendes Filter!"));
    // Bold and colour 10 until a count switches the caption to "8.Arial" in colour 1.
    caption_->setFontName("9.Arial Fett");
    caption_->setColorFG(10);
    buildButtonBar(area, cp(u8"Übernehmen F2"), lists::StartSide::Right);

    showAtFirstField();
}

void INFFILT::takeOver() {
    artgrsle_->GETDATA();
    abezsle_->GETDATA();
    joksle_->GETDATA();
    artnrsle_->GETDATA();
    maxwsle_->GETDATA();
}

// Enter and F2: the criteria taken over, the filter line shows cFilt1 + the pieces. A criterion
// holding both quotes is refused with a message and changes nothing.
bool INFFILT::preview(Bytes* pieces) {
    // The fields are read first so ADDFILT sees what is typed now, not the last taken values.
    takeOver();
    const domain::evaluation::ExtraCondition extra = ADDFILT(criteria);
    // Refused: the message shows, the filter line stays as it was, and F2's start step answers
    // false with applied still false.
    if (extra.unquotable) {
        ui::messageBox(oDlg_.get(), domain::evaluation::bothQuotesText(),
                       "Auswertung Filter setzen:", ui::mb::Ok | ui::mb::IconWarning);
        return false;
    }
    filterLine_->setCaption(memvars().text("cFilt1") + extra.condition);
    // pieces gets only the criteria's part, without cFilt1; run stores it in cFilt2.
    if (pieces) *pieces = extra.condition;
    return true;
}

void INFFILT::count() {
    caption_->setFontName("8.Arial");
    caption_->setColorFG(1);
    runCount([this] { takeOver(); },
             [this] {
                 domain::evaluation::CountResult r;
                 // Without a stocktaking file the result stays default, so nzahl and the count
                 // line come from an empty CountResult.
                 if (domain::stocktake::stocktaking())
                     r = domain::evaluation::countCriteria(*domain::stocktake::makeStocktakingCurrent(), criteria,
                                                           barStep(), takenStep());
                 nzahl = r.records;
                 return std::to_string(nzahl) + cp(u8" Sätze ausgewählt         Warenwert: ") + valueText(r.value);
             },
             true);
}

void INFFILT::run() {
    // The record number before the loop, given to leaveExtraFilter so it can put the record back.
    const uint32_t remembered = domain::lists::stocktakingRecord();
    bool applied = false;
    domain::evaluation::ExtraCondition chosen;
    runKeys({.enter = [this] { preview(nullptr); },
             .count = [this] { count(); },
             .start =
                 [&] {
                     Bytes pieces;
                     if (!preview(&pieces)) return false;
                     // preview has already refused a criterion with both quotes, so this second
                     // ADDFILT builds the same condition that was shown.
                     chosen = domain::evaluation::ADDFILT(criteria);
                     memvars().set("cFilt2", Value(pieces));
                     applied = true;
                     return true;
                 }});
    controls::closeDialog(oDlg_);
    // Without a stocktaking file nothing is applied and no message shows.
    if (!domain::stocktake::stocktaking()) return;
    // Esc or close passes no condition, so leaveExtraFilter is called with nullptr and only the
    // saved state.
    const domain::evaluation::ApplyOutcome out = leaveExtraFilter(applied ? &chosen : nullptr, before_, remembered);
    // The error only shows when F2 was taken and applying the condition did not succeed.
    if (applied && !out.applied())
        ui::messageBox(parent_, out.status.text, "Fehler!", ui::mb::Ok | ui::mb::IconWarning);
}

void INFILT(ui::Window* oParent, int n) {
    lists::runListDialog([oParent, n] {
        // The dialog lives inside the callback, so its destructor runs before runListDialog
        // returns.
        INFFILT dialog(oParent, n);
        dialog.build();
        dialog.run();
    });
}

}  // namespace korvan::evaluation
