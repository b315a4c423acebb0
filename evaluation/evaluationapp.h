#pragma once
// The application object as the evaluation screen sees it.
// The methods below are defined in this folder; the layers of the application object are
// described in state/appstate.h.

#include "counting/countingapp.h"
#include "platform/ui/window.h"

namespace korvan {

struct EvaluationScreen;

class EvaluationApp : public CountingApp {
public:
    // ---- Methods. Optional arguments left out are empty.
    Value MINFO();
    Value infseek();
    Value infact(Value n = {});
    Value infbrowse();
    Value infset();
    Value infsums();

private:
    // The steps of MINFO, in the order it takes them.
    ui::Size openScreenPanel();
    void buildScreenMenu();
    bool runOpeningPass(EvaluationScreen& screen, ui::Size area);
    void showPassFigures(const EvaluationScreen& screen, ui::Size area);
    void buildSearchAndRowButtons(ui::Size area);
    void buildEvaluationButtons(EvaluationScreen& screen, ui::Size area);
    void runScreenLoop(EvaluationScreen& screen);
    void searchFromField();
    void editCurrentRow();
    void toggleRowFlag(EvaluationScreen& screen, int evaluation);
    void closeScreenPanel();
    void leaveScreen();
};

}  // namespace korvan
