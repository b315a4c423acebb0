#pragma once
// The evaluation list: the print dialog of the evaluation screen (what is printed, two options,
// F3 counts, F2 prints) and the list itself on the shared page run, optionally grouped by product
// group over the temporary order IVTEMP in the data folder (domain/evaluation/listselection.h).

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "domain/evaluation/listselection.h"
#include "lists/listdialog.h"
#include "lists/pagerun.h"
#include "lists/printerchoice.h"
#include "platform/core/decimal.h"
#include "platform/core/value.h"
#include "platform/table/table.h"
#include "platform/ui/window.h"

namespace korvan::ui {
class CheckBox;
class PushButton;
class Static;
}  // namespace korvan::ui

namespace korvan::evaluation {

// The top of the print and the extra filter dialogs of evaluation n: the record count of the
// stocktaking file, the evaluation's line name and a rule under them.
void evaluationDialogHeader(ui::Window* area, int n, uint32_t records);

// The evaluation list's grid flag and chosen printer.
lists::PrintModule& evalListModule();

// The list's hooks and records over the stocktaking file in its current order and filter; what
// it adds up is the domain's (EvalRow, ListTotals).
class EvalListPrint {
public:
    EvalListPrint(db::Table& iv, int evaluation, bool wgsp, bool lbest);

    lists::ListHooks hooks;
    domain::lists::Records records;
    std::function<Date()> day;  // for evaluation 7's title

    domain::lists::ListTotals totals;  // sums and product group of the print
    bool headingDue = false;

private:
    void subtotal(lists::PageRun& r, bool withRule);
    domain::evaluation::EvalRow row_;
};

// The print of the evaluation list owned by the dialog window: the printer choice (grid lines are
// never drawn), one copy "Didavero Liste", the record put back.
void printEvalList(ui::Window* owner, db::Table& iv, int evaluation, bool wgsp, bool lbest);

// The print dialog of evaluation n.
class INFLISTE : public lists::ListDialog {
public:
    INFLISTE(ui::Window* parent, int evaluation);
    ~INFLISTE();
    INFLISTE(const INFLISTE&) = delete;
    INFLISTE& operator=(const INFLISTE&) = delete;

    void build();
    // The loop until F2 (after the print), Esc or the close button; the record is put back.
    void run();

    Decimal NCOUNT(ui::Static* oText);  // the exact sum of the selection
    void ARTLSPRINT(int nCopies);

    bool wgsp = false;   // "getrennt nach Warengruppen mit Summen"
    bool lbest = false;  // "nur Sätze mit Bestand"
    uint32_t nzahl = 0;

private:
    void takeOver();
    void count();
    void print();

    ui::Window* parent_;
    int evaluation_;
    ui::CheckBox* wgspchk_ = nullptr;
    ui::CheckBox* bestchk_ = nullptr;
};

// The screen's "Drucken": the dialog for evaluation n, then the pending keys cleared and the focus
// given back.
void INFLIST(ui::Window* oParent, int n);

}  // namespace korvan::evaluation
