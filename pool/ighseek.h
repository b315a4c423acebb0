#pragma once
// The pool search (IGHSUCHE): a dialog over the article pool with a grid in the pool's active
// order, a type-ahead search that tries the five orders in turn, the details of the current pool
// record with three edits in place (sales price, info text, delete mark) and, when opened from the
// new-article dialog, the take-over of the current article (PoolPickResult).
//
// The search, the cells, the details and the edits are window-free functions over the pool table
// (domain/pool/poolsearch.h); the dialog class IGHSEEK wires its keys and controls to them and
// shows what they answer.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "controls/xbpget.h"
#include "domain/pool/poolsearch.h"
#include "platform/core/value.h"
#include "platform/table/table.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace korvan::pool {

// The values the pool search keeps from one opening to the next for the whole run.
struct PoolSearchState {
    Bytes cseek;               // the search text (code page 850, upper case)
    int nIndex = 1;            // the order the search last remembered
    Value aPickResult;         // the PoolPickResult of the last take-over, or nil
    int nPickMode = 0;         // 0 from the main window, 1 from the new-article dialog
    bool lPicked = false;      // result flag of the running dialog
    Bytes cPoolTitle;          // the window title
    bool lFullSearch = false;  // full-search mode ("Vollsuche")
};
PoolSearchState& poolSearchState();

// The grid's headings and widths.
struct PoolColumn {
    Bytes heading;
    int width;
};
const std::array<PoolColumn, 8>& poolColumns();

// IGHSUCHE: opens the pool, runs the dialog to its end and closes the pool; the PoolPickResult of
// a take-over or nil. The previously selected work area is selected again.
Value IGHSUCHE(ui::Window* parent, ui::Window* owner, const Bytes& text, int mode);

// The dialog. Its window is made by CREATE and destroyed at the end of SUCHE; the pool must be open
// in its work area meanwhile.
class IGHSEEK {
public:
    IGHSEEK();
    ~IGHSEEK();
    IGHSEEK(const IGHSEEK&) = delete;
    IGHSEEK& operator=(const IGHSEEK&) = delete;

    // The dialog running now (for the extended search and the tests), nullptr when none.
    static IGHSEEK* active();

    IGHSEEK& CREATE(ui::Window* parent, ui::Window* owner);
    IGHSEEK& ARTBROWSE(ui::Window* parent, ui::Point pos, ui::Size size);
    bool SUCHE(const Bytes& text);
    IGHSEEK& SEEK();  // the type-ahead search for cseek
    IGHSEEK& AHANDLEKEY(int key, ui::Window* control);
    void INFSET();
    void RECDEL();
    void PREISEDIT(int key);
    void INFEDIT(int key);
    // The extended search (exseek.cpp): the dialog and its field navigation.
    void EXSEEK();
    // A step over the pool's orders (a move of the grid, a search): an order file found damaged on
    // the way ends the step quietly and is noted; the dialog then builds the orders anew
    // (mendOrders) once the event at hand is handled.
    void watchOrders(const std::function<void()>& step);
    // Builds the orders anew after noted damage, with the progress window, and shows the grid
    // again; when they cannot be built, says so and ends the search. Nothing without damage noted.
    void mendOrders();
    IGHSEEK& FEDIT(int nKey, int nField);

    std::unique_ptr<ui::Dialog> mdialog;
    std::unique_ptr<ui::HelpLabel> help;
    ui::Browse* oBrowse = nullptr;
    ui::Static* otxt1 = nullptr;
    ui::Static* otxt2 = nullptr;
    ui::SingleLineEdit* seeksle = nullptr;
    ui::SingleLineEdit* indxsle = nullptr;
    ui::PushButton* escbtn = nullptr;
    ui::PushButton* f5btn = nullptr;
    ui::PushButton* f8btn = nullptr;
    ui::Static* btngrp = nullptr;
    ui::Static* xbptx = nullptr;
    ui::Static* statsle = nullptr;
    controls::XBPGET* preissle = nullptr;
    ui::Static* nesle = nullptr;
    ui::MultiLineEdit* infmle = nullptr;
    ui::PushButton* mlebtn = nullptr;
    ui::PushButton* preisbtn = nullptr;
    ui::PushButton* pictbtn = nullptr;
    ui::PushButton* f6btn = nullptr;
    ui::PushButton* okbtn = nullptr;
    // The extended search's display line, entry fields in field order and display text; the
    // controls only while its dialog is open. The filter's text is the variable seekfilt.
    ui::SingleLineEdit* fltsle = nullptr;
    std::vector<controls::XBPGET*> oEdits;
    Bytes cFilter;

private:
    db::Table* pool() const;
    void focusGrid();
    void closeDialog();
    void openEdit(ui::Window* field);
    // Ends an open edit without storing: the field becomes read-only and shows the stored value.
    void dropPriceEdit();
    void dropInfoEdit();
    // Shows an edit's write that failed (a lock that was not granted has asked already).
    void tellFailure(const Status& status);
    // Damaged orders that could not be built anew: said once, and the search ends.
    void endUnmended(const Status& status);
    bool distributor_ = false;
    bool closePosted_ = false;  // the close event came from Esc or a take-over
    bool rowChosen_ = false;    // the event just handed on was a double click on a row of the grid
    double enteredPrice_ = 0;
    // The record each open edit began on (nothing: the edit is not open; 0: it began on no record).
    // A store goes only there, and moving the grid to another record ends the edit without storing.
    std::optional<uint32_t> priceRec_;
    std::optional<uint32_t> infoRec_;
    uint32_t currentRec() const;
    // Damage of an order file met by a step (watchOrders), not mended yet.
    std::optional<ErrorRecord> damage_;
};

}  // namespace korvan::pool
