#pragma once
// Serial ports COM1 to COM9 through termios, for a customer pole display. Port n is the device
// /dev/ttyS(n-1) unless mapped to another one (a USB adapter, a pseudo-terminal in tests). The
// ports form one table for the process: opened, set up, sent to and closed by number, so that a
// port opened by one routine can be sent to by another.
//
// A line is raw: the bytes go out exactly as given (no output processing, byte 10 stays 10), no
// flow control, the modem lines ignored. Nothing here waits without limit: a send that the device
// does not take within kWaitLimit fails, and a close drains for at most kWaitLimit before it drops
// what is left, so a display that is switched off or hangs never holds the caller longer.
//
// Driver mode writes the same bytes to an existing file or device by name instead.

#include <chrono>
#include <string>
#include <string_view>

namespace korvan::os {

inline constexpr int kFirstPort = 1;
inline constexpr int kLastPort = 9;
// The longest a send waits for the device, and the longest a close drains. A port whose device
// took nothing for that long counts as stalled: later sends try once without waiting, and its
// close does not drain, until a send goes through again.
inline constexpr std::chrono::milliseconds kWaitLimit{1950};

// The device of a port: the mapped one, else /dev/ttyS(n-1); "" for a number outside 1 to 9.
std::string portDevice(int port);
// Maps the port to a device path; an empty path restores /dev/ttyS(n-1). Takes effect at the next
// open.
void mapPort(int port, std::string device);

// Opens the port for reading and writing (without becoming its controlling terminal and without
// waiting for the modem lines). A port already open is closed and opened anew. True when open.
bool comOpen(int port);
// Sets up an open port: the rate in baud, parity 'N', 'E' or 'O', 5 to 8 data bits, 1 or 2 stop
// bits, raw line as above. False when the port is not open or the line cannot be set that way
// (a rate termios does not have, such as 12345).
bool comInit(int port, long baud, char parity = 'N', int dataBits = 8, int stopBits = 1);
// Sends all the bytes; false when the port is not open or the device did not take them all in
// time (some may have gone out).
bool comSend(int port, std::string_view bytes);
// Drains what is still waiting to go out (bounded, see above), drops the rest and closes the port.
// False when it was not open.
bool comClose(int port);
bool comIsOpen(int port);

// Driver mode: opens an existing file or device for reading and writing (never creating or
// truncating it), writes the bytes at its start and closes it. False when the name is missing, is
// a folder, cannot be opened, or did not take all the bytes within kWaitLimit.
bool writeToExisting(const std::string& hostPath, std::string_view bytes);

}  // namespace korvan::os
