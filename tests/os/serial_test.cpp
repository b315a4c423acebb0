// Serial ports over a pseudo-terminal pair: the line is raw (every byte arrives as sent), the
// rates termios has are taken and others refused, sends and closes never wait without limit, and
// driver mode writes into existing files only.

#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/os/serial.h"
#include "support/pty.h"

using namespace korvan;
namespace fs = std::filesystem;

namespace {

struct SerialPort : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        os::mapPort(3, pty.slave());
    }
    void TearDown() override {
        os::comClose(3);
        os::mapPort(3, "");
    }
    korvan::testing::PtyPair pty;
};

std::string allBytes() {
    std::string s;
    for (int c = 0; c < 256; ++c) s += char(c);
    return s;
}

}  // namespace

TEST(SerialDevices, PortsNameTheirDevicesUnlessMapped) {
    EXPECT_EQ(os::portDevice(1), "/dev/ttyS0");
    EXPECT_EQ(os::portDevice(9), "/dev/ttyS8");
    EXPECT_EQ(os::portDevice(0), "");
    EXPECT_EQ(os::portDevice(10), "");
    os::mapPort(2, "/dev/ttyUSB0");
    EXPECT_EQ(os::portDevice(2), "/dev/ttyUSB0");
    os::mapPort(2, "");
    EXPECT_EQ(os::portDevice(2), "/dev/ttyS1");
    EXPECT_FALSE(os::comOpen(0));
    EXPECT_FALSE(os::comOpen(10));
    EXPECT_FALSE(os::comSend(10, "x"));
}

TEST_F(SerialPort, EveryByteArrivesUnchangedOnTheRawLine) {
    ASSERT_TRUE(os::comOpen(3));
    ASSERT_TRUE(os::comInit(3, 9600, 'N', 8, 1));
    const std::string bytes = allBytes() + "\r\n\n\r" + std::string(1, '\0');
    EXPECT_TRUE(os::comSend(3, bytes));
    EXPECT_EQ(pty.read(bytes.size()), bytes);
    EXPECT_TRUE(os::comClose(3));
    EXPECT_FALSE(os::comIsOpen(3));

    termios t{};
    ASSERT_EQ(tcgetattr(pty.keptSlave(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
}

TEST_F(SerialPort, TakesTheRatesTermiosHasAndRefusesOthers) {
    ASSERT_TRUE(os::comOpen(3));
    for (long rate : {300L, 600L, 1200L, 2400L, 4800L, 9600L, 19200L, 38400L, 57600L, 115200L})
        EXPECT_TRUE(os::comInit(3, rate)) << rate;
    for (long rate : {0L, -9600L, 12345L, 9601L, 250000L}) EXPECT_FALSE(os::comInit(3, rate)) << rate;
    EXPECT_FALSE(os::comInit(3, 9600, 'X', 8, 1));
    EXPECT_FALSE(os::comInit(3, 9600, 'N', 9, 1));
    EXPECT_FALSE(os::comInit(3, 9600, 'N', 8, 3));
    EXPECT_TRUE(os::comInit(3, 9600, 'N', 8, 2));
    // A pseudo-terminal keeps 8 data bits without parity whatever it is asked: the line is not as
    // wanted, and the set-up says so.
    EXPECT_FALSE(os::comInit(3, 9600, 'E', 7, 1));
}

TEST_F(SerialPort, APortNotOpenTakesNothing) {
    EXPECT_FALSE(os::comSend(3, "abc"));
    EXPECT_FALSE(os::comInit(3, 9600));
    EXPECT_FALSE(os::comClose(3));
    EXPECT_EQ(pty.read(), "");
}

TEST_F(SerialPort, AMissingDeviceDoesNotOpen) {
    os::mapPort(3, "/nonexistent/ttyKORVAN");
    EXPECT_FALSE(os::comOpen(3));
    EXPECT_FALSE(os::comIsOpen(3));
}

// How long it takes is measured by bench/poledisplay_bench; here: the send gives up and says so,
// and the close does not wait for the bytes the line will never take.
TEST_F(SerialPort, ADeviceThatTakesNothingFailsTheSendAndStillCloses) {
    ASSERT_TRUE(os::comOpen(3));
    ASSERT_TRUE(os::comInit(3, 9600));
    pty.stopOutput();
    EXPECT_FALSE(os::comSend(3, std::string(40, 'x')));
    EXPECT_FALSE(os::comSend(3, "more"));
    EXPECT_TRUE(os::comClose(3));
    EXPECT_FALSE(os::comIsOpen(3));
    pty.startOutput();
    EXPECT_EQ(pty.read(), "") << "nothing left over went out after the close";
}

TEST_F(SerialPort, ALineThatStartsTakingAgainIsNoLongerStalled) {
    ASSERT_TRUE(os::comOpen(3));
    ASSERT_TRUE(os::comInit(3, 9600));
    pty.stopOutput();
    EXPECT_FALSE(os::comSend(3, "a"));
    pty.startOutput();
    pty.read();
    EXPECT_TRUE(os::comSend(3, "bc"));
    EXPECT_EQ(pty.read(2), "bc");
}

TEST_F(SerialPort, OpeningAnOpenPortOpensItAnew) {
    ASSERT_TRUE(os::comOpen(3));
    ASSERT_TRUE(os::comOpen(3));
    ASSERT_TRUE(os::comInit(3, 19200));
    EXPECT_TRUE(os::comSend(3, "ok"));
    EXPECT_EQ(pty.read(2), "ok");
}

TEST(DriverMode, WritesAtTheStartOfAnExistingFileAndCreatesNone) {
    const fs::path dir = fs::temp_directory_path() / ("korvan-serial-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "display.txt";
    std::ofstream(file, std::ios::binary) << "0123456789ABCDEF";
    EXPECT_TRUE(os::writeToExisting(file.string(), std::string("\x1b@\n", 3)));
    std::stringstream content;
    content << std::ifstream(file, std::ios::binary).rdbuf();
    EXPECT_EQ(content.str(), std::string("\x1b@\n3456789ABCDEF", 16));

    EXPECT_FALSE(os::writeToExisting((dir / "missing.txt").string(), "x"));
    EXPECT_FALSE(fs::exists(dir / "missing.txt"));
    EXPECT_FALSE(os::writeToExisting(dir.string(), "x"));
    EXPECT_FALSE(os::writeToExisting("", "x"));
    fs::remove_all(dir);
}

TEST(DriverMode, WritesToADevice) {
    korvan::testing::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // The device's line as the kept slave has it (raw here, so the bytes come through unchanged).
    termios t{};
    ASSERT_EQ(tcgetattr(pty.keptSlave(), &t), 0);
    cfmakeraw(&t);
    ASSERT_EQ(tcsetattr(pty.keptSlave(), TCSANOW, &t), 0);
    EXPECT_TRUE(os::writeToExisting(pty.slave(), std::string("\x1b@\0\xff", 4)));
    EXPECT_EQ(pty.read(4), std::string("\x1b@\0\xff", 4));
}
