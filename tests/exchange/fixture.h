#pragma once
// The exchange dialogs' tests build on the window-free builders of the domain's tests.

#include "domain/exchange/fixture.h"
