/*
 * Keeps one process-wide table of nine serial ports, indexed by port number, each holding a
 * non-blocking descriptor, a stalled flag and an optional device path. A port must go through
 * comOpen before comInit or comSend will do anything with it. comOpen opens the mapped or default
 * device, comInit puts the line into raw mode and then reads back what it took, comSend writes
 * through writeAll, and comClose drains through drainAndClose. A failed send marks the port
 * stalled: later sends do not wait and the close does not drain, until a send succeeds again.
 * writeToExisting reuses the same write and drain path for a path given by name.
 */
#include "platform/os/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

namespace korvan::os {

namespace {

using Clock = std::chrono::steady_clock;

struct Port {
    // -1 while the port is closed; comIsOpen and every send test this.
    int fd = -1;
    bool stalled = false;
    // Empty means the default /dev/ttyS(n-1).
    std::string mapped;
};

// One slot beyond the last port so a port number indexes the table directly.
std::array<Port, kLastPort + 1> gPorts;  // index 0 unused

// Null for any number outside kFirstPort..kLastPort, so each public call on such a number fails or
// does nothing.
Port* portEntry(int port) {
    if (port < kFirstPort || port > kLastPort) return nullptr;
    return &gPorts[size_t(port)];
}

// The termios rates, up to the fastest a display's line takes.
struct Rate {
    long baud;
    speed_t code;
};
// Rates above 115200 are absent, so comInit refuses them.
constexpr Rate kRates[] = {{50, B50},       {75, B75},        {110, B110},   {134, B134},     {150, B150},
                           {200, B200},     {300, B300},      {600, B600},   {1200, B1200},   {1800, B1800},
                           {2400, B2400},   {4800, B4800},    {9600, B9600}, {19200, B19200}, {38400, B38400},
                           {57600, B57600}, {115200, B115200}};

// Exact match only: 9600 gives B9600, while 12345 returns false and leaves code unchanged.
bool rateCode(long baud, speed_t& code) {
    for (const Rate& r : kRates)
        if (r.baud == baud) {
            code = r.code;
            return true;
        }
    return false;
}

// Writes all bytes to a non-blocking descriptor. With `wait`, waits for room until the deadline;
// without, gives up as soon as the device takes no more.
bool writeAll(int fd, std::string_view bytes, Clock::time_point deadline, bool wait) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        // An interrupted write is retried at once.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // Reached on a full buffer (EAGAIN) or a zero-byte write; without wait, that ends the
        // attempt.
        if (!wait) return false;
        // Rounded up so a remainder of 0.4 ms becomes a 1 ms poll instead of failing early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        // A timeout returns 0 and loops back; the next pass finds no time left and fails.
        const int r = ::poll(&p, 1, int(left.count()));
        if (r < 0 && errno != EINTR) return false;
        if (r > 0 && (p.revents & (POLLERR | POLLNVAL))) return false;
    }
    return true;
}

// Whether everything written has left the line: the driver's queue is empty and, where the
// driver reports it, the transmitter too.
bool allSent(int fd) {
    int queued = 0;
    // A failed ioctl counts as an empty queue, so a driver without TIOCOUTQ never holds the close.
    if (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) return false;
#ifdef TIOCSERGETLSR
    unsigned int lsr = 0;
    if (::ioctl(fd, TIOCSERGETLSR, &lsr) == 0 && !(lsr & TIOCSER_TEMT)) return false;
#endif
    return true;
}

// Waits (bounded) until what was written has gone out, drops what has not, and closes: a line
// with unsent output would otherwise hold the close itself for as long as the driver likes.
void drainAndClose(int fd, bool drain) {
    bool drained = false;
    if (drain) {
        // Bounded by kWaitLimit, checked every 2 ms.
        const auto deadline = Clock::now() + kWaitLimit;
        for (;;) {
            if (allSent(fd)) {
                drained = true;
                break;
            }
            if (Clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Flushing applies only to terminals; a regular file from writeToExisting is simply closed.
    if (!drained && ::isatty(fd)) ::tcflush(fd, TCOFLUSH);
    ::close(fd);
}

}  // namespace

std::string portDevice(int port) {
    const Port* p = portEntry(port);
    if (!p) return {};
    if (!p->mapped.empty()) return p->mapped;
    // Port 3 gives /dev/ttyS2.
    return "/dev/ttyS" + std::to_string(port - 1);
}

void mapPort(int port, std::string device) {
    if (Port* p = portEntry(port)) p->mapped = std::move(device);
}

bool comIsOpen(int port) {
    const Port* p = portEntry(port);
    return p && p->fd >= 0;
}

bool comOpen(int port) {
    Port* p = portEntry(port);
    if (!p) return false;
    // Reopening drains and closes the old descriptor first.
    if (p->fd >= 0) comClose(port);
    const std::string device = portDevice(port);
    // O_NONBLOCK keeps open from waiting for the modem lines, and makes writes return EAGAIN,
    // which writeAll relies on.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    p->fd = fd;
    p->stalled = false;
    return true;
}

bool comInit(int port, long baud, char parity, int dataBits, int stopBits) {
    Port* p = portEntry(port);
    if (!p || p->fd < 0) return false;
    speed_t speed;
    // Arguments are all checked before the line is touched, so a refusal leaves it as it was.
    if (!rateCode(baud, speed)) return false;
    termios t{};
    if (::tcgetattr(p->fd, &t) != 0) return false;

    tcflag_t size;
    switch (dataBits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return false;
    }
    tcflag_t par;
    switch (parity) {
    case 'N':
    case 'n': par = 0; break;
    case 'E':
    case 'e': par = PARENB; break;
    case 'O':
    case 'o': par = PARENB | PARODD; break;
    default: return false;
    }
    if (stopBits != 1 && stopBits != 2) return false;

    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= size | par | (stopBits == 2 ? CSTOPB : 0) | CLOCAL | CREAD;
    // Reads return at once with whatever is there.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) return false;
    if (::tcsetattr(p->fd, TCSANOW, &t) != 0) return false;

    // tcsetattr succeeds when any part of the change took: look at what the line holds now.
    termios now{};
    if (::tcgetattr(p->fd, &now) != 0) return false;
    // Compares the read-back speed and framing bits with what was requested; a driver that
    // ignored, say, two stop bits fails here.
    return ::cfgetospeed(&now) == speed &&
           (now.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS)) ==
               (t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS)) &&
           !(now.c_oflag & OPOST);
}

bool comSend(int port, std::string_view bytes) {
    Port* p = portEntry(port);
    if (!p || p->fd < 0) return false;
    // A stalled port gets one try without waiting.
    const bool ok = writeAll(p->fd, bytes, Clock::now() + kWaitLimit, !p->stalled);
    // Success clears the stall, failure sets it.
    p->stalled = !ok;
    return ok;
}

bool comClose(int port) {
    Port* p = portEntry(port);
    if (!p || p->fd < 0) return false;
    drainAndClose(p->fd, !p->stalled);
    p->fd = -1;
    p->stalled = false;
    return true;
}

bool writeToExisting(const std::string& hostPath, std::string_view bytes) {
    if (hostPath.empty()) return false;
    const int fd = ::open(hostPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Directories are refused before anything is written.
    bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    if (ok) ok = writeAll(fd, bytes, Clock::now() + kWaitLimit, true);
    // Drains only character devices and only after a full write; regular files close at once.
    drainAndClose(fd, ok && S_ISCHR(st.st_mode));
    return ok;
}

}  // namespace korvan::os
