#pragma once
// The application object's part for the article pool (one part of DIDAVERO; the parts are
// described in state/appstate.h). Its methods are defined in this folder.

#include "stocktake/stocktakeapp.h"

namespace korvan {

class PoolApp {
public:
    PoolApp(AppState& state, AppShell& shell, StocktakeApp& stocktake)
        : state(state), shell(shell), stocktake(stocktake) {}
    PoolApp(const PoolApp&) = delete;
    PoolApp& operator=(const PoolApp&) = delete;

    // ---- Methods. Optional arguments left out are empty.
    Value POOL2INV();
    // Opens the article pool, a rebuild first making its orders anew; false when it cannot.
    bool openArticlePool(bool lRebuild);

    AppState& state;          // the state of the application object this part belongs to
    AppShell& shell;          // the main window's operations
    StocktakeApp& stocktake;  // the stocktaking file's part
};

}  // namespace korvan
