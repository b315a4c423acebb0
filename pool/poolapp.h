#pragma once
// The application object as the article pool sees it.
// The methods below are defined in this folder; the layers of the application object are
// described in state/appstate.h.

#include "stocktake/stocktakeapp.h"

namespace korvan {

class PoolApp : public StocktakeApp {
public:
    // ---- Methods. Optional arguments left out are empty.
    Value POOL2INV();
    bool openArticlePool(bool lRebuild) override;
};

}  // namespace korvan
