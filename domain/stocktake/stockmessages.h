#pragma once
// What the user reads after a new stocktaking or a finishing that did not go through, or that
// left articles alone (code page 850). The dialogs show these texts as they come.

#include "domain/stocktake/finishing.h"
#include "domain/stocktake/stockfile.h"
#include "platform/core/value.h"

namespace korvan::domain::stocktake {

// A new stocktaking that stopped (NoStockFile, NotSaved, Failed); empty for Made.
Bytes newStocktakingText(const NewStocktakingResult& r);

// A finishing that stopped; empty for Finished. A failure of a step names the file and the reason
// (the result's status) and says that the stock file is unchanged.
Bytes finishText(const FinishResult& r);

// The articles a finishing left unchanged, at most 15 of them named; empty when there are none.
Bytes problemsText(const Problems& problems);

}  // namespace korvan::domain::stocktake
