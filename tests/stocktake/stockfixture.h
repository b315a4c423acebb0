#pragma once
// The stock file builders under the stocktaking's test names (tests/domain/stocktake/stockfixture.h);
// the dialog tests of every folder reach them through this name too.
#include "domain/stocktake/stockfixture.h"
