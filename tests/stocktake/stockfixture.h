#pragma once
// The stock file builders live with the domain's tests (tests/domain/stocktake/stockfixture.h);
// the dialog tests of every folder reach them through this name too.
#include "domain/stocktake/stockfixture.h"
