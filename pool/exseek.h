#pragma once
// The extended search of the pool search dialog (IGHSEEK:EXSEEK, F6): its window with the five
// entry fields, the display line and the buttons, and the field navigation (IGHSEEK:FEDIT). The
// positioning, the filter and the search over the pool are window-free
// (domain/pool/extendedsearch.h); the dialog reads its fields into the entry variables, calls
// them and redraws the grid.

#include "domain/pool/extendedsearch.h"
