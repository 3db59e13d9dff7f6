// The serial port at a real peer: the engine opens the device side of a pseudo-terminal pair,
// the test reads and writes the master side.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "comm/line_settings.h"
#include "comm/serial_port.h"
#include "support/pty_pair.h"

using namespace tarvolin;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

class SerialPortTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.ok()); }
    void TearDown() override { serialClose(); }

    std::string path() const { return pty.devicePath(); }

    // Reads n bytes from the master side, waiting on the descriptor for each chunk.
    std::vector<uint8_t> readMaster(size_t n) {
        std::vector<uint8_t> got;
        while (got.size() < n) {
            pollfd pfd{pty.master(), POLLIN, 0};
            if (poll(&pfd, 1, 2000) <= 0) break;
            uint8_t chunk[512];
            ssize_t r = read(pty.master(), chunk, std::min(sizeof chunk, n - got.size()));
            if (r > 0) got.insert(got.end(), chunk, chunk + r);
        }
        return got;
    }

    // Takes n bytes through the engine's read operations, waiting for each on the port.
    std::vector<uint8_t> readEngine(size_t n) {
        std::vector<uint8_t> got;
        int idleLooks = 0;
        while (got.size() < n && idleLooks < 2000) {
            if (serialAvailable() == 0) {
                idleLooks += serialWaitReadable(1000) ? 0 : 1;
                continue;
            }
            got.push_back(serialReadByte());
        }
        return got;
    }

    test::PtyPair pty;
};

std::vector<uint8_t> everyByteValue() {
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    return all;
}

} // namespace

TEST_F(SerialPortTest, OpenWriteReadAndCloseTwice) {
    CaptureStdout();
    ASSERT_EQ(serialOpen(path().c_str(), 19200, 0), 1);
    EXPECT_EQ(GetCapturedStdout(), "Tarvolin " + path() + " opened");
    ASSERT_NE(comHandle, invalidComHandle);

    termios tio{};
    ASSERT_EQ(tcgetattr(comHandle, &tio), 0);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | INPCK), 0u);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));

    // Every byte value crosses unchanged both ways: no CR/LF mapping, no XON/XOFF, no echo.
    const std::vector<uint8_t> all = everyByteValue();
    EXPECT_EQ(serialWrite(all.data(), static_cast<int>(all.size())), 256);
    EXPECT_EQ(readMaster(256), all);
    ASSERT_EQ(write(pty.master(), all.data(), all.size()), 256);
    EXPECT_EQ(readEngine(256), all);
    EXPECT_EQ(serialAvailable(), 0u);

    // A second open keeps the port and its settings.
    const int handle = comHandle;
    CaptureStdout();
    EXPECT_EQ(serialOpen(path().c_str(), 9600, 2), 1);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(comHandle, handle);
    ASSERT_EQ(tcgetattr(comHandle, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));

    CaptureStdout();
    EXPECT_EQ(serialClose(), 1);
    EXPECT_EQ(comHandle, invalidComHandle);
    EXPECT_EQ(serialClose(), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
}

TEST(LineSettings, ParityIndexAndBaudTable) {
    struct Case {
        uint32_t baud;
        uint8_t index;
        bool ok;
        tcflag_t bits; // PARENB, PARODD, CSTOPB as expected
        speed_t speed;
    };
    const Case cases[] = {
        {9600, 0, true, 0, B9600},
        {1200, 1, true, PARENB | PARODD, B1200},
        {115200, 2, true, PARENB, B115200},
        {19200, 3, true, CSTOPB, B19200},
        {9600, 4, false, 0, 0},
        {9600, 255, false, 0, 0},
        {12345, 0, false, 0, 0},
        {0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        termios tio{};
        // Whatever the port had before: 7 bits, odd parity, hardware handshake, XON/XOFF.
        tio.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS;
        tio.c_iflag = IXON | IXOFF | INPCK | ICRNL;
        tio.c_lflag = ECHO | ICANON;
        const termios before = tio;
        ASSERT_EQ(applyLineSettings(tio, c.baud, c.index), c.ok) << c.baud << " " << int(c.index);
        if (!c.ok) {
            EXPECT_EQ(std::memcmp(&tio, &before, sizeof tio), 0) << int(c.index);
            continue;
        }
        EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CSTOPB), c.bits) << int(c.index);
        EXPECT_EQ(tio.c_cflag & (CSIZE | CRTSCTS | CLOCAL | CREAD),
                  static_cast<tcflag_t>(CS8 | CLOCAL | CREAD));
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | INPCK | ICRNL), 0u);
        EXPECT_EQ(tio.c_lflag & (ECHO | ICANON), 0u);
        EXPECT_EQ(cfgetispeed(&tio), c.speed);
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
    }
}

TEST_F(SerialPortTest, TwoStopBitsReachThePort) {
    // A pseudo-terminal keeps the stop bits (it drops parity bits, so those are checked above).
    ASSERT_EQ(serialOpen(path().c_str(), 9600, 3), 1);
    termios tio{};
    ASSERT_EQ(tcgetattr(comHandle, &tio), 0);
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), static_cast<tcflag_t>(CSTOPB));
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
}

TEST_F(SerialPortTest, ConfigurationFailuresLeaveThePortOpen) {
    struct Case {
        std::string path;
        uint32_t baud;
        uint8_t parity;
    };
    const Case cases[] = {
        {path(), 9600, 4},      // no such parity index
        {path(), 12345, 0},     // no such line speed
        {"/dev/null", 9600, 0}, // not a terminal
    };
    for (const Case& c : cases) {
        CaptureStdout();
        EXPECT_EQ(serialOpen(c.path.c_str(), c.baud, c.parity), 0) << c.path;
        EXPECT_EQ(GetCapturedStdout(),
                  "Tarvolin " + c.path + " openedTarvolin Unable to configure the serial port");
        EXPECT_NE(comHandle, invalidComHandle);
        EXPECT_EQ(serialClose(), 1);
    }
}

TEST_F(SerialPortTest, OpenFailuresLeaveItClosed) {
    CaptureStdout();
    EXPECT_EQ(serialOpen("/dev/tarvolin-no-such-port", 9600, 0), 0);
    EXPECT_EQ(GetCapturedStdout(), "Tarvolin Unable to open /dev/tarvolin-no-such-port Error: 2");
    EXPECT_EQ(comHandle, invalidComHandle);

    // Another program holds the port.
    const int other = open(path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    CaptureStdout();
    EXPECT_EQ(serialOpen(path().c_str(), 9600, 0), 0);
    EXPECT_EQ(GetCapturedStdout(), "Tarvolin Unable to open " + path() + " Error: b");
    EXPECT_EQ(comHandle, invalidComHandle);
    close(other);
}

TEST_F(SerialPortTest, NoPortOpen) {
    const uint8_t bytes[] = {1, 2, 3};
    // Something is waiting at the device side, but no port is open to see it.
    ASSERT_EQ(write(pty.master(), bytes, 3), 3);
    EXPECT_EQ(serialAvailable(), 0u);
    EXPECT_EQ(serialWrite(bytes, 3), 0);
    uint8_t byte = 0;
    EXPECT_FALSE(serialTryReadByte(byte));
    CaptureStdout();
    EXPECT_EQ(serialClose(), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
}
