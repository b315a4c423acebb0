#pragma once
// Letterhead and address printing for business forms of a calling program. The routines draw on a
// presentation space the caller opened on a printer (0.1 mm, y upwards) and take every position,
// size, switch and text from the caller's global variables _HD_* and _RF_*; ADRPRINT takes the
// address from the current record of the address table under the alias A1 (see addresses.h).
// Nothing in this program calls them. Each makes its own fonts and leaves the space's current
// font to the caller, who sets one of its own before drawing further text.

#include <string_view>

#include "platform/core/value.h"
#include "platform/print/space.h"

namespace korvan::extras {

// The letterhead (three text lines from _HD_HEADPOS down, or the bitmap _HD_BMPF1 at its own size
// with its top-left corner at _RF_LRAND, _HD_HEADPOS) when _HD_HDON is on, and the eight footer
// lines _HD_FTEX1..8 from _HD_FPOS + 350 down to _HD_FPOS when _HD_FTON is on.
void HEADPRINT(print::Space& space);

// The form footer lines _RF_FEED1..4 at x, _RF_URAND + 100, + 60, + 20 and - 20; an empty line is
// left out and the others keep their places.
void FEEDPRINT(print::Space& space, double x);

// The address window at _HD_ARAND, _HD_APOS: sender line, firm line (stored in Windows-1252) with
// the customer number ending at _HD_ARAND + 850, the name lines, street and town. The file
// "pelk.dll" in the start folder prints the first name line and the street bold.
void ADRPRINT(print::Space& space);

// The text drawn in the current font so that its middle, measured without leading and trailing
// blanks, lies on x; y is the base line. The blanks are drawn.
void GRACENTER(print::Space& space, double x, double y, std::string_view text);

// A printer sequence written as decimal codes separated by "/" or blanks ("27/64") as the text of
// an expression ("CHR(27)+CHR(64)"); "" when there is no code. The codes are not checked.
Bytes ESCSEQ(std::string_view sequence);

}  // namespace korvan::extras
