#pragma once
// The application object's part for the evaluation screen (one part of DIDAVERO; the parts are
// described in state/appstate.h). Its methods are defined in this folder.

#include "counting/countingapp.h"
#include "platform/ui/window.h"

namespace korvan {

struct EvaluationScreen;

class EvaluationApp {
public:
    EvaluationApp(AppState& state, AppShell& shell, CountingApp& counting)
        : state(state), shell(shell), counting(counting) {}
    EvaluationApp(const EvaluationApp&) = delete;
    EvaluationApp& operator=(const EvaluationApp&) = delete;

    // ---- Methods. Optional arguments left out are empty.
    Value MINFO();
    Value infseek();
    Value infact(Value n = {});
    Value infbrowse();
    Value infset();
    Value infsums();

    AppState& state;        // the state of the application object this part belongs to
    AppShell& shell;        // the main window's operations
    CountingApp& counting;  // counting and article entry (the article dialogs)

private:
    // The steps of MINFO, in the order it takes them.
    ui::Size openScreenPanel();
    void buildScreenMenu();
    bool runOpeningPass(EvaluationScreen& view, ui::Size area);
    void showPassFigures(const EvaluationScreen& view, ui::Size area);
    void buildSearchAndRowButtons(ui::Size area);
    void buildEvaluationButtons(EvaluationScreen& view, ui::Size area);
    void runScreenLoop(EvaluationScreen& view);
    void searchFromField();
    void editCurrentRow();
    void toggleRowFlag(EvaluationScreen& view, int evaluation);
    void closeScreenPanel();
    void leaveScreen();
};

}  // namespace korvan
