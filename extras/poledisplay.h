#pragma once
// The customer pole display: two lines of 20 characters on a serial port COM1 to COM9 (or, in
// driver mode, on a file or device by name). All settings are the caller's global variables:
//   _KS_DSPPORT   "COMn" (the fourth character is the port; anything else is port 0, off);
//                 in driver mode the file or device name
//   _KS_DSPBAUD   the rate as digits; "DRIVER..." selects driver mode; a value of 0 (also "")
//                 sends to a port already open without opening, setting up or closing it
//   _KS_DSPKAN    channel; above 0 the bytes 28, 5, channel go before the initialisation and
//                 before every pair of lines
//   _KS_DISPLINI, _KS_DISPLSET1..3, _KS_DISPLOFF   sequences as decimal codes ("27/64")
//   _KS_DSPTEX1, _KS_DSPTEX2   the shop's two advertising lines
// The sequences are read as decimal codes straight into bytes (never evaluated as expressions);
// a code that is not a whole number from 0 to 255 is an error naming the variable, and that call
// sends nothing. Lines go out exactly 20 bytes long as held (code page 850), padded or cut.
// Nothing in this program calls these routines.

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/core/value.h"

namespace korvan::extras {

// Opens the port, sends the channel select and the initialisation sequence and closes it again.
// When the port cannot be opened (or not be set up at the rate) it says so with sound 0 and a
// message box. Always true.
bool LCDON();
// Sends the initialisation sequence to the port as it is (open or not), or in driver mode to the
// file or device.
void LCDINIT();
// Shows two lines. Always true.
bool LCDISP(std::string_view line1, std::string_view line2);
// Sends the switch-off sequence; true only when it went out over the serial port.
bool LCDOFF();
// Shows the advertising lines _KS_DSPTEX1 and _KS_DSPTEX2. Always true.
bool KASWERB();

// The bytes of a sequence variable; nothing (after the error was raised and answered) when one of
// its codes is not a whole number from 0 to 255.
std::optional<Bytes> sequenceBytes(std::string_view variable);

// The pauses between transmissions (20 ms after the channel select, 50 ms around the
// initialisation, 10 ms after a block) sleep unless extrasEnv().poleDisplayPause replaces them (tests).

}  // namespace korvan::extras
